/*
 * Declares the manage dialog in three layers: a tree widget that handles drag events and asks
 * three callbacks for decisions, an abstract form that builds controls and calls pure virtual
 * operations, and a template that carries those operations out over a collection CC of categories
 * C holding items T. Each node keeps raw pointers to its category and, for item nodes, its item in
 * user-data roles; a node with no item pointer is a category node. Every operation changes the
 * collection and the nodes together, keeping sibling order equal to collection order, which
 * NodeIndex and MoveNode depend on. A module dialog supplies the item-specific virtuals and then
 * calls BuildTree.
 */
#pragma once

#include "categorized/CategorizedItemsMenus.h"

#include <QDialog>
#include <QTreeWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

// Where the pointer lies relative to the target row, as DropPositionAt works it out from the row's
// top and bottom bands.
enum TDropPosition
{
  dpAbove,
  dpOnNode,
  dpBelow
};

// The tree of the manage dialog. Drag and drop is ours: the dialog decides
// what a drop means and moves the node itself; Qt's own item moving (which
// would delete the dragged row after the drop) never runs.
class TCategorizedTreeWidget : public QTreeWidget
{
  Q_OBJECT

public:
  explicit TCategorizedTreeWidget(QWidget *AParent = nullptr);

  // Decides both whether a hover is accepted and whether a drop goes ahead; when it is empty,
  // every drop is refused.
  std::function<bool(QTreeWidgetItem *ASource, QTreeWidgetItem *ATarget)> OnDragOver;
  // Called only from dropEvent, after OnDragOver has accepted the same source and target.
  std::function<void(QTreeWidgetItem *ASource, QTreeWidgetItem *ATarget, TDropPosition APosition)> OnDragDrop;
  // Whether hovering with the dragged node opens collapsed nodes.
  std::function<bool(QTreeWidgetItem *ADragged)> OnExpandWhileDragging;

  TDropPosition DropPositionAt(const QPoint &APoint, QTreeWidgetItem *ATarget) const;

protected:
  void startDrag(Qt::DropActions ASupportedActions) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dragMoveEvent(QDragMoveEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;
};

// The dialog's form: controls, actions and their enabling. Every action runs
// a virtual operation that the generic tree logic below supplies.
class TBaseCategorizedTreeManager : public QDialog
{
  Q_OBJECT

public:
  explicit TBaseCategorizedTreeManager(QWidget *AParent, const TCategorizedImageList *AImageList);

  QLabel *lblInfo = nullptr;
  TCategorizedTreeWidget *vstTree = nullptr;
  QPushButton *btnMoveUp = nullptr;
  QPushButton *btnMoveDown = nullptr;
  QPushButton *btnAddCategory = nullptr;
  QPushButton *btnAddItem = nullptr;
  QPushButton *btnEdit = nullptr;
  QPushButton *btnRemove = nullptr;
  QPushButton *OKBtn = nullptr;
  QPushButton *CancelBtn = nullptr;
  QAction *actMoveUp = nullptr;
  QAction *actMoveDown = nullptr;
  QAction *actAddCategory = nullptr;
  QAction *actAddItem = nullptr;
  QAction *actEdit = nullptr;
  QAction *actRemove = nullptr;
  QAction *actExpandAll = nullptr;
  QAction *actCollapseAll = nullptr;
  QMenu *PopupMenu1 = nullptr;

  // Enables the actions for the focused node.
  void UpdateActions();

protected:
  // The type name goes into the Add action's caption and the removal question for items.
  virtual QString GetItemTypeName() const = 0;
  virtual void MoveUp() = 0;
  virtual void MoveDown() = 0;
  virtual void AddCategory() = 0;
  virtual void AddItem() = 0;
  virtual void Edit() = 0;
  virtual void Remove() = 0;
  // Position of the node in its list, and the list's size.
  virtual int NodeIndex(QTreeWidgetItem *ANode) const = 0;
  virtual int NodeListCount(QTreeWidgetItem *ANode) const = 0;
  virtual QIcon NodeIcon(QTreeWidgetItem *ANode) const = 0;
  virtual bool IsCategoryNode(QTreeWidgetItem *ANode) const = 0;

  // Questions and messages, replaceable where no one can answer a box.
  virtual bool ConfirmRemoval(const QString &AQuestion);
  virtual void ShowError(const QString &AMessage);
  virtual bool PromptCategoryName(const QString &ACaption, QString &AName);

  void SelectNode(QTreeWidgetItem *ANode);

  // May be null; the icon methods then return empty icons.
  const TCategorizedImageList *FImageList;
};

// The tree logic of the manage dialog, the same for every module. It edits
// the working collection it is given at once, with every action; whoever
// opened the dialog keeps the result only on OK. Nodes refer to the
// collection's objects and own nothing.
template <class T, class C, class CC> class TGenericCategorizedTreeManager : public TBaseCategorizedTreeManager
{
public:
  TGenericCategorizedTreeManager(QWidget *AOwner, CC *AWorkingCategories, const TCategorizedImageList *AImageList)
    : TBaseCategorizedTreeManager(AOwner, AImageList), FCategories(AWorkingCategories)
  {
    // The collection is checked before any callback that uses it is installed.
    if (!FCategories)
      throw ECategorizedItemsError(::T(QStringLiteral("Categories cannot be nil")));
    vstTree->OnDragOver = [this](QTreeWidgetItem *ASource, QTreeWidgetItem *ATarget) {
      return CanDrop(ASource, ATarget);
    };
    vstTree->OnDragDrop = [this](QTreeWidgetItem *ASource, QTreeWidgetItem *ATarget, TDropPosition APosition) {
      DropNode(ASource, ATarget, APosition);
    };
    // A dragged category never opens a category it passes over.
    vstTree->OnExpandWhileDragging = [this](QTreeWidgetItem *ADragged) { return !IsCategoryNode(ADragged); };
  }

  CC &Categories() const { return *FCategories; }

  // Builds the tree from the working collection (the module dialog calls it
  // once its own parts are set).
  void BuildTree()
  {
    // This runs here and not in the constructor, because only here do virtual calls reach the
    // module's overrides.
    UpdateAddItemCaption();
    vstTree->clear();
    // Sorting first makes each node's position equal to its index in the collection, the index
    // that NodeIndex and the move operations use.
    FCategories->SortByDisplayOrder();
    for (const auto &Category : FCategories->Categories()) {
      Category->SortItemsByDisplayOrder();
      QTreeWidgetItem *Node = NewCategoryNode(Category.get());
      vstTree->addTopLevelItem(Node);
      for (const auto &Item : Category->Items())
        Node->addChild(NewItemNode(Category.get(), Item.get()));
      // Runs after the children are added, so the "name (count)" text shows the right count.
      Refresh(Node);
    }
    vstTree->collapseAll();
    // With no categories, topLevelItem(0) is null and SelectNode clears the selection.
    SelectNode(vstTree->topLevelItem(0));
  }

  C *NodeCategory(QTreeWidgetItem *ANode) const
  {
    // Both roles hold void pointers cast back to the template types; an item node carries the
    // category role too, so this works on either kind of node.
    return ANode ? static_cast<C *>(ANode->data(0, CategoryRole).template value<void *>()) : nullptr;
  }
  T *NodeItem(QTreeWidgetItem *ANode) const
  {
    return ANode ? static_cast<T *>(ANode->data(0, ItemRole).template value<void *>()) : nullptr;
  }
  // A null node is not a category; every node without an item pointer is.
  bool IsCategoryNode(QTreeWidgetItem *ANode) const override { return ANode && !NodeItem(ANode); }

  // Whether ASource may be dropped on ATarget: categories among categories,
  // items onto items or categories.
  bool CanDrop(QTreeWidgetItem *ASource, QTreeWidgetItem *ATarget) const
  {
    if (!ASource || !ATarget || ASource == ATarget)
      return false;
    // Allowed: category onto category, item onto item, item onto category; refused: category onto
    // item and any node onto itself.
    return !(IsCategoryNode(ASource) && !IsCategoryNode(ATarget));
  }

  // Carries out a drop (also what the tree's drop event calls).
  void DropNode(QTreeWidgetItem *ASource, QTreeWidgetItem *ATarget, TDropPosition APosition)
  {
    if (!CanDrop(ASource, ATarget))
      return;
    C *SourceCategory = NodeCategory(ASource);
    C *TargetCategory = NodeCategory(ATarget);
    // Four cases follow: a category moves among categories; an item moves within its category; an
    // item goes next to an item of another category; an item goes onto another category node.
    if (IsCategoryNode(ASource)) {
      const int S = FCategories->IndexOfCategory(SourceCategory);
      const int New = NewIndex(S, FCategories->IndexOfCategory(TargetCategory), APosition);
      FCategories->MoveCategoryToPosition(S, New);
      MoveNode(ASource, New);
    } else if (!IsCategoryNode(ATarget) && SourceCategory == TargetCategory) {
      const int S = SourceCategory->IndexOfItem(NodeItem(ASource));
      const int New = NewIndex(S, SourceCategory->IndexOfItem(NodeItem(ATarget)), APosition);
      SourceCategory->MoveItemToPosition(S, New);
      MoveNode(ASource, New);
    } else if (!IsCategoryNode(ATarget)) {
      const int Target = TargetCategory->IndexOfItem(NodeItem(ATarget));
      auto Item = SourceCategory->ExtractItem(NodeItem(ASource));
      int At = Target;
      if (APosition == dpBelow)
        At = Target + 1;
      TargetCategory->InsertItem(At, std::move(Item)); // at the end when At is the count
      // The item node goes under the target's category node at the same index as in the
      // collection.
      Reparent(ASource, ATarget->parent(), TargetCategory, At);
    } else if (SourceCategory != TargetCategory) {
      TargetCategory->AddItem(SourceCategory->ExtractItem(NodeItem(ASource)));
      Reparent(ASource, ATarget, TargetCategory, TargetCategory->GetItemCount() - 1);
    }
    UpdateActions();
  }

protected:
  virtual void UpdateAddItemCaption()
  {
    // The module's item type name fills the %s of the caption.
    actAddItem->setText(FillPlaceholders(::T(QStringLiteral("Add %s")), {GetItemTypeName()}));
  }
  // Icon of an item: the image list's icon of its image name, none without a name.
  virtual QIcon GetItemImage(const T &AItem) const
  {
    // An item without a name gets no icon, whatever its image name.
    if (AItem.Name().isEmpty() || !FImageList)
      return {};
    return FImageList->value(AItem.GetImageName());
  }
  virtual bool PromptNewCategoryName(QString &AName)
  {
    return PromptCategoryName(::T(QStringLiteral("Add category")), AName);
  }
  virtual bool PromptEditCategoryName(C &, QString &AName)
  {
    // An empty name gets the "Add category" caption instead of "Edit category".
    return PromptCategoryName(
      AName.isEmpty() ? ::T(QStringLiteral("Add category")) : ::T(QStringLiteral("Edit category")), AName);
  }
  // The item returned is not added to the collection here, only given a node under ACategory, so
  // it must already be in that category; null adds no node.
  virtual T *CreateNewItem(C &ACategory) = 0;
  // True means the item changed, and its node's text and icon are refreshed.
  virtual bool EditItem(T &AItem) = 0;

  void MoveUp() override { MoveBy(-1); }
  void MoveDown() override { MoveBy(+1); }

  void AddCategory() override
  {
    // A name already in use shows an error and asks again; only a cancelled prompt ends the loop
    // without a new category.
    for (;;) {
      QString Name;
      if (!PromptNewCategoryName(Name))
        return;
      if (!NameIsFree(Name, nullptr))
        continue;
      C *Category = FCategories->AddCategory(Name);
      FCategories->UpdateCategoriesDisplayOrder();
      QTreeWidgetItem *Node = NewCategoryNode(Category);
      vstTree->addTopLevelItem(Node);
      Refresh(Node);
      SelectNode(Node);
      return;
    }
  }

  void AddItem() override
  {
    QTreeWidgetItem *Node = vstTree->currentItem();
    C *Category = NodeCategory(Node);
    if (!Category)
      return;
    // On an item node, the new item goes into that item's category.
    QTreeWidgetItem *CategoryNode = IsCategoryNode(Node) ? Node : Node->parent();
    if (T *Item = CreateNewItem(*Category)) {
      QTreeWidgetItem *ItemNode = NewItemNode(Category, Item);
      CategoryNode->addChild(ItemNode);
      CategoryNode->setExpanded(true);
      // The category's text shows the item count, so it is refreshed after the child is added.
      Refresh(CategoryNode);
      SelectNode(ItemNode);
    }
    vstTree->setFocus();
  }

  void Edit() override
  {
    QTreeWidgetItem *Node = vstTree->currentItem();
    if (!Node)
      return;
    if (IsCategoryNode(Node)) {
      C *Category = NodeCategory(Node);
      // Asks until the user cancels or enters a free name; the category itself is passed as
      // edited, so keeping its current name counts as free.
      for (;;) {
        QString Name = Category->Name();
        if (!PromptEditCategoryName(*Category, Name))
          break;
        if (NameIsFree(Name, Category)) {
          Category->SetName(Name);
          Refresh(Node);
          break;
        }
      }
    } else if (EditItem(*NodeItem(Node)))
      Refresh(Node);
    vstTree->setFocus();
  }

  void Remove() override
  {
    QTreeWidgetItem *Node = vstTree->currentItem();
    if (!Node)
      return;
    QTreeWidgetItem *Parent = Node->parent();
    // The node to select next is the following sibling, else the preceding one, and for a removed
    // item the parent category when it has no siblings left.
    QTreeWidgetItem *Next = Sibling(Node, +1);
    if (!Next)
      Next = Sibling(Node, -1);
    if (IsCategoryNode(Node)) {
      C *Category = NodeCategory(Node);
      const QString Question =
        FillPlaceholders(::T(QStringLiteral("Do you really want to remove category \"%s\" and all its items (%d)?")),
                         {Category->Name(), QString::number(Category->GetItemCount())});
      if (!ConfirmRemoval(Question))
        return;
      // The node and its children go first, so no node still refers to the category when the
      // collection removes it.
      delete Node;
      FCategories->RemoveCategory(Category);
    } else {
      T *Item = NodeItem(Node);
      const QString Question = FillPlaceholders(::T(QStringLiteral("Do you really want to remove %s \"%s\"?")),
                                                {GetItemTypeName(), Item->Name()});
      if (!ConfirmRemoval(Question))
        return;
      C *Category = NodeCategory(Node);
      delete Node;
      Category->RemoveItem(Item);
      // The parent category's text shows the item count, so it is refreshed after the removal.
      Refresh(Parent);
      if (!Next)
        Next = Parent;
    }
    SelectNode(Next);
    vstTree->setFocus();
  }

  // Read from the collection, which matches the node's position because both are kept in the same
  // order.
  int NodeIndex(QTreeWidgetItem *ANode) const override
  {
    if (IsCategoryNode(ANode))
      return FCategories->IndexOfCategory(NodeCategory(ANode));
    return NodeCategory(ANode)->IndexOfItem(NodeItem(ANode));
  }
  int NodeListCount(QTreeWidgetItem *ANode) const override
  {
    return IsCategoryNode(ANode) ? FCategories->Count() : NodeCategory(ANode)->GetItemCount();
  }
  QIcon NodeIcon(QTreeWidgetItem *ANode) const override
  {
    if (!IsCategoryNode(ANode))
      return GetItemImage(*NodeItem(ANode));
    const C *Category = NodeCategory(ANode);
    if (!FImageList)
      return {};
    // A category uses its own image when it has a name and the list holds that image; otherwise it
    // gets the open or closed folder depending on its expansion.
    if (!Category->Name().isEmpty() && FImageList->contains(Category->GetImageName()))
      return FImageList->value(Category->GetImageName());
    return FImageList->value(ANode->isExpanded() ? QStringLiteral("opened-folder") : QStringLiteral("folder"));
  }

private:
  // Custom roles on column 0, just above Qt::UserRole, so they do not clash with text and icon
  // data.
  static constexpr int CategoryRole = Qt::UserRole + 1;
  static constexpr int ItemRole = Qt::UserRole + 2;

  QTreeWidgetItem *NewCategoryNode(C *ACategory)
  {
    auto *Node = new QTreeWidgetItem;
    Node->setData(0, CategoryRole, QVariant::fromValue(static_cast<void *>(ACategory)));
    return Node;
  }
  QTreeWidgetItem *NewItemNode(C *ACategory, T *AItem)
  {
    auto *Node = new QTreeWidgetItem;
    Node->setData(0, CategoryRole, QVariant::fromValue(static_cast<void *>(ACategory)));
    Node->setData(0, ItemRole, QVariant::fromValue(static_cast<void *>(AItem)));
    Node->setText(0, AItem->Name());
    Node->setIcon(0, GetItemImage(*AItem));
    return Node;
  }
  // Text and icon of a node again ("repaint").
  void Refresh(QTreeWidgetItem *ANode)
  {
    if (!ANode)
      return;
    if (IsCategoryNode(ANode)) {
      const C *Category = NodeCategory(ANode);
      // Example: "Work (3)" for a category named Work that holds three items.
      ANode->setText(0, QStringLiteral("%1 (%2)").arg(Category->Name()).arg(Category->GetItemCount()));
    } else
      ANode->setText(0, NodeItem(ANode)->Name());
    ANode->setIcon(0, NodeIcon(ANode));
  }

  static QTreeWidgetItem *Sibling(QTreeWidgetItem *ANode, int AStep)
  {
    QTreeWidget *Tree = ANode->treeWidget();
    QTreeWidgetItem *Parent = ANode->parent();
    // Top-level nodes are counted among the tree's top-level items, child nodes among their
    // parent's children.
    const int Index = Parent ? Parent->indexOfChild(ANode) : Tree->indexOfTopLevelItem(ANode);
    const int Count = Parent ? Parent->childCount() : Tree->topLevelItemCount();
    const int Other = Index + AStep;
    if (Other < 0 || Other >= Count)
      return nullptr;
    return Parent ? Parent->child(Other) : Tree->topLevelItem(Other);
  }

  // The list index a drop gives: a drop on the row counts as below it when
  // coming from above, as above it when coming from below.
  static int NewIndex(int ASource, int ATarget, TDropPosition APosition)
  {
    // The result is an index in the list after the source is taken out. Examples: source 1, target
    // 3, on the node, gives 3; source 1, target 3, above, gives 2; source 4, target 1, on the
    // node, gives 1.
    const bool Below = APosition == dpBelow || (APosition == dpOnNode && ASource < ATarget);
    if (Below)
      return ASource < ATarget ? ATarget : ATarget + 1;
    return ASource < ATarget ? ATarget - 1 : ATarget;
  }

  // Puts ANode at ANewIndex among its siblings, keeping expansion and focus.
  void MoveNode(QTreeWidgetItem *ANode, int ANewIndex)
  {
    const bool Expanded = ANode->isExpanded();
    QTreeWidgetItem *Parent = ANode->parent();
    if (Parent) {
      Parent->removeChild(ANode);
      Parent->insertChild(ANewIndex, ANode);
    } else {
      vstTree->takeTopLevelItem(vstTree->indexOfTopLevelItem(ANode));
      vstTree->insertTopLevelItem(ANewIndex, ANode);
    }
    // Taking a node out and putting it back loses its expanded state, so the saved state is set
    // again.
    ANode->setExpanded(Expanded);
    SelectNode(ANode);
  }

  void Reparent(QTreeWidgetItem *ANode, QTreeWidgetItem *ANewParent, C *ANewCategory, int AIndex)
  {
    QTreeWidgetItem *OldParent = ANode->parent();
    // Only item nodes are reparented, so the old parent is never null here.
    OldParent->removeChild(ANode);
    ANode->setData(0, CategoryRole, QVariant::fromValue(static_cast<void *>(ANewCategory)));
    // The index is clamped to the child count, so an index past the end appends.
    ANewParent->insertChild(std::min(AIndex, ANewParent->childCount()), ANode);
    ANewParent->setExpanded(true);
    Refresh(OldParent);
    Refresh(ANewParent);
    SelectNode(ANode);
  }

  void MoveBy(int AStep)
  {
    QTreeWidgetItem *Node = vstTree->currentItem();
    if (!Node)
      return;
    const int Index = NodeIndex(Node);
    const bool Moved =
      IsCategoryNode(Node)
        ? (AStep < 0 ? FCategories->MoveCategoryUp(Index) : FCategories->MoveCategoryDown(Index))
        : (AStep < 0 ? NodeCategory(Node)->MoveItemUp(Index) : NodeCategory(Node)->MoveItemDown(Index));
    // The node moves only when the collection reports a move, so the tree and the collection keep
    // the same order; at either end nothing changes.
    if (Moved)
      MoveNode(Node, Index + AStep);
    vstTree->setFocus();
  }

  bool NameIsFree(const QString &AName, const C *AEdited)
  {
    const C *Found = FCategories->FindCategoryByName(AName);
    // AEdited lets a category keep its own name; new categories pass nullptr, so any match is a
    // clash.
    if (!Found || Found == AEdited)
      return true;
    ShowError(FillPlaceholders(::T(QStringLiteral("The name \"%s\" is already in use.")), {AName}));
    return false;
  }

  CC *FCategories;
};
