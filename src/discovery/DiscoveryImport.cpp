/*
 * Turns the wizard's found computers into a two-level tree and copies that tree into the computer
 * list. TWizardFoundTree::Add places each discovered computer under a top-level group node or at
 * the top. ImportWizardNodes then walks those nodes, picks a destination group according to the
 * user's TWizardImportChoice and applies the duplicate rule to each computer through AddOne.
 * ProposeNewGroupName supplies a free default for the new-group name field.
 */
#include "discovery/DiscoveryImport.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListModel.h"
#include "languages/LanguagesTranslation.h"

using namespace Qt::StringLiterals;

TWizardFoundTree::TAdded TWizardFoundTree::Add(const TDiscoveredComputer &AComputer)
{
  TAdded added;
  TWizardNode computer{AComputer.Name, AComputer.Description, false, {}};
  // A computer without a group name goes at the top and keeps ChildIndex -1.
  if (AComputer.GroupName.isEmpty()) {
    FNodes.push_back(std::move(computer));
    added.TopIndex = int(FNodes.size()) - 1;
    return added;
  }
  // The loop stops at the first match, so "Office" followed by "OFFICE" both land under the node
  // spelled "Office".
  for (std::size_t i = 0; i < FNodes.size() && added.TopIndex < 0; ++i)
    if (FNodes[i].IsGroup && SameText(FNodes[i].Name, AComputer.GroupName))
      added.TopIndex = int(i);
  if (added.TopIndex < 0) {
    FNodes.push_back(TWizardNode{AComputer.GroupName, {}, true, {}});
    added.TopIndex = int(FNodes.size()) - 1;
    added.NewGroup = true;
  }
  std::vector<TWizardNode> &children = FNodes[std::size_t(added.TopIndex)].Children;
  children.push_back(std::move(computer));
  added.ChildIndex = int(children.size()) - 1;
  return added;
}

namespace {
void AddOne(TComputerListController &AController, const TWizardNode &AComputer, TGroupObject *ADestination,
            TWizardDuplicates ADuplicates, QStringList &AImported)
{
  // Skip leaves the list as it is when any computer of that name exists; Add duplicate falls
  // through and adds regardless.
  if (ADuplicates == wdSkipDuplicates && AController.FindComputerByName(AComputer.Name))
    return;
  if (ADuplicates == wdReplaceExisting)
    while (TComputerObject *existing = AController.FindComputerByName(AComputer.Name))
      AController.DeleteItem(existing);
  AController.AddComputerObject(AComputer.Name, AComputer.Description, ADestination);
  AImported << AComputer.Name;
}
} // namespace

QStringList ImportWizardNodes(TComputerListController &AController, const std::vector<TWizardNode> &ANodes,
                              const TWizardImportChoice &AChoice)
{
  TGroupObject *target = nullptr;
  switch (AChoice.Target) {
  case wtNewGroup:
    // This check runs before any computer is added, so a bad name throws with the list unchanged.
    if (!TComputerList::IsValidGroupName(AChoice.NewGroupName))
      throw EDiscoveryException(Format(T(u"Not a valid group name: \"%s\""_s), AChoice.NewGroupName));
    target = AController.AddGroupObject(AChoice.NewGroupName, {}, nullptr);
    break;
  case wtExistingGroup:
    // A null ExistingGroup leaves target null, so the nodes are placed as for wtKeepOriginal.
    target = AChoice.ExistingGroup;
    break;
  case wtKeepOriginal:
    break;
  }
  QStringList imported;
  for (const TWizardNode &node : ANodes) {
    if (!node.IsGroup) {
      // Top-level computers go straight into target, which is null when the original layout is
      // kept.
      AddOne(AController, node, target, AChoice.Duplicates, imported);
      continue;
    }
    TGroupObject *destination = target;
    if (!destination) {
      // Only a group directly below the root takes the found group in.
      destination = AController.ComputerList()->FindGroupByName(node.Name, nullptr, false, false);
      if (!destination)
        destination = AController.AddGroupObject(node.Name, {}, nullptr);
    }
    for (const TWizardNode &child : node.Children)
      AddOne(AController, child, destination, AChoice.Duplicates, imported);
  }
  return imported;
}

QString ProposeNewGroupName(const TComputerListController &AController)
{
  const QString base = T(u"New group"_s);
  const std::vector<TGroupObject *> groups = AController.GetAllGroups();
  auto exists = [&groups](const QString &AName) {
    for (const TGroupObject *group : groups)
      if (SameText(group->Name(), AName))
        return true;
    return false;
  };
  QString name = base;
  // Counting starts at 2: with "New group" and "New group (2)" taken, the answer is "New group
  // (3)".
  for (int n = 2; exists(name); ++n)
    name = Format(u"%s (%d)"_s, base, n);
  return name;
}
