/*
 * Owns the computer list and its item model, and carries every change to them: loading, saving,
 * importing, exporting, edits, moves, deletions, check marks and online status. Structural edits
 * are bracketed by the model's BeginStructureChange/EndStructureChange or its per-item calls, then
 * followed by SetModified and NotifyChanged. NotifyChanged emits Changed only when no batch is
 * open (FBatchUpdateCount). The status poller reports one name at a time, and each report is
 * matched through a lowercase name index that is rebuilt lazily after structural model signals.
 * Option changes from the manager are moved onto this object's thread, and FAlive keeps posted
 * calls away once the destructor has started.
 */
#include "computerlist/ComputerListController.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListSerializers.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <climits>
#include <mutex>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

QString LogCategory() { return u"ComputerListController"_s; }

QString BoolText(bool AValue) { return AValue ? u"True"_s : u"False"_s; }

// Captions that the serializer factory puts into the import and export dialog filters.
TFileDialogLabels FileDialogLabels() { return {T(u"All supported formats"_s), T(u"All files"_s)}; }

// Default file name for Save as and Export when there is no current file: a fixed prefix, a stamp
// of the current local time, and ".json".
QString TimestampedListName()
{
  return u"computer_list_"_s + FormatDateTimeClassic(u"yyyymmddhhnnss"_s, QDateTime::currentDateTime()) + u".json"_s;
}

// Pre-order walk that adds the item, then each child recursively. Anything that is not itComputer
// is treated as a group. Only used to count what a deletion will remove.
void CollectSubtree(TComputerListItem *AItem, std::vector<TComputerListItem *> &AOut)
{
  AOut.push_back(AItem);
  if (AItem->ItemType() != itComputer)
    for (TComputerListItem *child : static_cast<TGroupObject *>(AItem)->Children())
      CollectSubtree(child, AOut);
}

} // namespace

// The empty second entry becomes a blank line after the heading once the lines are joined with
// CRLF.
QString FormatComputerImportSummary(const TComputerImportStatistics &AStats)
{
  const QStringList lines{T(u"Import completed:"_s),
                          QString(),
                          Format(T(u"Groups added: %d"_s), AStats.GroupsAdded),
                          Format(T(u"Groups merged: %d"_s), AStats.GroupsMerged),
                          Format(T(u"Computers added: %d"_s), AStats.ComputersAdded),
                          Format(T(u"Duplicates skipped: %d"_s), AStats.DuplicateCount),
                          Format(T(u"Invalid items skipped: %d"_s), AStats.InvalidCount)};
  return lines.join(u"\r\n"_s);
}

// Pairs of "description|pattern" joined by '|': JSON, XML, then all files. Open and Save use this
// fixed list, while Import and Export ask the serializer factory for theirs.
QString GetListFileFilter()
{
  return Format(u"%s (*.json)|*.json|"_s, T(u"JSON files"_s)) + Format(u"%s (*.xml)|*.xml|"_s, T(u"XML files"_s)) +
         Format(u"%s (*.*)|*.*"_s, T(u"All files"_s));
}

// The list is owned through a unique_ptr and the model is a QObject child of the controller. The
// model's check and drag-drop callbacks route back into ItemCheckedByView and MoveItems.
TComputerListController::TComputerListController(std::shared_ptr<IComputerListPrompts> APrompts, bool AAllowDragDrop,
                                                 bool ASupportsAltCreds, QObject *AParent)
  : QObject(AParent), FComputerList(std::make_unique<TComputerList>()), FPrompts(std::move(APrompts)),
    FSupportsAltCreds(ASupportsAltCreds), FStatusPoller(LogCategory())
{
  LogDebug(LogCategory(), u"Creating ComputerList Controller"_s);
  FModel = new TComputerListItemModel(FComputerList.get(), this);
  FModel->SetAllowDragDrop(AAllowDragDrop);
  FModel->SetOnItemCheckedChange(
    [this](TComputerListItem *AItem, bool AChecked) { ItemCheckedByView(AItem, AChecked); });
  FModel->SetOnDragDrop(
    [this](const std::vector<TComputerListItem *> &AItems, TGroupObject *ATarget) { MoveItems(AItems, ATarget); });
  // Any change of the tree's shape drops the name index of status results.
  const auto dropIndex = [this] {
    FNameIndexValid = false;
    FNameIndex.clear();
  };
  connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, dropIndex);
  connect(FModel, &QAbstractItemModel::modelReset, this, dropIndex);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, dropIndex);
  // Removal is caught before it happens, so the index never holds pointers to computers about to
  // be freed. Renames do not pass through these signals; ItemEdited drops the index itself.
  connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, dropIndex);
  SetModified(false);
  // Each poll result updates the matching computers, and a due sweep starts a full update of the
  // list.
  FStatusPoller.SetOnResult([this](const QString &AName, bool AOnline) { SetComputerOnlineStatus(AName, AOnline); });
  connect(&FStatusPoller, &TStatusPoller::SweepDue, this, &TComputerListController::UpdateComputerList);
  // The stored options hold from the start, not only after they next change.
  const TComputerListOptions options = TComputerListManager::GetInstance()->Options();
  FModel->SetOnlineFirst(options.SortOnlineFirst);
  FCaptionStyle = options.CaptionStyle;
  // Options may change on any thread; the timer and the view belong to this one.
  TComputerListManager::GetInstance()->SetOnOptionsChanged(
    [this, alive = FAlive](const TComputerListOptions &AOptions) {
      if (QThread::currentThread() == thread())
        ApplyOptions(AOptions);
      else
        PostToMainThread(this, alive, nullptr, [this, AOptions] { ApplyOptions(AOptions); });
    });
  LogDebug(LogCategory(), u"ComputerList Controller created successfully"_s);
}

// The order matters. The options hook is removed first so no new calls get posted, then polling
// stops and the flag is cleared. Only then are events posted to the application object delivered,
// and they see the flag already cleared.
TComputerListController::~TComputerListController()
{
  LogDebug(LogCategory(), u"Destroying ComputerList Controller"_s);
  TComputerListManager::GetInstance()->SetOnOptionsChanged(nullptr);
  TerminateActiveUpdate();
  FStatusPoller.Stop();
  // Queued results check this flag before they touch the controller.
  FAlive->SetRunning(false);
  QCoreApplication::sendPostedEvents(QCoreApplication::instance());
}

void TComputerListController::ApplyOptions(const TComputerListOptions &AOptions)
{
  // Auto-update is switched off before the interval is set, and only then restored to the option's
  // state.
  SetAutoUpdateEnabled(false);
  SetAutoUpdateInterval(AOptions.AutoUpdateInterval);
  SetAutoUpdateEnabled(AOptions.AutoUpdateEnabled);
  SetOnlineFirst(AOptions.SortOnlineFirst);
  // Captions are drawn in the style in force: a new style redraws them, and
  // the filter matches them anew.
  if (AOptions.CaptionStyle != FCaptionStyle) {
    FCaptionStyle = AOptions.CaptionStyle;
    // An empty structure change resets the model without changing data, which redraws every
    // caption in the new style and re-runs the filter.
    FModel->BeginStructureChange();
    FModel->EndStructureChange();
  }
  LogDebug(LogCategory(), u"Options applied: AutoUpdate=%s, Interval=%d, OnlineFirst=%s"_s,
           BoolText(AOptions.AutoUpdateEnabled), qint64(AOptions.AutoUpdateInterval),
           BoolText(AOptions.SortOnlineFirst));
}

// ---- files -----------------------------------------------------------------

void TComputerListController::LoadFromFile(const QString &AFileName)
{
  // An empty name is ignored silently; the list stays as it is.
  if (AFileName.isEmpty())
    return;
  LogInfo(LogCategory(), T(u"Loading computer list from file: %s"_s), AFileName);
  // Read into a list of its own: a wrong or damaged file must leave the
  // current list, its file name and its modified state as they were.
  auto loaded = std::make_unique<TComputerList>();
  auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(AFileName);
  serializer->LoadFromFile(loaded.get(), AFileName, FSupportsAltCreds);

  // Running sweeps and targeted checks are cancelled before the tree is replaced, so no pending
  // check reports against the old list.
  TerminateActiveUpdate();
  CancelTargetedChecks();
  FModel->BeginStructureChange();
  // MoveChildrenFrom only transfers items. The list-wide account, password and extras belong to
  // the root, so they are copied one by one.
  FComputerList->Clear();
  FComputerList->MoveChildrenFrom(*loaded);
  FComputerList->SetUserConnectAs(loaded->UserConnectAs());
  FComputerList->SetUserName(loaded->UserName());
  FComputerList->SetUserPassword(loaded->UserPassword());
  FComputerList->SetSealedPassword(loaded->SealedPassword());
  FComputerList->SetExtras(loaded->Extras());
  FModel->EndStructureChange();
  LogDebug(LogCategory(), u"File loaded. Computers in model: %d"_s, FComputerList->ComputerCount());
  FFilename = AFileName;
  SetModified(false);
  // Check marks just read are the file's own state, so nothing is pending for SaveCheckMarks.
  SetCheckedStateChanged(false);
  TComputerListManager::GetInstance()->SetDefaultHostsFile(AFileName);
  // Once the name and the saved state are the new file's (the window's title shows them).
  NotifyChanged();
}

void TComputerListController::SaveAs(const QString &AFileName)
{
  if (AFileName.isEmpty())
    return;
  LogInfo(LogCategory(), T(u"Saving computer list to file: %s"_s), AFileName);
  // mkpath also succeeds when the folder already exists; it only throws here if the folder cannot
  // be made.
  const QString dir = QFileInfo(AFileName).absolutePath();
  if (!QDir().mkpath(dir))
    throw EComputerListControllerError(Format(T(u"Cannot create folder: %s"_s), dir));
  auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(AFileName);
  serializer->SaveToFile(FComputerList.get(), AFileName, FSupportsAltCreds);
  // The name and the clean state are only taken after the serializer returns. A throwing save
  // leaves FFilename and Modified as they were.
  FFilename = AFileName;
  TComputerListManager::GetInstance()->SetDefaultHostsFile(AFileName);
  SetModified(false);
  SetCheckedStateChanged(false);
  NotifyChanged();
}

void TComputerListController::Save(QObject *AOwner)
{
  // Without a file name this becomes Save as; the dialog's result is not reported.
  if (!FFilename.isEmpty())
    SaveAs(FFilename);
  else
    ShowSaveDialog(AOwner);
}

void TComputerListController::SaveCheckMarks()
{
  if (!CheckedStateChanged() || FFilename.isEmpty())
    return;
  // Only check marks changed: saved without asking, but only into a
  // format that keeps them, and a failure never blocks leaving.
  const QString ext = QFileInfo(FFilename).suffix().toLower();
  // The extension is compared in lowercase, so "List.JSON" qualifies. A list opened from any other
  // format never has its check marks written back.
  if (ext == u"json"_s || ext == u"xml"_s || ext == u"rhf"_s) {
    try {
      SaveAs(FFilename);
    } catch (const std::exception &e) {
      LogWarning(LogCategory(), u"Could not save check marks to \"%s\": %s"_s, FFilename, ExceptionMessage(e));
    }
  }
}

// Returns the path of the copy written, or an empty string when nothing unsaved needed keeping.
// Unmodified lists may still have their check marks saved into their own file.
QString TComputerListController::KeepChangesForStop(const QString &ADir)
{
  if (!Modified()) {
    SaveCheckMarks();
    return QString();
  }
  // The list file's format when it keeps everything the list holds; a
  // text list (no groups, no check marks) and a new one go to JSON.
  QString ext = QFileInfo(FFilename).suffix().toLower();
  if (ext != u"json"_s && ext != u"xml"_s && ext != u"rhf"_s)
    ext = u"json"_s;
  if (!QDir().mkpath(ADir))
    throw EComputerListControllerError(Format(T(u"Cannot create folder: %s"_s), ADir));
  const QString stem =
    QDir(ADir).filePath(u"Unsaved computer list "_s + QDateTime::currentDateTime().toString(u"yyyy-MM-dd HHmmss"_s));
  QString copy = stem + u'.' + ext;
  // Finds a free name: if "<stem>.json" is taken, it tries "<stem> (2).json", then "<stem>
  // (3).json", and so on. isSymLink also catches a dangling link, which exists() reports as
  // absent.
  for (int i = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++i)
    copy = Format(u"%s (%d).%s"_s, stem, i, ext);
  // Only the copy is written. The list file, FFilename and Modified are left as they were.
  TComputerListSerializerFactory::CreateSerializerByExtension(copy)->SaveToFile(FComputerList.get(), copy,
                                                                                FSupportsAltCreds);
  LogWarning(LogCategory(),
             T(u"The computer list had unsaved changes when the program was stopped; they were saved to %s"_s), copy);
  return copy;
}

// True means the caller may go on: nothing to save, the save succeeded, or the user declined.
// False means cancel, an abandoned save dialog, or a save error that has been shown to the user.
bool TComputerListController::PromptSaveChanges(QObject *AOwner)
{
  try {
    if (!Modified()) {
      SaveCheckMarks();
      return true;
    }
    switch (FPrompts->AskSaveChanges(AOwner)) {
    case IComputerListPrompts::paYes:
      if (!FFilename.isEmpty()) {
        SaveAs(FFilename);
        return true;
      }
      return ShowSaveDialog(AOwner);
    case IComputerListPrompts::paNo:
      return true;
    // Cancel and any other answer stop the caller.
    default:
      return false;
    }
  } catch (const std::exception &e) {
    FPrompts->ShowError(AOwner,
                        Format(T(u"Couldn't save computer list to \"%s\": %s"_s), FFilename, ExceptionMessage(e)));
    return false;
  }
}

bool TComputerListController::ShowNewDialog(QObject *AOwner)
{
  if (!PromptSaveChanges(AOwner))
    return false;
  // Clear marks the list modified; that flag is reset below once the root is a fresh one.
  Clear();
  // What the last file held beyond this program's keys, and its list-wide
  // account, are not the new list's: a new list starts as a new root does.
  const TComputerList fresh;
  FComputerList->SetExtras(nullptr);
  FComputerList->SetUserConnectAs(fresh.UserConnectAs());
  FComputerList->SetUserName(fresh.UserName());
  FComputerList->SetUserPassword(fresh.UserPassword());
  FComputerList->SetSealedPassword(fresh.SealedPassword());
  FFilename.clear();
  SetModified(false);
  SetCheckedStateChanged(false);
  return true;
}

bool TComputerListController::ShowOpenDialog(QObject *AOwner)
{
  if (!PromptSaveChanges(AOwner))
    return false;
  const QString file =
    FPrompts->AskOpenFileName(AOwner, T(u"Load computer list from file"_s), GetListFileFilter(), u"json"_s);
  if (file.isEmpty())
    return false;
  try {
    LoadFromFile(file);
  } catch (const std::exception &e) {
    const QString text = Format(T(u"Couldn't load the computer list %s: %s"_s), file, ExceptionMessage(e));
    LogError(LogCategory(), text);
    // LoadFromFile reads into a separate list first, so after this failure the current list and
    // its name are unchanged.
    throw EComputerListControllerError(text);
  }
  return true;
}

bool TComputerListController::ShowSaveDialog(QObject *AOwner)
{
  QString ext = u"json"_s;
  QString initial;
  // The suggested extension follows the current file: "list.xml" gives "xml", while "list" with no
  // suffix keeps "json".
  if (!FFilename.isEmpty()) {
    const QFileInfo info(FFilename);
    if (!info.suffix().isEmpty())
      ext = info.suffix();
    initial = info.absoluteFilePath();
  } else {
    // A list never saved is offered a timestamped name in the data folder.
    initial = QDir(DataDir()).filePath(TimestampedListName());
  }
  const QString file =
    FPrompts->AskSaveFileName(AOwner, T(u"Save computer list to file"_s), GetListFileFilter(), ext, initial);
  if (file.isEmpty())
    return false;
  try {
    SaveAs(file);
  } catch (const std::exception &e) {
    const QString text = Format(T(u"Error saving file: %s"_s), ExceptionMessage(e));
    LogError(LogCategory(), text);
    throw EComputerListControllerError(text);
  }
  return true;
}

// Writes a copy only. FFilename, Modified and the check-mark state are not touched.
void TComputerListController::ExportToFile(const QString &AFileName)
{
  auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(AFileName);
  serializer->SaveToFile(FComputerList.get(), AFileName, FSupportsAltCreds);
}

bool TComputerListController::ShowExportDialog(QObject *AOwner)
{
  const QString file =
    FPrompts->AskSaveFileName(AOwner, T(u"Export computer list to file"_s),
                              TComputerListSerializerFactory::GetFileDialogFilter(smSave, FileDialogLabels()),
                              u"json"_s, QDir(DataDir()).filePath(TimestampedListName()));
  if (file.isEmpty())
    return false;
  try {
    ExportToFile(file);
  } catch (const std::exception &e) {
    LogError(LogCategory(), T(u"Error exporting computer list: %s"_s), ExceptionMessage(e));
    throw EComputerListControllerError(Format(T(u"Error exporting: %s"_s), ExceptionMessage(e)));
  }
  return true;
}

bool TComputerListController::ShowImportDialog(QObject *AOwner)
{
  const QString file = FPrompts->AskOpenFileName(
    AOwner, T(u"Import computer list from file"_s),
    TComputerListSerializerFactory::GetFileDialogFilter(smLoad, FileDialogLabels()), u"json"_s);
  if (file.isEmpty())
    return false;
  // imAddNewOnly is preselected. AskImportMode may change it, and false means the user cancelled.
  TComputerImportMode mode = imAddNewOnly;
  if (!FPrompts->AskImportMode(AOwner, mode))
    return false;
  TComputerImportStatistics stats;
  try {
    // imReplace clears the list first, and imAddNewOnly merges groups and skips duplicates. Any
    // other mode adds everything without clearing or merging.
    ImportComputerList(file, mode == imReplace, mode == imAddNewOnly, stats);
  } catch (const std::exception &e) {
    LogError(LogCategory(), T(u"Error importing computer list: %s"_s), ExceptionMessage(e));
    throw EComputerListControllerError(Format(T(u"Error importing: %s"_s), ExceptionMessage(e)));
  }
  // Modified is set even when the summary shows nothing was added.
  SetModified(true);
  NotifyChanged();
  FPrompts->ShowInformation(AOwner, FormatComputerImportSummary(stats));
  return true;
}

bool TComputerListController::ImportComputerList(const QString &AFileName, bool AClear, bool AMerge,
                                                 TComputerImportStatistics &AStats)
{
  LogDebug(LogCategory(), u"Importing computer list from file: %s (clear: %d, merge: %d)"_s, AFileName, AClear ? 1 : 0,
           AMerge ? 1 : 0);
  // Statistics start from zero on every call, including calls that fail.
  AStats = TComputerImportStatistics();
  if (!QFileInfo(AFileName).isFile()) {
    LogError(LogCategory(), T(u"Import failed: file not found: %s"_s), AFileName);
    throw EComputerListControllerError(Format(T(u"File not found: %s"_s), AFileName));
  }
  std::unique_ptr<IComputerListSerializer> serializer;
  try {
    serializer = TComputerListSerializerFactory::CreateSerializerByExtension(AFileName);
  } catch (...) {
    LogError(LogCategory(), T(u"Import failed: unsupported file format: %s"_s), AFileName);
    throw;
  }
  // The file is read completely into a local list before the live list or the running update is
  // touched. A read error leaves both as they were.
  TComputerList loaded;
  try {
    serializer->LoadFromFile(&loaded, AFileName, FSupportsAltCreds);
  } catch (const std::exception &e) {
    LogError(LogCategory(), T(u"Import failed: error reading file \"%s\": %s"_s), AFileName, ExceptionMessage(e));
    throw;
  }
  TerminateActiveUpdate();
  FModel->BeginStructureChange();
  try {
    if (AClear)
      FComputerList->Clear();
    MergeGroup(loaded, *FComputerList, AMerge, AStats);
  } catch (const std::exception &e) {
    FModel->EndStructureChange();
    LogError(LogCategory(), T(u"Import failed: error processing data: %s"_s), ExceptionMessage(e));
    throw;
  }
  FModel->EndStructureChange();
  LogInfo(LogCategory(),
          T(u"Computer list imported successfully: added %d computers, %d groups, skipped %d duplicates, %d invalid"_s),
          AStats.ComputersAdded, AStats.GroupsAdded, AStats.DuplicateCount, AStats.InvalidCount);
  return true;
}

// Copies ASource's subtree under ATarget, recursing into each group. A group with an invalid name
// is skipped with its whole subtree and counted once as invalid. For example, importing group "A"
// with three computers into a list whose "A" already holds one of them, with merging on, gives
// GroupsMerged 1, DuplicateCount 1 and ComputersAdded 2.
void TComputerListController::MergeGroup(const TGroupObject &ASource, TGroupObject &ATarget, bool AMerge,
                                         TComputerImportStatistics &AStats)
{
  for (const TComputerListItem *child : ASource.Children()) {
    if (child->ItemType() != itComputer) {
      const auto *group = static_cast<const TGroupObject *>(child);
      TGroupObject *into = nullptr;
      if (AMerge)
        into = FComputerList->FindGroupByName(group->Name(), &ATarget, false, true);
      if (into) {
        ++AStats.GroupsMerged;
      } else {
        if (!TComputerList::IsValidGroupName(group->Name())) {
          ++AStats.InvalidCount;
          continue;
        }
        // A new group copies the source group's name, description, image, account and extras; its
        // check and expanded states are not copied.
        auto created = std::make_unique<TGroupObject>(group->Name(), group->Description());
        created->SetImageName(group->ImageName());
        created->SetUserConnectAs(group->UserConnectAs());
        created->SetUserName(group->UserName());
        created->SetUserPassword(group->UserPassword());
        created->SetSealedPassword(group->SealedPassword());
        created->SetExtras(group->Extras());
        into = ATarget.AddChild(std::move(created));
        ++AStats.GroupsAdded;
      }
      MergeGroup(*group, *into, AMerge, AStats);
      continue;
    }
    const auto *computer = static_cast<const TComputerObject *>(child);
    if (!TComputerList::IsValidComputerName(computer->Name())) {
      ++AStats.InvalidCount;
      LogDebug(LogCategory(), u"Skipped invalid computer name: %s"_s, computer->Name());
      continue;
    }
    // Duplicates are only looked for when merging. Without merging, an existing name is added
    // again.
    if (AMerge && FComputerList->FindComputerByName(computer->Name(), &ATarget, false, true)) {
      ++AStats.DuplicateCount;
      continue;
    }
    auto created = std::make_unique<TComputerObject>(computer->Name(), computer->Description());
    created->SetImageName(computer->ImageName());
    created->SetUserConnectAs(computer->UserConnectAs());
    created->SetUserName(computer->UserName());
    created->SetUserPassword(computer->UserPassword());
    created->SetSealedPassword(computer->SealedPassword());
    created->SetExtras(computer->Extras());
    // Computers keep their check mark and last known online status from the file.
    created->SetChecked(computer->Checked());
    created->SetIsOnline(computer->IsOnline());
    ATarget.AddChild(std::move(created));
    ++AStats.ComputersAdded;
  }
}

// ---- editing ---------------------------------------------------------------

TComputerObject *TComputerListController::AddComputerObject(const QString &AName, const QString &ADescription,
                                                            TGroupObject *AGroup)
{
  // A null group adds to the root. The name is passed on as given.
  TGroupObject *parent = AGroup ? AGroup : FComputerList.get();
  TComputerObject *computer = parent->AddChild(std::make_unique<TComputerObject>(AName, ADescription));
  FModel->ItemAdded(computer);
  SetModified(true);
  NotifyChanged();
  LogDebug(LogCategory(), u"Added computer: \"%s\""_s, AName);
  return computer;
}

TGroupObject *TComputerListController::AddGroupObject(const QString &AName, const QString &ADescription,
                                                      TGroupObject *AGroup)
{
  TGroupObject *parent = AGroup ? AGroup : FComputerList.get();
  TGroupObject *group = parent->AddChild(std::make_unique<TGroupObject>(AName, ADescription));
  FModel->ItemAdded(group);
  SetModified(true);
  NotifyChanged();
  LogDebug(LogCategory(), u"Added group: \"%s\""_s, AName);
  return group;
}

void TComputerListController::ItemEdited(TComputerListItem *AItem)
{
  if (!AItem)
    return;
  // Name or description may have changed: caption, order and filter all
  // follow, and status results look the new name up.
  FNameIndexValid = false;
  FNameIndex.clear();
  FModel->ItemEdited(AItem);
  SetModified(true);
  NotifyChanged();
}

void TComputerListController::DeleteItem(TComputerListItem *AItem)
{
  // The root, which has no parent, and null are ignored.
  if (!AItem || !AItem->Parent())
    return;
  LogDebug(LogCategory(), u"Deleting item: %s"_s, AItem->Name());
  FModel->BeginRemoveItem(AItem);
  AItem->Parent()->RemoveChild(AItem);
  FModel->EndRemoveItem();
  SetModified(true);
  NotifyChanged();
}

void TComputerListController::DeleteSelected(QObject *AOwner, const std::vector<TComputerListItem *> &ASelected)
{
  LogDebug(LogCategory(), u"Deleting selected items"_s);
  // Leave out items whose ancestor is selected too.
  std::unordered_set<const TComputerListItem *> chosen(ASelected.begin(), ASelected.end());
  std::vector<TComputerListItem *> selected;
  for (TComputerListItem *item : ASelected) {
    bool ancestor = false;
    for (const TComputerListItem *p = item ? item->Parent() : nullptr; p; p = p->Parent())
      ancestor = ancestor || chosen.contains(p);
    if (item && item != FComputerList.get() && !ancestor)
      selected.push_back(item);
  }
  if (selected.empty()) {
    LogDebug(LogCategory(), u"No items selected for deletion"_s);
    return;
  }
  LogInfo(LogCategory(), T(u"Selected %d item(s) for deletion"_s), int(selected.size()));
  // The counts cover whole subtrees. Selecting G, which holds subgroup H with two computers, asks
  // about 2 groups and 2 computers.
  std::vector<TComputerListItem *> all;
  for (TComputerListItem *item : selected)
    CollectSubtree(item, all);
  LogDebug(LogCategory(), u"Total items including children: %d"_s, int(all.size()));
  int groups = 0;
  int computers = 0;
  for (const TComputerListItem *item : all)
    (item->ItemType() == itComputer ? computers : groups)++;
  QString question;
  if (groups > 0 && computers > 0)
    question = Format(T(u"Are you sure you want to delete %d group(s) and %d computer(s)?"_s), groups, computers);
  else if (groups > 0)
    question = Format(T(u"Are you sure you want to delete %d group(s)?"_s), groups);
  else
    question = Format(T(u"Are you sure you want to delete %d computer(s)?"_s), computers);
  if (!FPrompts->ConfirmDelete(AOwner, question)) {
    LogInfo(LogCategory(), T(u"Deletion cancelled by user"_s));
    return;
  }
  FModel->BeginStructureChange();
  // Items are removed in reverse of the selection's order, inside one structure change.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    LogDebug(LogCategory(), u"Deleting item: %s"_s, (*it)->Name());
    (*it)->Parent()->RemoveChild(*it);
  }
  FModel->EndStructureChange();
  SetModified(true);
  NotifyChanged();
  LogInfo(LogCategory(), T(u"Successfully deleted %d item(s)"_s), int(selected.size()));
}

void TComputerListController::Clear()
{
  LogInfo(LogCategory(), T(u"Clearing computer list"_s));
  TerminateActiveUpdate();
  CancelTargetedChecks();
  FModel->BeginStructureChange();
  FComputerList->Clear();
  FModel->EndStructureChange();
  // Changed is not emitted here; callers that need it notify for themselves.
  SetModified(true);
}

void TComputerListController::MoveItem(TComputerListItem *AItem, TGroupObject *ANewParent)
{
  LogDebug(LogCategory(), u"Moving item to new parent"_s);
  // Null, the root, an item without a parent, and moving an item into itself are ignored.
  if (!AItem || AItem == ANewParent || !AItem->Parent() || AItem == FComputerList.get())
    return;
  TGroupObject *target = ANewParent ? ANewParent : FComputerList.get();
  // A group cannot move into itself or one of its descendants. The walk goes from the target up to
  // the root looking for the item.
  if (AItem->ItemType() != itComputer)
    for (const TComputerListItem *p = target; p; p = p->Parent())
      if (p == AItem)
        return;
  // Moving an item to its current non-root parent does nothing. An item already at the root is
  // taken out and added again, which puts it last.
  if (target == AItem->Parent() && target != FComputerList.get())
    return;
  FModel->BeginStructureChange();
  std::unique_ptr<TComputerListItem> taken = AItem->Parent()->ExtractChild(AItem);
  if (taken)
    target->AddChild(taken.release());
  FModel->EndStructureChange();
  SetModified(true);
  NotifyChanged();
}

void TComputerListController::MoveItems(const std::vector<TComputerListItem *> &AItems, TGroupObject *ANewParent)
{
  LogDebug(LogCategory(), u"Moving %d item(s) to new parent"_s, int(AItems.size()));
  if (AItems.empty())
    return;
  // One batch around all moves. Each MoveItem's NotifyChanged is suppressed, and Changed goes out
  // once when the batch closes.
  BeginBatchUpdate();
  for (auto it = AItems.rbegin(); it != AItems.rend(); ++it)
    MoveItem(*it, ANewParent);
  if (ANewParent && ANewParent != FComputerList.get())
    ANewParent->SetExpanded(true);
  EndBatchUpdate();
}

// ---- queries ---------------------------------------------------------------

TComputerObject *TComputerListController::FindComputerByName(const QString &AName) const
{
  return FComputerList->FindComputerByName(AName);
}

TGroupObject *TComputerListController::FindGroupByName(const QString &AName) const
{
  return FComputerList->FindGroupByName(AName);
}

void TComputerListController::SetSelectionSources(TFocusSource AFocused, TSelectionSource ASelected)
{
  FFocusSource = std::move(AFocused);
  FSelectionSource = std::move(ASelected);
}

TComputerObject *TComputerListController::GetFocusedComputer() const
{
  TComputerListItem *item = GetFocusedItem();
  return item && item->ItemType() == itComputer ? static_cast<TComputerObject *>(item) : nullptr;
}

// Returns the focused group, or else the focused item's parent if that parent is of type itGroup.
// Returns null when nothing is focused or otherwise; AddComputerObject and AddGroupObject then use
// the root.
TGroupObject *TComputerListController::GetTargetGroupForAdd() const
{
  TComputerListItem *item = GetFocusedItem();
  if (!item)
    return nullptr;
  if (item->ItemType() == itGroup)
    return static_cast<TGroupObject *>(item);
  TGroupObject *parent = item->Parent();
  return parent && parent->ItemType() == itGroup ? parent : nullptr;
}

std::vector<TGroupObject *> TComputerListController::GetAllGroups() const
{
  std::vector<TGroupObject *> result;
  FComputerList->GetGroupList(result);
  return result;
}

std::vector<TComputerObject *> TComputerListController::GetCheckedComputers() const
{
  std::vector<TComputerObject *> result;
  // Iterative depth-first walk with a child cursor per group, giving list order. For root [c1,
  // G[c2], c3] it returns c1, c2, c3.
  std::vector<std::pair<const TGroupObject *, int>> stack{{FComputerList.get(), 0}};
  while (!stack.empty()) {
    auto &[group, index] = stack.back();
    if (index >= group->ChildCount()) {
      stack.pop_back();
      continue;
    }
    // The cursor is advanced before any push, because emplace_back may move the vector and leave
    // the bound references dangling.
    TComputerListItem *child = group->GetChild(index++);
    if (child->ItemType() == itComputer) {
      if (child->Checked())
        result.push_back(static_cast<TComputerObject *>(child));
    } else {
      stack.emplace_back(static_cast<const TGroupObject *>(child), 0);
    }
  }
  return result;
}

// ---- check marks -----------------------------------------------------------

void TComputerListController::ItemCheckedByView(TComputerListItem *AItem, bool AChecked)
{
  // Groups are ignored. The check-state flag is always set, but the per-item callback is withheld
  // while a batch or a bulk check runs.
  if (!AItem || AItem->ItemType() != itComputer)
    return;
  SetCheckedStateChanged(true);
  if (FBatchUpdateCount == 0 && FOnItemCheckedChange)
    FOnItemCheckedChange(AItem, AChecked);
}

void TComputerListController::CheckAll()
{
  // The count is raised only around the model call, so the model's per-item reports do not reach
  // FOnItemCheckedChange.
  ++FBatchUpdateCount;
  FModel->SetAllChecked(true);
  --FBatchUpdateCount;
  SetCheckedStateChanged(true);
  NotifyChanged();
}

void TComputerListController::UncheckAll()
{
  ++FBatchUpdateCount;
  FModel->SetAllChecked(false);
  --FBatchUpdateCount;
  SetCheckedStateChanged(true);
  NotifyChanged();
}

void TComputerListController::InvertChecked()
{
  ++FBatchUpdateCount;
  FModel->InvertChecked();
  --FBatchUpdateCount;
  SetCheckedStateChanged(true);
  NotifyChanged();
}

// ---- batches ---------------------------------------------------------------

void TComputerListController::BeginBatchUpdate()
{
  ++FBatchUpdateCount;
  FModel->BeginStructureChange();
}

void TComputerListController::EndBatchUpdate()
{
  // An End without a matching Begin is ignored. Changed is emitted only when the outermost batch
  // closes.
  if (FBatchUpdateCount <= 0)
    return;
  --FBatchUpdateCount;
  FModel->EndStructureChange();
  if (FBatchUpdateCount == 0)
    NotifyChanged();
}

void TComputerListController::NotifyChanged()
{
  if (FBatchUpdateCount > 0)
    return;
  emit Changed();
}

// ---- status ----------------------------------------------------------------

void TComputerListController::UpdateComputerList()
{
  // No second sweep starts while one runs. Names are polled once per lowercase key, so "PC1" and
  // "pc1" become one check, and an empty list starts nothing.
  if (IsUpdateRunning())
    return;
  QStringList names;
  std::unordered_set<QString> seen;
  std::vector<const TComputerListItem *> stack{FComputerList.get()};
  while (!stack.empty()) {
    const TComputerListItem *current = stack.back();
    stack.pop_back();
    if (current->ItemType() == itComputer) {
      const QString name = NameKey(current->Name());
      if (seen.insert(name).second)
        names.append(name);
    } else {
      for (const TComputerListItem *child : static_cast<const TGroupObject *>(current)->Children())
        stack.push_back(child);
    }
  }
  if (names.isEmpty())
    return;
  LogInfo(LogCategory(), T(u"Starting update of computer statuses (computers: %d)"_s), int(names.size()));
  FStatusPoller.StartSweep(names);
}

void TComputerListController::UpdateComputerStatuses(const QStringList &AComputerNames)
{
  if (AComputerNames.isEmpty())
    return;
  // Checks only the given names, alongside or without a full sweep; CancelTargetedChecks stops
  // them.
  FStatusPoller.CheckNames(AComputerNames);
}

void TComputerListController::CancelTargetedChecks() { FStatusPoller.CancelTargeted(); }

void TComputerListController::TerminateActiveUpdate()
{
  if (IsUpdateRunning()) {
    LogDebug(LogCategory(), u"Terminating active update task"_s);
  }
  // The sweep is cancelled whether or not one was reported running; the check above only decides
  // the log line.
  FStatusPoller.CancelSweep();
}

// Folds ASCII letters only: "Srv-01" becomes "srv-01", while non-ASCII letters keep their case.
// Matching by name is therefore case-insensitive for ASCII alone.
QString TComputerListController::NameKey(const QString &AName)
{
  QString key = AName;
  for (QChar &c : key)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return key;
}

void TComputerListController::RebuildNameIndex()
{
  FNameIndex.clear();
  std::vector<TComputerListItem *> stack{FComputerList.get()};
  while (!stack.empty()) {
    TComputerListItem *current = stack.back();
    stack.pop_back();
    if (current->ItemType() == itComputer)
      FNameIndex[NameKey(current->Name())].push_back(static_cast<TComputerObject *>(current));
    else
      for (TComputerListItem *child : static_cast<TGroupObject *>(current)->Children())
        stack.push_back(child);
  }
  FNameIndexValid = true;
}

void TComputerListController::SetComputerOnlineStatus(const QString &AComputerName, bool AIsOnline)
{
  // Results of a check over the whole list arrive one by one: a name index
  // (dropped on every structural change) keeps each one cheap.
  if (!FNameIndexValid)
    RebuildNameIndex();
  // A name not in the list is ignored. Only computers whose state actually differs are changed and
  // reported to the model.
  const auto found = FNameIndex.find(NameKey(AComputerName));
  if (found == FNameIndex.end())
    return;
  for (TComputerObject *computer : found->second) {
    if (computer->IsOnline() == AIsOnline)
      continue;
    LogDebug(LogCategory(), u"\"%s\" status changed: %s -> %s"_s, computer->Name(),
             computer->IsOnline() ? u"online"_s : u"offline"_s, AIsOnline ? u"online"_s : u"offline"_s);
    computer->SetIsOnline(AIsOnline);
    FModel->ItemChanged(computer);
  }
}
