/*
 * Shows the sent-message history: a wrapping filter bar above a stacked widget that shows either a
 * tree view or an error label. TMessageHistoryModel holds the rows and a TMessageHistoryFilter
 * proxy narrows them by type toggles and a search text, applied 300 ms after typing stops. A
 * delegate paints each row's type icon and highlights matches of the search text. Initialize must
 * run first: it restores the column layout, opens the store and applies the type buttons; Finalize
 * saves the layout and drops the store. The context actions and the status label follow the
 * proxy's row and reset signals.
 */
#include "history/MessageHistoryFrame.h"

#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonWrapLayout.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMessageBox>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Room for a whole time stamp as the model shows it, in the view's font.
int TimeColumnWidth(const QTreeView &AView)
{
  // This is the same margin the delegate's paint uses: focus frame margin plus one.
  const int margin = AView.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &AView) + 1;
  // The width is a sample time stamp plus both margins plus 8: a 120 px sample with a margin of 3
  // gives 134.
  return AView.fontMetrics().horizontalAdvance(u"2026-12-31 23:59:59"_s) + 2 * margin + 8;
}

// The storage section under which FColumns keeps column widths, visibility and positions.
const QString ColumnsSection = u"MessageHistoryColumns"_s;
// Comma-separated default captions handed to FColumns.Initialize.
const QString DefaultCaptions = u"Time,Type,Recipients,Title,Message"_s;

// msgtNone, and any value outside the cases, gives a null icon, which the delegate treats as no
// decoration.
QIcon TypeIcon(const QStyle *AStyle, TMsgType AType)
{
  switch (AType) {
  case msgtInfo:
    return AStyle->standardIcon(QStyle::SP_MessageBoxInformation);
  case msgtWarning:
    return AStyle->standardIcon(QStyle::SP_MessageBoxWarning);
  case msgtError:
    return AStyle->standardIcon(QStyle::SP_MessageBoxCritical);
  case msgtNone:
    break;
  }
  return {};
}

// Draws the type's icon in the first column and marks every occurrence of
// the filter text in the other columns.
class THighlightDelegate final : public QStyledItemDelegate
{
public:
  // FFilter is borrowed. The frame owns the filter and the view, and the view parents this
  // delegate.
  THighlightDelegate(const TMessageHistoryFilter *AFilter, QObject *AParent)
    : QStyledItemDelegate(AParent), FFilter(AFilter)
  {}

protected:
  void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
  {
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    // Only the time column gets the type icon, read from TypeRole.
    if (AIndex.column() != TMessageHistoryModel::colTime)
      return;
    // The option may carry no widget, so the application style serves instead.
    const QStyle *style = AOption->widget ? AOption->widget->style() : QApplication::style();
    const QIcon icon = TypeIcon(style, TMsgType(AIndex.data(TMessageHistoryModel::TypeRole).toInt()));
    if (!icon.isNull()) {
      AOption->icon = icon;
      AOption->features |= QStyleOptionViewItem::HasDecoration;
    }
  }

public:
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
  {
    // The filter text is read at paint time, so a viewport update after a filter change redraws
    // the highlights.
    const QString needle = FFilter->FilterText();
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    // Plain painting is used with no search text, in the time column, or when the full text has no
    // match. The match test uses the unelided text, but highlights are searched in the elided
    // text, so a match cut off by elision draws no highlight.
    if (needle.isEmpty() || AIndex.column() == TMessageHistoryModel::colTime ||
        !option.text.contains(needle, Qt::CaseInsensitive)) {
      // The original AOption is passed because the base paint runs initStyleOption itself.
      QStyledItemDelegate::paint(APainter, AOption, AIndex);
      return;
    }
    const QString text = option.text;
    // With the text cleared, drawControl paints the background, selection, focus and icon only;
    // the text is drawn afterwards with highlights.
    option.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The text rectangle is inset by the same margin TimeColumnWidth assumes.
    const QRect area =
      style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).adjusted(margin, 0, -margin, 0);
    // Text is elided to the area first, as normal painting would, before matches are searched.
    const QString shown = option.fontMetrics.elidedText(text, option.textElideMode, area.width());

    QTextCharFormat match;
    match.setBackground(QColor(255, 214, 0));
    match.setForeground(Qt::black);
    QList<QTextLayout::FormatRange> ranges;
    // Each search resumes after the previous match, so matches never overlap: "aa" in "aaaa" marks
    // positions 0 and 2.
    for (qsizetype at = shown.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = shown.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
      ranges.append({int(at), int(needle.size()), match});
    // A single line as wide as the area, centred vertically when drawn.
    QTextLayout layout(shown, option.font);
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(area.width());
    layout.endLayout();
    // save and restore keep the pen change out of later painting.
    APainter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // Selected rows use the highlighted text colour; inside matches the format's black on yellow
    // overrides it.
    APainter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(APainter, QPointF(area.left(), area.top() + (area.height() - line.height()) / 2));
    APainter->restore();
  }

private:
  const TMessageHistoryFilter *FFilter;
};

// A translated text with one "%s"; a language file whose text takes other
// placeholders gives the English text rather than an error.
QString FormatTranslated(const QString &AEnglish, const QString &AValue)
{
  try {
    // Format throws when the translation's placeholders do not fit one string value, and the
    // English text is then used.
    return Format(T(AEnglish), AValue);
  } catch (const std::exception &) {
    return Format(AEnglish, AValue);
  }
}

} // namespace

TMessageHistoryFrame::TMessageHistoryFrame(QWidget *AParent) : QWidget(AParent)
{
  setObjectName(u"MessageHistoryFrame"_s);
  // The model and the proxy are children of the frame, and the proxy reads from the model.
  FModel = new TMessageHistoryModel(this);
  FFilter = new TMessageHistoryFilter(this);
  FFilter->setSourceModel(FModel);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The bar wraps rather than widening the pane when "Clear" and the count appear.
  auto *bar = new TWrapLayout;
  edFilterText = new QLineEdit(this);
  edFilterText->setObjectName(u"edFilterText"_s);
  edFilterText->setClearButtonEnabled(true);
  // The leading icon is decorative only; no handler is connected to it.
  edFilterText->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
  edFilterText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edFilterText->setMinimumWidth(100);
  bar->addWidget(edFilterText);
  // Each toggle starts checked, so every type shows at first. Only the clicked signal, which user
  // clicks emit, runs ApplyTypeButtons, so setChecked in ClearFilter does not.
  auto makeToggle = [this, bar](const QString &AName, TMsgType AType) {
    auto *button = new QToolButton(this);
    button->setObjectName(AName);
    button->setCheckable(true);
    button->setChecked(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(TypeIcon(style(), AType));
    QObject::connect(button, &QToolButton::clicked, this, [this] { ApplyTypeButtons(); });
    bar->addWidget(button);
    return button;
  };
  // Creation order matches the bit order in ApplyTypeButtons: None is bit 0, Info 1, Warning 2,
  // Error 3.
  btnTypeNone = makeToggle(u"btnTypeNone"_s, msgtNone);
  btnTypeInfo = makeToggle(u"btnTypeInfo"_s, msgtInfo);
  btnTypeWarning = makeToggle(u"btnTypeWarning"_s, msgtWarning);
  btnTypeError = makeToggle(u"btnTypeError"_s, msgtError);
  btnClearFilter = new QToolButton(this);
  btnClearFilter->setObjectName(u"btnClearFilter"_s);
  btnClearFilter->setAutoRaise(true);
  // UpdateStatus shows this button only while a filter is active and no error is shown.
  btnClearFilter->setVisible(false);
  QObject::connect(btnClearFilter, &QToolButton::clicked, this, [this] { ClearFilter(); });
  bar->addWidget(btnClearFilter);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(u"lblStatus"_s);
  // The stretch pushes the status label to the bar's far end.
  bar->addStretch();
  bar->addWidget(lblStatus);
  layout->addLayout(bar);

  FPages = new QStackedWidget(this);
  // The view is page 0 and the error label page 1; ShowError switches between them.
  lvHistory = new QTreeView(FPages);
  lvHistory->setObjectName(u"lvHistory"_s);
  lvHistory->setRootIsDecorated(false);
  lvHistory->setUniformRowHeights(true);
  // Sorting is off, so rows keep the model's order.
  lvHistory->setSortingEnabled(false);
  lvHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvHistory->setModel(FFilter);
  lvHistory->setItemDelegate(new THighlightDelegate(FFilter, lvHistory));
  lvHistory->header()->setSectionsMovable(true);
  lblError = new QLabel(FPages);
  lblError->setObjectName(u"lblError"_s);
  lblError->setWordWrap(true);
  lblError->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblError->setMargin(8);
  FPages->addWidget(lvHistory);
  FPages->addWidget(lblError);
  layout->addWidget(FPages, 1);

  FFilterTimer = new QTimer(this);
  FFilterTimer->setSingleShot(true);
  // Each user edit restarts the single-shot timer, so the filter applies 300 ms after the last
  // keystroke. textEdited is not emitted for programmatic changes.
  FFilterTimer->setInterval(300);
  QObject::connect(edFilterText, &QLineEdit::textEdited, FFilterTimer, qOverload<>(&QTimer::start));
  QObject::connect(FFilterTimer, &QTimer::timeout, this, [this] { ApplyFilter(); });
  // The box's own clear button: at once, not after the pause for typing.
  QObject::connect(edFilterText, &QLineEdit::textChanged, this, [this](const QString &AText) {
    if (AText.isEmpty()) {
      FFilterTimer->stop();
      ApplyFilter();
    }
  });

  auto makeAction = [this](const QString &AName, QStyle::StandardPixmap AIcon, auto AHandler) {
    auto *action = new QAction(style()->standardIcon(AIcon), QString(), this);
    action->setObjectName(AName);
    QObject::connect(action, &QAction::triggered, this, AHandler);
    return action;
  };
  // The reuse action acts on the topmost selected row; GetSelectedItem returns null with no
  // selection.
  actMessageHistoryReuse = makeAction(u"actMessageHistoryReuse"_s, QStyle::SP_ArrowUp, [this] {
    if (const TMessageHistoryItem *item = GetSelectedItem())
      emit ReuseRequested(item->MessageTitle, item->MessageText, item->MessageType);
  });
  actMessageHistoryAddToPresets =
    makeAction(u"actMessageHistoryAddToPresets"_s, QStyle::SP_FileDialogNewFolder, [this] {
      if (const TMessageHistoryItem *item = GetSelectedItem())
        emit AddToPresetsRequested(item->MessageTitle, item->MessageText, item->MessageType);
    });
  actMessageHistoryCopySelected = makeAction(u"actMessageHistoryCopySelected"_s, QStyle::SP_FileLinkIcon,
                                             [this] { QApplication::clipboard()->setText(SelectedRowsText()); });
  actMessageHistoryCopyAll = makeAction(u"actMessageHistoryCopyAll"_s, QStyle::SP_FileLinkIcon,
                                        [this] { QApplication::clipboard()->setText(AllRowsText()); });
  actMessageHistoryClear = makeAction(u"actMessageHistoryClear"_s, QStyle::SP_TrashIcon, [this] {
    if (QMessageBox::question(this, ApplicationTitle(), T(u"Clear all sent message history?"_s),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
      ClearHistory();
  });
  // Hidden until the presets take entries (connectNotify).
  actMessageHistoryAddToPresets->setVisible(false);
  // The shortcut works while the view, which holds the actions, or one of its children has focus.
  actMessageHistoryCopySelected->setShortcut(QKeySequence::Copy);
  actMessageHistoryCopySelected->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The view's actions form its right-click menu.
  lvHistory->setContextMenuPolicy(Qt::ActionsContextMenu);
  lvHistory->addActions({actMessageHistoryReuse, actMessageHistoryAddToPresets, actMessageHistoryCopySelected,
                         actMessageHistoryCopyAll, actMessageHistoryClear});
  // A double-click runs the reuse action, which does nothing without a selection.
  QObject::connect(lvHistory, &QTreeView::doubleClicked, actMessageHistoryReuse, &QAction::trigger);

  QObject::connect(lvHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { UpdateActions(); });
  // Proxy row changes from adding messages or filtering refresh the count and the action state.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    QObject::connect(FFilter, signal, this, [this] {
      UpdateStatus();
      UpdateActions();
    });
  QObject::connect(FFilter, &QAbstractItemModel::modelReset, this, [this] {
    UpdateStatus();
    UpdateActions();
  });

  FColumns.Initialize(ColumnsSection, DefaultCaptions, TMessageHistoryModel::ColumnCount);
  LocalizeUI();
  // Without this call, the actions would start enabled before the first selection or row signal.
  UpdateActions();
}

TMessageHistoryFrame::~TMessageHistoryFrame() = default;

void TMessageHistoryFrame::Initialize(const QString &ADatabaseFileName)
{
  // A second call does nothing until Finalize clears the flag.
  if (FInitialized)
    return;
  FInitialized = true;
  // A stored layout wins. Otherwise the defaults set the time column's width and move the result
  // column right after the type column.
  if (FColumns.LoadFromStorage()) {
    ApplyColumnLayout();
  } else {
    lvHistory->header()->resizeSection(TMessageHistoryModel::colTime, TimeColumnWidth(*lvHistory));
    // The result beside the type; the message, the widest, stays last.
    lvHistory->header()->moveSection(lvHistory->header()->visualIndex(TMessageHistoryModel::colResult),
                                     TMessageHistoryModel::colType + 1);
  }
  try {
    // A failure leaves the model without a store; ShowError swaps to the error page, and the type
    // buttons are still applied.
    FModel->SetStore(std::make_unique<TMessageHistory>(ADatabaseFileName));
  } catch (const std::exception &e) {
    // The program goes on without a history; the pane says why, once.
    LogError(u"MessageHistory"_s, u"The message history is off: %s"_s, QString::fromUtf8(e.what()));
    ShowError(QString::fromUtf8(e.what()));
  }
  ApplyTypeButtons();
}

void TMessageHistoryFrame::Finalize()
{
  if (!FInitialized)
    return;
  // The layout is captured before saving so storage gets the current widths, visibility and order.
  CaptureColumnLayout();
  FColumns.SaveToStorageNoFlush();
  // With the store dropped and the flag cleared, Initialize may run again.
  FModel->SetStore(nullptr);
  FInitialized = false;
}

void TMessageHistoryFrame::ShowError(const QString &AText)
{
  // The error text is kept for LocalizeUI to retranslate and for UpdateStatus to hide the Clear
  // button.
  FErrorText = AText;
  lblError->setText(FormatTranslated(u"The message history cannot be used: %s"_s, AText));
  FPages->setCurrentWidget(lblError);
  // Filter controls are disabled; the actions then follow UpdateActions, which checks only the
  // selection and the model's row count.
  for (QWidget *control : std::initializer_list<QWidget *>{edFilterText, btnTypeNone, btnTypeInfo, btnTypeWarning,
                                                           btnTypeError, btnClearFilter})
    control->setEnabled(false);
  UpdateActions();
}

int TMessageHistoryFrame::AddMessage(const QString &ATitle, const QString &AText, TMsgType AType,
                                     const QString &ARecipients, const QDateTime &ATime)
{
  return FModel->AddMessage(ATitle, AText, AType, ARecipients, ATime);
}

const TMessageHistoryItem *TMessageHistoryFrame::GetSelectedItem() const
{
  const QModelIndexList rows = lvHistory->selectionModel()->selectedRows();
  if (rows.isEmpty())
    return nullptr;
  // selectedRows is not in row order, so the lowest proxy row is taken and mapped to the model.
  // Selecting rows 5 then 2 gives row 2.
  const QModelIndex first = *std::min_element(
    rows.cbegin(), rows.cend(), [](const QModelIndex &A, const QModelIndex &B) { return A.row() < B.row(); });
  return FModel->Item(FFilter->mapToSource(first).row());
}

bool TMessageHistoryFrame::ClearHistory()
{
  QString error;
  if (FModel->ClearHistory(&error))
    return true;
  QMessageBox::warning(this, ApplicationTitle(), FormatTranslated(u"Couldn't clear the message history: %s"_s, error));
  return false;
}

QString TMessageHistoryFrame::StatusText() const { return lblStatus->text(); }

std::vector<int> TMessageHistoryFrame::VisibleColumns() const
{
  std::vector<int> columns;
  const QHeaderView *header = lvHistory->header();
  // Walks visual positions, so columns come out in on-screen order with hidden ones skipped.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical))
      columns.push_back(logical);
  }
  return columns;
}

QString TMessageHistoryFrame::SelectedRowsText() const
{
  std::vector<int> rows;
  // Proxy rows are mapped to model rows and sorted, so the copy follows model order whatever the
  // selection order.
  for (const QModelIndex &index : lvHistory->selectionModel()->selectedRows())
    rows.push_back(FFilter->mapToSource(index).row());
  std::sort(rows.begin(), rows.end());
  return MessageHistoryRowsToText(*FModel, rows, VisibleColumns());
}

QString TMessageHistoryFrame::AllRowsText() const
{
  // Rows the filter hides too.
  std::vector<int> rows(std::size_t(FModel->rowCount()));
  // Fills in the model row indices 0 to n-1.
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = int(i);
  return MessageHistoryRowsToText(*FModel, rows, VisibleColumns());
}

void TMessageHistoryFrame::ApplyFilter()
{
  // Keeps the current type mask and replaces only the search text.
  FFilter->SetFilter(FFilter->FilterTypes(), edFilterText->text());
  UpdateStatus();
  lvHistory->viewport()->update();
}

void TMessageHistoryFrame::ApplyTypeButtons()
{
  int types = 0;
  const QToolButton *buttons[] = {btnTypeNone, btnTypeInfo, btnTypeWarning, btnTypeError};
  // Bit i stands for button i, so checking only Info and Error gives 0b1010, which is 10.
  for (int i = 0; i < 4; ++i)
    if (buttons[i]->isChecked())
      types |= 1 << i;
  FFilter->SetFilter(types, FFilter->FilterText());
  UpdateStatus();
}

void TMessageHistoryFrame::ClearFilter()
{
  FFilterTimer->stop();
  // setChecked does not emit clicked, so one SetFilter call below covers all four buttons.
  for (QToolButton *button : {btnTypeNone, btnTypeInfo, btnTypeWarning, btnTypeError})
    button->setChecked(true);
  {
    // The blocker keeps the textChanged handler from applying the filter a second time.
    const QSignalBlocker block(edFilterText);
    edFilterText->clear();
  }
  FFilter->SetFilter(TMessageHistoryFilter::AllTypes, QString());
  UpdateStatus();
  lvHistory->viewport()->update();
}

void TMessageHistoryFrame::UpdateStatus()
{
  QString text;
  try {
    // StatusText can throw when a translation's placeholders don't fit. The fallback shows the
    // shown and total row counts.
    text = FFilter->StatusText();
  } catch (const std::exception &) {
    // A language file whose text takes other placeholders.
    text = u"Showing %1 of %2"_s.arg(FFilter->rowCount()).arg(FModel->rowCount());
  }
  lblStatus->setText(text);
  // The Clear button stays hidden while the error page is shown.
  btnClearFilter->setVisible(FFilter->IsActive() && FErrorText.isEmpty());
}

void TMessageHistoryFrame::UpdateActions()
{
  // The null check covers the case of a view without a selection model.
  const bool selected = lvHistory->selectionModel() && lvHistory->selectionModel()->hasSelection();
  // Based on the model, not the filter, so Copy all and Clear stay enabled even when the filter
  // hides every row.
  const bool hasRows = FModel->rowCount() > 0;
  actMessageHistoryReuse->setEnabled(selected);
  actMessageHistoryAddToPresets->setEnabled(selected);
  actMessageHistoryCopySelected->setEnabled(selected);
  actMessageHistoryCopyAll->setEnabled(hasRows);
  actMessageHistoryClear->setEnabled(hasRows);
}

void TMessageHistoryFrame::ApplyColumnLayout()
{
  QHeaderView *header = lvHistory->header();
  const TColumnStateList &state = FColumns.GetStateList();
  // Bounded by both counts, so a stored list of another length than the header stays in range. The
  // width is at least 20, so a stored zero cannot make a column vanish.
  for (int i = 0; i < state.Count() && i < header->count(); ++i) {
    const TColumnState &column = state.FColumns[std::size_t(i)];
    header->resizeSection(i, std::max(column.FWidth, 20));
    header->setSectionHidden(i, !column.FVisible);
  }
  // Display positions: put each column where it was, in order of position.
  std::vector<int> order(std::size_t(state.Count()));
  for (int i = 0; i < state.Count(); ++i)
    order[std::size_t(i)] = i;
  // Logical indices are sorted by stored position and moved to visual 0, 1, 2 in turn. Positions
  // {2,0,1} give the order [1,2,0].
  std::sort(order.begin(), order.end(), [&state](int A, int B) {
    return state.FColumns[std::size_t(A)].FPosition < state.FColumns[std::size_t(B)].FPosition;
  });
  for (int visual = 0; visual < int(order.size()) && visual < header->count(); ++visual)
    header->moveSection(header->visualIndex(order[std::size_t(visual)]), visual);
}

void TMessageHistoryFrame::CaptureColumnLayout()
{
  const QHeaderView *header = lvHistory->header();
  TColumnStateList state = FColumns.GetStateList();
  for (int i = 0; i < state.Count() && i < header->count(); ++i) {
    TColumnState &column = state.FColumns[std::size_t(i)];
    column.FVisible = !header->isSectionHidden(i);
    // A hidden column keeps its earlier width, so showing it again restores that width rather than
    // zero.
    if (column.FVisible)
      column.FWidth = header->sectionSize(i);
    column.FPosition = header->visualIndex(i);
  }
  FColumns.SetStateList(state);
}

void TMessageHistoryFrame::LocalizeUI()
{
  edFilterText->setPlaceholderText(T(u"Search"_s));
  btnTypeNone->setText(T(u"None"_s));
  btnTypeInfo->setText(T(u"Info"_s));
  btnTypeWarning->setText(T(u"Warning"_s));
  btnTypeError->setText(T(u"Error"_s));
  btnClearFilter->setText(T(u"Clear"_s));
  btnClearFilter->setToolTip(T(u"Clear all filters"_s));
  actMessageHistoryReuse->setText(T(u"Reuse message"_s));
  actMessageHistoryAddToPresets->setText(T(u"Add to presets"_s));
  actMessageHistoryCopySelected->setText(T(u"Copy"_s));
  actMessageHistoryCopyAll->setText(T(u"Copy all"_s));
  actMessageHistoryClear->setText(T(u"Clear message history"_s));
  if (!FErrorText.isEmpty())
    lblError->setText(FormatTranslated(u"The message history cannot be used: %s"_s, FErrorText));
  // The model is retranslated first, and the filter is reapplied afterwards because the type names
  // take part in matching.
  FModel->Retranslate();
  // The type names take part in the filter.
  FFilter->SetFilter(FFilter->FilterTypes(), FFilter->FilterText());
  UpdateStatus();
}

void TMessageHistoryFrame::connectNotify(const QMetaMethod &ASignal)
{
  // The Add to presets action becomes visible only once something connects to
  // AddToPresetsRequested.
  if (ASignal == QMetaMethod::fromSignal(&TMessageHistoryFrame::AddToPresetsRequested))
    actMessageHistoryAddToPresets->setVisible(true);
  QWidget::connectNotify(ASignal);
}

void TMessageHistoryFrame::changeEvent(QEvent *AEvent)
{
  // A language change retranslates every text, including the error label and the status.
  if (AEvent->type() == QEvent::LanguageChange)
    LocalizeUI();
  QWidget::changeEvent(AEvent);
}
