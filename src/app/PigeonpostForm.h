#pragma once

#include "common/CommonRunFlag.h"
#include "computerlist/ComputerListController.h"
#include "delivery/SendMessageController.h"
#include "delivery/SendMessageJobBuilder.h"
#include "delivery/SendMessageReport.h"
#include "delivery/SendMessageService.h"
#include "logging/LoggingWriter.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QWidget;
class TComputerListTreeView;
class TPresetsUi;

// The program's only top-level window: the computer list on the left, the
// message editor and the send bar on the right, the application log below.
// It turns the editor's state into send jobs and logs every outcome.
class TPigeonpostForm : public QMainWindow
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
  TMessageEditorState EditorState() const;
  // Whether a send started from this window has not completed yet.
  bool IsSending() const { return FRunningSendId != 0; }
  int SentSuccessCount() const { return FSentSuccessCount; }
  int SentFailedCount() const { return FSentFailedCount; }
  TPresetsUi *Presets() const { return FPresets; }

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
  QPlainTextEdit *LogView = nullptr;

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

  void actMessageSendExecute();
  void actMessagePreviewExecute();
  void actNewMessageExecute();
  void actStopExecute();

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  void CreateControls();
  void CreateActions();
  void LoadMessageDefaults();
  void StoreMessageDefaults() const;
  void StoreLayout() const;
  // The window's place and size, kept in the options file's section "Window".
  void RestorePlacement();
  void StorePlacement() const;
  void ApplyGeneralOptions();
  void CreatePresets();
  void UpdateRecipients();
  void UpdateActions();
  void SetTimeoutEnabled(bool AEnabled);
  void HandleCompleted(const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters);

  std::unique_ptr<TComputerListController> FComputerListController;
  std::unique_ptr<TSendMessageController> FController;
  std::unique_ptr<TSendMessageService> FSendService;
  std::int64_t FRunningSendId = 0;
  std::int32_t FSentSuccessCount = 0;
  std::int32_t FSentFailedCount = 0;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
  ILogWriterPtr FLogWriter;
  TPresetsUi *FPresets = nullptr; // a child of the window
};
