#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"
#include "computerlist/ComputerListBulkOperations.h"
#include "computerlist/ComputerListEditDialogs.h"
#include "computerlist/ComputerListPatterns.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Message boxes of these dialogs go through one hook, so that tests can
// answer them without a modal loop. AKind: 0 error, 1 information, 2 question
// (answer true for Yes).
using TDialogMessageHook = std::function<bool(QWidget *AParent, int AKind, const QString &AText)>;
void SetEditDialogMessageHook(TDialogMessageHook AHook);

// The browser behind the computer dialog's button at the right of the name:
// lets the user pick a computer of the network and returns its name, or
// empty when none was picked. Without one (the default) there is no button.
using TComputerBrowser = std::function<QString(QWidget *AParent)>;
void SetComputerBrowser(TComputerBrowser ABrowser);

// The mode drop-down, user name and password of an item with its own credentials.
class TCredentialsPage;

// Adds or edits one computer (name, description, notes, credentials).
class TComputerEditDialog : public QDialog
{
  Q_OBJECT
public:
  TComputerEditDialog(QWidget *AParent, const TEditDialogValues &AValues, bool AShowCredentials);
  TEditDialogValues Values() const;
  void accept() override;

  QLineEdit *edComputerName = nullptr;
  QLineEdit *edDescription = nullptr;
  QAction *actBrowse = nullptr;
  QPlainTextEdit *FNotesMemo = nullptr;
  QTabWidget *pcPages = nullptr;
  QDialogButtonBox *Buttons = nullptr;
  TCredentialsPage *tsCredentials = nullptr;

private:
  void UpdateOk();
  TEditDialogValues FValues;
};

// Adds or edits one group (name, credentials).
class TGroupEditDialog : public QDialog
{
  Q_OBJECT
public:
  TGroupEditDialog(QWidget *AParent, const TEditDialogValues &AValues, bool AAdding, bool AShowCredentials);
  TEditDialogValues Values() const;
  void accept() override;

  QLineEdit *edName = nullptr;
  QTabWidget *pcPages = nullptr;
  QDialogButtonBox *Buttons = nullptr;
  TCredentialsPage *tsCredentials = nullptr;

private:
  void UpdateOk();
  TEditDialogValues FValues;
};

// "Add multiple computers...": a group name, a name pattern and its preview.
class TAddMultipleComputersDialog : public QDialog
{
  Q_OBJECT
public:
  explicit TAddMultipleComputersDialog(QWidget *AParent);
  ~TAddMultipleComputersDialog() override;
  const QString &GroupName() const { return FGroupName; }
  const QStringList &Names() const { return FLastExpandedNames; }
  void accept() override;
  static QString HelpText();
  // A pattern is expanded on the pool; OK waits for its result.
  bool IsPreviewPending() const { return FPreviewPending; }

  QLineEdit *edGroupName = nullptr;
  QLineEdit *edPattern = nullptr;
  QToolButton *btnHelp = nullptr;
  QTreeWidget *tvPreview = nullptr;
  QLabel *lblCount = nullptr;
  QDialogButtonBox *Buttons = nullptr;

private:
  void UpdatePreview();
  void ShowPreview(const TPatternPreview &APreview);
  void UpdateOk();
  QStringList FLastExpandedNames;
  QString FGroupName;
  QString FLastError;
  bool FPreviewPending = false;
  TSerialOperationManager FPreviewOperations;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
};

// "Bulk operations": one operation, its preview, and its apply step after a
// confirmation.
class TBulkOperationsDialog : public QDialog
{
  Q_OBJECT
public:
  TBulkOperationsDialog(QWidget *AParent, TComputerList *AList, TBatchRunner ABatch,
                        TBulkLookups ALookups = TBulkLookups::Network());
  ~TBulkOperationsDialog() override;
  void accept() override;
  void reject() override;
  // After OK: names to check again (none for the removals).
  QStringList GetAffectedNames() const;
  bool IsPreviewRunning() const { return FAsyncMode; }
  const TBulkAffectedItems &AffectedItems() const { return FAffectedItems; }
  // Runs the refresh the typing timer would run.
  void RefreshNow() { UpdatePreview(); }
  // Typing started the timer and the preview does not show the fields yet.
  bool IsRefreshPending() const;

  QComboBox *cbOperation = nullptr;
  QStackedWidget *pcPages = nullptr;
  QLineEdit *edRemovePattern = nullptr;
  QComboBox *cbNormalize = nullptr;
  QComboBox *cbRenameMode = nullptr;
  QLineEdit *edRenameText = nullptr;
  QLineEdit *edRenameReplace = nullptr;
  QLabel *lblRenameText = nullptr;
  QLabel *lblRenameReplace = nullptr;
  QComboBox *cbGroupBy = nullptr;
  QSpinBox *seSegments = nullptr;
  QComboBox *cbSubnetMask = nullptr;
  QComboBox *cbSubnetFormat = nullptr;
  QStackedWidget *pcGroupParams = nullptr;
  QComboBox *cbDescriptionMode = nullptr;
  QLineEdit *edDescriptionFilter = nullptr;
  QLineEdit *edDescriptionText = nullptr;
  QLineEdit *edDescriptionReplace = nullptr;
  QLabel *lblDescriptionText = nullptr;
  QLabel *lblDescriptionReplace = nullptr;
  QCheckBox *cbOnlyEmpty = nullptr;
  QTreeWidget *tvPreview = nullptr;
  QLabel *lblStatus = nullptr;
  QProgressBar *pbActivity = nullptr;
  QDialogButtonBox *Buttons = nullptr;

private:
  void BuildPages();
  void UpdatePreview();
  void UpdatePreviewAsync();
  bool InputComplete() const;
  void ShowItems();
  void AddRow(const TBulkAffectedItem &AItem);
  void SetStatus(const QString &AText, const char *AColor);
  void UpdateOk();
  void UpdateFieldLabels();
  void CancelPreview();
  QString ConfirmationText(const TBulkAffectedItems &AItems) const;
  void Apply(const TBulkAffectedItems &AItems);

  TComputerList *FList;
  TBatchRunner FBatch;
  TBulkOperationsEngine FEngine;
  TBulkAffectedItems FAffectedItems;
  TBulkAffectedItems FAffectedItemsList;
  TSerialOperationManager FOperationManager;
  QTimer *FUpdateTimer = nullptr;
  bool FAsyncMode = false;
  QString FError;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
  std::shared_ptr<std::atomic<int>> FRunningTasks = std::make_shared<std::atomic<int>>(0);
};

// The real dialogs behind the controller's editing commands.
class TComputerListWidgetEditDialogs : public IComputerListEditDialogs
{
public:
  bool EditComputer(QObject *AOwner, TEditDialogValues &AValues, bool AShowCredentials) override;
  bool EditGroup(QObject *AOwner, TEditDialogValues &AValues, bool AAdding, bool AShowCredentials) override;
  bool AddMultipleComputers(QObject *AOwner, QString &AGroupName, QStringList &ANames) override;
  bool BulkOperations(QObject *AOwner, TComputerList *AList, const TBatchRunner &ABatch, QStringList &ANames) override;
};
