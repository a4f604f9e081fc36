#pragma once

#include "computerlist/ComputerListCommands.h"
#include "computerlist/ComputerListController.h"
#include "delivery/SendMessageCommands.h"
#include "delivery/SendMessageController.h"
#include "delivery/SendMessageJobBuilder.h"
#include "delivery/SendMessageReport.h"
#include "delivery/SendMessageService.h"
#include "logging/LoggingWriter.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TLogViewerFrame;
class QPushButton;
class QToolButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QWidget;
class TAppearanceManager;
class TComputerListEditCommands;
class TComputerListTreeView;
class TComputerObject;
class TMessageHistoryFrame;
class TPresetsUi;
class TToolsUi;

// The program's only top-level window: the computer list on the left, the
// message editor and the send bar on the right, the application log below.
// Each library's commands (actions, their handlers and enabling rules) come
// from its own class; the window places them in its menus and tool bar.
class TPigeonpostForm : public QMainWindow, private IMessageEditor
{
  // The language files address the window by this class name.
  Q_OBJECT

public:
  // The backend is replaceable so that a test can send through a scripted session interface.
  explicit TPigeonpostForm(TSendMessageBackend ABackend = TSendMessageBackend::Default(), QWidget *AParent = nullptr);
  ~TPigeonpostForm() override;

  TComputerListController &ComputerListController() const { return *FComputerListController; }
  TSendMessageController &SendController() const { return *FController; }
  TSendMessageService &SendService() const { return *FSendService; }
  TComputerListCommands &ComputerListCommands() const { return *FComputerListCommands; }
  TSendMessageCommands &SendCommands() const { return *FSendCommands; }
  TMessageEditorState EditorState() const override;
  TMessageHistoryFrame *MessageHistoryFrame() const { return FMessageHistoryFrame; }
  // Whether a send started from this window has not completed yet.
  bool IsSending() const { return FSendCommands->IsSending(); }
  int SentSuccessCount() const { return FSendCommands->SentSuccessCount(); }
  int SentFailedCount() const { return FSendCommands->SentFailedCount(); }
  TPresetsUi *Presets() const { return FPresets; }
  TAppearanceManager *Appearance() const { return FAppearance; }
  TComputerListEditCommands *ComputerListEditCommands() const { return FEditCommands; }

  // A request to stop the program (SIGTERM at log-off, Ctrl+C): open
  // dialogs and message boxes are cancelled first, since their own loops
  // would hold the close until someone answers; then the window closes as
  // the user would close it.
  void CloseForStopRequest();

  // Plug-in points for the features that open their own windows. Each
  // command stays disabled until its handler is set.
  // Preferences: afterwards the options of sends and status checks are read again.
  void SetPreferencesHandler(std::function<void(QWidget *)> AHandler);
  // Help > Check for updates: the update check dialog.
  void SetCheckForUpdatesHandler(std::function<void(QWidget *)> AHandler);
  // The tools: the Tools menu and the Tools submenu of the list's popup
  // menu are filled by the tools' menu builder against the focused computer.
  QMenu *ToolsMenu() const { return FToolsMenu; }
  QMenu *ToolsPopupMenu() const { return FToolsPopup; }
  // The computer the list's cursor is on; null on a group or nothing.
  TComputerObject *FocusedComputer() const;

  // Asked once the window is up when the list is empty: Yes adds computers.
  // Replaceable where no one can answer (tests); by default a question box,
  // not asked where nobody can see it (an offscreen platform).
  std::function<bool(QWidget *, const QString &)> AskAddComputers;
  // Opens a web link with the desktop's handler; replaceable in tests.
  std::function<void(const QString &)> OpenWebLink;
  TToolsUi *Tools() const { return FTools; }

  // Controls and actions under the names the rest of the program knows them by.
  QWidget *pnlLeft = nullptr;
  QLineEdit *edComputerFilter = nullptr;
  TComputerListTreeView *vstComputerList = nullptr;
  QSplitter *SplitterV = nullptr;
  QSplitter *SplitterH = nullptr;
  QLineEdit *edTo = nullptr;
  QComboBox *cmbMessageType = nullptr;
  QToolButton *btnPresets = nullptr;
  QLineEdit *edTitle = nullptr;
  QPlainTextEdit *mMessage = nullptr;
  QToolButton *btnSend = nullptr;
  QCheckBox *cbTimeout = nullptr;
  QSpinBox *edTimeout = nullptr;
  QComboBox *cmbTimeoutType = nullptr;
  QLabel *lblSendScope = nullptr;
  QComboBox *cmbSendScope = nullptr;
  QTabWidget *pcInfo = nullptr;
  TLogViewerFrame *LogView = nullptr;
  // The status bar's text: the progress of a send, then its summary.
  QLabel *lblSendStatus = nullptr;

  // The commands' actions under the names the tests and language files
  // know; they belong to the command classes above.
  QAction *actMessageSend = nullptr;
  QAction *actMessagePreview = nullptr;
  QAction *actNewMessage = nullptr;
  QAction *actStop = nullptr;
  QAction *actSendAccount = nullptr;
  QAction *actCheckAll = nullptr;
  QAction *actUncheckAll = nullptr;
  QAction *actInverse = nullptr;
  QAction *actClearMessageTo = nullptr;
  QAction *actTimeOutEnable = nullptr;
  QAction *actExit = nullptr;
  QAction *actComputerListNew = nullptr;
  QAction *actComputerListOpen = nullptr;
  QAction *actComputerListSave = nullptr;
  QAction *actComputerListSaveAs = nullptr;
  QAction *actComputerListImport = nullptr;
  QAction *actComputerListExport = nullptr;
  QAction *actDelete = nullptr;
  QAction *actDeleteAll = nullptr;
  QAction *actComputerUpdate = nullptr;
  QAction *actExpandAll = nullptr;
  QAction *actCollapseAll = nullptr;
  QAction *actPresetsManage = nullptr;
  QAction *actTools = nullptr;
  QAction *actPreferences = nullptr;
  QAction *actCheckForUpdates = nullptr;
  QAction *actHelp = nullptr;
  QAction *actHome = nullptr;
  QAction *actSupport = nullptr;
  QAction *actFeedback = nullptr;
  QAction *actAbout = nullptr;
  // Ctrl+F: to the list's search box.
  QAction *actFindComputer = nullptr;

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  // A stop request's close: unsaved list changes go to a copy, which the
  // next start points out. False when even the copy failed.
  bool KeepListChangesForStop();
  // The next start: says where the last stop kept unsaved list changes.
  void TellOfKeptListChanges();
  void CreateControls();
  void CreateActions();
  void CreateMenus();
  void LoadMessageDefaults();
  void StoreMessageDefaults() const;
  void StoreLayout() const;
  // The window's place and size, kept in the options file's section "Window".
  void RestorePlacement();
  void StorePlacement() const;
  void ApplyGeneralOptions();
  void CreatePresets();
  // Tools, View and Help, after the Presets menu; the tool bar.
  void CreateLateMenus();
  void CreateToolBar();
  void AssignShortcuts();
  // What the start has to tell (a list that could not be read, where the
  // last stop kept unsaved list changes), one box after the other. False
  // when the window went meanwhile.
  bool ShowStartupNotices();
  // The first start: an empty list offers to add computers.
  void AskToAddComputersIfEmpty();
  void ShowSendStatus();
  void ShowAbout();
  void CreateTools();
  void UpdateRecipients();
  void UpdateActions();
  void UpdateTitle();
  void SetTimeoutEnabled(bool AEnabled);
  // IMessageEditor, for the send commands.
  QStringList Recipients() const override;
  QString RecipientsText() const override;
  void ClearMessage() override;
  void PrepareSend() override;

  std::unique_ptr<TComputerListController> FComputerListController;
  std::unique_ptr<TSendMessageController> FController;
  std::unique_ptr<TSendMessageService> FSendService;
  // Children of the window, deleted before what they act on.
  TComputerListCommands *FComputerListCommands = nullptr;
  TSendMessageCommands *FSendCommands = nullptr;
  TMessageHistoryFrame *FMessageHistoryFrame = nullptr;
  TPresetsUi *FPresets = nullptr; // a child of the window
  TAppearanceManager *FAppearance = nullptr; // a child of the window
  TComputerListEditCommands *FEditCommands = nullptr; // a child of the window
  QMenu *FToolsMenu = nullptr;
  QMenu *FToolsPopup = nullptr;
  std::function<void(QWidget *)> FPreferencesHandler;
  std::function<void(QWidget *)> FCheckForUpdatesHandler;
  TToolsUi *FTools = nullptr; // a child of the window
  bool FStopRequested = false;
  struct TStartupNotice
  {
    bool Warning = false;
    QString Text;
  };
  std::vector<TStartupNotice> FStartupNotices;
};
