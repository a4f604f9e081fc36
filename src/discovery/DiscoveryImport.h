#pragma once

#include "discovery/DiscoveryTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

class TComputerListController;
class TGroupObject;

// What the add-computers wizard holds between a run and "Finish", and how it
// enters the computer list. Main thread only; no Widgets.

// A node of the found-computers tree: a group node (top level) stands for a
// GroupName of the found computers; a computer node is top level (no group)
// or a child of a group node.
struct TWizardNode
{
  QString Name;
  QString Description;
  bool IsGroup = false;
  std::vector<TWizardNode> Children;
};

// Where the found computers go.
enum TWizardTarget : std::uint8_t
{
  wtKeepOriginal,
  wtNewGroup,
  wtExistingGroup
};
enum TWizardDuplicates : std::uint8_t
{
  wdAddDuplicate,
  wdSkipDuplicates,
  wdReplaceExisting
};

class TWizardFoundTree
{
public:
  struct TAdded
  {
    // The index of the top-level node that holds the computer (its group
    // node, or the computer itself when it has no group).
    int TopIndex = -1;
    // The index of the computer among the group's children; -1 at the top.
    int ChildIndex = -1;
    bool NewGroup = false;
  };

  // A group name joins the top-level group node of the same name, ignoring
  // the case of ASCII letters (the first spelling stays); the computer is
  // appended as its last child, or at the top without a group.
  TAdded Add(const TDiscoveredComputer &AComputer);
  void Clear() { FNodes.clear(); }
  bool IsEmpty() const { return FNodes.empty(); }
  const std::vector<TWizardNode> &Nodes() const { return FNodes; }

private:
  std::vector<TWizardNode> FNodes;
};

struct TWizardImportChoice
{
  TWizardTarget Target = wtKeepOriginal;
  // For wtNewGroup: the name field's text.
  QString NewGroupName;
  // For wtExistingGroup: the selected group, or nil.
  TGroupObject *ExistingGroup = nullptr;
  TWizardDuplicates Duplicates = wdSkipDuplicates;
};

// Adds the nodes to the list; answers the names added, in order. A new group
// name the list cannot hold raises EDiscoveryException before anything is
// added.
QStringList ImportWizardNodes(TComputerListController &AController, const std::vector<TWizardNode> &ANodes,
                              const TWizardImportChoice &AChoice);

// The name proposed for a new group: the translated "New group", or
// "New group (2)", "(3)", ... while a group of that name exists at any depth.
QString ProposeNewGroupName(const TComputerListController &AController);
