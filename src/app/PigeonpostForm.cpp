#include "app/PigeonpostForm.h"

#include "common/CommonWrapLayout.h"
#include "common/CommonErrors.h"
#include "app/PigeonpostAbout.h"
#include "app/PigeonpostFormOptions.h"
#include "app/PigeonpostMnemonics.h"
#include "appearance/AppearanceManager.h"
#include "common/CommonTasks.h"
#include "platform/ShellExecute.h"
#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonScreenGeometry.h"
#include "common/CommonSettingsManager.h"
#include "computerlist/ComputerListEditCommands.h"
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListEditDialogsUi.h"
#include "computerlist/ComputerListOptions.h"
#include "computerlist/ComputerListTreeView.h"
#include "database/DatabaseConnection.h"
#include "delivery/SendMessageSession.h"
#include "discovery/DiscoveryComputerChooser.h"
#include "discovery/DiscoveryWizard.h"
#include "delivery/SendMessageUIUtils.h"
#include "history/MessageHistoryFrame.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesMenuManager.h"
#include "languages/LanguagesWindowTexts.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingViewerFrame.h"
#include "preferences/PreferencesUi.h"
#include "presets/PresetsUi.h"
#include "tools/CommandListUi.h"
#include "updates/AutoUpdateUi.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeySequence>
#include <QTranslator>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>

#include <algorithm>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <QItemSelectionModel>
#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The window's size on the first start.
const QSize FirstSize(960, 660);

int ScaleFrom96(int AValue, int ADpi) { return AValue * ADpi / 96; }
int ScaleTo96(int AValue, int ADpi) { return ADpi > 0 ? AValue * 96 / ADpi : AValue; }

// The editor works with LF; the program's texts use CR LF.
QString ToEditorText(const QString &AText) { return QString(AText).replace(u"\r\n"_s, u"\n"_s); }

// Qt's own texts in the chosen language, from our language files: the
// names of keys in shortcuts ("Ctrl", "Del", ...) that menus show, and the
// standard buttons of message boxes and button rows ("&Yes", "Cancel", ...).
class TShortcutKeyTranslator : public QTranslator
{
public:
  QString translate(const char *AContext, const char *ASource, const char *, int) const override
  {
    if ((qstrcmp(AContext, "QShortcut") != 0 && qstrcmp(AContext, "QPlatformTheme") != 0) || !ASource)
      return {};
    const QString source = QString::fromUtf8(ASource);
    const QString translated = T(source);
    return translated == source ? QString() : translated;
  }
  bool isEmpty() const override { return false; }
};

void InstallShortcutKeyTranslator()
{
  static TShortcutKeyTranslator *translator = nullptr;
  if (!translator) {
    translator = new TShortcutKeyTranslator;
    QCoreApplication::installTranslator(translator);
  }
}

QIcon ApplicationIcon()
{
  QIcon icon;
  for (int size : {16, 32, 64, 256})
    icon.addFile(u":/app/pigeonpost-%1.png"_s.arg(size), QSize(size, size));
  return icon;
}

// Nobody can answer a question on the offscreen and minimal platforms.
bool CanAskUser()
{
  const QString platform = QGuiApplication::platformName();
  return !platform.startsWith(u"offscreen"_s) && !platform.startsWith(u"minimal"_s);
}

} // namespace

TPigeonpostForm::TPigeonpostForm(TSendMessageBackend ABackend, QWidget *AParent) : QMainWindow(AParent)
{
  setObjectName(u"PigeonpostForm"_s);
  setWindowIcon(ApplicationIcon());
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(windowIcon());
  resize(FirstSize);
  // The theme and its legible icons before any control asks its style for one.
  FAppearance = new TAppearanceManager(this);
  InstallShortcutKeyTranslator();
  // What the commands act on comes first: the computer list (with credential
  // support, as everywhere else the list is read: a list saved from here -
  // also silently, when only ticks changed - keeps every credential it was
  // read with), the send controller and the service that logs and reports
  // its sends; results and the completion arrive on this thread.
  FComputerListController =
    std::make_unique<TComputerListController>(std::make_shared<TComputerListWidgetPrompts>(), true, true);
  FController = std::make_unique<TSendMessageController>(std::move(ABackend));
  FSendService = std::make_unique<TSendMessageService>(*FController);
  CreateControls();
  vstComputerList->BindController(*FComputerListController);
  CreateActions();
  CreateMenus();
  SetPreferencesHandler([preferences = new TPreferencesUi(this)](QWidget *) { preferences->Execute(); });
  RestorePlacement();

  // 1. Layout and translation.
  const TLayoutOptions layout = TLayoutOptionsManager::GetInstance().GetOptions();
  const int dpi = logicalDpiX();
  TranslateForm(this);
  // The stored width only where it leaves the names and the message their
  // room; else the default, within the same bounds.
  const int least = pnlLeft->minimumSizeHint().width();
  const int most = width() - SplitterV->handleWidth() - SplitterH->minimumSizeHint().width();
  int listWidth = ScaleFrom96(layout.ComputerListWidth, dpi);
  if (listWidth < least || listWidth > most)
    listWidth = std::clamp(ScaleFrom96(TLayoutOptions().ComputerListWidth, dpi), least, std::max(least, most));
  SplitterV->setSizes({listWidth, width() - listWidth});
  SplitterH->setSizes({height(), ScaleFrom96(layout.MessagePanelHeight, dpi)});
  // Entries built from data follow a language change; the selection stays.
  TLanguageManager::GetInstance().Subscribe(this, [this] {
    for (int i = 0; i < cmbMessageType->count(); ++i)
      cmbMessageType->setItemText(i, MsgTypeToDisplayText(TMsgType(cmbMessageType->itemData(i).toInt())));
    for (int i = 0; i < cmbSendScope->count(); ++i)
      cmbSendScope->setItemText(i, SessionScopeToDisplayText(IndexToSessionScope(i)));
    // The presets' and tools' menus are built from data with their commands' texts.
    if (FPresets)
      FPresets->LocalizeUI();
    if (FTools)
      FTools->LocalizeUI();
    UpdateTitle();
    ShowSendStatus();
  });

  // 2. The computer list, loaded from the default list file when there is one.
  // The list's editing commands go in front of the list commands in the
  // Computers menu, the tool bar and the list's popup menu.
  TComputerListEditCommands::SetAddComputersWizard(
    [](TComputerListController &AController, QWidget *AOwner) { return ShowAddComputersWizard(AController, AOwner); });
  // The computer dialog's browse button lists what the network source finds.
  SetComputerBrowser(&BrowseNetworkComputer);
  FEditCommands = new TComputerListEditCommands(*FComputerListController, *vstComputerList, this);
  FEditCommands->AddToMenu(*findChild<QMenu *>(u"mnuComputers"_s));
  FEditCommands->AddToPopup(*vstComputerList);
  FComputerListController->SetOnItemCheckedChange([this](TComputerListItem *, bool) { UpdateRecipients(); });
  QObject::connect(FComputerListController.get(), &TComputerListController::Changed, this,
                   [this] { UpdateRecipients(); });
  const QString listFile = TComputerListManager::GetInstance()->DefaultHostsFile();
  // A name that is there but no file (a folder, a pipe, a device) is said
  // as a damaged list is, not passed over in silence.
  if (!listFile.isEmpty() && QFileInfo::exists(listFile)) {
    try {
      if (!QFileInfo(listFile).isFile())
        throw EComputerListControllerError(T(u"It is not a regular file"_s));
      FComputerListController->LoadFromFile(listFile);
    } catch (const std::exception &e) {
      const QString text = Format(T(u"Couldn't load the computer list %s: %s"_s), listFile, ExceptionMessage(e));
      LogError(u"ComputerListController"_s, text);
      // Once the window is up; the list stays empty and the file untouched.
      FStartupNotices.push_back({true, text});
    }
  }
  TellOfKeptListChanges();
  UpdateRecipients();
  // The periodic status check as the options have it from the start; later
  // changes reach the controller through the options' change handler.
  FComputerListController->ApplyOptions(TComputerListManager::GetInstance()->Options());

  // 3. The options of sends and status checks, also when the preferences change them.
  ApplyGeneralOptions();
  TGeneralOptionsManager::GetInstance().SetOnApplied(
    [window = QPointer<TPigeonpostForm>(this)](const TGeneralOptions &) {
      if (window)
        QMetaObject::invokeMethod(window.data(), [window] {
          if (window)
            window->ApplyGeneralOptions();
        });
    });

  // 4. The editor as it was left.
  LoadMessageDefaults();

  // 5. Presets: their menu, the presets button, "Add message to presets".
  CreatePresets();
  // Tools: their menu and the list popup's tools submenu.
  CreateTools();
  CreateLateMenus();
  CreateToolBar();
  AssignShortcuts();
  KeepMenuMnemonics(menuBar());

  // 6. The message history beside the log; every send of the service is recorded there.
  FMessageHistoryFrame = new TMessageHistoryFrame(pcInfo);
  pcInfo->addTab(FMessageHistoryFrame, QString());
  SetTranslatedTabText(FMessageHistoryFrame, u"Message History"_s);
  TLanguageManager::GetInstance().Subscribe(FMessageHistoryFrame, [this] { FMessageHistoryFrame->LocalizeUI(); });
  FMessageHistoryFrame->Initialize(DatabaseFile());
  // A database the user made read-only is used as it is, and said once.
  if (TDatabaseConnection::IsWriteProtected(DatabaseFile())) {
    const QString text = Format(T(u"The database %s is read-only: presets, tools and the message history are read "
                                  "from it, but changes are not saved"_s),
                                DatabaseFile());
    LogWarning(u"Common"_s, text);
    QTimer::singleShot(0, this, [this, text] { QMessageBox::information(this, ApplicationTitle(), text); });
  }
  FSendService->SetHistoryRecorder(FMessageHistoryFrame->Recorder());
  QObject::connect(FMessageHistoryFrame, &TMessageHistoryFrame::ReuseRequested, this,
                   [this](const QString &ATitle, const QString &AText, TMsgType AType) {
                     edTitle->setText(ATitle);
                     mMessage->setPlainText(ToEditorText(AText));
                     TMessageTypeUIHelper::Select(cmbMessageType, AType);
                   });
  // A sent message becomes a preset through the presets' own "add" editor.
  QObject::connect(FMessageHistoryFrame, &TMessageHistoryFrame::AddToPresetsRequested, this,
                   [this](const QString &ATitle, const QString &AText, TMsgType AType) {
                     const auto editor = FPresets->CurrentMessage;
                     FPresets->CurrentMessage = [&] { return TPresetEditorValues{QString(), ATitle, AText, AType}; };
                     FPresets->AddMessageToPresets();
                     FPresets->CurrentMessage = editor;
                   });

  // The log viewer, with what was logged before the window opened.
  TLanguageManager::GetInstance().Subscribe(LogView, [this] { LogView->LocalizeUI(); });
  LogView->Initialize(TLogViewerFrame::DefaultMaxRecords);

  // Software update: Help > Check for updates opens its dialog; the
  // schedule and the notice bar start once the window is up.
  auto *updates = new TAutoUpdateUi(this);
  SetCheckForUpdatesHandler([updates](QWidget *) { updates->CheckForUpdatesAction()->trigger(); });

  // 7. A first status update once the window is up; what the start has to
  // tell, then, when the list is still empty after that, the offer to add
  // computers: one box at a time, never a question over a notice.
  QTimer::singleShot(100, this, [this, updates] {
    updates->Start();
    if (FComputerListController->HasItems())
      FComputerListController->UpdateComputerList();
    if (ShowStartupNotices())
      AskToAddComputersIfEmpty();
  });
  UpdateActions();
}

TPigeonpostForm::~TPigeonpostForm()
{
  TLanguageManager::GetInstance().Unsubscribe(this);
  TGeneralOptionsManager::GetInstance().SetOnApplied(nullptr);
  FSendService->SetHistoryRecorder(nullptr);
  FMessageHistoryFrame->Finalize();
  StoreMessageDefaults();
  StoreLayout();
  StorePlacement();
  // No result of a send stopped here reaches the window any more.
  LogView->Finalize();
  // The commands go before what they act on (their actions with them).
  delete FSendCommands;
  FSendCommands = nullptr;
  delete FComputerListCommands;
  FComputerListCommands = nullptr;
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
  SetTranslatedText(edComputerFilter, "placeholderText", u"Search string"_s);
  edComputerFilter->setClearButtonEnabled(true);
  edComputerFilter->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
  vstComputerList = new TComputerListTreeView(pnlLeft);
  vstComputerList->setObjectName(u"vstComputerList"_s);
  leftLayout->addWidget(edComputerFilter);
  leftLayout->addWidget(vstComputerList);
  // The search box's placeholder is no reason for a wider pane.
  edComputerFilter->setMinimumWidth(60);
  QObject::connect(edComputerFilter, &QLineEdit::textChanged, this,
                   [this](const QString &AText) { FComputerListController->SetFilterText(AText); });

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
  SetTranslatedText(edTo, "placeholderText", u"Recipients"_s);
  edTo->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QLineEdit::LeadingPosition);

  auto *headerRow = new QHBoxLayout;
  cmbMessageType = new QComboBox(pnlRight);
  cmbMessageType->setObjectName(u"cmbMessageType"_s);
  QHash<QString, QIcon> icons{{u"info"_s, style()->standardIcon(QStyle::SP_MessageBoxInformation)},
                              {u"warning"_s, style()->standardIcon(QStyle::SP_MessageBoxWarning)},
                              {u"error"_s, style()->standardIcon(QStyle::SP_MessageBoxCritical)}};
  TMessageTypeUIHelper::Fill(cmbMessageType, icons);
  // Each type's text whole, also after a language change.
  cmbMessageType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cmbMessageType->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  edTitle = new QLineEdit(pnlRight);
  edTitle->setObjectName(u"edTitle"_s);
  SetTranslatedText(edTitle, "placeholderText", u"Title"_s);
  edTitle->setClearButtonEnabled(true);
  headerRow->addWidget(cmbMessageType);
  headerRow->addWidget(edTitle, 1);
  btnPresets = new QToolButton(pnlRight);
  btnPresets->setObjectName(u"btnPresets"_s);
  SetTranslatedText(btnPresets, "text", u"Presets"_s);
  btnPresets->setPopupMode(QToolButton::InstantPopup);
  headerRow->addWidget(btnPresets);

  mMessage = new QPlainTextEdit(pnlRight);
  mMessage->setObjectName(u"mMessage"_s);
  MakeTabLeaveEditor(mMessage);

  // Wraps at small widths and long captions rather than widening the pane.
  auto *buttonsRow = new TWrapLayout(nullptr, 6);
  cbTimeout = new QCheckBox(pnlRight);
  SetTranslatedText(cbTimeout, "text", u"Close message after"_s);
  cbTimeout->setObjectName(u"cbTimeout"_s);
  edTimeout = new QSpinBox(pnlRight);
  edTimeout->setObjectName(u"edTimeout"_s);
  edTimeout->setRange(1, 60);
  cmbTimeoutType = new QComboBox(pnlRight);
  cmbTimeoutType->setObjectName(u"cmbTimeoutType"_s);
  cmbTimeoutType->addItems({QString(), QString(), QString()});
  SetTranslatedItems(cmbTimeoutType, {u"seconds"_s, u"minutes"_s, u"hours"_s});
  lblSendScope = new QLabel(pnlRight);
  SetTranslatedText(lblSendScope, "text", u"Sessions:"_s);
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
  buttonsRow->addStretch();
  buttonsRow->addWidget(btnSend);

  rightLayout->addWidget(edTo);
  rightLayout->addLayout(headerRow);
  rightLayout->addWidget(mMessage, 1);
  rightLayout->addLayout(buttonsRow);

  pcInfo = new QTabWidget(SplitterH);
  pcInfo->setObjectName(u"pcInfo"_s);
  LogView = new TLogViewerFrame(pcInfo);
  LogView->setObjectName(u"LogView"_s);
  pcInfo->addTab(LogView, QString());
  SetTranslatedTabText(LogView, u"Application log"_s);

  // Neither pane can be dragged away; the list keeps its own minimum.
  SplitterV->setChildrenCollapsible(false);
  SplitterV->setStretchFactor(1, 1);
  SplitterH->setStretchFactor(0, 1);
  setCentralWidget(SplitterV);
  lblSendStatus = new QLabel(statusBar());
  lblSendStatus->setObjectName(u"lblSendStatus"_s);
  // A long summary must not widen the window; the tip has all of it.
  lblSendStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar()->addWidget(lblSendStatus, 1);

  QObject::connect(mMessage, &QPlainTextEdit::textChanged, this, [this] { UpdateActions(); });
  QObject::connect(edTitle, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
  QObject::connect(edTo, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
}

void TPigeonpostForm::CreateActions()
{
  FComputerListCommands = new TComputerListCommands(*FComputerListController, *vstComputerList, this);
  // A list command may have changed the ticks or emptied the list.
  QObject::connect(FComputerListCommands, &TComputerListCommands::Executed, this, [this] { UpdateRecipients(); });
  // Saving and opening say so only through the command's end.
  QObject::connect(FComputerListCommands, &TComputerListCommands::Executed, this, [this] { UpdateTitle(); });
  FSendCommands = new TSendMessageCommands(*FSendService, *this, this);
  QObject::connect(FSendCommands, &TSendMessageCommands::StatusChanged, this, [this] { ShowSendStatus(); });
  QObject::connect(FSendService.get(), &TSendMessageService::Completed, this, [this] { UpdateActions(); });

  // The window's own: the editor's and leaving.
  auto make = [this](const QString &AName, const QString &ACaption, QStyle::StandardPixmap AIcon,
                     std::function<void()> AHandler) {
    auto *action = new QAction(style()->standardIcon(AIcon), QString(), this);
    action->setObjectName(AName);
    SetTranslatedText(action, "text", ACaption);
    QObject::connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    return action;
  };
  actClearMessageTo = make(u"actClearMessageTo"_s, QString(), QStyle::SP_LineEditClearButton,
                           [this] { FComputerListController->UncheckAll(); });
  SetTranslatedText(actClearMessageTo, "toolTip", u"Clear"_s);
  actTimeOutEnable = make(u"actTimeOutEnable"_s, u"Close message after"_s, QStyle::SP_CustomBase, [] {});
  actTimeOutEnable->setIcon(QIcon());
  actTimeOutEnable->setCheckable(true);
  QObject::connect(actTimeOutEnable, &QAction::toggled, this, [this](bool AOn) { SetTimeoutEnabled(AOn); });
  QObject::connect(cbTimeout, &QCheckBox::toggled, actTimeOutEnable, &QAction::setChecked);
  actExit = make(u"actExit"_s, u"Exit"_s, QStyle::SP_DialogCloseButton, [this] { close(); });
  actPresetsManage = make(u"actPresetsManage"_s, u"Manage presets"_s, QStyle::SP_FileDialogDetailedView, [this] {
    if (FPresets)
      FPresets->ManageClick();
  });
  // The parent of the list popup's Tools submenu; the tools fill the menu.
  actTools = make(u"actTools"_s, u"Tools"_s, QStyle::SP_CommandLink, [] {});
  actPreferences = make(u"actPreferences"_s, u"Preferences..."_s, QStyle::SP_FileDialogDetailedView, [this] {
    if (!FPreferencesHandler)
      return;
    FPreferencesHandler(this);
    // What the dialog changed takes effect at once.
    ApplyGeneralOptions();
    FComputerListController->ApplyOptions(TComputerListManager::GetInstance()->Options());
  });
  actPreferences->setEnabled(false);
  actCheckForUpdates = make(u"actCheckForUpdates"_s, u"Check for updates"_s, QStyle::SP_BrowserReload, [this] {
    if (FCheckForUpdatesHandler)
      FCheckForUpdatesHandler(this);
  });
  actCheckForUpdates->setEnabled(false);
  OpenWebLink = [this](const QString &AUrl) {
    // The desktop's handler may take its time (a browser starting): not on this thread.
    QPointer<TPigeonpostForm> window(this);
    RunInBackground([window, AUrl] {
      std::u16string error;
      if (platform::ShellExecuteFile(u"open", AUrl.toStdU16String(), {}, {}, 1, error))
        return;
      const QString text = Format(T(u"Couldn't open %s: %s"_s), AUrl, QString::fromStdU16String(error));
      LogError(u"Common"_s, text);
      PostToMainThread(window.data(), nullptr, nullptr, [window, text] {
        if (window)
          QMessageBox::warning(window, ApplicationTitle(), text);
      });
    });
  };
  auto link = [this](TVendorLink ALink) {
    return [this, ALink] {
      if (OpenWebLink)
        OpenWebLink(VendorWebLink(ALink));
    };
  };
  // The guide installed with the program first: it fits this version and
  // needs no web site.
  actHelp = make(u"actHelp"_s, u"Online help"_s, QStyle::SP_DialogHelpButton, [this] {
    if (!OpenWebLink)
      return;
    const QString guide = InstalledUserGuide(ProgramPaths().ProgramDir);
    OpenWebLink(guide.isEmpty() ? VendorWebLink(vlHelp) : QUrl::fromLocalFile(guide).toString());
  });
  actHome = make(u"actHome"_s, u"Homepage"_s, QStyle::SP_DirHomeIcon, link(vlHome));
  actSupport = make(u"actSupport"_s, u"Technical support"_s, QStyle::SP_MessageBoxQuestion, link(vlSupport));
  actFeedback = make(u"actFeedback"_s, u"Feedback"_s, QStyle::SP_FileDialogContentsView, link(vlFeedback));
  actAbout = make(u"actAbout"_s, u"About..."_s, QStyle::SP_MessageBoxInformation, [this] { ShowAbout(); });
  actFindComputer = make(u"actFindComputer"_s, u"Search the list"_s, QStyle::SP_FileDialogContentsView, [this] {
    edComputerFilter->setFocus(Qt::ShortcutFocusReason);
    edComputerFilter->selectAll();
  });
  edTo->addAction(actClearMessageTo, QLineEdit::TrailingPosition);

  const TComputerListCommands &list = *FComputerListCommands;
  actComputerListNew = list.actComputerListNew;
  actComputerListOpen = list.actComputerListOpen;
  actComputerListSave = list.actComputerListSave;
  actComputerListSaveAs = list.actComputerListSaveAs;
  actComputerListImport = list.actComputerListImport;
  actComputerListExport = list.actComputerListExport;
  actDelete = list.actDelete;
  actDeleteAll = list.actDeleteAll;
  actComputerUpdate = list.actComputerUpdate;
  actCheckAll = list.actCheckAll;
  actUncheckAll = list.actUncheckAll;
  actInverse = list.actInverse;
  actExpandAll = list.actExpandAll;
  actCollapseAll = list.actCollapseAll;
  const TSendMessageCommands &send = *FSendCommands;
  actNewMessage = send.actNewMessage;
  actMessagePreview = send.actMessagePreview;
  actMessageSend = send.actMessageSend;
  actStop = send.actStop;
  actSendAccount = send.actSendAccount;
}

void TPigeonpostForm::CreateMenus()
{
  // A split button: a click sends, its arrow offers the other message commands.
  btnSend->setDefaultAction(actMessageSend);
  btnSend->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnSend->setPopupMode(QToolButton::MenuButtonPopup);
  auto *pmButtonSend = new QMenu(btnSend);
  pmButtonSend->setObjectName(u"pmButtonSend"_s);
  pmButtonSend->addActions({actMessagePreview, actNewMessage});
  // "Add message to presets" joins when the presets exist (CreatePresets).
  btnSend->setMenu(pmButtonSend);

  auto menu = [this](const QString &ASource) {
    QMenu *result = menuBar()->addMenu(QString());
    SetTranslatedText(result, "title", ASource);
    return result;
  };
  QMenu *file = menu(u"File"_s);
  file->setObjectName(u"mnuFile"_s);
  file->addActions(FComputerListCommands->FileActions());
  file->addSeparator();
  file->addAction(actPreferences);
  QMenu *language = file->addMenu(QString());
  language->setObjectName(u"miLanguage"_s);
  SetTranslatedText(language, "title", u"Language"_s);
  const TLanguageManager &languages = TLanguageManager::GetInstance();
  new TLanguageMenuManager(this, language, languages.LanguagesDir(), languages.CurrentLanguageInfo().FileName);
  file->addSeparator();
  file->addAction(actExit);
  QMenu *computers = menu(u"Computers"_s);
  computers->setObjectName(u"mnuComputers"_s);
  FComputerListCommands->FillComputersMenu(*computers);
  computers->addSeparator();
  computers->addAction(actFindComputer);
  QMenu *message = menu(u"Message"_s);
  message->setObjectName(u"mnuMessage"_s);
  FSendCommands->FillMessageMenu(*message);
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
  QRect rect = placement.RestoredRect(96, screens);
  if (!storage->ValueExists(u"Window"_s, u"MainWindowWidth"_s)) {
    // The first start: at least the size at which every command of the tool
    // bar shows, as far as the screen allows.
    const QRect work = screens.PrimaryWorkArea();
    const QSize size(std::max(rect.width(), FirstSize.width()), std::max(rect.height(), FirstSize.height()));
    rect.setSize(work.isEmpty() ? size : size.boundedTo(work.size()));
    if (!work.isEmpty())
      rect.moveCenter(work.center());
  }
  setGeometry(rect);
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
  edTo->setText(Recipients().join(u", "_s));
  UpdateActions();
}

void TPigeonpostForm::UpdateActions()
{
  // Also called by the editor's signals while the window is being built.
  if (!FSendCommands || !FComputerListCommands)
    return;
  FSendCommands->UpdateActions();
  FComputerListCommands->UpdateActions();
  UpdateTitle();
  btnSend->setEnabled(actMessageSend->isEnabled());
  actClearMessageTo->setEnabled(!edTo->text().isEmpty());
  if (FPresets)
    FPresets->actAddToPresets->setEnabled(!edTitle->text().isEmpty() && !mMessage->toPlainText().isEmpty());
  if (actTools)
    actTools->setEnabled(FocusedComputer() != nullptr);
}

QStringList TPigeonpostForm::Recipients() const
{
  QStringList names;
  for (const TComputerObject *computer : FComputerListController->GetCheckedComputers())
    names << computer->Name();
  return names;
}

QString TPigeonpostForm::RecipientsText() const { return edTo->text(); }

void TPigeonpostForm::ClearMessage()
{
  mMessage->clear();
  edTitle->clear();
  cmbMessageType->setCurrentIndex(0);
  SetTimeoutEnabled(false);
}

void TPigeonpostForm::PrepareSend() { ApplyGeneralOptions(); }

void TPigeonpostForm::CloseForStopRequest()
{
  // Innermost first: each cancelled dialog's loop ends once control returns to it.
  for (int guard = 0; guard < 32; ++guard) {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog)
      break;
    dialog->reject();
    dialog->hide();
  }
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
      dialog->reject();
  FStopRequested = true;
  close();
}

namespace {
// Where a stop request's copy of unsaved list changes is recorded for the next start.
const QString KeptChangesSection = u"Defaults"_s;
const QString KeptChangesKey = u"UnsavedListCopy"_s;
} // namespace

bool TPigeonpostForm::KeepListChangesForStop()
{
  try {
    const QString dir = DataDir().isEmpty() ? QDir::tempPath() : DataDir();
    const QString copy = FComputerListController->KeepChangesForStop(dir);
    if (!copy.isEmpty())
      if (const ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage())
        storage->WriteString(KeptChangesSection, KeptChangesKey, copy);
    return true;
  } catch (const std::exception &e) {
    LogError(u"ComputerListController"_s, T(u"Couldn't keep the unsaved changes of the computer list: %s"_s),
             ExceptionMessage(e));
    return false;
  }
}

void TPigeonpostForm::TellOfKeptListChanges()
{
  const ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage();
  if (!storage)
    return;
  const QString copy = storage->ReadString(KeptChangesSection, KeptChangesKey, QString());
  if (copy.isEmpty())
    return;
  storage->DeleteKey(KeptChangesSection, KeptChangesKey);
  FStartupNotices.push_back(
    {false,
     Format(T(u"The computer list had unsaved changes when the program was stopped. They were saved to %s"_s), copy)});
}

bool TPigeonpostForm::ShowStartupNotices()
{
  const QPointer<TPigeonpostForm> self(this);
  while (!FStartupNotices.empty() && !FStopRequested) {
    const TStartupNotice notice = FStartupNotices.front();
    FStartupNotices.erase(FStartupNotices.begin());
    if (notice.Warning)
      QMessageBox::warning(this, ApplicationTitle(), notice.Text);
    else
      QMessageBox::information(this, ApplicationTitle(), notice.Text);
    if (!self)
      return false;
  }
  return !FStopRequested;
}

void TPigeonpostForm::closeEvent(QCloseEvent *AEvent)
{
  // A stop request cannot wait for an answer: the changes are kept in a
  // copy instead. Only when even that fails is the user asked, since
  // asking is then the one way left not to lose them.
  const bool kept = FStopRequested && KeepListChangesForStop();
  if (!kept && !FComputerListController->PromptSaveChanges(this)) {
    FStopRequested = false;
    AEvent->ignore();
    return;
  }
  if (FPresets)
    FPresets->SaveChanges(); // a failure is shown; closing goes on
  if (FTools)
    FTools->SaveChanges();
  AEvent->accept();
}

void TPigeonpostForm::CreatePresets()
{
  const QString defaults = DefaultsDir().isEmpty() ? QString() : DefaultsDir() + u"message_presets.sql"_s;
  try {
    FPresets = new TPresetsUi(this, DatabaseFile(), defaults);
  } catch (const std::exception &e) {
    // The window still works; the presets live in memory until the next start.
    const QString text = T(u"Couldn't open the presets"_s) + u": "_s + ExceptionMessage(e);
    LogError(u"Presets"_s, text);
    QTimer::singleShot(0, this, [this, text] { QMessageBox::warning(this, ApplicationTitle(), text); });
    FPresets = new TPresetsUi(this, QString(), defaults);
  }
  FPresets->OnPresetSelected = [this](const TPreset &APreset) {
    edTitle->setText(APreset.MessageTitle());
    mMessage->setPlainText(ToEditorText(APreset.MessageText()));
    TMessageTypeUIHelper::Select(cmbMessageType, APreset.MessageType());
  };
  FPresets->CurrentMessage = [this] {
    const TMessageEditorState state = EditorState();
    return TPresetEditorValues{QString(), state.Title, state.Text, state.Type};
  };
  menuBar()->addMenu(FPresets->PresetsMenu());
  // Its title follows a language change like the window's own menus.
  SetTranslatedText(FPresets->PresetsMenu(), "title", u"Presets"_s);
  btnPresets->setMenu(FPresets->PresetsPopup());
  FPresets->actAddToPresets->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  SetTranslatedText(FPresets->actAddToPresets, "text", u"Add message to presets"_s);
  if (auto *message = findChild<QMenu *>(u"mnuMessage"_s)) {
    QAction *account = actSendAccount;
    message->insertSeparator(account);
    message->insertActions(account, {FPresets->actAddToPresets, actPresetsManage});
    message->insertSeparator(account);
  }
  btnSend->menu()->addAction(FPresets->actAddToPresets);
}

void TPigeonpostForm::CreateLateMenus()
{
  auto menu = [this](const QString &AName, const QString &ASource) {
    QMenu *result = menuBar()->addMenu(QString());
    result->setObjectName(AName);
    SetTranslatedText(result, "title", ASource);
    return result;
  };
  // Filled by the tools (their menu builder) against the focused computer;
  // the list's popup menu carries the same commands in its Tools submenu.
  FToolsMenu = FTools->ToolsMenu();
  FToolsMenu->setObjectName(u"mnuTools"_s);
  SetTranslatedText(FToolsMenu, "title", u"Tools"_s);
  menuBar()->addMenu(FToolsMenu);
  FToolsPopup = FTools->ToolsPopup();
  FToolsPopup->setObjectName(u"pmTools"_s);
  actTools->setMenu(FToolsPopup);
  auto *separator = new QAction(this);
  separator->setSeparator(true);
  vstComputerList->addActions({separator, actTools});
  // Until the tools are plugged in, both menus say so instead of being blank.
  for (QMenu *tools : {FToolsMenu, FToolsPopup}) {
    QObject::connect(tools, &QMenu::aboutToShow, this, [this, tools] {
      if (!tools->isEmpty())
        return;
      QAction *none = tools->addAction(QString());
      none->setObjectName(u"actNoTools"_s);
      SetTranslatedText(none, "text", u"(no tools)"_s);
      none->setEnabled(false);
    });
  }

  QMenu *view = menu(u"mnuView"_s, u"View"_s);
  QMenu *appearance = view->addMenu(QString());
  appearance->setObjectName(u"miAppearance"_s);
  SetTranslatedText(appearance, "title", u"Appearance"_s);
  FAppearance->FillMenu(*appearance);

  QMenu *help = menu(u"mnuHelp"_s, u"Help"_s);
  help->addAction(actHelp);
  help->addSeparator();
  help->addActions({actHome, actSupport, actFeedback, actCheckForUpdates});
  help->addSeparator();
  help->addAction(actAbout);

  // Tools follow the list's cursor.
  if (QItemSelectionModel *selection = vstComputerList->selectionModel())
    QObject::connect(selection, &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
}

void TPigeonpostForm::CreateToolBar()
{
  // Icons with tool tips, so that every command fits at the window's first
  // size; "Send message" keeps its caption, being the one used most.
  auto *toolBar = addToolBar(u"ToolBar1"_s);
  toolBar->setObjectName(u"ToolBar1"_s);
  toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolBar->setIconSize(QSize(20, 20));
  toolBar->setMovable(false);
  toolBar->addActions({actComputerListNew, actComputerListOpen, actComputerListSave});
  toolBar->addSeparator();
  toolBar->addActions({FEditCommands->actComputerAdd, FEditCommands->actAddMultipleComputers,
                       FEditCommands->actAddComputersFrom, FEditCommands->actGroupCreateNew, FEditCommands->actEdit,
                       FEditCommands->actBulkOperations, actDelete, actDeleteAll});
  toolBar->addSeparator();
  toolBar->addAction(actComputerUpdate);
  toolBar->addSeparator();
  toolBar->addActions({actNewMessage, actMessagePreview, actMessageSend, actStop});
  toolBar->addSeparator();
  toolBar->addActions({FPresets->actAddToPresets, actPresetsManage});
  toolBar->addSeparator();
  toolBar->addAction(actPreferences);
  toolBar->addAction(actCheckForUpdates);
  toolBar->addSeparator();
  toolBar->addActions({actHome, actAbout});
  if (auto *send = qobject_cast<QToolButton *>(toolBar->widgetForAction(actMessageSend)))
    send->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TPigeonpostForm::AssignShortcuts()
{
  // The names of the keys are translated where menus show them. The keys are
  // spelt out rather than taken from the platform's standard keys, which
  // leave some of them (Quit on Windows) empty.
  actComputerListNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  actComputerListOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  actComputerListSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  actComputerListSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  actFindComputer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  // Del deletes in the list only, never while typing the message.
  actDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  actDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actMessageSend->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  actComputerUpdate->setShortcut(QKeySequence(Qt::Key_F5));
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
}

void TPigeonpostForm::AskToAddComputersIfEmpty()
{
  if (FComputerListController->HasItems() ||
      TGeneralOptionsManager::GetInstance().GetOptions().DontShowAskWizardIfEmpty)
    return;
  const QString question = T(u"Computer list is empty. Add computers from another source?"_s);
  bool yes = false;
  if (AskAddComputers) {
    yes = AskAddComputers(this, question);
  } else {
    if (!isVisible() || !CanAskUser())
      return;
    yes = QMessageBox::warning(this, ApplicationTitle(), question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
  }
  if (!yes)
    return;
  // The discovery wizard where it is available; the add dialog otherwise.
  if (FEditCommands->actAddComputersFrom->isEnabled())
    FEditCommands->actAddComputersFrom->trigger();
  else
    FEditCommands->actComputerAdd->trigger();
  UpdateRecipients();
}

void TPigeonpostForm::ShowSendStatus()
{
  const QString text = FSendCommands ? FSendCommands->StatusText() : QString();
  lblSendStatus->setText(text);
  lblSendStatus->setToolTip(text);
}

void TPigeonpostForm::ShowAbout()
{
  TAboutDialog about(this);
  about.exec();
  UpdateTitle();
}

void TPigeonpostForm::UpdateTitle()
{
  // As the desktop's editors do: the open file's name, "*" while it has
  // unsaved changes, then the program.
  const QString file = FComputerListController->FileName();
  const QString name = file.isEmpty() ? T(u"Untitled"_s) : QFileInfo(file).fileName();
  setWindowTitle(name + (FComputerListController->Modified() ? u"*"_s : QString()) + u" - "_s + ApplicationTitle());
}

TComputerObject *TPigeonpostForm::FocusedComputer() const
{
  TComputerListItemModel *model = vstComputerList->ItemModel();
  TComputerListItem *item = model ? model->ItemOf(vstComputerList->currentIndex()) : nullptr;
  return item && item->ItemType() == itComputer ? static_cast<TComputerObject *>(item) : nullptr;
}

void TPigeonpostForm::SetPreferencesHandler(std::function<void(QWidget *)> AHandler)
{
  FPreferencesHandler = std::move(AHandler);
  actPreferences->setEnabled(bool(FPreferencesHandler));
}

void TPigeonpostForm::SetCheckForUpdatesHandler(std::function<void(QWidget *)> AHandler)
{
  FCheckForUpdatesHandler = std::move(AHandler);
  actCheckForUpdates->setEnabled(bool(FCheckForUpdatesHandler));
}

void TPigeonpostForm::CreateTools()
{
  try {
    FTools = new TToolsUi(this, *FComputerListController, DatabaseFile(), DefaultsDir());
  } catch (const std::exception &e) {
    // As with presets: the window works, the tools live in memory.
    const QString text = T(u"Couldn't open the tools"_s) + u": "_s + ExceptionMessage(e);
    LogError(u"CommandList"_s, text);
    QTimer::singleShot(0, this, [this, text] { QMessageBox::warning(this, ApplicationTitle(), text); });
    FTools = new TToolsUi(this, *FComputerListController, QString(), DefaultsDir());
  }
  // The "send message" tool sends the editor's message to the tool's
  // computer the way Send does (log, history); "shut down" asks first.
  FTools->InstallInternalCommands([commands = QPointer<TSendMessageCommands>(FSendCommands)](const QString &AComputer) {
    if (!commands)
      throw EError(T(u"The main window is closed; the message was not sent"_s));
    commands->SendToComputer(AComputer);
  });
}
