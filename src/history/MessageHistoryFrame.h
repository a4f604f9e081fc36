#pragma once

#include "common/CommonColumnSettings.h"
#include "history/MessageHistoryModel.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;

// The "Message History" pane: the sent messages with a quick filter by text
// and by type, how many rows the filter shows, and the list's commands
// (reuse, add to presets, copy, copy all, clear). A history that cannot be
// used shows why in place of the list; the program goes on without it.
class TMessageHistoryFrame : public QWidget
{
  Q_OBJECT

public:
  explicit TMessageHistoryFrame(QWidget *AParent = nullptr);
  ~TMessageHistoryFrame() override;

  // Once only: the column layout from the options, the store on the
  // database file, the filter as it is.
  void Initialize(const QString &ADatabaseFileName);
  // The column layout back into the options; the store is freed.
  void Finalize();
  bool Initialized() const { return FInitialized; }

  // Where the send service records sends; the pane follows every addition.
  IMessageHistoryRecorder *Recorder() { return FModel; }
  int AddMessage(const QString &ATitle, const QString &AText, TMsgType AType, const QString &ARecipients,
                 const QDateTime &ATime);
  // The entry of the first selected row, or none.
  const TMessageHistoryItem *GetSelectedItem() const;
  // Clears without asking; a failure is shown and the list stays.
  bool ClearHistory();
  // Why the history cannot be used (empty while it can).
  const QString &ErrorText() const { return FErrorText; }
  QString StatusText() const;
  // The rows as the copy commands put them on the clipboard.
  QString SelectedRowsText() const;
  QString AllRowsText() const;
  // Texts of the pane and its column headers in the current language.
  void LocalizeUI();

  TMessageHistoryModel *Model() const { return FModel; }
  TMessageHistoryFilter *Filter() const { return FFilter; }

  QLineEdit *edFilterText = nullptr;
  QToolButton *btnTypeNone = nullptr;
  QToolButton *btnTypeInfo = nullptr;
  QToolButton *btnTypeWarning = nullptr;
  QToolButton *btnTypeError = nullptr;
  QToolButton *btnClearFilter = nullptr;
  QLabel *lblStatus = nullptr;
  QTreeView *lvHistory = nullptr;
  QLabel *lblError = nullptr;

  QAction *actMessageHistoryReuse = nullptr;
  QAction *actMessageHistoryAddToPresets = nullptr;
  QAction *actMessageHistoryCopySelected = nullptr;
  QAction *actMessageHistoryCopyAll = nullptr;
  QAction *actMessageHistoryClear = nullptr;

signals:
  // "Reuse message": the editor takes these.
  void ReuseRequested(const QString &ATitle, const QString &AText, TMsgType AType);
  // "Add to presets": the one place the presets take a history entry.
  void AddToPresetsRequested(const QString &ATitle, const QString &AText, TMsgType AType);

protected:
  void changeEvent(QEvent *AEvent) override;
  // "Add to presets" shows once something takes AddToPresetsRequested.
  void connectNotify(const QMetaMethod &ASignal) override;

private:
  void ApplyFilter();
  void ApplyTypeButtons();
  void ClearFilter();
  void UpdateStatus();
  void UpdateActions();
  void ApplyColumnLayout();
  void CaptureColumnLayout();
  std::vector<int> VisibleColumns() const;
  void ShowError(const QString &AText);

  TMessageHistoryModel *FModel = nullptr;
  TMessageHistoryFilter *FFilter = nullptr;
  QStackedWidget *FPages = nullptr;
  QTimer *FFilterTimer = nullptr;
  TColumnSettings FColumns;
  bool FInitialized = false;
  QString FErrorText;
};
