/*
 * Holds the viewer's records and turns them into rows, sorted and filtered views, and export
 * files. Logger threads call TLogViewerWriter, which copies each batch and posts it to the main
 * thread; there TLogViewerModel::AddRecords appends it and drops the oldest rows beyond the limit.
 * TLogViewerSort orders rows by each column's SortRole value, and TLogViewerFilter adds the level,
 * category and text tests on top of that order. LogViewerRecords walks any proxy chain back to the
 * model, and ExportLogRecords picks a format from the file name, builds the bytes and saves them
 * in one piece.
 */
#include "logging/LoggingViewerModel.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonTasks.h"
#include "common/CommonText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

// A limit of zero or less becomes 1, so the trimming in AddRecords and SetMaxRecords always leaves
// room for at least one row.
TLogViewerModel::TLogViewerModel(int AMaxRecords, QObject *AParent)
  : QAbstractTableModel(AParent),
    FMaxRecords(std::max(1, AMaxRecords)), FCaptions{u"Time"_s, u"Level"_s, u"Category"_s, u"Message"_s}
{
  // The list holds one text per level, in level order, so LevelText can index it by the level
  // value.
  for (int level = llDebug; level <= llFatal; ++level)
    FLevelTexts << LogLevelToString(level);
}

int TLogViewerModel::rowCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : int(FRecords.size()); }

int TLogViewerModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : colCount; }

QString TLogViewerModel::LevelText(int ALevel) const
{
  // A level outside the list, such as a corrupt value, still gets a text from LogLevelToString.
  return ALevel >= 0 && ALevel < FLevelTexts.size() ? FLevelTexts[ALevel] : LogLevelToString(ALevel);
}

QVariant TLogViewerModel::data(const QModelIndex &AIndex, int ARole) const
{
  // An index past the last row gets an empty value instead of a read beyond the deque.
  if (!AIndex.isValid() || AIndex.row() >= rowCount())
    return {};
  const TLogRecord &record = Record(AIndex.row());
  switch (ARole) {
  case Qt::DisplayRole:
  case Qt::ToolTipRole:
    switch (AIndex.column()) {
    case colTime:
      return record.TimestampToString();
    case colLevel:
      return LevelText(record.FLevel);
    case colCategory:
      return record.FCategory;
    // The tooltip keeps the raw message, so the full text with its line breaks can still be read
    // there.
    case colMessage:
      // One line per row: a line break in a message would cut the row.
      return ARole == Qt::DisplayRole && NeedsLogLineEscape(record.FMessage) ? EscapeLogLineText(record.FMessage)
                                                                             : record.FMessage;
    default:
      return {};
    }
  case LevelRole:
    return int(record.FLevel);
  // Sorting uses raw values: a time stamp and an int, not the shown texts, so localized level
  // names do not change the order.
  case SortRole:
    switch (AIndex.column()) {
    case colTime:
      return record.FTimestamp;
    case colLevel:
      return int(record.FLevel);
    case colCategory:
      return record.FCategory;
    default:
      return record.FMessage;
    }
  default:
    return {};
  }
}

QVariant TLogViewerModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
  if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < FCaptions.size())
    return FCaptions[ASection];
  return {};
}

void TLogViewerModel::AddRecords(std::vector<TLogRecord> ARecords)
{
  if (ARecords.empty())
    return;
  // A batch larger than the whole list keeps only its newest records.
  auto first = ARecords.begin();
  // Example: limit 1000 and a batch of 1200 skips the first 200 records, so adding is 1000.
  if (ARecords.size() > std::size_t(FMaxRecords))
    first += std::ptrdiff_t(ARecords.size() - std::size_t(FMaxRecords));
  const std::size_t adding = std::size_t(ARecords.end() - first);
  const std::size_t total = FRecords.size() + adding;
  // Example: 990 rows plus 1000 added makes 1990, an excess of 990, so rows 0 to 989 go before the
  // insert. Removing first keeps views from ever seeing more than the limit.
  if (total > std::size_t(FMaxRecords)) {
    const int excess = int(total - std::size_t(FMaxRecords));
    // Rows are appended at the end, so the oldest are always at the front.
    beginRemoveRows({}, 0, excess - 1);
    FRecords.erase(FRecords.begin(), FRecords.begin() + excess);
    endRemoveRows();
  }
  const int row = int(FRecords.size());
  beginInsertRows({}, row, row + int(adding) - 1);
  std::move(first, ARecords.end(), std::back_inserter(FRecords));
  endInsertRows();
}

void TLogViewerModel::SetMaxRecords(int AMaxRecords)
{
  FMaxRecords = std::max(1, AMaxRecords);
  // Example: going from 1000 rows to a limit of 600 removes rows 0 to 399 at once.
  if (FRecords.size() > std::size_t(FMaxRecords)) {
    const int excess = int(FRecords.size() - std::size_t(FMaxRecords));
    beginRemoveRows({}, 0, excess - 1);
    FRecords.erase(FRecords.begin(), FRecords.begin() + excess);
    endRemoveRows();
  }
}

void TLogViewerModel::Clear()
{
  if (FRecords.empty())
    return;
  // A reset is cheaper for views than removing every row one by one.
  beginResetModel();
  FRecords.clear();
  endResetModel();
}

void TLogViewerModel::SetTexts(const QStringList &ACaptions, const QStringList &ALevelTexts)
{
  // Lists of the wrong length are ignored, and the previous texts stay.
  if (ACaptions.size() == colCount) {
    FCaptions = ACaptions;
    emit headerDataChanged(Qt::Horizontal, 0, colCount - 1);
  }
  if (ALevelTexts.size() == llFatal + 1) {
    FLevelTexts = ALevelTexts;
    if (!FRecords.empty())
      emit dataChanged(index(0, colLevel), index(rowCount() - 1, colLevel), {Qt::DisplayRole});
  }
}

TLogViewerSort::TLogViewerSort(QObject *AParent) : QSortFilterProxyModel(AParent)
{
  setSortRole(TLogViewerModel::SortRole);
}

bool TLogViewerSort::lessThan(const QModelIndex &ALeft, const QModelIndex &ARight) const
{
  const QVariant left = ALeft.data(TLogViewerModel::SortRole);
  const QVariant right = ARight.data(TLogViewerModel::SortRole);
  int order = 0;
  switch (ALeft.column()) {
  case TLogViewerModel::colTime: {
    const qint64 a = left.toDateTime().toMSecsSinceEpoch();
    const qint64 b = right.toDateTime().toMSecsSinceEpoch();
    order = a < b ? -1 : (a > b ? 1 : 0);
    break;
  }
  case TLogViewerModel::colLevel:
    // Both levels are small ints, so the difference cannot overflow.
    order = left.toInt() - right.toInt();
    break;
  default:
    // "Category", "Message" and any other column compare as text through CompareText.
    order = CompareText(left.toString(), right.toString());
    break;
  }
  // Equal keys go by arrival (newer first when the list is sorted descending).
  return order != 0 ? order < 0 : ALeft.row() < ARight.row();
}

TLogViewerFilter::TLogViewerFilter(QObject *AParent) : TLogViewerSort(AParent) {}

void TLogViewerFilter::SetFilter(int ALevels, const QString &ACategory, const QString &AText)
{
  // Bits above the five levels are dropped: 0xFF becomes 31, which counts as no level filter in
  // IsActive.
  FLevels = ALevels & AllLevels;
  FCategory = ACategory;
  FText = AText;
  // Every source row is tested again against the new values.
  invalidateFilter();
}

bool TLogViewerFilter::Hides(const TLogRecord &ARecord) const
{
  // A level the buttons do not know shows only while every level does.
  const int level = ARecord.FLevel;
  const bool known = level >= llDebug && level <= llFatal;
  // Example: with FLevels 3, a level 2 record gives 3 & 4 = 0, so it is hidden.
  if (known ? (FLevels & (1 << level)) == 0 : FLevels != AllLevels)
    return true;
  // An empty category or text means no test; otherwise it is a substring match that ignores case.
  if (!FCategory.isEmpty() && !ARecord.FCategory.contains(FCategory, Qt::CaseInsensitive))
    return true;
  return !FText.isEmpty() && !ARecord.FMessage.contains(FText, Qt::CaseInsensitive);
}

bool TLogViewerFilter::filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const
{
  const auto *model = qobject_cast<const TLogViewerModel *>(sourceModel());
  // A row that cannot be resolved to a record is shown, not hidden.
  if (!model || ASourceParent.isValid() || ASourceRow < 0 || ASourceRow >= model->rowCount())
    return true;
  return !Hides(model->Record(ASourceRow));
}

TLogViewerWriter::TLogViewerWriter(TLogViewerModel *AModel) : FModel(AModel) {}

void TLogViewerWriter::Write(std::span<const TLogRecord> ARecords)
{
  // Once Shutdown has set FStopped, batches are dropped before anything is posted.
  if (FStopped || ARecords.empty())
    return;
  // The span belongs to the caller and is gone after the call, so the batch is copied before it is
  // posted.
  std::vector<TLogRecord> batch(ARecords.begin(), ARecords.end());
  // The application object as the context: the model may be going away on
  // the main thread while this runs, so it is only looked at there.
  QPointer<TLogViewerModel> model = FModel;
  PostToMainThread(QCoreApplication::instance(), FAlive, nullptr, [model, batch = std::move(batch)]() mutable {
    if (model)
      model->AddRecords(std::move(batch));
  });
}

void TLogViewerWriter::Shutdown()
{
  // The base sets FStopped first, so Write stops posting before FAlive, which goes with each post,
  // is cleared.
  TLogWriter::Shutdown();
  FAlive->SetRunning(false);
}

TLogExportFormat LogExportFormatFor(const QString &AFileName)
{
  // AsciiLower makes "LOG.CSV" export as CSV; a missing or unknown extension gives plain text.
  const QString extension = AsciiLower(QFileInfo(AFileName).suffix());
  if (extension == u"csv"_s)
    return TLogExportFormat::Csv;
  if (extension == u"json"_s)
    return TLogExportFormat::Json;
  return TLogExportFormat::Text;
}

QString LogExportFilterExtension(const QString &AFilter)
{
  // "*.*" does not match, since '*' is not in the class, so a filter like that gives an empty
  // extension.
  static const QRegularExpression pattern(u"\\*\\.([A-Za-z0-9_]+)"_s);
  return pattern.match(AFilter).captured(1);
}

QString LogExportFileName(const QString &AFileName, const QString &AFilter)
{
  const QString extension = LogExportFilterExtension(AFilter);
  // A name that has an extension keeps it: "run.txt" with the CSV filter stays "run.txt" and is
  // written as text.
  if (extension.isEmpty() || !QFileInfo(AFileName).suffix().isEmpty())
    return AFileName;
  // "log." has no extension either: the type's goes after the dot.
  return AFileName.endsWith(u'.') ? QString(AFileName + extension) : QString(AFileName + u'.' + extension);
}

QByteArray LogRecordsToBytes(const std::vector<const TLogRecord *> &ARecords, TLogExportFormat AFormat)
{
  // The byte-order mark comes first even when there are no records.
  QByteArray bytes("\xEF\xBB\xBF");
  auto line = [&bytes](const QString &AText) { bytes += AText.toUtf8() + "\r\n"; };
  switch (AFormat) {
  case TLogExportFormat::Csv:
    line(TLogRecord::CSVHeader());
    for (const TLogRecord *record : ARecords)
      line(record->ToCSV());
    break;
  case TLogExportFormat::Json: {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TLogRecord *record : ARecords)
      array.push_back(nlohmann::ordered_json::parse(record->ToJSONString().toStdString()));
    // The text dump ends lines with LF; the file's lines end with CR LF.
    const QString text = QString::fromStdString(array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    for (const QString &part : text.split(u'\n'))
      line(part);
    break;
  }
  case TLogExportFormat::Text:
    for (const TLogRecord *record : ARecords)
      line(record->ToString());
    break;
  }
  return bytes;
}

bool ExportLogRecords(const QString &AFileName, const std::vector<const TLogRecord *> &ARecords, QString *AError)
{
  // The format follows the name as given, so callers pass a name that LogExportFileName has
  // already completed.
  return SaveFileAtomically(AFileName, LogRecordsToBytes(ARecords, LogExportFormatFor(AFileName)), AError);
}

std::vector<const TLogRecord *> LogViewerRecords(const QAbstractProxyModel &AProxy)
{
  std::vector<const TLogRecord *> records;
  // The proxy may stand over another proxy: map down to the viewer's model.
  const QAbstractItemModel *source = &AProxy;
  // Goes down through every layer to find the base model, or returns nothing if it is not a
  // TLogViewerModel.
  while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(source))
    source = proxy->sourceModel();
  const auto *model = qobject_cast<const TLogViewerModel *>(source);
  if (!model)
    return records;
  records.reserve(std::size_t(AProxy.rowCount()));
  for (int row = 0; row < AProxy.rowCount(); ++row) {
    QModelIndex index = AProxy.index(row, 0);
    // Maps column 0 down one proxy layer at a time until the index is the model's own row.
    for (const QAbstractItemModel *at = &AProxy; const auto *proxy = qobject_cast<const QAbstractProxyModel *>(at);
         at = proxy->sourceModel())
      index = proxy->mapToSource(index);
    // The pointers refer to the model's own records, not copies.
    records.push_back(&model->Record(index.row()));
  }
  return records;
}
