#pragma once

#include "computerlist/ComputerListModel.h"

#include <QAbstractItemModel>
#include <QMimeData>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A Qt item model over a TComputerList. Rows of a group are built only when
// the view asks for them (a group's sorted, filtered child vector is made on
// first use and dropped on every change), so a list of 100 000 computers
// costs only what the visible part of the tree needs.
//
// The model never owns the items. Whoever changes the list structurally
// brackets the change with BeginStructureChange/EndStructureChange (a model
// reset), or uses the single-item helpers below, so that no view ever keeps
// an index to a freed item.
class TComputerListItemModel : public QAbstractItemModel
{
  Q_OBJECT

public:
  // Custom roles: the item pointer, the image name of the item, and the
  // warning about a name nobody could type here (empty when there is none).
  enum TRoles
  {
    ItemRole = Qt::UserRole + 1,
    ImageKeyRole,
    NameWarningRole
  };

  // Answers the icon for an image key, marked when the item carries a
  // warning (QtGui lives in the UI library).
  using TIconProvider = std::function<QVariant(const QString &AImageKey, bool AWarning)>;
  // Items dropped onto a target group (the list root for the top level).
  using TDragDropCallback = std::function<void(const std::vector<TComputerListItem *> &AItems, TGroupObject *ATarget)>;

  explicit TComputerListItemModel(TComputerList *AList, QObject *AParent = nullptr);

  TComputerList *List() const { return FList; }

  // --- QAbstractItemModel
  QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &AChild) const override;
  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex &AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &AIndexes) const override;
  bool canDropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                       const QModelIndex &AParent) const override;
  bool dropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                    const QModelIndex &AParent) override;

  // --- items and indexes
  TComputerListItem *ItemOf(const QModelIndex &AIndex) const;
  // The index of a visible item; invalid for nil, the root or a hidden item.
  QModelIndex IndexOf(const TComputerListItem *AItem) const;

  // --- options
  void SetIconProvider(TIconProvider AProvider) { FIconProvider = std::move(AProvider); }
  void SetAllowDragDrop(bool AValue) { FAllowDragDrop = AValue; }
  bool AllowDragDrop() const { return FAllowDragDrop; }
  void SetOnDragDrop(TDragDropCallback AHandler) { FOnDragDrop = std::move(AHandler); }
  void SetOnItemCheckedChange(TItemCheckedChangeEvent AHandler) { FOnItemCheckedChange = std::move(AHandler); }
  void SetOnItemChecking(TItemCheckingEvent AHandler) { FOnItemChecking = std::move(AHandler); }

  const QString &FilterText() const { return FFilterText; }
  // Shows a node when its caption, or the caption of one of its descendants,
  // contains the text (ASCII case folded); ancestors of a match stay visible.
  void SetFilterText(const QString &AText);
  bool OnlineFirst() const { return FOnlineFirst; }
  void SetOnlineFirst(bool AValue);

  // --- changes
  void BeginStructureChange();
  void EndStructureChange();
  bool InStructureChange() const { return FStructureDepth > 0; }
  // After an item was appended to its parent in the list.
  void ItemAdded(TComputerListItem *AItem);
  // Before an item is taken out of the list (freed or moved).
  void BeginRemoveItem(TComputerListItem *AItem);
  void EndRemoveItem();
  // An item's online state or favourite mark changed (not its caption):
  // re-sorts its siblings when the order may have changed. A changed caption
  // is a structural change (the filter may show or hide it).
  void ItemChanged(TComputerListItem *AItem);
  // An item's caption changed (an edit): re-sorts and re-filters while the
  // view keeps its cursor, selection, expanded groups and scroll position.
  void ItemEdited(TComputerListItem *AItem);
  // Check marks changed outside setData (tick all, load...): repaint boxes.
  void CheckMarksChanged();

  // Every computer, hidden ones included, set to AChecked; groups follow.
  // Reports each computer whose mark changes. Answers the number changed.
  int SetAllChecked(bool AChecked);
  // Every computer: checked <-> unchecked (empty groups stay unchecked).
  void InvertChecked();
  bool HasCheckedItems() const;

  // The sibling order of the view: groups first (by name), then favourites,
  // then (with online-first) online computers, then CompareComputerNames.
  static bool LessThan(const TComputerListItem *A, const TComputerListItem *B, bool AOnlineFirst);
  // The three-state box of a group: from its children, a mixed child counting
  // as both; unchecked for an empty group.
  Qt::CheckState GroupCheckState(const TGroupObject *AGroup) const;
  // Whether AItem may be moved into ATarget (a group or the root).
  static bool CanMoveTo(const TComputerListItem *AItem, const TGroupObject *ATarget);

  // The MIME type of internal drags.
  static QString DragMimeType();

signals:
  // An edit made the filter show or hide items without a reset.
  void ShownItemsChanged();

private:
  struct TRows
  {
    std::vector<TComputerListItem *> Items;
  };

  const TRows &RowsOf(const TGroupObject *AGroup) const;
  int RowOf(const TComputerListItem *AItem) const;
  bool IsVisible(const TComputerListItem *AItem) const;
  void RecomputeFilter();
  bool MarkMatches(const TComputerListItem *AItem, TCaptionStyle AStyle);
  void InvalidateCaches();
  void InvalidateCheckCache() { FGroupStateCache.clear(); }
  void EmitAncestorsChanged(const TComputerListItem *AItem);
  void SetComputerChecked(TComputerObject *AComputer, bool AChecked, bool AReport);
  TGroupObject *DropTarget(const QModelIndex &AParent) const;
  std::vector<TComputerListItem *> DraggedItems(const QMimeData *AData) const;

  TComputerList *FList;
  TIconProvider FIconProvider;
  TDragDropCallback FOnDragDrop;
  TItemCheckedChangeEvent FOnItemCheckedChange;
  TItemCheckingEvent FOnItemChecking;
  bool FAllowDragDrop = true;
  QString FFilterText;
  bool FOnlineFirst = false;
  int FStructureDepth = 0;

  // Built on demand, dropped on every structural change.
  mutable std::unordered_map<const TGroupObject *, TRows> FRows;
  mutable std::unordered_map<const TComputerListItem *, int> FRowIndex;
  mutable std::unordered_map<const TGroupObject *, Qt::CheckState> FGroupStateCache;
  // Items shown while a filter is set.
  std::unordered_set<const TComputerListItem *> FVisible;

  // Internal drags carry only a random key; the items stay here, so a drop
  // from elsewhere can never name an item by its address.
  mutable QByteArray FDragKey;
  mutable std::vector<TComputerListItem *> FDragItems;
};
