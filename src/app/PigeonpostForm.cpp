#include "app/PigeonpostForm.h"

#include "common/CommonOptions.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonScreenGeometry.h"
#include "common/CommonSettingsManager.h"
#include "common/CommonTasks.h"
#include "computerlist/ComputerListCommands.h"
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListOptions.h"
#include "computerlist/ComputerListTreeView.h"
#include "delivery/SendMessageAccountDialog.h"
#include "delivery/SendMessageSession.h"
#include "delivery/SendMessageUIUtils.h"
#include "delivery/SendMessageVariables.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/SessionApi.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"SendMessage"_s;

// Appends every log line to the application log pane. Records come from the
// logger's thread; the text is handed to the main thread and dropped once the
// window has gone.
class TLogPaneWriter final : public TLogWriter
{
public:
  TLogPaneWriter(QPlainTextEdit *AView, IRunFlagPtr AAlive) : FView(AView), FAlive(std::move(AAlive)) {}

  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override
  {
    if (!FAlive->IsRunning())
      return;
    QStringList lines;
    for (const TLogRecord &record : ARecords)
      lines << record.ToString();
    // The application object as the context: the view may be going away on
    // the main thread while this runs, so it is only looked at there.
    QPointer<QPlainTextEdit> view = FView;
    PostToMainThread(QCoreApplication::instance(), FAlive, nullptr, [view, lines] {
      if (!view)
        return;
      // The pane follows the newest line while the last line is in sight
      // and nothing is selected, so that someone reading back or copying is
      // not pulled away. The view's own following is not enough: it lays
      // out long wrapped lines only later and then stops short of the end,
      // which hid the summary of a send below the visible part.
      QTextCursor end(view->document());
      end.movePosition(QTextCursor::End);
      const bool follow = !view->textCursor().hasSelection() &&
                          view->cursorRect(end).top() <= view->viewport()->rect().bottom();
      for (const QString &line : lines)
        view->appendPlainText(line);
      if (follow) {
        view->moveCursor(QTextCursor::End);
        view->ensureCursorVisible();
      }
    });
  }

private:
  QPointer<QPlainTextEdit> FView;
  IRunFlagPtr FAlive;
};

int ScaleFrom96(int AValue, int ADpi) { return AValue * ADpi / 96; }
int ScaleTo96(int AValue, int ADpi) { return ADpi > 0 ? AValue * 96 / ADpi : AValue; }

// The editor works with LF; the program's texts use CR LF.
QString ToEditorText(const QString &AText) { return QString(AText).replace(u"\r\n"_s, u"\n"_s); }

} // namespace

TPigeonpostForm::TPigeonpostForm(TSendMessageBackend ABackend, QWidget *AParent) : QMainWindow(AParent)
{
  setObjectName(u"PigeonpostForm"_s);
  setWindowTitle(ApplicationTitle());
  resize(900, 640);
  CreateControls();
  CreateActions();
  RestorePlacement();

  // 1. Layout and translation.
  const TLayoutOptions layout = TLayoutOptionsManager::GetInstance().GetOptions();
  const int dpi = logicalDpiX();
  pnlLeft->resize(ScaleFrom96(layout.ComputerListWidth, dpi), pnlLeft->height());
  SplitterV->setSizes({ScaleFrom96(layout.ComputerListWidth, dpi), width()});
  SplitterH->setSizes({height(), ScaleFrom96(layout.MessagePanelHeight, dpi)});
  TranslateForm(this);

  // 2. The computer list, loaded from the default list file when there is one.
  // With credential support, as everywhere else the list is read: a list
  // saved from here (also silently, when only ticks changed) keeps every
  // credential it was read with.
  FComputerListController = std::make_unique<TComputerListController>(
    std::make_shared<TComputerListWidgetPrompts>(), true, true);
  vstComputerList->BindController(*FComputerListController);
  auto *listCommands = new TComputerListCommands(*FComputerListController, *vstComputerList, this);
  listCommands->AddToMenu(*findChild<QMenu *>(u"mnuComputers"_s));
  listCommands->AddToToolBar(*findChild<QToolBar *>(u"ToolBar1"_s));
  listCommands->AddToPopup(*vstComputerList);
  if (QItemSelectionModel *selection = vstComputerList->selectionModel())
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  FComputerListController->SetOnItemCheckedChange([this](TComputerListItem *, bool) { UpdateRecipients(); });
  QObject::connect(FComputerListController.get(), &TComputerListController::Changed, this, [this] {
    UpdateRecipients();
  });
  const QString listFile = TComputerListManager::GetInstance()->DefaultHostsFile();
  if (!listFile.isEmpty() && QFileInfo(listFile).isFile()) {
    try {
      FComputerListController->LoadFromFile(listFile);
    } catch (const std::exception &e) {
      const QString text = Format(T(u"Couldn't load the computer list %s: %s"_s), listFile, QString::fromUtf8(e.what()));
      LogError(u"ComputerListController"_s, text);
      // Once the window is up; the list stays empty and the file untouched.
      QTimer::singleShot(0, this, [this, text] { QMessageBox::warning(this, ApplicationTitle(), text); });
    }
  }
  UpdateRecipients();
  // The periodic status check as the options have it from the start; later
  // changes reach the controller through the options' change handler.
  FComputerListController->ApplyOptions(TComputerListManager::GetInstance()->Options());

  // 3. The send controller and the service that logs and reports its sends;
  // results and the completion arrive on this thread.
  FController = std::make_unique<TSendMessageController>(std::move(ABackend));
  FSendService = std::make_unique<TSendMessageService>(*FController);
  QObject::connect(FSendService.get(), &TSendMessageService::Completed, this,
                   [this](const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters) {
                     HandleCompleted(ACompletion, ACounters);
                   });
  ApplyGeneralOptions();

  // 4. The editor as it was left.
  LoadMessageDefaults();

  FLogWriter = std::make_shared<TLogPaneWriter>(LogView, FAlive);
  GlobalLogger()->AddWriter(FLogWriter);

  // 6. A first status update once the window is up.
  QTimer::singleShot(100, this, [this] {
    if (FComputerListController->HasItems())
      FComputerListController->UpdateComputerList();
  });
  UpdateActions();
}

TPigeonpostForm::~TPigeonpostForm()
{
  StoreMessageDefaults();
  StoreLayout();
  StorePlacement();
  // No result of a send stopped here reaches the window any more.
  FAlive->SetRunning(false);
  GlobalLogger()->RemoveWriter(FLogWriter);
  FComputerListController->SetAutoUpdateEnabled(false);
  FComputerListController->TerminateActiveUpdate();
  FSendService.reset();
  // Stopped, not waited for: a delivery under way ends by itself (its
  // worker holds what it needs) and its result is dropped.
  FController->Stop();
  FController.reset();
  FComputerListController.reset();
}

void TPigeonpostForm::CreateControls()
{
  SplitterV = new QSplitter(Qt::Horizontal, this);
  SplitterV->setObjectName(u"SplitterV"_s);

  pnlLeft = new QWidget(SplitterV);
  pnlLeft->setObjectName(u"pnlLeft"_s);
  auto *leftLayout = new QVBoxLayout(pnlLeft);
  leftLayout->setContentsMargins(4, 4, 0, 4);
  edComputerFilter = new QLineEdit(pnlLeft);
  edComputerFilter->setObjectName(u"edComputerFilter"_s);
  edComputerFilter->setPlaceholderText(T(u"Search string"_s));
  edComputerFilter->setClearButtonEnabled(true);
  edComputerFilter->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
  vstComputerList = new TComputerListTreeView(pnlLeft);
  vstComputerList->setObjectName(u"vstComputerList"_s);
  leftLayout->addWidget(edComputerFilter);
  leftLayout->addWidget(vstComputerList);
  QObject::connect(edComputerFilter, &QLineEdit::textChanged, this, [this](const QString &AText) {
    FComputerListController->SetFilterText(AText);
  });

  SplitterH = new QSplitter(Qt::Vertical, SplitterV);
  SplitterH->setObjectName(u"SplitterH"_s);
  auto *pnlRight = new QWidget(SplitterH);
  pnlRight->setObjectName(u"pnlRight"_s);
  auto *rightLayout = new QVBoxLayout(pnlRight);
  rightLayout->setContentsMargins(0, 4, 4, 0);

  edTo = new QLineEdit(pnlRight);
  edTo->setObjectName(u"edTo"_s);
  edTo->setReadOnly(true);
  edTo->setFocusPolicy(Qt::NoFocus);
  edTo->setPlaceholderText(T(u"Recipients"_s));
  edTo->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QLineEdit::LeadingPosition);

  auto *headerRow = new QHBoxLayout;
  cmbMessageType = new QComboBox(pnlRight);
  cmbMessageType->setObjectName(u"cmbMessageType"_s);
  QHash<QString, QIcon> icons{{u"info"_s, style()->standardIcon(QStyle::SP_MessageBoxInformation)},
                              {u"warning"_s, style()->standardIcon(QStyle::SP_MessageBoxWarning)},
                              {u"error"_s, style()->standardIcon(QStyle::SP_MessageBoxCritical)}};
  TMessageTypeUIHelper::Fill(cmbMessageType, icons);
  edTitle = new QLineEdit(pnlRight);
  edTitle->setObjectName(u"edTitle"_s);
  edTitle->setPlaceholderText(T(u"Title"_s));
  edTitle->setClearButtonEnabled(true);
  headerRow->addWidget(cmbMessageType);
  headerRow->addWidget(edTitle, 1);

  mMessage = new QPlainTextEdit(pnlRight);
  mMessage->setObjectName(u"mMessage"_s);

  auto *buttonsRow = new QHBoxLayout;
  cbTimeout = new QCheckBox(T(u"Close message after"_s), pnlRight);
  cbTimeout->setObjectName(u"cbTimeout"_s);
  edTimeout = new QSpinBox(pnlRight);
  edTimeout->setObjectName(u"edTimeout"_s);
  edTimeout->setRange(1, 60);
  cmbTimeoutType = new QComboBox(pnlRight);
  cmbTimeoutType->setObjectName(u"cmbTimeoutType"_s);
  cmbTimeoutType->addItems({T(u"seconds"_s), T(u"minutes"_s), T(u"hours"_s)});
  lblSendScope = new QLabel(T(u"Sessions:"_s), pnlRight);
  lblSendScope->setObjectName(u"lblSendScope"_s);
  cmbSendScope = new QComboBox(pnlRight);
  cmbSendScope->setObjectName(u"cmbSendScope"_s);
  for (int i = 0; i < 4; ++i)
    cmbSendScope->addItem(SessionScopeToDisplayText(IndexToSessionScope(i)));
  btnSend = new QToolButton(pnlRight);
  btnSend->setObjectName(u"btnSend"_s);
  buttonsRow->addWidget(cbTimeout);
  buttonsRow->addWidget(edTimeout);
  buttonsRow->addWidget(cmbTimeoutType);
  buttonsRow->addSpacing(12);
  buttonsRow->addWidget(lblSendScope);
  buttonsRow->addWidget(cmbSendScope);
  buttonsRow->addStretch(1);
  buttonsRow->addWidget(btnSend);

  rightLayout->addWidget(edTo);
  rightLayout->addLayout(headerRow);
  rightLayout->addWidget(mMessage, 1);
  rightLayout->addLayout(buttonsRow);

  pcInfo = new QTabWidget(SplitterH);
  pcInfo->setObjectName(u"pcInfo"_s);
  LogView = new QPlainTextEdit(pcInfo);
  LogView->setObjectName(u"LogView"_s);
  LogView->setReadOnly(true);
  LogView->setMaximumBlockCount(5000);
  pcInfo->addTab(LogView, T(u"Application log"_s));

  SplitterV->setStretchFactor(1, 1);
  SplitterH->setStretchFactor(0, 1);
  setCentralWidget(SplitterV);
  statusBar();

  QObject::connect(mMessage, &QPlainTextEdit::textChanged, this, [this] { UpdateActions(); });
  QObject::connect(edTitle, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
  QObject::connect(edTo, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
}

void TPigeonpostForm::CreateActions()
{
  auto make = [this](const QString &AName, const QString &ACaption, QStyle::StandardPixmap AIcon,
                     std::function<void()> AHandler) {
    auto *action = new QAction(style()->standardIcon(AIcon), ACaption, this);
    action->setObjectName(AName);
    QObject::connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    return action;
  };
  actNewMessage = make(u"actNewMessage"_s, T(u"New message"_s), QStyle::SP_FileIcon, [this] { actNewMessageExecute(); });
  actMessagePreview = make(u"actMessagePreview"_s, T(u"Preview message"_s), QStyle::SP_FileDialogInfoView,
                           [this] { actMessagePreviewExecute(); });
  actMessageSend = make(u"actMessageSend"_s, T(u"Send message"_s), QStyle::SP_ArrowRight,
                        [this] { actMessageSendExecute(); });
  actStop = make(u"actStop"_s, T(u"Stop sending"_s), QStyle::SP_BrowserStop, [this] { actStopExecute(); });
  actSendAccount = make(u"actSendAccount"_s, T(u"Sending account..."_s), QStyle::SP_DialogApplyButton,
                        [this] { ShowSendAccountDialog(this); });
  // Only where the platform cannot carry the user's own logon.
  actSendAccount->setVisible(platform::SessionAccountSupported());
  actCheckAll = make(u"actCheckAll"_s, T(u"Check all"_s), QStyle::SP_DialogApplyButton,
                     [this] { FComputerListController->CheckAll(); });
  actUncheckAll = make(u"actUncheckAll"_s, T(u"Uncheck all"_s), QStyle::SP_DialogCancelButton,
                       [this] { FComputerListController->UncheckAll(); });
  actInverse = make(u"actInverse"_s, T(u"Inverse"_s), QStyle::SP_BrowserReload,
                    [this] { FComputerListController->InvertChecked(); });
  actClearMessageTo = make(u"actClearMessageTo"_s, QString(), QStyle::SP_LineEditClearButton,
                           [this] { FComputerListController->UncheckAll(); });
  actClearMessageTo->setToolTip(T(u"Clear"_s));
  actTimeOutEnable = make(u"actTimeOutEnable"_s, T(u"Close message after"_s), QStyle::SP_CustomBase, [] {});
  actTimeOutEnable->setIcon(QIcon());
  actTimeOutEnable->setCheckable(true);
  QObject::connect(actTimeOutEnable, &QAction::toggled, this, [this](bool AOn) { SetTimeoutEnabled(AOn); });
  QObject::connect(cbTimeout, &QCheckBox::toggled, actTimeOutEnable, &QAction::setChecked);
  actExit = make(u"actExit"_s, T(u"Exit"_s), QStyle::SP_DialogCloseButton, [this] { close(); });
  edTo->addAction(actClearMessageTo, QLineEdit::TrailingPosition);

  // The list commands; the controller shows its own dialogs and questions.
  auto list = [this](auto AMember) {
    return [this, AMember] {
      try {
        (FComputerListController.get()->*AMember)(this);
      } catch (const std::exception &e) {
        QMessageBox::critical(this, ApplicationTitle(), QString::fromUtf8(e.what()));
      }
      UpdateRecipients();
    };
  };
  actComputerListNew = make(u"actComputerListNew"_s, T(u"New"_s), QStyle::SP_FileIcon,
                            list(&TComputerListController::ShowNewDialog));
  actComputerListOpen = make(u"actComputerListOpen"_s, T(u"Open"_s), QStyle::SP_DialogOpenButton,
                             list(&TComputerListController::ShowOpenDialog));
  actComputerListSave = make(u"actComputerListSave"_s, T(u"Save"_s), QStyle::SP_DialogSaveButton,
                             list(&TComputerListController::Save));
  actComputerListSaveAs = make(u"actComputerListSaveAs"_s, T(u"Save as..."_s), QStyle::SP_DialogSaveButton,
                               list(&TComputerListController::ShowSaveDialog));
  actComputerListImport = make(u"actComputerListImport"_s, T(u"Import"_s), QStyle::SP_ArrowDown,
                               list(&TComputerListController::ShowImportDialog));
  actComputerListExport = make(u"actComputerListExport"_s, T(u"Export"_s), QStyle::SP_ArrowUp,
                               list(&TComputerListController::ShowExportDialog));
  actDelete = make(u"actDelete"_s, T(u"Delete"_s), QStyle::SP_TrashIcon,
                   list(static_cast<void (TComputerListController::*)(QObject *)>(
                     &TComputerListController::DeleteSelected)));
  actDeleteAll = make(u"actDeleteAll"_s, T(u"Delete all"_s), QStyle::SP_DialogDiscardButton, [this] {
    if (QMessageBox::question(this, ApplicationTitle(), T(u"Remove all computers and groups from the list?"_s),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
    FComputerListController->DeleteAll();
    UpdateRecipients();
  });
  actComputerUpdate = make(u"actComputerUpdate"_s, T(u"Update computers"_s), QStyle::SP_BrowserReload,
                           [this] { FComputerListController->UpdateComputerList(); });
  actExpandAll = make(u"actExpandAll"_s, T(u"Expand all groups"_s), QStyle::SP_ArrowDown,
                      [this] { vstComputerList->expandAll(); });
  actCollapseAll = make(u"actCollapseAll"_s, T(u"Collapse all groups"_s), QStyle::SP_ArrowUp,
                        [this] { vstComputerList->collapseAll(); });

  // A split button: a click sends, its arrow offers the other message commands.
  btnSend->setDefaultAction(actMessageSend);
  btnSend->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnSend->setPopupMode(QToolButton::MenuButtonPopup);
  auto *pmButtonSend = new QMenu(btnSend);
  pmButtonSend->setObjectName(u"pmButtonSend"_s);
  pmButtonSend->addActions({actMessagePreview, actNewMessage});
  btnSend->setMenu(pmButtonSend);

  QMenu *file = menuBar()->addMenu(T(u"File"_s));
  file->addActions({actComputerListNew, actComputerListOpen, actComputerListSave, actComputerListSaveAs});
  file->addSeparator();
  file->addAction(actExit);
  QMenu *computers = menuBar()->addMenu(T(u"Computers"_s));
  computers->setObjectName(u"mnuComputers"_s);
  computers->addActions({actDelete, actDeleteAll});
  computers->addSeparator();
  computers->addAction(actComputerUpdate);
  computers->addSeparator();
  computers->addActions({actCheckAll, actUncheckAll, actInverse});
  computers->addSeparator();
  computers->addActions({actCollapseAll, actExpandAll});
  computers->addSeparator();
  computers->addActions({actComputerListImport, actComputerListExport});
  QMenu *message = menuBar()->addMenu(T(u"Message"_s));
  message->addActions({actNewMessage, actMessagePreview, actMessageSend, actStop});
  message->addSeparator();
  message->addAction(actSendAccount);

  auto *toolBar = addToolBar(u"ToolBar1"_s);
  toolBar->setObjectName(u"ToolBar1"_s);
  toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar->addActions({actComputerListNew, actComputerListOpen, actComputerListSave});
  toolBar->addSeparator();
  toolBar->addActions({actDelete, actDeleteAll, actComputerUpdate});
  toolBar->addSeparator();
  toolBar->addActions({actNewMessage, actMessagePreview, actMessageSend, actStop});
  toolBar->addSeparator();
  toolBar->addActions({actCheckAll, actUncheckAll, actInverse});
  vstComputerList->setContextMenuPolicy(Qt::ActionsContextMenu);
  vstComputerList->addActions({actDelete, actDeleteAll, actCheckAll, actUncheckAll, actInverse, actComputerUpdate});
}

void TPigeonpostForm::SetTimeoutEnabled(bool AEnabled)
{
  {
    QSignalBlocker block(cbTimeout);
    cbTimeout->setChecked(AEnabled);
  }
  if (actTimeOutEnable->isChecked() != AEnabled)
    actTimeOutEnable->setChecked(AEnabled);
  edTimeout->setEnabled(AEnabled);
  cmbTimeoutType->setEnabled(AEnabled);
}

TMessageEditorState TPigeonpostForm::EditorState() const
{
  TMessageEditorState state;
  state.Title = edTitle->text();
  state.Text = NormalizeLineBreaksCRLF(mMessage->toPlainText());
  state.Type = TMessageTypeUIHelper::GetSelected(cmbMessageType);
  state.TimeoutEnabled = cbTimeout->isChecked();
  state.Timeout = edTimeout->value();
  state.TimeoutType = cmbTimeoutType->currentIndex();
  state.Scope = IndexToSessionScope(cmbSendScope->currentIndex());
  return state;
}

void TPigeonpostForm::LoadMessageDefaults()
{
  const TMessageDefaults defaults = TMessageDefaultsManager::GetInstance().GetOptions();
  edTitle->setText(defaults.Title);
  mMessage->setPlainText(ToEditorText(StoredToMessageText(defaults.Text)));
  edTimeout->setValue(defaults.Timeout);
  cmbTimeoutType->setCurrentIndex(defaults.TimeoutType);
  SetTimeoutEnabled(defaults.TimeoutEnabled);
  TMessageTypeUIHelper::Select(cmbMessageType, TMsgType(defaults.MessageType));
  cmbSendScope->setCurrentIndex(defaults.Scope);
}

void TPigeonpostForm::StoreMessageDefaults() const
{
  const TMessageEditorState state = EditorState();
  TMessageDefaults defaults = TMessageDefaultsManager::GetInstance().GetOptions();
  defaults.Timeout = state.Timeout;
  defaults.TimeoutType = state.TimeoutType;
  defaults.TimeoutEnabled = state.TimeoutEnabled;
  defaults.MessageType = int(state.Type);
  defaults.Scope = int(state.Scope);
  defaults.Title = state.Title;
  defaults.Text = MessageTextToStored(state.Text);
  TMessageDefaultsManager::GetInstance().ApplyOptions(defaults);
}

void TPigeonpostForm::StoreLayout() const
{
  const int dpi = logicalDpiX();
  TLayoutOptions layout = TLayoutOptionsManager::GetInstance().GetOptions();
  layout.ComputerListWidth = ScaleTo96(pnlLeft->width(), dpi);
  layout.MessagePanelHeight = ScaleTo96(pcInfo->height(), dpi);
  TLayoutOptionsManager::GetInstance().ApplyOptions(layout);
}

void TPigeonpostForm::RestorePlacement()
{
  const ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage();
  if (!storage)
    return;
  const TQtScreenGeometry screens;
  LoadMainWindowOptions(*storage, wsvNormal, screens);
  const TWindowOptions placement = GetMainWindowOptions();
  // Qt's pixels are already scaled to the monitor, so 96 here.
  setGeometry(placement.RestoredRect(96, screens));
  if (placement.ShowMaximized())
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TPigeonpostForm::StorePlacement() const
{
  const ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage();
  if (!storage)
    return;
  TWindowPlacement placement;
  // The restored rectangle also while maximized; a window never shown has
  // only its geometry.
  placement.NormalRect = normalGeometry().isValid() ? normalGeometry() : geometry();
  placement.Maximized = isMaximized();
  placement.Minimized = isMinimized();
  placement.RestoreMaximized = (windowState() & Qt::WindowMaximized) != 0;
  placement.Dpi = 96;
  TWindowOptions options = GetMainWindowOptions();
  options.CaptureFrom(placement);
  SetMainWindowOptions(options);
  SaveMainWindowOptions(*storage);
}

void TPigeonpostForm::ApplyGeneralOptions()
{
  const TGeneralOptions options = TGeneralOptionsManager::GetInstance().GetOptions();
  FController->ApplyOptions(options);
  FComputerListController->SetCheckState(options.CheckState);
  FComputerListController->SetCheckTimeout(options.Timeout);
  FComputerListController->SetCheckTCPPort(options.TCPPort);
}

void TPigeonpostForm::UpdateRecipients()
{
  QStringList names;
  for (const TComputerObject *computer : FComputerListController->GetCheckedComputers())
    names << computer->Name();
  edTo->setText(names.join(u", "_s));
  UpdateActions();
}

void TPigeonpostForm::UpdateActions()
{
  if (!actMessageSend || !FComputerListController)
    return;
  const bool hasText = !mMessage->toPlainText().isEmpty();
  const bool hasItems = FComputerListController->HasItems();
  actMessageSend->setEnabled(hasText && !edTo->text().isEmpty());
  btnSend->setEnabled(actMessageSend->isEnabled());
  actMessagePreview->setEnabled(hasText);
  actNewMessage->setEnabled(hasText || !edTitle->text().isEmpty());
  actStop->setEnabled(FRunningSendId != 0);
  actCheckAll->setEnabled(hasItems);
  actInverse->setEnabled(hasItems);
  actUncheckAll->setEnabled(FComputerListController->HasCheckedItems());
  actClearMessageTo->setEnabled(!edTo->text().isEmpty());
  actComputerListSave->setEnabled(FComputerListController->Modified());
  actDelete->setEnabled(FComputerListController->HasSelectedItems());
  for (QAction *action : {actDeleteAll, actComputerUpdate, actExpandAll, actCollapseAll})
    action->setEnabled(hasItems);
}

void TPigeonpostForm::actMessageSendExecute()
{
  QStringList names;
  for (const TComputerObject *computer : FComputerListController->GetCheckedComputers())
    names << computer->Name();
  if (names.isEmpty())
    return;
  const TMessageEditorState state = EditorState();
  QString title;
  QString text;
  try {
    title = TMessageVariableParser::ParseVariables(state.Title);
    text = TMessageVariableParser::ParseVariables(state.Text);
  } catch (const std::exception &e) {
    LogError(LogCategory, u"The message variables could not be expanded: %s"_s, QString::fromUtf8(e.what()));
    return;
  }
  const std::vector<TSendMessageJob> jobs = BuildSendJobs(names, title, text, state);
  FSentSuccessCount = 0;
  FSentFailedCount = 0;
  ApplyGeneralOptions();
  FRunningSendId = FSendService->Send(jobs);
  UpdateActions();
}

void TPigeonpostForm::actStopExecute()
{
  FSendService->Stop();
}

void TPigeonpostForm::HandleCompleted(const TSendMessageCompletion &ACompletion,
                                      const TSendMessageReport::TCounters &ACounters)
{
  if (ACompletion.SendId == FRunningSendId) {
    FSentSuccessCount = ACounters.Delivered;
    FSentFailedCount = ACounters.Failed;
    FRunningSendId = 0;
  }
  UpdateActions();
}

void TPigeonpostForm::actMessagePreviewExecute()
{
  const TMessageEditorState state = EditorState();
  try {
    const QString title = TMessageVariableParser::ParseVariables(state.Title);
    const QString text = TMessageVariableParser::ParseVariables(state.Text);
    SendMessageToCurrentSession(title, text, MsgTypeToStyle(state.Type),
                                AutoCloseSeconds(state.TimeoutEnabled, state.Timeout, state.TimeoutType));
  } catch (const std::exception &e) {
    QMessageBox::warning(this, ApplicationTitle(), QString::fromUtf8(e.what()));
  }
}

void TPigeonpostForm::actNewMessageExecute()
{
  if (QMessageBox::question(this, ApplicationTitle(), T(u"All message properties will be cleared. Proceed?"_s),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  mMessage->clear();
  edTitle->clear();
  cmbMessageType->setCurrentIndex(0);
  SetTimeoutEnabled(false);
}

void TPigeonpostForm::closeEvent(QCloseEvent *AEvent)
{
  if (!FComputerListController->PromptSaveChanges(this)) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
}
