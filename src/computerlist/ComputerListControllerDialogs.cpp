// The controller's commands that open a dialog and apply its result.
#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListController.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

using namespace Qt::StringLiterals;

namespace {

// Log category shared by every message these commands write.
QString Category() { return u"ComputerListController"_s; }

// Gives the text shown to the user: the list's own errors supply their Message, and any other
// exception its what() text, read in the local 8-bit encoding.
QString ErrorMessage(const std::exception &AError)
{
  if (const auto *e = dynamic_cast<const EComputerListError *>(&AError))
    return e->Message();
  return QString::fromLocal8Bit(AError.what());
}

} // namespace

// OldName keeps the name as it was before editing, so ShowComputerDialog can tell a rename apart
// and start a status check only for one.
TEditDialogValues TEditDialogValues::CreateForEditComputer(const TComputerObject &AComputer)
{
  TEditDialogValues values;
  values.Name = AComputer.Name();
  values.OldName = AComputer.Name();
  values.Description = AComputer.Description();
  values.Notes = AComputer.Notes();
  values.UserConnectAs = AComputer.UserConnectAs();
  values.UserName = AComputer.UserName();
  values.UserPassword = AComputer.UserPassword();
  return values;
}

// The same as for a computer, except that Description is left at its default because a group's
// description is not copied.
TEditDialogValues TEditDialogValues::CreateForEditGroup(const TGroupObject &AGroup)
{
  TEditDialogValues values;
  values.Name = AGroup.Name();
  values.OldName = AGroup.Name();
  values.Notes = AGroup.Notes();
  values.UserConnectAs = AGroup.UserConnectAs();
  values.UserName = AGroup.UserName();
  values.UserPassword = AGroup.UserPassword();
  return values;
}

// Credentials are written only when the controller supports alternate credentials. For any mode
// other than Specified, only the mode changes, and the stored user name and password stay as they
// are.
void TComputerListController::ApplyCredentials(TComputerListItem &AItem, const TEditDialogValues &AValues)
{
  if (!FSupportsAltCreds)
    return;
  AItem.SetUserConnectAs(AValues.UserConnectAs);
  if (AValues.UserConnectAs == TUserConnectAs::Specified) {
    AItem.SetUserName(AValues.UserName);
    // An unchanged password keeps a sealed one from another machine as it is.
    if (AValues.UserPassword != AItem.UserPassword())
      AItem.SetUserPassword(AValues.UserPassword);
  }
}

bool TComputerListController::EditSelected(QObject *AOwner)
{
  // Picks the dialog from the focused item's type. No focus, or any other item type, answers false
  // without opening a dialog.
  TComputerListItem *item = GetFocusedItem();
  if (!item)
    return false;
  if (item->ItemType() == itComputer)
    return EditComputer(AOwner, static_cast<TComputerObject *>(item));
  if (item->ItemType() == itGroup)
    return EditGroup(AOwner, static_cast<TGroupObject *>(item));
  return false;
}

bool TComputerListController::EditComputer(QObject *AOwner, TComputerObject *AComputer)
{
  if (!AComputer)
    return false;
  LogDebug(Category(), u"Editing computer: \"%s\""_s, AComputer->Name());
  return ShowComputerDialog(AOwner, AComputer);
}

bool TComputerListController::EditGroup(QObject *AOwner, TGroupObject *AGroup)
{
  if (!AGroup)
    return false;
  LogDebug(Category(), u"Editing group: \"%s\""_s, AGroup->Name());
  return ShowGroupDialog(AOwner, AGroup);
}

bool TComputerListController::ShowComputerDialog(QObject *AOwner, TComputerObject *AItem)
{
  // Until SetEditDialogs has supplied dialogs, adding and editing do nothing and answer false.
  if (!FEditDialogs)
    return false;
  if (!AItem)
    LogDebug(Category(), u"Adding new computer"_s);
  TEditDialogValues values =
    AItem ? TEditDialogValues::CreateForEditComputer(*AItem) : TEditDialogValues::CreateForAdd();
  // The dialog edits values in place. A false answer (cancel) leaves the list untouched.
  if (!FEditDialogs->EditComputer(AOwner, values, FSupportsAltCreds))
    return false;
  const QString name = Trim(values.Name);
  try {
    if (!AItem) {
      // A new computer goes into the focused group or the focused computer's group, or into the
      // root when GetTargetGroupForAdd gives nil.
      TComputerObject *computer = AddComputerObject(name, Trim(values.Description), GetTargetGroupForAdd());
      computer->SetNotes(values.Notes);
      ApplyCredentials(*computer, values);
    } else {
      AItem->SetName(name);
      AItem->SetDescription(Trim(values.Description));
      AItem->SetNotes(values.Notes);
      ApplyCredentials(*AItem, values);
      ItemEdited(AItem);
    }
    SetModified(true);
    NotifyChanged();
    // Compares the trimmed name with OldName. For example, OldName "pc1" and a typed " pc1 " trim
    // to the same name, so no check runs. A new computer is always checked.
    if (!AItem || name != values.OldName)
      UpdateComputerStatuses({name});
  } catch (const std::exception &e) {
    // Any failure while adding or applying fields is logged, shown through the prompts, and
    // answered with false.
    const QString text =
      Format(AItem ? T(u"Error editing computer: %s"_s) : T(u"Error adding computer: %s"_s), ErrorMessage(e));
    LogError(Category(), text);
    FPrompts->ShowError(AOwner, text);
    return false;
  }
  return true;
}

bool TComputerListController::ShowGroupDialog(QObject *AOwner, TGroupObject *AItem)
{
  if (!FEditDialogs)
    return false;
  if (!AItem)
    LogDebug(Category(), u"Adding new group"_s);
  TEditDialogValues values = AItem ? TEditDialogValues::CreateForEditGroup(*AItem) : TEditDialogValues::CreateForAdd();
  // The third argument tells the dialog whether it is creating a new group.
  if (!FEditDialogs->EditGroup(AOwner, values, AItem == nullptr, FSupportsAltCreds))
    return false;
  const QString name = Trim(values.Name);
  try {
    if (!AItem) {
      // A new group gets an empty description, because the group dialog's description is not used.
      TGroupObject *group = AddGroupObject(name, QString(), GetTargetGroupForAdd());
      ApplyCredentials(*group, values);
    } else {
      AItem->SetName(name);
      ApplyCredentials(*AItem, values);
      ItemEdited(AItem);
    }
    SetModified(true);
    NotifyChanged();
  } catch (const std::exception &e) {
    const QString text =
      Format(AItem ? T(u"Error editing group: %s"_s) : T(u"Error adding group: %s"_s), ErrorMessage(e));
    LogError(Category(), text);
    FPrompts->ShowError(AOwner, text);
    return false;
  }
  return true;
}

bool TComputerListController::BulkAddComputers(QObject *AOwner)
{
  LogDebug(Category(), u"Opening bulk add computers dialog"_s);
  if (!FEditDialogs)
    return false;
  QString groupName;
  QStringList names;
  // Cancelling, or an empty name list, changes nothing.
  if (!FEditDialogs->AddMultipleComputers(AOwner, groupName, names) || names.isEmpty())
    return false;
  // True only when at least one name was actually added.
  return !AddComputersByName(AOwner, groupName, names).isEmpty();
}

QStringList TComputerListController::AddComputersByName(QObject *AOwner, const QString &AGroupName,
                                                        const QStringList &ANames)
{
  QStringList added;
  if (ANames.isEmpty())
    return added;
  // With nothing focused, the list object itself serves as the parent group.
  TGroupObject *parent = GetTargetGroupForAdd();
  if (!parent)
    parent = FComputerList.get();
  TGroupObject *target = parent;
  int skipped = 0;
  BeginBatchUpdate();
  try {
    const QString groupName = Trim(AGroupName);
    if (!groupName.isEmpty()) {
      // A group of that name found from the parent is reused. Otherwise the name is validated, and
      // the new group is created under the parent and expanded.
      target = FComputerList->FindGroupByName(groupName, parent, false, true);
      if (!target) {
        if (!TComputerList::IsValidGroupName(groupName))
          throw EComputerListArgumentError(Format(T(u"Invalid group name: \"%s\""_s), groupName));
        target = parent->AddChild(std::make_unique<TGroupObject>(groupName));
        target->SetExpanded(true);
      }
    }
    for (const QString &name : ANames) {
      // Invalid names and names already found in the target are both counted as skipped. For
      // example, three names with one invalid give 2 added and 1 skipped, and both lines appear in
      // the message.
      if (!TComputerList::IsValidComputerName(name) || FComputerList->FindComputerByName(name, target, false, true)) {
        ++skipped;
        continue;
      }
      target->AddChild(std::make_unique<TComputerObject>(Trim(name)));
      added << Trim(name);
    }
  } catch (const std::exception &e) {
    // On failure the batch is still closed and the error shown. Names added before the throw stay
    // in the list and are returned, but Modified is not set and no status check runs.
    EndBatchUpdate();
    FPrompts->ShowError(AOwner, ErrorMessage(e));
    return added;
  }
  SetModified(true);
  EndBatchUpdate();
  if (skipped > 0) {
    LogInfo(Category(), T(u"Bulk add completed: %d added, %d skipped (duplicates)"_s), added.size(), skipped);
    // One line each: a language file's key holds no line break.
    FPrompts->ShowInformation(AOwner, Format(T(u"Added %d computer(s)."_s), added.size()) + u"\r\n"_s +
                                        Format(T(u"Skipped %d duplicate(s)."_s), skipped));
  } else {
    LogInfo(Category(), T(u"Bulk add completed: %d computers added"_s), added.size());
    if (!added.isEmpty())
      FPrompts->ShowInformation(AOwner, Format(T(u"Added %d computer(s)."_s), added.size()));
  }
  // Only the added names get a status check, all in one request.
  if (!added.isEmpty())
    UpdateComputerStatuses(added);
  return added;
}

bool TComputerListController::BulkOperations(QObject *AOwner)
{
  LogDebug(Category(), u"Opening bulk operations dialog"_s);
  if (!FEditDialogs)
    return false;
  QStringList names;
  // Lets the dialog wrap its work in one batch. The batch is closed even when the work throws, and
  // the exception is rethrown, so the batch count stays balanced.
  const TBatchRunner batch = [this](const std::function<void()> &AWork) {
    BeginBatchUpdate();
    try {
      AWork();
    } catch (...) {
      EndBatchUpdate();
      throw;
    }
    EndBatchUpdate();
  };
  // The dialog works on the list directly. It answers whether anything changed and fills names
  // with the computers to check.
  const bool changed = FEditDialogs->BulkOperations(AOwner, FComputerList.get(), batch, names);
  if (changed) {
    SetModified(true);
    NotifyChanged();
    LogInfo(Category(), T(u"Bulk operations completed"_s));
    if (!names.isEmpty())
      UpdateComputerStatuses(names);
  }
  return changed;
}

bool TComputerListController::ShowWizardDialog(const TWizardRun &ARun)
{
  if (!ARun)
    return false;
  std::pair<bool, QStringList> result;
  // The whole wizard runs in one batch. Unlike the other commands, an exception from it is not
  // shown here: the batch is closed and the exception passed on to the caller.
  BeginBatchUpdate();
  try {
    result = ARun();
  } catch (...) {
    EndBatchUpdate();
    throw;
  }
  // Modified is set only on success, and the status check waits until the batch has closed.
  if (result.first)
    SetModified(true);
  EndBatchUpdate();
  if (result.first && !result.second.isEmpty())
    UpdateComputerStatuses(result.second);
  return result.first;
}
