/*
 * Shows the history store as a flat six-column table for Qt views, with the newest entry at row 0,
 * and filters it through a proxy by type bits and a search text. New entries arrive through the
 * recorder interface. AddItem first removes the rows the store is about to trim from the end, then
 * inserts at row 0, each step inside its matching begin/end notifications so views never see the
 * store change unannounced. A later outcome changes only the Result cell of its row. CellText is
 * the one source of cell text for the list, the tooltips and the clipboard rows.
 */
#include "history/MessageHistoryModel.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

using namespace Qt::StringLiterals;

TMessageHistoryModel::TMessageHistoryModel(QObject *AParent) : QAbstractTableModel(AParent) {}

TMessageHistoryModel::~TMessageHistoryModel() = default;

// The reset spans the swap so views drop every index into the old store, which the move assignment
// destroys.
void TMessageHistoryModel::SetStore(std::unique_ptr<TMessageHistory> AStore)
{
  beginResetModel();
  FStore = std::move(AStore);
  endResetModel();
}

namespace {
// A translated text with two numbers; a language file whose text takes
// other placeholders gives the English text rather than an error.
QString FormatCounts(const QString &AEnglish, int AFirst, int ASecond)
{
  try {
    return Format(T(AEnglish), AFirst, ASecond);
  } catch (const std::exception &) {
    return Format(AEnglish, AFirst, ASecond);
  }
}
} // namespace

QString SendOutcomeText(const TSendOutcomeRecord &AOutcome)
{
  switch (AOutcome.Outcome) {
  case soSent:
    return T(u"Sent"_s);
  case soFailed:
    return FormatCounts(u"%d of %d failed"_s, AOutcome.Failed, AOutcome.Total);
  case soCancelled:
    return FormatCounts(u"Cancelled, %d of %d sent"_s, AOutcome.Delivered, AOutcome.Total);
  case soSending:
    return T(u"Sending…"_s);
  case soUnknown:
    break;
  }
  return {};
}

int TMessageHistoryModel::AddMessage(const QString &ATitle, const QString &AText, TMsgType AType,
                                     const QString &ARecipients, const QDateTime &ATime)
{
  // The item constructor takes type, text, title, recipients and time, an order different from
  // this method's parameters.
  AddItem(TMessageHistoryItem(AType, AText, ATitle, ARecipients, ATime));
  return 0;
}

void TMessageHistoryModel::AddItem(const TMessageHistoryItem &AItem)
{
  if (!FStore)
    return;
  // The trim is done here rather than through the store's RecordSentMessage so that the removal is
  // announced. The store drops the oldest entries from the end, so with 10 rows and drop 3 the
  // removed rows are 7 to 9, and the new entry then lands at row 0.
  if (const int drop = FStore->PendingTrimCount(); drop > 0) {
    beginRemoveRows({}, FStore->Count() - drop, FStore->Count() - 1);
    FStore->Trim();
    endRemoveRows();
  }
  beginInsertRows({}, 0, 0);
  FStore->Insert(AItem);
  endInsertRows();
}

bool TMessageHistoryModel::ClearHistory(QString *AError)
{
  // An empty or absent store counts as cleared without touching the file.
  if (!FStore || FStore->Count() == 0)
    return true;
  QString error;
  if (!FStore->ClearMessageHistory(&error)) {
    if (AError)
      *AError = error;
    return false;
  }
  // The store's memory is empty by now; a reset tells the views so.
  beginResetModel();
  endResetModel();
  return true;
}

const TMessageHistoryItem *TMessageHistoryModel::Item(int ARow) const
{
  if (!FStore || ARow < 0 || ARow >= FStore->Count())
    return nullptr;
  return &FStore->Items()[std::size_t(ARow)];
}

QString TMessageHistoryModel::CellText(int ARow, int AColumn) const
{
  const TMessageHistoryItem *item = Item(ARow);
  if (!item)
    return {};
  switch (AColumn) {
  case colTime:
    // A fixed pattern rather than the locale's, so copied rows read the same in every language.
    return item->MessageTime.toString(u"yyyy-MM-dd hh:mm:ss"_s);
  case colType:
    return MsgTypeToDisplayText(item->MessageType);
  case colRecipients:
    return item->MessageAdresses;
  case colTitle:
    return item->MessageTitle;
  case colMessage:
    return item->MessageText;
  case colResult:
    return SendOutcomeText(item->Outcome);
  default:
    return {};
  }
}

void TMessageHistoryModel::Retranslate()
{
  // Type names and result texts come from T, so every cell is requested again as well; with no
  // rows index(0, 0) would be invalid, hence the check.
  emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
  if (rowCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TMessageHistoryModel::RecordSentMessage(const TSentMessage &AMessage, std::int64_t ASendId)
{
  AddItem(TMessageHistory::ItemOf(AMessage, ASendId));
}

void TMessageHistoryModel::RecordSendOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome)
{
  if (!FStore)
    return;
  if (const int row = FStore->SetOutcome(ASendId, AOutcome); row >= 0)
    emit dataChanged(index(row, colResult), index(row, colResult));
}

int TMessageHistoryModel::rowCount(const QModelIndex &AParent) const
{
  return AParent.isValid() || !FStore ? 0 : FStore->Count();
}

int TMessageHistoryModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : ColumnCount; }

QVariant TMessageHistoryModel::data(const QModelIndex &AIndex, int ARole) const
{
  const TMessageHistoryItem *item = AIndex.isValid() ? Item(AIndex.row()) : nullptr;
  if (!item)
    return {};
  switch (ARole) {
  case Qt::DisplayRole: {
    // One line per row in the list; the text keeps its breaks elsewhere.
    QString text = CellText(AIndex.row(), AIndex.column());
    // The CR LF pair is replaced first so a Windows line break becomes one blank: a, CR LF, b
    // gives "a b" with one blank, not two.
    text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
  }
  case Qt::ToolTipRole:
    // Only title and message carry a tooltip, and it holds the text with its line breaks.
    return AIndex.column() == colMessage || AIndex.column() == colTitle ? CellText(AIndex.row(), AIndex.column())
                                                                        : QVariant();
  case RawTextRole:
    return CellText(AIndex.row(), AIndex.column());
  case TypeRole:
    return int(item->MessageType);
  default:
    return {};
  }
}

QVariant TMessageHistoryModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
  // The comma list covers only the first five columns. Each caption is trimmed, so a translation
  // written as "Time, Type" still gives "Type", and a section beyond the list gets an empty
  // caption.
  if (ASection == colResult)
    return T(u"Result"_s);
  const QStringList captions = T(u"Time,Type,Recipients,Title,Message"_s).split(u',');
  return ASection >= 0 && ASection < captions.size() ? Trim(captions.at(ASection)) : QString();
}

TMessageHistoryFilter::TMessageHistoryFilter(QObject *AParent) : QSortFilterProxyModel(AParent) {}

void TMessageHistoryFilter::SetFilter(int ATypes, const QString &AText)
{
  // Bits above the four types are dropped (31 becomes 15), and the text is trimmed so a stray
  // blank does not make the filter active.
  FFilterTypes = ATypes & AllTypes;
  FFilterText = Trim(AText);
  // Makes the proxy run filterAcceptsRow again for every source row.
  invalidateFilter();
}

bool TMessageHistoryFilter::Matches(const TMessageHistoryItem &AItem) const
{
  // Type n is bit n, so a type 2 entry needs bit value 4 in the mask; the time is never searched.
  if ((FFilterTypes & (1 << int(AItem.MessageType))) == 0)
    return false;
  if (FFilterText.isEmpty())
    return true;
  for (const QString &text : {AItem.MessageAdresses, AItem.MessageTitle, AItem.MessageText,
                              MsgTypeToDisplayText(AItem.MessageType), SendOutcomeText(AItem.Outcome)})
    if (text.contains(FFilterText, Qt::CaseInsensitive))
      return true;
  return false;
}

QString TMessageHistoryFilter::StatusText() const
{
  // The two counts are the rows the filter lets through and all rows of the source.
  if (!IsActive() || !sourceModel())
    return {};
  return Format(T(u"Showing %d of %d"_s), rowCount(), sourceModel()->rowCount());
}

bool TMessageHistoryFilter::filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const
{
  if (ASourceParent.isValid())
    return false;
  const auto *model = qobject_cast<const TMessageHistoryModel *>(sourceModel());
  const TMessageHistoryItem *item = model ? model->Item(ASourceRow) : nullptr;
  return item && Matches(*item);
}

QString MessageHistoryRowsToText(const TMessageHistoryModel &AModel, const std::vector<int> &ARows,
                                 const std::vector<int> &AColumns)
{
  QStringList lines;
  for (int row : ARows) {
    QStringList cells;
    for (int column : AColumns)
      cells << CsvCell(AModel.CellText(row, column), TCsvQuoting::WhereNeeded);
    lines << cells.join(u',');
  }
  return lines.join(u"\r\n"_s);
}
