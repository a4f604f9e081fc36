/*
 * Runs the add-computers dialog as a QStackedWidget of three cards whose page indexes are the
 * TCard values. The constructor lists the registered sources in cbSource and builds each source's
 * settings frame once inside pnlSourceHost; SelectSource shows only the chosen one. Next on the
 * first card calls StartRun, which creates a fresh source, wires its callbacks to ComputerFound
 * and RunComplete, copies settings into it and starts it. Found computers are collected in FFound
 * and mirrored in tvFound. Next on the second card fills the Finish card, Finish hands FFound's
 * nodes to ImportWizardNodes, and UpdateButtons recomputes the buttons after every step.
 */
#include "discovery/DiscoveryWizard.h"

#include "common/CommonFormat.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListModel.h"
#include "computerlist/ComputerListOptions.h"
#include "discovery/DiscoverySourceFrame.h"
#include "discovery/DiscoverySources.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"Discovery"_s;

QIcon ListIcon(const QString &AKey) { return QIcon(u":/computerlist/"_s + AKey + u".png"_s); }

// Sets the object name the language files and tests look controls up by, and returns the same
// pointer so creation and naming fit in one expression.
template <class W> W *Named(W *AWidget, const QString &AName)
{
  AWidget->setObjectName(AName);
  return AWidget;
}

// Without a list manager instance, found items are captioned as name plus description.
TCaptionStyle CurrentCaptionStyle()
{
  if (TComputerListManager *manager = TComputerListManager::GetInstance())
    return manager->CaptionStyle();
  return csNameDescription;
}
} // namespace

TdlgWizardComputerList::TdlgWizardComputerList(TComputerListController &AManager, QWidget *AParent)
  : QDialog(AParent), FManager(AManager)
{
  setObjectName(u"TdlgWizardComputerList"_s);
  setWindowTitle(T(u"Add computers from..."_s));
  setMinimumSize(480, 380);
  resize(500, 440);
  // The default presenter is a modal error box; SetErrorPresenter replaces it.
  FShowError = [this](const QString &AError) { QMessageBox::critical(this, T(u"Error"_s), AError, QMessageBox::Ok); };

  auto *layout = new QVBoxLayout(this);
  // The cards must be added in TCard order, because CurrentCard and every setCurrentIndex treat
  // the page index as the card.
  pnlCards = Named(new QStackedWidget(), u"pnlCards"_s);
  pnlCards->addWidget(CreateImportCard());
  pnlCards->addWidget(CreateSearchCard());
  pnlCards->addWidget(CreateFinishCard());
  layout->addWidget(pnlCards, 1);

  auto *buttons = new QHBoxLayout();
  btnBack = Named(new QPushButton(T(u"< Back"_s)), u"btnBack"_s);
  btnNext = Named(new QPushButton(T(u"Next >"_s)), u"btnNext"_s);
  btnFinish = Named(new QPushButton(T(u"Finish"_s)), u"btnFinish"_s);
  btnCancel = Named(new QPushButton(T(u"Cancel"_s)), u"btnCancel"_s);
  // Auto-default is turned off on every button so Enter always triggers Next rather than whichever
  // button has focus.
  btnNext->setDefault(true);
  buttons->addStretch(1);
  for (QPushButton *button : {btnBack, btnNext, btnFinish, btnCancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  connect(btnBack, &QPushButton::clicked, this, [this] { Back(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
  connect(btnFinish, &QPushButton::clicked, this, [this] { Finish(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // The sources on offer, each with its settings page created once.
  FSourceClasses = TSourceRegistry::GetAvailable();
  // FSourceClasses, FUnavailable and the rows of cbSource share one index, since each class adds
  // exactly one entry to each.
  for (const TComputerSourceClass &sourceClass : FSourceClasses) {
    // A source this system cannot run is shown, so that its absence is
    // explained, but cannot be chosen.
    const QString reason = sourceClass.GetUnavailableReason ? sourceClass.GetUnavailableReason() : QString();
    FUnavailable.push_back(!reason.isEmpty());
    if (reason.isEmpty()) {
      cbSource->addItem(sourceClass.GetDisplayName());
    } else {
      cbSource->addItem(Format(u"%s (%s)"_s, sourceClass.GetDisplayName(), reason));
      // Greying out the row needs the combo's standard item model. Even where the row stays
      // selectable, CurrentSourceAvailable still keeps Next from starting the run.
      if (auto *model = qobject_cast<QStandardItemModel *>(cbSource->model())) {
        QStandardItem *item = model->item(cbSource->count() - 1);
        item->setEnabled(false);
        item->setToolTip(reason);
      }
    }
    // Frames are kept per SourceID, so two classes with the same ID share one page.
    if (FSourceFrames.count(sourceClass.SourceID))
      continue;
    TDiscoverySourceFrame *frame = TSourceFrameRegistry::Create(sourceClass.SourceID, pnlSourceHost);
    // A null result is stored as well, which marks the ID as done and leaves SelectSource with no
    // frame to show.
    FSourceFrames[sourceClass.SourceID] = frame;
    if (!frame)
      continue;
    pnlSourceHost->layout()->addWidget(frame);
    frame->hide();
    TranslateComponent(frame);
    connect(frame, &TDiscoverySourceFrame::Changed, this, [this] { UpdateButtons(); });
  }
  // IP range is preselected when it is offered, even if it is unavailable. Otherwise the index
  // stays -1, which leaves the combo empty and shows no frame.
  int initial = -1;
  for (std::size_t i = 0; i < FSourceClasses.size() && initial < 0; ++i)
    if (FSourceClasses[i].SourceID == sidIPRange)
      initial = int(i);
  cbSource->setCurrentIndex(initial);
  SelectSource(initial);
  // The signal is connected only after the initial selection, which SelectSource handled directly,
  // so the lambda runs only for later user changes.
  connect(cbSource, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
    SelectSource(AIndex);
    UpdateButtons();
  });

  pnlCards->setCurrentIndex(wcImportFrom);
  UpdateTargetControls();
  UpdateButtons();
  TranslateForm(this);
}

// Cancels and releases any run, whose callbacks capture this.
TdlgWizardComputerList::~TdlgWizardComputerList() { StopRun(); }

QWidget *TdlgWizardComputerList::CreateImportCard()
{
  auto *card = Named(new QWidget(), u"tsImportFrom"_s);
  auto *layout = new QVBoxLayout(card);
  auto *label = Named(new QLabel(T(u"Import from"_s)), u"lblImportFrom"_s);
  cbSource = Named(new QComboBox(), u"cbSource"_s);
  label->setBuddy(cbSource);
  layout->addWidget(label);
  layout->addWidget(cbSource);
  pnlSourceHost = Named(new QWidget(), u"pnlSourceHost"_s);
  auto *hostLayout = new QVBoxLayout(pnlSourceHost);
  // The top margin separates the settings page from the source combo above it.
  hostLayout->setContentsMargins(0, 6, 0, 0);
  layout->addWidget(pnlSourceHost, 1);
  return card;
}

QWidget *TdlgWizardComputerList::CreateSearchCard()
{
  auto *card = Named(new QWidget(), u"tsSearch"_s);
  auto *layout = new QVBoxLayout(card);
  auto *header = new QHBoxLayout();
  lblFound = Named(new QLabel(T(u"Found computers"_s)), u"lblFound"_s);
  pbActivity = Named(new QProgressBar(), u"pbActivity"_s);
  // A busy indicator: no range, no text.
  pbActivity->setRange(0, 0);
  pbActivity->setTextVisible(false);
  pbActivity->setMaximumSize(80, 14);
  pbActivity->hide();
  header->addWidget(lblFound);
  header->addStretch(1);
  header->addWidget(pbActivity);
  layout->addLayout(header);
  tvFound = Named(new QTreeWidget(), u"tvFound"_s);
  tvFound->setHeaderHidden(true);
  tvFound->setRootIsDecorated(true);
  tvFound->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvFound->setAllColumnsShowFocus(true);
  tvFound->setUniformRowHeights(true);
  // Group nodes carry their name in UserRole; expandAll reports leaves too.
  connect(tvFound, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem *AItem) {
    if (AItem->data(0, Qt::UserRole).isValid())
      AItem->setIcon(0, ListIcon(u"opened-folder"_s));
  });
  connect(tvFound, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *AItem) {
    if (AItem->data(0, Qt::UserRole).isValid())
      AItem->setIcon(0, ListIcon(u"folder"_s));
  });
  layout->addWidget(tvFound, 1);
  lblSkipped = Named(new QLabel(), u"lblSkipped"_s);
  lblSkipped->setWordWrap(true);
  lblSkipped->hide();
  layout->addWidget(lblSkipped);
  return card;
}

QWidget *TdlgWizardComputerList::CreateFinishCard()
{
  auto *card = Named(new QWidget(), u"tsFinish"_s);
  auto *layout = new QVBoxLayout(card);

  auto *target = Named(new QGroupBox(T(u"Target group"_s)), u"gbTargetGroup"_s);
  auto *targetLayout = new QGridLayout(target);
  rbKeepGrouping = Named(new QRadioButton(T(u"Keep original grouping"_s)), u"rbKeepGrouping"_s);
  rbNewGroup = Named(new QRadioButton(T(u"New group"_s)), u"rbNewGroup"_s);
  edtNewGroup = Named(new QLineEdit(T(u"New group"_s)), u"edtNewGroup"_s);
  rbExistingGroup = Named(new QRadioButton(T(u"Existing group"_s)), u"rbExistingGroup"_s);
  cbExistingGroup = Named(new QComboBox(), u"cbExistingGroup"_s);
  targetLayout->addWidget(rbKeepGrouping, 0, 0, 1, 2);
  targetLayout->addWidget(rbNewGroup, 1, 0);
  targetLayout->addWidget(edtNewGroup, 1, 1);
  targetLayout->addWidget(rbExistingGroup, 2, 0);
  targetLayout->addWidget(cbExistingGroup, 2, 1);
  targetLayout->setColumnStretch(1, 1);
  // Each button group makes its three radio buttons exclusive; both groups are owned by the
  // dialog.
  auto *targetGroup = new QButtonGroup(this);
  for (QRadioButton *button : {rbKeepGrouping, rbNewGroup, rbExistingGroup}) {
    targetGroup->addButton(button);
    connect(button, &QRadioButton::toggled, this, [this] { UpdateTargetControls(); });
  }
  // Keep original grouping and Skip duplicates are the starting choices, so Finish always has one
  // target and one duplicate rule checked.
  rbKeepGrouping->setChecked(true);
  layout->addWidget(target);

  auto *duplicates = Named(new QGroupBox(T(u"Duplicates"_s)), u"gbDuplicates"_s);
  auto *duplicatesLayout = new QVBoxLayout(duplicates);
  rbAddDuplicate = Named(new QRadioButton(T(u"Add duplicate"_s)), u"rbAddDuplicate"_s);
  rbSkipDuplicates = Named(new QRadioButton(T(u"Skip duplicates"_s)), u"rbSkipDuplicates"_s);
  rbReplaceExisting = Named(new QRadioButton(T(u"Replace existing"_s)), u"rbReplaceExisting"_s);
  auto *duplicatesGroup = new QButtonGroup(this);
  for (QRadioButton *button : {rbAddDuplicate, rbSkipDuplicates, rbReplaceExisting}) {
    duplicatesGroup->addButton(button);
    duplicatesLayout->addWidget(button);
  }
  rbSkipDuplicates->setChecked(true);
  layout->addWidget(duplicates);
  layout->addStretch(1);
  return card;
}

// Valid only while the card order in the constructor matches TCard.
TdlgWizardComputerList::TCard TdlgWizardComputerList::CurrentCard() const { return TCard(pnlCards->currentIndex()); }

void TdlgWizardComputerList::SelectSource(int AIndex)
{
  // The previous page is hidden first, so at most one page is visible; an out-of-range index
  // leaves none shown.
  if (FCurrentFrame)
    FCurrentFrame->hide();
  FCurrentFrame = nullptr;
  if (AIndex < 0 || AIndex >= int(FSourceClasses.size()))
    return;
  auto found = FSourceFrames.find(FSourceClasses[std::size_t(AIndex)].SourceID);
  FCurrentFrame = found != FSourceFrames.end() ? found->second : nullptr;
  if (FCurrentFrame)
    FCurrentFrame->show();
}

bool TdlgWizardComputerList::CurrentSourceAvailable() const
{
  const int index = cbSource->currentIndex();
  // The bounds check also covers -1, the index of an empty combo.
  return index >= 0 && index < int(FUnavailable.size()) && !FUnavailable[std::size_t(index)];
}

void TdlgWizardComputerList::UpdateButtons()
{
  const TCard card = CurrentCard();
  btnBack->setVisible(card != wcImportFrom);
  btnBack->setEnabled(card != wcImportFrom);
  btnNext->setVisible(card != wcFinish);
  btnFinish->setVisible(card == wcFinish);
  switch (card) {
  case wcImportFrom:
    // A source without a settings page counts as valid.
    btnNext->setEnabled(CurrentSourceAvailable() && (!FCurrentFrame || FCurrentFrame->Validate()));
    break;
  case wcSearch:
    // Next stays off while the run is going and after a run that found nothing, e.g. one that
    // ended with an error and no computers; then only Back or Cancel remain. It is on when no
    // source exists.
    btnNext->setEnabled(!FCurrentSource || (!FCurrentSource->IsRunning() && !FFound.IsEmpty()));
    break;
  case wcFinish:
    btnNext->setEnabled(false);
    break;
  }
}

void TdlgWizardComputerList::UpdateTargetControls()
{
  edtNewGroup->setEnabled(rbNewGroup->isChecked());
  cbExistingGroup->setEnabled(rbExistingGroup->isChecked() && cbExistingGroup->count() > 0);
}

void TdlgWizardComputerList::StopRun()
{
  if (FCurrentSource) {
    // Cancel comes before reset, so the source is told to stop before the dialog drops it.
    FCurrentSource->Cancel();
    FCurrentSource.reset();
  }
  if (pbActivity)
    pbActivity->hide();
}

void TdlgWizardComputerList::Next()
{
  switch (CurrentCard()) {
  case wcImportFrom:
    if (!CurrentSourceAvailable())
      return;
    // Checked again here as well as in UpdateButtons. ConfirmStart is asked only once Validate
    // passed, so a user is never asked to confirm an invalid page.
    if (FCurrentFrame && (!FCurrentFrame->Validate() || !FCurrentFrame->ConfirmStart()))
      return;
    StartRun();
    break;
  case wcSearch:
    // The same rule as the Search case of UpdateButtons.
    if (FCurrentSource && (FCurrentSource->IsRunning() || FFound.IsEmpty()))
      return;
    PrepareFinishCard();
    pnlCards->setCurrentIndex(wcFinish);
    break;
  case wcFinish:
    return;
  }
  UpdateButtons();
}

void TdlgWizardComputerList::StartRun()
{
  // Stopping first keeps at most one run alive.
  StopRun();
  const int index = cbSource->currentIndex();
  if (index < 0 || index >= int(FSourceClasses.size()))
    return;
  // A fresh source per run; if creation fails the wizard stays on the first card.
  FCurrentSource = FSourceClasses[std::size_t(index)].Create();
  if (!FCurrentSource)
    return;
  // Both callbacks are set before StartDiscovery, so no early result or completion can be missed.
  FCurrentSource->SetOnComputerDiscovered(
    [this](TComputerSourceBase &, const TDiscoveredComputer &AComputer) { ComputerFound(AComputer); });
  FCurrentSource->SetOnComplete(
    [this](TComputerSourceBase &, std::int32_t, const QString &AError) { RunComplete(AError); });
  // The manager's check settings go in first and the page's ApplyToSource after, so a page that
  // sets the same properties overrides them.
  FCurrentSource->SetCheckState(FManager.CheckState());
  FCurrentSource->SetCheckTimeout(FManager.CheckTimeout());
  FCurrentSource->SetCheckTCPPort(FManager.CheckTCPPort());
  if (FCurrentFrame)
    FCurrentFrame->ApplyToSource(*FCurrentSource);

  // Tree, found list and skipped note are reset before the start, so the Search card shows only
  // this run.
  pnlCards->setCurrentIndex(wcSearch);
  tvFound->clear();
  FFound.Clear();
  lblSkipped->clear();
  lblSkipped->hide();
  pbActivity->show();
  FCurrentSource->StartDiscovery();
}

void TdlgWizardComputerList::SetGroupNodeText(QTreeWidgetItem *ANode)
{
  // For example, a group "Lab" holding three computers reads "Lab (3)".
  ANode->setText(0, Format(u"%s (%d)"_s, ANode->data(0, Qt::UserRole).toString(), ANode->childCount()));
}

void TdlgWizardComputerList::ComputerFound(const TDiscoveredComputer &AComputer)
{
  // FFound decides placement. A negative ChildIndex means an ungrouped top-level entry, and
  // NewGroup means TopIndex names a group just created. tvFound's top-level order must follow
  // FFound.Nodes(), because TopIndex indexes both.
  const TWizardFoundTree::TAdded added = FFound.Add(AComputer);
  auto *computer = new QTreeWidgetItem();
  computer->setText(0, FormatItemCaption(AComputer.Name, AComputer.Description, CurrentCaptionStyle()));
  computer->setIcon(0, ListIcon(u"computer"_s));
  if (added.ChildIndex < 0) {
    tvFound->addTopLevelItem(computer);
  } else {
    QTreeWidgetItem *group = nullptr;
    if (added.NewGroup) {
      group = new QTreeWidgetItem();
      // The bare group name lives in UserRole, so SetGroupNodeText can rebuild the text with the
      // count, and the expand handlers can tell groups from computers.
      group->setData(0, Qt::UserRole, FFound.Nodes()[std::size_t(added.TopIndex)].Name);
      group->setIcon(0, ListIcon(u"folder"_s));
      tvFound->addTopLevelItem(group);
    } else {
      group = tvFound->topLevelItem(added.TopIndex);
    }
    group->addChild(computer);
    SetGroupNodeText(group);
    group->setExpanded(true);
  }
  UpdateButtons();
}

void TdlgWizardComputerList::RunComplete(const QString &AError)
{
  pbActivity->hide();
  // The expand handlers react only to items with UserRole data, so expandAll gives folder icons to
  // groups alone.
  tvFound->expandAll();
  const std::int32_t skipped = FCurrentSource ? FCurrentSource->SkippedCount() : 0;
  if (skipped > 0) {
    lblSkipped->setText(Format(T(u"%d names were skipped because the computer list cannot hold them."_s), skipped));
    lblSkipped->show();
  }
  UpdateButtons();
  // The buttons are updated before the error box opens, so the dialog behind it already shows the
  // finished state.
  if (!AError.isEmpty())
    FShowError(AError);
}

void TdlgWizardComputerList::PrepareFinishCard()
{
  // The chosen group is remembered by pointer before the list is rebuilt from the current groups.
  // If it is gone, the first group is selected, or none when the list is empty.
  TGroupObject *selected = cbExistingGroup->currentIndex() >= 0
                             ? static_cast<TGroupObject *>(cbExistingGroup->currentData().value<void *>())
                             : nullptr;
  cbExistingGroup->clear();
  for (TGroupObject *group : FManager.GetAllGroups())
    cbExistingGroup->addItem(group->Path(), QVariant::fromValue(static_cast<void *>(group)));
  const int previous = cbExistingGroup->findData(QVariant::fromValue(static_cast<void *>(selected)));
  cbExistingGroup->setCurrentIndex(previous >= 0 ? previous : (cbExistingGroup->count() > 0 ? 0 : -1));
  // A name the user typed stays; an untouched proposal is made afresh.
  if (edtNewGroup->text().isEmpty() || edtNewGroup->text() == FGeneratedGroupName ||
      (FGeneratedGroupName.isEmpty() && edtNewGroup->text() == T(u"New group"_s))) {
    FGeneratedGroupName = ProposeNewGroupName(FManager);
    edtNewGroup->setText(FGeneratedGroupName);
  }
  UpdateTargetControls();
}

void TdlgWizardComputerList::Back()
{
  switch (CurrentCard()) {
  case wcImportFrom:
    return;
  case wcSearch:
    StopRun();
    pnlCards->setCurrentIndex(wcImportFrom);
    break;
  case wcFinish:
    pnlCards->setCurrentIndex(wcSearch);
    break;
  }
  UpdateButtons();
}

void TdlgWizardComputerList::Finish()
{
  TWizardImportChoice choice;
  // Keep original applies whenever neither other target is checked.
  choice.Target = rbNewGroup->isChecked()        ? wtNewGroup
                  : rbExistingGroup->isChecked() ? wtExistingGroup
                                                 : wtKeepOriginal;
  choice.NewGroupName = edtNewGroup->text();
  // With no existing groups, ExistingGroup keeps its default.
  if (cbExistingGroup->currentIndex() >= 0)
    choice.ExistingGroup = static_cast<TGroupObject *>(cbExistingGroup->currentData().value<void *>());
  choice.Duplicates = rbAddDuplicate->isChecked()      ? wdAddDuplicate
                      : rbReplaceExisting->isChecked() ? wdReplaceExisting
                                                       : wdSkipDuplicates;
  try {
    FImportedNames = ImportWizardNodes(FManager, FFound.Nodes(), choice);
  } catch (const std::exception &e) {
    // Only a new group name the list cannot hold comes here, before anything was added.
    FShowError(ExceptionMessage(e));
    edtNewGroup->setFocus();
    return;
  }
  LogDebug(LogCategory, u"Added %d computers from the wizard"_s, FImportedNames.size());
  // The dialog closes only after a successful import, so GetImportedNames is filled when exec
  // returns Accepted.
  accept();
}

void TdlgWizardComputerList::done(int AResult)
{
  // Every way of closing stops the run.
  StopRun();
  // done is reached by accept, reject and closing the window alike.
  QDialog::done(AResult);
}

std::pair<bool, QStringList> ShowAddComputersWizard(TComputerListController &AManager, QWidget *AOwner)
{
  // Both registrations run on every call, and re-registering only replaces entries, so opening the
  // wizard again is harmless.
  RegisterDiscoverySources();
  RegisterDiscoverySourceFrames();
  TdlgWizardComputerList dialog(AManager, AOwner);
  if (dialog.exec() != QDialog::Accepted)
    return {false, {}};
  // Names are returned only for an accepted dialog; any other result gives false and an empty
  // list.
  return {true, dialog.GetImportedNames()};
}
