/*
 * Builds the log viewer pane: a wrapping filter bar above a tree of records, with copy, export and
 * clear in the context menu. Initialize registers a throttled writer that feeds TLogViewerModel in
 * batches, and Finalize (also run by the destructor) unregisters it. The view shows the model
 * through TLogViewerFilter. A second proxy, FAllRows, follows the view's sort order so that the
 * "hidden ones too" copy and export list rows in the order the user sees. Row, filter and
 * selection changes keep the status text, the Clear button and the actions' enabled state current.
 */
#include "logging/LoggingViewerFrame.h"

#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonWrapLayout.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingWriterThrottled.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The batch size and timeout passed to TThrottledLogWriter in Initialize.
constexpr int ThrottleBatchSize = 100;
constexpr int ThrottleTimeoutMs = 500;
// Pause after the last keystroke in the search box before the filter is applied.
constexpr int FilterDelayMs = 300;

// Indexed by level value (llDebug = 0 .. llFatal = 4). Used both for the buttons' object names,
// such as "btnWarning", and as the untranslated captions.
const char *const LevelCaptions[] = {"Debug", "Info", "Warning", "Error", "Fatal"};

// Moves each channel of ABase by AShare of the way toward ATowards, rounded, and drops alpha. For
// example, 255 toward 139 with share 0.35 gives int(255 - 116 * 0.35 + 0.5) = int(214.9) = 214.
QColor Mix(const QColor &ABase, const QColor &ATowards, double AShare)
{
  auto channel = [AShare](int A, int B) { return int(A + (B - A) * AShare + 0.5); };
  return QColor(channel(ABase.red(), ATowards.red()), channel(ABase.green(), ATowards.green()),
                channel(ABase.blue(), ATowards.blue()));
}

// Debug and any unknown level get no icon; error and fatal share the critical icon.
QIcon LevelIcon(const QStyle *AStyle, int ALevel)
{
  switch (ALevel) {
  case llInfo:
    return AStyle->standardIcon(QStyle::SP_MessageBoxInformation);
  case llWarning:
    return AStyle->standardIcon(QStyle::SP_MessageBoxWarning);
  case llError:
  case llFatal:
    return AStyle->standardIcon(QStyle::SP_MessageBoxCritical);
  default:
    return {};
  }
}

// A combo box that refills its entries just before they drop down.
class TCategoryBox final : public QComboBox
{
public:
  using QComboBox::QComboBox;
  // Set by the frame to RefillCategories, so the list is rebuilt from the model only when it is
  // opened, not on every record.
  std::function<void()> OnDropDown;

  void showPopup() override
  {
    if (OnDropDown)
      OnDropDown();
    QComboBox::showPopup();
  }
};

// Row colours and weights by level; the search text marked in the message.
class TLogRowDelegate final : public QStyledItemDelegate
{
public:
  TLogRowDelegate(const TLogViewerFilter *AFilter, QObject *AParent) : QStyledItemDelegate(AParent), FFilter(AFilter) {}

protected:
  void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
  {
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    // The level comes from the model's LevelRole, so every column of a row gets the same styling.
    const int level = AIndex.data(TLogViewerModel::LevelRole).toInt();
    const QColor base = AOption->palette.color(QPalette::Base);
    // Error and fatal tints are mixed into the palette's own Base colour, not painted as fixed
    // colours.
    if (level == llError)
      AOption->backgroundBrush = Mix(base, QColor(240, 128, 128), 0.25);
    else if (level == llFatal)
      AOption->backgroundBrush = Mix(base, QColor(139, 0, 0), 0.35);
    if (level >= llWarning)
      AOption->font.setBold(true);
    // Debug rows take the placeholder text colour; all other levels keep the normal text colour.
    AOption->palette.setColor(QPalette::Text,
                              AOption->palette.color(level == llDebug ? QPalette::PlaceholderText : QPalette::Text));
    // Only the level column carries an icon, and HasDecoration must be set for the style to draw
    // it.
    if (AIndex.column() == TLogViewerModel::colLevel) {
      const QStyle *style = AOption->widget ? AOption->widget->style() : QApplication::style();
      const QIcon icon = LevelIcon(style, level);
      if (!icon.isNull()) {
        AOption->icon = icon;
        AOption->features |= QStyleOptionViewItem::HasDecoration;
      }
    }
  }

public:
  // Cells outside the message column, and message cells without a case-insensitive match for the
  // search text, paint as usual. Otherwise the item is drawn with its text removed, which keeps
  // the background, selection and focus. The text is then laid out again with every match given
  // the highlight format.
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
  {
    const QString needle = FFilter->Text();
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    if (needle.isEmpty() || AIndex.column() != TLogViewerModel::colMessage ||
        !option.text.contains(needle, Qt::CaseInsensitive)) {
      // The base paint calls initStyleOption itself, so it gets the untouched option.
      QStyledItemDelegate::paint(APainter, AOption, AIndex);
      return;
    }
    const QString text = option.text;
    option.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
    // Insets the style's text rectangle by the focus-frame margin plus one on each side before
    // eliding and drawing.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area =
      style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).adjusted(margin, 0, -margin, 0);
    // Matches are searched in the elided text, so a match hidden behind the ellipsis, or cut by
    // it, is not marked.
    const QString shown = QFontMetrics(option.font).elidedText(text, option.textElideMode, area.width());
    QTextCharFormat match;
    match.setBackground(QColor(255, 214, 0));
    match.setForeground(Qt::black);
    QList<QTextLayout::FormatRange> ranges;
    // The next search starts after the end of the match, so overlapping matches are not marked:
    // "aa" in "aaa" marks only the first two characters.
    for (qsizetype at = shown.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = shown.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
      ranges.append({int(at), int(needle.size()), match});
    QTextLayout layout(shown, option.font);
    layout.setFormats(ranges);
    layout.beginLayout();
    // A single line as wide as the area; its height centres the text vertically within the row.
    QTextLine line = layout.createLine();
    line.setLineWidth(area.width());
    layout.endLayout();
    APainter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // The pen colour only applies to characters without a match format; matches keep their black
    // text even on selected rows.
    APainter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(APainter, QPointF(area.left(), area.top() + (area.height() - line.height()) / 2));
    APainter->restore();
  }

private:
  const TLogViewerFilter *FFilter;
};

} // namespace

TLogViewerFrame::TLogViewerFrame(QWidget *AParent) : QWidget(AParent)
{
  setObjectName(u"LoggingViewerFrame"_s);
  FModel = new TLogViewerModel(DefaultMaxRecords, this);
  FFilter = new TLogViewerFilter(this);
  FFilter->setSourceModel(FModel);
  // An unfiltered proxy over the same model. It is kept sorted like the view so that AllRecords
  // returns every row in the order the user chose.
  FAllRows = new TLogViewerSort(this);
  FAllRows->setSourceModel(FModel);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The bar wraps rather than widening the pane when "Clear" and the count appear.
  auto *bar = new TWrapLayout;
  bar->setContentsMargins(2, 2, 4, 2);
  edFilterText = new QLineEdit(this);
  edFilterText->setObjectName(u"edFilterText"_s);
  edFilterText->setClearButtonEnabled(true);
  edFilterText->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
  edFilterText->setMinimumWidth(100);
  edFilterText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  bar->addWidget(edFilterText);
  // Every toggle starts checked. LocalizeUI then calls SyncLevelButtons, which sets them from the
  // filter's actual levels.
  auto makeToggle = [this, bar](const QString &AName) {
    auto *button = new QToolButton(this);
    button->setObjectName(AName);
    button->setCheckable(true);
    button->setChecked(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(button);
    return button;
  };
  // btnLevels is indexed by level value, so the loop bounds must match the TLogLevel range.
  for (int level = llDebug; level <= llFatal; ++level) {
    btnLevels[level] = makeToggle(u"btn"_s + QString::fromLatin1(LevelCaptions[level]));
    btnLevels[level]->setIcon(LevelIcon(style(), level));
    // clicked fires only on user action, not on setChecked, so SyncLevelButtons does not loop back
    // into ApplyLevelButtons.
    QObject::connect(btnLevels[level], &QToolButton::clicked, this, [this] { ApplyLevelButtons(); });
  }
  btnAll = makeToggle(u"btnAll"_s);
  QObject::connect(btnAll, &QToolButton::clicked, this, [this] { ApplyAllButton(); });
  // The caption wraps together with its box.
  auto *category = new QWidget(this);
  auto *categoryRow = new QHBoxLayout(category);
  categoryRow->setContentsMargins(0, 0, 0, 0);
  lblCategory = new QLabel(category);
  lblCategory->setObjectName(u"lblCategory"_s);
  categoryRow->addWidget(lblCategory);
  auto *categories = new TCategoryBox(category);
  // The list is rebuilt just before it opens; see RefillCategories.
  categories->OnDropDown = [this] { RefillCategories(); };
  cmbCategory = categories;
  cmbCategory->setObjectName(u"cmbCategory"_s);
  // Editable so that any category can be typed as a filter. NoInsert keeps typed text out of the
  // list, which RefillCategories rebuilds anyway.
  cmbCategory->setEditable(true);
  cmbCategory->setInsertPolicy(QComboBox::NoInsert);
  cmbCategory->setMinimumContentsLength(8);
  cmbCategory->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  categoryRow->addWidget(cmbCategory);
  bar->addWidget(category);
  btnClearFilters = new QToolButton(this);
  btnClearFilters->setObjectName(u"btnClearFilters"_s);
  btnClearFilters->setAutoRaise(true);
  btnClearFilters->setVisible(false);
  QObject::connect(btnClearFilters, &QToolButton::clicked, this, [this] { ClearFilters(); });
  bar->addWidget(btnClearFilters);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(u"lblStatus"_s);
  bar->addWidget(lblStatus);
  layout->addLayout(bar);

  vstLog = new QTreeView(this);
  vstLog->setObjectName(u"vstLog"_s);
  vstLog->setRootIsDecorated(false);
  vstLog->setUniformRowHeights(true);
  vstLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstLog->setModel(FFilter);
  vstLog->setItemDelegate(new TLogRowDelegate(FFilter, vstLog));
  vstLog->setSortingEnabled(true);
  // Newest first; the user may sort by any column.
  vstLog->sortByColumn(TLogViewerModel::colTime, Qt::DescendingOrder);
  // Same starting order as the view; the connection below keeps FAllRows in step with every later
  // header click.
  FAllRows->sort(TLogViewerModel::colTime, Qt::DescendingOrder);
  QObject::connect(vstLog->header(), &QHeaderView::sortIndicatorChanged, this,
                   [this](int AColumn, Qt::SortOrder AOrder) { FAllRows->sort(AColumn, AOrder); });
  // Wide enough for the bold rows (warnings and worse) of a time stamp and a level.
  QFont bold = vstLog->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // The icon plus 24 pixels of margins beside the level text.
  const int iconAndMargins = style()->pixelMetric(QStyle::PM_SmallIconSize) + 24;
  // Sized for a sample time stamp in the record format, plus 16 pixels of padding.
  vstLog->header()->resizeSection(TLogViewerModel::colTime,
                                  metrics.horizontalAdvance(u"2026-12-31 23:59:59.999"_s) + 16);
  vstLog->header()->resizeSection(TLogViewerModel::colLevel, metrics.horizontalAdvance(u"WARNING"_s) + iconAndMargins);
  vstLog->header()->resizeSection(TLogViewerModel::colCategory, metrics.horizontalAdvance(u"ComputerListController"_s));
  layout->addWidget(vstLog, 1);

  FFilterTimer = new QTimer(this);
  FFilterTimer->setSingleShot(true);
  FFilterTimer->setInterval(FilterDelayMs);
  // textEdited fires only for the user's edits, so typing restarts the single-shot timer and the
  // filter runs once typing has paused for FilterDelayMs.
  QObject::connect(edFilterText, &QLineEdit::textEdited, FFilterTimer, qOverload<>(&QTimer::start));
  QObject::connect(FFilterTimer, &QTimer::timeout, this, [this] { ApplyFilter(); });
  // The box's own clear button filters at once, not after the pause for typing.
  QObject::connect(edFilterText, &QLineEdit::textChanged, this, [this](const QString &AText) {
    // textChanged also fires for programmatic setText, but SetFilter blocks this box's signals
    // while it sets the text.
    if (AText.isEmpty()) {
      FFilterTimer->stop();
      ApplyFilter();
    }
  });
  // The category applies on every change, with no typing delay.
  QObject::connect(cmbCategory, &QComboBox::editTextChanged, this, [this] { ApplyFilter(); });

  auto makeAction = [this](const QString &AName, auto AHandler) {
    auto *action = new QAction(this);
    action->setObjectName(AName);
    QObject::connect(action, &QAction::triggered, this, AHandler);
    return action;
  };
  actCopyRow = makeAction(u"actCopyRow"_s, [this] {
    const QString text = SelectedRowsText();
    // With nothing selected the clipboard is left as it was.
    if (!text.isEmpty())
      QApplication::clipboard()->setText(text);
  });
  actCopyRow->setShortcut(QKeySequence::Copy);
  // The Copy shortcut is active while the focus is on the view or any of its children.
  actCopyRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actCopyCell = makeAction(u"actCopyCell"_s, [this] { CopyCell(); });
  actCopyAllRows = makeAction(u"actCopyAllRows"_s, [this] { QApplication::clipboard()->setText(RowsText(false)); });
  actCopyAllRowsWithHidden =
    makeAction(u"actCopyAllRowsWithHidden"_s, [this] { QApplication::clipboard()->setText(RowsText(true)); });
  actExport = makeAction(u"actExport"_s, [this] { AskExport(false); });
  actExportWithHidden = makeAction(u"actExportWithHidden"_s, [this] { AskExport(true); });
  actClearLog = makeAction(u"actClearLog"_s, [this] { AskClear(); });
  auto separator = [this] {
    auto *action = new QAction(this);
    action->setSeparator(true);
    return action;
  };
  // Each separator() call makes a new action, one for each place a separator appears in the menu.
  vstLog->addActions({actCopyRow, actCopyCell, actCopyAllRows, actCopyAllRowsWithHidden, separator(), actExport,
                      actExportWithHidden, separator(), actClearLog});
  vstLog->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto changed = [this] {
    UpdateStatus();
    UpdateActions();
  };
  // The model's rows as well as the shown ones: a row that arrives hidden
  // changes the status all the same.
  for (QAbstractItemModel *model : std::initializer_list<QAbstractItemModel *>{FModel, FFilter}) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, this, changed);
  }
  // The filter also signals layoutChanged, not only row signals, for example when it refilters or
  // re-sorts; the status is refreshed then too.
  QObject::connect(FFilter, &QAbstractItemModel::layoutChanged, this, changed);
  QObject::connect(vstLog->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  LocalizeUI();
}

TLogViewerFrame::~TLogViewerFrame() { Finalize(); }

// Only the first call takes effect until Finalize runs. A null ALogger means the global logger.
// The list writer fills FModel, and the throttled writer in front of it passes records on in
// batches.
void TLogViewerFrame::Initialize(int AMaxRecords, TLogger *ALogger)
{
  if (FWriter)
    return;
  FLogger = ALogger ? ALogger : GlobalLogger();
  FModel->SetMaxRecords(AMaxRecords);
  FListWriter = std::make_shared<TLogViewerWriter>(FModel);
  FWriter = std::make_shared<TThrottledLogWriter>(FListWriter, ThrottleBatchSize, ThrottleTimeoutMs);
  // With what was logged before the pane opened: the start-up's records.
  if (FLogger)
    FLogger->AddWriter(FWriter, TLogBacklog::Recent);
}

// The writer is removed from the logger before it is shut down, so no new records reach a writer
// that is stopping. A second call returns at once because FWriter has been reset.
void TLogViewerFrame::Finalize()
{
  if (!FWriter)
    return;
  if (FLogger)
    FLogger->RemoveWriter(FWriter);
  FLogger = nullptr;
  FWriter->Shutdown();
  FListWriter->Shutdown();
  FWriter.reset();
  FListWriter.reset();
}

// Makes the throttled writer pass on its held records now instead of at the next batch or timeout.
// Before Initialize, or after Finalize, the cast gives null and nothing happens.
void TLogViewerFrame::FlushPending()
{
  if (auto *throttled = dynamic_cast<TThrottledLogWriter *>(FWriter.get()))
    throttled->ForceFlush();
}

void TLogViewerFrame::SetFilter(int ALevels, const QString &ACategory, const QString &AText)
{
  // Stopping a pending typing timer keeps it from later reapplying the old box text over this
  // filter.
  FFilterTimer->stop();
  {
    // The blockers stop editTextChanged and textChanged from running ApplyFilter while only one
    // box has its new value.
    const QSignalBlocker blockText(edFilterText);
    const QSignalBlocker blockCategory(cmbCategory);
    edFilterText->setText(AText);
    cmbCategory->setEditText(ACategory);
  }
  FFilter->SetFilter(ALevels, ACategory, AText);
  SyncLevelButtons();
  UpdateStatus();
  vstLog->viewport()->update();
}

// Shows every level, with no category and no search text.
void TLogViewerFrame::ClearFilters() { SetFilter(TLogViewerFilter::AllLevels, QString(), QString()); }

// Keeps the current levels and takes the category and search text from the boxes, so the level
// buttons are left untouched.
void TLogViewerFrame::ApplyFilter()
{
  FFilter->SetFilter(FFilter->Levels(), cmbCategory->currentText(), edFilterText->text());
  UpdateStatus();
  vstLog->viewport()->update();
}

// One bit per checked level: with only Warning and Error checked, levels is 1 << 2 | 1 << 3 = 12.
void TLogViewerFrame::ApplyLevelButtons()
{
  int levels = 0;
  for (int level = llDebug; level <= llFatal; ++level)
    if (btnLevels[level]->isChecked())
      levels |= 1 << level;
  FFilter->SetFilter(levels, FFilter->Category(), FFilter->Text());
  // Run after the filter changes so that All follows whether every level is now checked.
  SyncLevelButtons();
  UpdateStatus();
}

void TLogViewerFrame::ApplyAllButton()
{
  // Unchecking All sets the level mask to 0, which hides every level.
  FFilter->SetFilter(btnAll->isChecked() ? TLogViewerFilter::AllLevels : 0, FFilter->Category(), FFilter->Text());
  SyncLevelButtons();
  UpdateStatus();
}

void TLogViewerFrame::SyncLevelButtons()
{
  const int levels = FFilter->Levels();
  for (int level = llDebug; level <= llFatal; ++level)
    btnLevels[level]->setChecked((levels & (1 << level)) != 0);
  // All is checked only when the mask equals AllLevels exactly.
  btnAll->setChecked(levels == TLogViewerFilter::AllLevels);
}

// Empty while no filter is active, so the label takes no room in the bar.
QString TLogViewerFrame::StatusText() const
{
  if (!FFilter->IsActive())
    return {};
  // Format throws when a translated text takes other placeholders; the English text is used then.
  try {
    return Format(T(u"Showing %d of %d"_s), FFilter->rowCount(), FModel->rowCount());
  } catch (const std::exception &) {
    // A language file whose text takes other placeholders.
    return Format(u"Showing %d of %d"_s, FFilter->rowCount(), FModel->rowCount());
  }
}

// Lines come in the model's order, regardless of the view's sort or filter.
QString TLogViewerFrame::PlainText() const
{
  QStringList lines;
  for (int row = 0; row < FModel->rowCount(); ++row)
    lines << FModel->Record(row).ToString();
  return lines.join(u'\n');
}

void TLogViewerFrame::UpdateStatus()
{
  lblStatus->setText(StatusText());
  btnClearFilters->setVisible(FFilter->IsActive());
}

void TLogViewerFrame::UpdateActions()
{
  // Copy-all, export and clear depend on the model's rows, not the shown ones. When a filter hides
  // every row, copying the shown rows still gives the CSV header.
  const bool hasRows = FModel->rowCount() > 0;
  const bool selected = vstLog->selectionModel() && vstLog->selectionModel()->hasSelection();
  actCopyRow->setEnabled(selected);
  actCopyCell->setEnabled(vstLog->currentIndex().isValid());
  actCopyAllRows->setEnabled(hasRows);
  actCopyAllRowsWithHidden->setEnabled(hasRows);
  actExport->setEnabled(hasRows);
  actExportWithHidden->setEnabled(hasRows);
  actClearLog->setEnabled(hasRows);
}

// Each category is listed once, compared without case and keeping the first spelling found; names
// are sorted without case. The typed text is restored, and signals are blocked so that clearing
// the list does not refilter. The popup width is the widest name plus 24 px, clamped between 120
// px and the larger of 250 px and the box's width, all scaled to the DPI. At 96 dpi, with a widest
// name of 300 px and a 200 px box, the width is 250.
void TLogViewerFrame::RefillCategories()
{
  QStringList names;
  for (int row = 0; row < FModel->rowCount(); ++row) {
    const QString &category = FModel->Record(row).FCategory;
    if (!category.isEmpty() && !names.contains(category, Qt::CaseInsensitive))
      names << category;
  }
  names.sort(Qt::CaseInsensitive);
  const QString text = cmbCategory->currentText();
  const QSignalBlocker block(cmbCategory);
  cmbCategory->clear();
  cmbCategory->addItems(names);
  cmbCategory->setEditText(text);
  int widest = 0;
  for (const QString &name : names)
    widest = std::max(widest, cmbCategory->fontMetrics().horizontalAdvance(name));
  const double scale = logicalDpiX() / 96.0;
  cmbCategory->view()->setMinimumWidth(
    std::clamp(widest + int(24 * scale), int(120 * scale), std::max(int(250 * scale), cmbCategory->width())));
}

std::vector<const TLogRecord *> TLogViewerFrame::ShownRecords() const { return LogViewerRecords(*FFilter); }

std::vector<const TLogRecord *> TLogViewerFrame::AllRecords() const { return LogViewerRecords(*FAllRows); }

// Selected rows are sorted by their position in the filter, so the copy follows the view's order
// and not the order of selection. Each row is mapped to its model record and ends with CRLF.
QString TLogViewerFrame::SelectedRowsText() const
{
  QModelIndexList rows = vstLog->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex &A, const QModelIndex &B) { return A.row() < B.row(); });
  QString text;
  for (const QModelIndex &index : rows)
    text += FModel->Record(FFilter->mapToSource(index).row()).ToString() + u"\r\n"_s;
  return text;
}

// A CSV text with a header line and CRLF line ends, holding either the shown rows or every row in
// the view's sort order.
QString TLogViewerFrame::RowsText(bool AIncludeHidden) const
{
  QString text = TLogRecord::CSVHeader() + u"\r\n"_s;
  for (const TLogRecord *record : AIncludeHidden ? AllRecords() : ShownRecords())
    text += record->ToCSV() + u"\r\n"_s;
  return text;
}

void TLogViewerFrame::CopyCell()
{
  const QModelIndex current = vstLog->currentIndex();
  if (!current.isValid())
    return;
  // When the current column is hidden, the first visual column is copied instead.
  int column = current.column();
  if (vstLog->header()->isSectionHidden(column))
    column = vstLog->header()->logicalIndex(0);
  // Takes the cell's ToolTipRole data rather than its DisplayRole text.
  QApplication::clipboard()->setText(FFilter->index(current.row(), column).data(Qt::ToolTipRole).toString());
}

// Returns an empty string on success. On failure the message is also logged under the "Logging"
// category, in English when the translated text takes other placeholders.
QString TLogViewerFrame::ExportToFile(const QString &AFileName, bool AIncludeHidden)
{
  QString error;
  if (ExportLogRecords(AFileName, AIncludeHidden ? AllRecords() : ShownRecords(), &error))
    return {};
  QString text;
  try {
    text = Format(T(u"Couldn't export the log to %s: %s"_s), AFileName, error);
  } catch (const std::exception &) {
    text = Format(u"Couldn't export the log to %s: %s"_s, AFileName, error);
  }
  LogError(u"Logging"_s, text);
  return text;
}

void TLogViewerFrame::AskExport(bool AIncludeHidden)
{
  QFileDialog dialog(this, T(u"Export log"_s));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(
    {T(u"CSV files (*.csv)"_s), T(u"JSON files (*.json)"_s), T(u"Text files (*.txt)"_s), T(u"All files (*.*)"_s)});
  // The chosen type's extension goes on a bare name in the dialog already,
  // so that replacing an existing file is asked about under its real name.
  dialog.setDefaultSuffix(LogExportFilterExtension(dialog.selectedNameFilter()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog](const QString &AFilter) { dialog.setDefaultSuffix(LogExportFilterExtension(AFilter)); });
  // Cancelling, or accepting with no file, leaves everything as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  const QString file = LogExportFileName(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
  const QString error = ExportToFile(file, AIncludeHidden);
  // An error is shown to the user as well as logged by ExportToFile.
  if (!error.isEmpty())
    QMessageBox::warning(this, ApplicationTitle(), error);
}

void TLogViewerFrame::AskClear()
{
  // No is the default button, so pressing Enter keeps the entries.
  if (QMessageBox::question(this, ApplicationTitle(), T(u"Clear all application log entries?"_s),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
    FModel->Clear();
}

void TLogViewerFrame::LocalizeUI()
{
  edFilterText->setPlaceholderText(T(u"Search"_s));
  for (int level = llDebug; level <= llFatal; ++level)
    btnLevels[level]->setText(T(QString::fromLatin1(LevelCaptions[level])));
  btnAll->setText(T(u"All"_s));
  lblCategory->setText(T(u"Category"_s));
  btnClearFilters->setText(T(u"Clear"_s));
  btnClearFilters->setToolTip(T(u"Clear all filters"_s));
  actCopyRow->setText(T(u"Copy row"_s));
  actCopyCell->setText(T(u"Copy cell"_s));
  actCopyAllRows->setText(T(u"Copy all rows"_s));
  actCopyAllRowsWithHidden->setText(T(u"Copy all rows, hidden ones too"_s));
  actExport->setText(T(u"Export to file..."_s));
  actExportWithHidden->setText(T(u"Export all rows to file, hidden ones too..."_s));
  actClearLog->setText(T(u"Clear log"_s));
  // The translated captions must split into exactly colCount parts; otherwise the English captions
  // are used.
  QStringList captions = T(u"Time,Level,Category,Message"_s).split(u',');
  if (captions.size() != TLogViewerModel::colCount)
    captions = QStringList{u"Time"_s, u"Level"_s, u"Category"_s, u"Message"_s};
  FModel->SetTexts(captions, {T(u"DEBUG"_s), T(u"INFO"_s), T(u"WARNING"_s), T(u"ERROR"_s), T(u"FATAL"_s)});
  SyncLevelButtons();
  UpdateStatus();
  UpdateActions();
}

void TLogViewerFrame::changeEvent(QEvent *AEvent)
{
  // Called after the language changes, so every text in the pane is set again.
  if (AEvent->type() == QEvent::LanguageChange)
    LocalizeUI();
  QWidget::changeEvent(AEvent);
}
