#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"
#include "computerlist/ComputerListEditDialogs.h"
#include "computerlist/ComputerListItemModel.h"
#include "computerlist/ComputerListModel.h"
#include "computerlist/ComputerListOptions.h"
#include "network/NetworkReachability.h"
#include "network/NetworkStatusPoller.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <unordered_map>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct TComputerImportStatistics
{
  std::int32_t ComputersAdded = 0;
  std::int32_t DuplicateCount = 0;
  std::int32_t InvalidCount = 0;
  std::int32_t GroupsAdded = 0;
  std::int32_t GroupsMerged = 0;
};

enum TComputerImportMode : std::uint8_t
{
  imAddNewOnly = 0,
  imReplace = 1,
  imAllowDuplicates = 2
};

QString FormatComputerImportSummary(const TComputerImportStatistics &AStats);
// "JSON files (*.json)|*.json|XML files (*.xml)|*.xml|All files (*.*)|*.*", translated.
QString GetListFileFilter();

// A general error of the controller; the message is what the user sees.
class EComputerListControllerError : public EComputerListError
{
public:
  using EComputerListError::EComputerListError;
};

// What the controller asks of the person at the screen. The window library
// answers with real dialogs; tests answer from a script.
class IComputerListPrompts
{
public:
  enum TAnswer : std::uint8_t
  {
    paYes,
    paNo,
    paCancel
  };
  virtual ~IComputerListPrompts() = default;
  virtual TAnswer AskSaveChanges(QObject *AOwner) = 0;
  // Empty for cancel.
  virtual QString AskOpenFileName(QObject *AOwner, const QString &ATitle, const QString &AFilter,
                                  const QString &ADefaultExtension) = 0;
  virtual QString AskSaveFileName(QObject *AOwner, const QString &ATitle, const QString &AFilter,
                                  const QString &ADefaultExtension, const QString &AInitialPath) = 0;
  // False for cancel.
  virtual bool AskImportMode(QObject *AOwner, TComputerImportMode &AMode) = 0;
  virtual bool ConfirmDelete(QObject *AOwner, const QString &AQuestion) = 0;
  virtual void ShowError(QObject *AOwner, const QString &AText) = 0;
  virtual void ShowInformation(QObject *AOwner, const QString &AText) = 0;
};

// Owns the main window's computer list and everything done to it as a whole.
// Main thread only; status checks run on the application pool and come back
// through PostToMainThread.
class TComputerListController : public QObject
{
  Q_OBJECT

public:
  TComputerListController(std::shared_ptr<IComputerListPrompts> APrompts, bool AAllowDragDrop, bool ASupportsAltCreds,
                          QObject *AParent = nullptr);
  ~TComputerListController() override;

  TComputerList *ComputerList() const { return FComputerList.get(); }
  TComputerListItemModel *ItemModel() const { return FModel; }

  // --- files
  const QString &FileName() const { return FFilename; }
  bool Modified() const { return FModified.load() != 0; }
  void SetModified(bool AValue) { FModified.exchange(AValue ? 1 : 0); }
  bool CheckedStateChanged() const { return FCheckedStateChanged.load() != 0; }
  void SetCheckedStateChanged(bool AValue) { FCheckedStateChanged.exchange(AValue ? 1 : 0); }

  void LoadFromFile(const QString &AFileName);
  void SaveAs(const QString &AFileName);
  void Save(QObject *AOwner = nullptr);
  bool PromptSaveChanges(QObject *AOwner);
  // For a stop request (log-off, SIGTERM), where no question may wait for an
  // answer and no change may be lost: unsaved changes go to a new copy in
  // ADir (never over the user's file), in the list file's format (JSON for
  // a text list or a new one); changed
  // check marks alone are saved as on a normal close. Answers the copy's
  // path, empty when nothing needed one; raises when the copy fails.
  QString KeepChangesForStop(const QString &ADir);
  bool CanClose() const { return !Modified(); }
  bool ShowNewDialog(QObject *AOwner);
  bool ShowOpenDialog(QObject *AOwner);
  bool ShowSaveDialog(QObject *AOwner);
  bool ShowExportDialog(QObject *AOwner);
  bool ShowImportDialog(QObject *AOwner);
  void ExportToFile(const QString &AFileName);
  bool ImportComputerList(const QString &AFileName, bool AClear, bool AMerge, TComputerImportStatistics &AStats);

  // --- editing
  TComputerObject *AddComputerObject(const QString &AName, const QString &ADescription, TGroupObject *AGroup);
  TGroupObject *AddGroupObject(const QString &AName, const QString &ADescription, TGroupObject *AGroup);
  void DeleteItem(TComputerListItem *AItem);
  // The selection comes from the view: display order, no item whose ancestor is selected.
  void DeleteSelected(QObject *AOwner, const std::vector<TComputerListItem *> &ASelected);
  void DeleteAll() { Clear(); }
  void Clear();
  void MoveItem(TComputerListItem *AItem, TGroupObject *ANewParent);
  void MoveItems(const std::vector<TComputerListItem *> &AItems, TGroupObject *ANewParent);
  // A computer's fields were changed by an edit dialog.
  void ItemEdited(TComputerListItem *AItem);

  // --- queries
  TComputerObject *FindComputerByName(const QString &AName) const;
  TGroupObject *FindGroupByName(const QString &AName) const;
  std::vector<TGroupObject *> GetAllGroups() const;
  std::vector<TComputerObject *> GetCheckedComputers() const;
  bool HasItems() const { return FComputerList->ChildCount() > 0; }
  // The view tells the controller what is focused and selected.
  using TFocusSource = std::function<TComputerListItem *()>;
  using TSelectionSource = std::function<std::vector<TComputerListItem *>()>;
  void SetSelectionSources(TFocusSource AFocused, TSelectionSource ASelected);
  TComputerListItem *GetFocusedItem() const { return FFocusSource ? FFocusSource() : nullptr; }
  TComputerObject *GetFocusedComputer() const;
  bool HasFocusedComputer() const { return GetFocusedComputer() != nullptr; }
  // The focused group, or the focused computer's group; nil means the root.
  TGroupObject *GetTargetGroupForAdd() const;
  std::vector<TComputerListItem *> GetSortedSelectedItems() const
  {
    return FSelectionSource ? FSelectionSource() : std::vector<TComputerListItem *>();
  }
  bool HasSelectedItems() const { return !GetSortedSelectedItems().empty(); }
  void DeleteSelected(QObject *AOwner) { DeleteSelected(AOwner, GetSortedSelectedItems()); }
  bool HasCheckedItems() const { return FModel->HasCheckedItems(); }

  // --- dialog commands (ComputerListControllerDialogs.cpp)
  void SetEditDialogs(std::shared_ptr<IComputerListEditDialogs> ADialogs) { FEditDialogs = std::move(ADialogs); }
  bool AddComputer(QObject *AOwner) { return ShowComputerDialog(AOwner, nullptr); }
  bool AddGroup(QObject *AOwner) { return ShowGroupDialog(AOwner, nullptr); }
  bool EditSelected(QObject *AOwner);
  bool EditComputer(QObject *AOwner, TComputerObject *AComputer);
  bool EditGroup(QObject *AOwner, TGroupObject *AGroup);
  bool BulkAddComputers(QObject *AOwner);
  // Adds the names below the target group (or a group of AGroupName there);
  // answers the names added.
  QStringList AddComputersByName(QObject *AOwner, const QString &AGroupName, const QStringList &ANames);
  bool BulkOperations(QObject *AOwner);
  // The add-computers wizard sits above the list: ARun shows it and answers
  // whether it ended with success and the names it added through the
  // operations above. It runs inside a batch; on success the list is
  // modified and the names added get a status check.
  using TWizardRun = std::function<std::pair<bool, QStringList>()>;
  bool ShowWizardDialog(const TWizardRun &ARun);

  // --- check marks
  void CheckAll();
  void UncheckAll();
  void InvertChecked();
  void SetOnItemCheckedChange(TItemCheckedChangeEvent AHandler) { FOnItemCheckedChange = std::move(AHandler); }

  // --- batches
  void BeginBatchUpdate();
  void EndBatchUpdate();
  void NotifyChanged();

  // --- view forwarding
  QString FilterText() const { return FModel->FilterText(); }
  void SetFilterText(const QString &AText) { FModel->SetFilterText(AText); }
  bool OnlineFirst() const { return FModel->OnlineFirst(); }
  void SetOnlineFirst(bool AValue) { FModel->SetOnlineFirst(AValue); }

  // --- status
  void Update() { UpdateComputerList(); }
  void UpdateComputerList();
  void UpdateComputerStatuses(const QStringList &AComputerNames);
  void SetComputerOnlineStatus(const QString &AComputerName, bool AIsOnline);
  bool IsAutoUpdateEnabled() const { return FStatusPoller.IsAutoUpdateEnabled(); }
  void SetAutoUpdateEnabled(bool AValue) { FStatusPoller.SetAutoUpdateEnabled(AValue); }
  std::uint32_t AutoUpdateInterval() const { return FStatusPoller.AutoUpdateInterval(); }
  // 0 means no periodic check at all.
  void SetAutoUpdateInterval(std::uint32_t AValue) { FStatusPoller.SetAutoUpdateInterval(AValue); }
  bool IsAutoUpdateTimerActive() const { return FStatusPoller.IsAutoUpdateTimerActive(); }
  TCheckStateType CheckState() const { return FStatusPoller.CheckState(); }
  void SetCheckState(TCheckStateType AValue) { FStatusPoller.SetCheckState(AValue); }
  std::int32_t CheckTimeout() const { return FStatusPoller.CheckTimeout(); }
  void SetCheckTimeout(std::int32_t AValue) { FStatusPoller.SetCheckTimeout(AValue); }
  std::int32_t CheckTCPPort() const { return FStatusPoller.CheckTCPPort(); }
  void SetCheckTCPPort(std::int32_t AValue) { FStatusPoller.SetCheckTCPPort(AValue); }
  bool IsUpdateRunning() const { return FStatusPoller.IsSweepRunning(); }
  // Status checks still out (periodic and targeted).
  int PendingStatusChecks() const { return FStatusPoller.PendingChecks(); }
  void TerminateActiveUpdate();
  void ApplyOptions(const TComputerListOptions &AOptions);

signals:
  // The list or its presentation changed (for the window's actions).
  void Changed();

private:
  void SaveCheckMarks();
  bool ShowComputerDialog(QObject *AOwner, TComputerObject *AItem);
  bool ShowGroupDialog(QObject *AOwner, TGroupObject *AItem);
  void ApplyCredentials(TComputerListItem &AItem, const TEditDialogValues &AValues);
  void MergeGroup(const TGroupObject &ASource, TGroupObject &ATarget, bool AMerge, TComputerImportStatistics &AStats);
  void ItemCheckedByView(TComputerListItem *AItem, bool AChecked);
  void CancelTargetedChecks();
  static QString NameKey(const QString &AName);
  void RebuildNameIndex();

  std::unique_ptr<TComputerList> FComputerList;
  TComputerListItemModel *FModel;
  TCaptionStyle FCaptionStyle = csNameDescription; // the style the captions were last drawn in
  std::shared_ptr<IComputerListPrompts> FPrompts;
  std::shared_ptr<IComputerListEditDialogs> FEditDialogs;
  QString FFilename;
  std::atomic<std::int32_t> FModified{0};
  std::atomic<std::int32_t> FCheckedStateChanged{0};
  bool FSupportsAltCreds;
  // The periodic sweep and the targeted checks; only Clear, a load and
  // destruction cancel the targeted ones.
  TStatusPoller FStatusPoller;
  TItemCheckedChangeEvent FOnItemCheckedChange;
  TFocusSource FFocusSource;
  TSelectionSource FSelectionSource;
  std::int32_t FBatchUpdateCount = 0;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
  // Lower-case (ASCII) name -> the computers of that name; built on demand.
  std::unordered_map<QString, std::vector<TComputerObject *>> FNameIndex;
  bool FNameIndexValid = false;
};
