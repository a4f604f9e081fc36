/*
 * Presents a computer list as a one-column Qt tree, building each group's visible, sorted rows
 * only when a view asks and caching them with a reverse item-to-row map and the groups' tri-state
 * check marks. Views read through index, rowCount and data, which all go through RowsOf. List
 * changes arrive either as a bracketed reset (BeginStructureChange/EndStructureChange, nested by a
 * depth counter) or through single-item helpers that insert or move rows while keeping those
 * caches in step. Filtering marks a set of visible items by walking the whole tree. Drags keep the
 * dragged items in the model and put only a random key in the MIME data; drops go to a callback.
 */
#include "computerlist/ComputerListItemModel.h"

#include "common/CommonText.h"
#include "computerlist/ComputerListOptions.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkIPv4.h"

#include <QRandomGenerator>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString LogCategory() { return u"ComputerListTreeView"_s; }

// A null item is not group-like; the list root counts as group-like, so index and rowCount treat
// it like any group.
bool IsGroupLike(const TComputerListItem *AItem) { return AItem && AItem->ItemType() != itComputer; }

// Names from files are kept as they were read even where nobody could type
// them here; the tree says so instead of dropping the item.
QString NameWarning(const TComputerListItem *AItem)
{
  // A valid name gives no warning; an unsafe name gets its own text ahead of the general one.
  if (IsValidItemName(AItem->Name(), false, AItem->ItemType()))
    return QString();
  if (IsUnsafeItemName(AItem->Name()))
    return UnsafeItemNameText();
  return T(u"This name could not be typed in the program (empty, too long, or with a control character or one of "
           "\\ / : * ? \" < > |). It is kept as read from the file."_s);
}

} // namespace

// The model keeps the list pointer only and never frees it.
TComputerListItemModel::TComputerListItemModel(TComputerList *AList, QObject *AParent)
  : QAbstractItemModel(AParent), FList(AList)
{
  LogDebug(LogCategory(), u"Creating ComputerList TreeView"_s);
}

QString TComputerListItemModel::DragMimeType() { return u"application/x-pigeonpost-computerlist-drag"_s; }

// Groups come before computers. Groups compare by CompareText of their names. Computers compare by
// favourite mark, then online state when AOnlineFirst is set, then CompareComputerNames.
bool TComputerListItemModel::LessThan(const TComputerListItem *A, const TComputerListItem *B, bool AOnlineFirst)
{
  const bool groupA = IsGroupLike(A);
  const bool groupB = IsGroupLike(B);
  // Only one is group-like, so that one sorts first.
  if (groupA != groupB)
    return groupA;
  if (groupA)
    return CompareText(A->Name(), B->Name()) < 0;
  const auto *a = static_cast<const TComputerObject *>(A);
  const auto *b = static_cast<const TComputerObject *>(B);
  if (a->Favorite() != b->Favorite())
    return a->Favorite();
  if (AOnlineFirst && a->IsOnline() != b->IsOnline())
    return a->IsOnline();
  return CompareComputerNames(a->Name(), b->Name()) < 0;
}

namespace {

// What LessThan compares, worked out once per item rather than in every
// comparison (a filter that matches everything sorts every group at once).
struct TSortKey
{
  TComputerListItem *Item;
  bool Group;
  bool Favorite;
  bool Online;
  // Parsed from the trimmed name; nullopt when the name is not an IPv4 address.
  std::optional<std::uint32_t> Address; // a computer named by an IPv4 address
};

// In the order of TComputerListItemModel::LessThan.
void SortRows(std::vector<TComputerListItem *> &AItems, bool AOnlineFirst)
{
  // Each key is built once per item, so the comparator never calls back into the items for their
  // flags or addresses.
  std::vector<TSortKey> keys;
  keys.reserve(AItems.size());
  for (TComputerListItem *item : AItems) {
    if (IsGroupLike(item)) {
      // Groups need only their names, which are read from the item during the sort.
      keys.push_back({item, true, false, false, std::nullopt});
      continue;
    }
    const auto *computer = static_cast<const TComputerObject *>(item);
    keys.push_back({item, false, computer->Favorite(), computer->IsOnline(), ParseIPv4(Trim(computer->Name()))});
  }
  // stable_sort keeps the list's own child order among items that compare equal.
  std::stable_sort(keys.begin(), keys.end(), [AOnlineFirst](const TSortKey &A, const TSortKey &B) {
    if (A.Group != B.Group)
      return A.Group;
    if (A.Group)
      return CompareText(A.Item->Name(), B.Item->Name()) < 0;
    // A favourite offline computer still sorts before an online non-favourite, even with
    // online-first, because the favourite test comes first.
    if (A.Favorite != B.Favorite)
      return A.Favorite;
    if (AOnlineFirst && A.Online != B.Online)
      return A.Online;
    // Two computers named by addresses compare as numbers, not as text.
    if (A.Address && B.Address)
      return *A.Address < *B.Address;
    // When only one of them is an address, that one sorts first.
    if (A.Address || B.Address)
      return bool(A.Address);
    return NaturalCompareText(A.Item->Name(), B.Item->Name()) < 0;
  });
  // The sorted keys are written back so the caller's vector holds the new order.
  for (size_t i = 0; i < keys.size(); ++i)
    AItems[i] = keys[i].Item;
}

} // namespace

// Const, but it fills the mutable caches. The returned reference stays valid while FRows is not
// cleared, since unordered_map elements keep their place when other groups are added.
const TComputerListItemModel::TRows &TComputerListItemModel::RowsOf(const TGroupObject *AGroup) const
{
  auto found = FRows.find(AGroup);
  if (found != FRows.end())
    return found->second;
  TRows rows;
  // Room is reserved for every child, although the filter may leave fewer.
  rows.Items.reserve(size_t(AGroup->ChildCount()));
  for (TComputerListItem *child : AGroup->Children())
    if (IsVisible(child))
      rows.Items.push_back(child);
  SortRows(rows.Items, FOnlineFirst);
  // RowOf depends on this reverse map, which is filled only here and in the single-item helpers.
  for (size_t i = 0; i < rows.Items.size(); ++i)
    FRowIndex[rows.Items[i]] = int(i);
  return FRows.emplace(AGroup, std::move(rows)).first->second;
}

// Returns -1 for null, for a parentless item, or for an item that the filter leaves out of its
// parent's rows.
int TComputerListItemModel::RowOf(const TComputerListItem *AItem) const
{
  if (!AItem || !AItem->Parent())
    return -1;
  // Called only to build the parent's rows and fill FRowIndex.
  RowsOf(AItem->Parent());
  const auto found = FRowIndex.find(AItem);
  return found == FRowIndex.end() ? -1 : found->second;
}

bool TComputerListItemModel::IsVisible(const TComputerListItem *AItem) const
{
  // With no filter every item is visible; otherwise only items that MarkMatches put into FVisible.
  return FFilterText.isEmpty() || FVisible.contains(AItem);
}

TComputerListItem *TComputerListItemModel::ItemOf(const QModelIndex &AIndex) const
{
  // Indexes from another model are rejected; the internal pointer is the item that createIndex
  // stored.
  if (!AIndex.isValid() || AIndex.model() != this)
    return nullptr;
  return static_cast<TComputerListItem *>(AIndex.internalPointer());
}

QModelIndex TComputerListItemModel::IndexOf(const TComputerListItem *AItem) const
{
  // The root has no index of its own; the invalid index stands for it.
  if (!AItem || AItem == FList || !AItem->Parent() || !IsVisible(AItem))
    return {};
  const int row = RowOf(AItem);
  if (row < 0)
    return {};
  return createIndex(row, 0, const_cast<TComputerListItem *>(AItem));
}

QModelIndex TComputerListItemModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
  if (AColumn != 0 || ARow < 0)
    return {};
  // An invalid parent means the top level, whose rows are the root list's children.
  const TComputerListItem *parentItem = AParent.isValid() ? ItemOf(AParent) : FList;
  if (!IsGroupLike(parentItem))
    return {};
  const TRows &rows = RowsOf(static_cast<const TGroupObject *>(parentItem));
  if (size_t(ARow) >= rows.Items.size())
    return {};
  return createIndex(ARow, 0, rows.Items[size_t(ARow)]);
}

QModelIndex TComputerListItemModel::parent(const QModelIndex &AChild) const
{
  const TComputerListItem *item = ItemOf(AChild);
  // Top-level items get the invalid index as their parent.
  if (!item || !item->Parent() || item->Parent() == FList)
    return {};
  return IndexOf(item->Parent());
}

int TComputerListItemModel::rowCount(const QModelIndex &AParent) const
{
  // Only column 0 has children.
  if (AParent.column() > 0)
    return 0;
  const TComputerListItem *parentItem = AParent.isValid() ? ItemOf(AParent) : FList;
  if (!IsGroupLike(parentItem))
    return 0;
  return int(RowsOf(static_cast<const TGroupObject *>(parentItem)).Items.size());
}

int TComputerListItemModel::columnCount(const QModelIndex &) const { return 1; }

// Builds the group's rows in order to answer, so an expand arrow shows only when at least one
// visible child exists.
bool TComputerListItemModel::hasChildren(const QModelIndex &AParent) const { return rowCount(AParent) > 0; }

// Counts every child, hidden ones too. Example: one checked and one unchecked computer set both
// flags and give PartiallyChecked; a partially checked subgroup alone sets both flags. An empty
// group sets neither flag and gives Unchecked.
Qt::CheckState TComputerListItemModel::GroupCheckState(const TGroupObject *AGroup) const
{
  const auto cached = FGroupStateCache.find(AGroup);
  if (cached != FGroupStateCache.end())
    return cached->second;
  bool anyChecked = false;
  bool anyUnchecked = false;
  for (const TComputerListItem *child : AGroup->Children()) {
    Qt::CheckState state;
    if (child->ItemType() == itComputer)
      state = child->Checked() ? Qt::Checked : Qt::Unchecked;
    else
      state = GroupCheckState(static_cast<const TGroupObject *>(child));
    anyChecked = anyChecked || state != Qt::Unchecked;
    anyUnchecked = anyUnchecked || state != Qt::Checked;
    // Once the result is mixed, later children cannot change it.
    if (anyChecked && anyUnchecked)
      break;
  }
  const Qt::CheckState result = anyChecked ? (anyUnchecked ? Qt::PartiallyChecked : Qt::Checked) : Qt::Unchecked;
  FGroupStateCache[AGroup] = result;
  return result;
}

QVariant TComputerListItemModel::data(const QModelIndex &AIndex, int ARole) const
{
  const TComputerListItem *item = ItemOf(AIndex);
  if (!item)
    return {};
  switch (ARole) {
  case Qt::DisplayRole:
    return item->Caption();
  case NameWarningRole:
    return NameWarning(item);
  case Qt::ToolTipRole: {
    // Notes are outside data: plain text always, never rich text. The view
    // escapes them; the model hands out the raw text.
    const QString warning = NameWarning(item);
    // With neither a warning nor notes, an empty QVariant means no tooltip at all.
    if (warning.isEmpty())
      return item->Notes().isEmpty() ? QVariant() : QVariant(item->Notes());
    // The warning comes first, with a blank line before the notes.
    return item->Notes().isEmpty() ? warning : warning + u"\n\n"_s + item->Notes();
  }
  case Qt::CheckStateRole:
    if (item->ItemType() == itComputer)
      return item->Checked() ? Qt::Checked : Qt::Unchecked;
    return GroupCheckState(static_cast<const TGroupObject *>(item));
  case ImageKeyRole:
  case Qt::DecorationRole: {
    // The item's own image name wins; otherwise the key follows the type and the online or
    // expanded state.
    QString key = item->ImageName();
    if (key.isEmpty()) {
      if (item->ItemType() == itComputer)
        key = static_cast<const TComputerObject *>(item)->IsOnline() ? u"computer"_s : u"monitor-offline"_s;
      else
        key = static_cast<const TGroupObject *>(item)->Expanded() ? u"opened-folder"_s : u"folder"_s;
    }
    if (ARole == ImageKeyRole)
      return key;
    // Without a provider there is no decoration; the warning flag lets the provider mark the icon.
    return FIconProvider ? FIconProvider(key, !NameWarning(item).isEmpty()) : QVariant();
  }
  case ItemRole:
    // The raw item pointer as void*; the caller casts it back.
    return QVariant::fromValue(static_cast<void *>(const_cast<TComputerListItem *>(item)));
  default:
    return {};
  }
}

// Walks from the parent up to the root and repaints the boxes of ancestors that have an index;
// ancestors the filter hides are skipped.
void TComputerListItemModel::EmitAncestorsChanged(const TComputerListItem *AItem)
{
  for (const TComputerListItem *p = AItem ? AItem->Parent() : nullptr; p && p != FList; p = p->Parent()) {
    const QModelIndex index = IndexOf(p);
    if (index.isValid())
      emit dataChanged(index, index, {Qt::CheckStateRole});
  }
}

void TComputerListItemModel::SetComputerChecked(TComputerObject *AComputer, bool AChecked, bool AReport)
{
  // An unchanged mark is a no-op, so the callback fires only on a real change.
  if (AComputer->Checked() == AChecked)
    return;
  AComputer->SetChecked(AChecked);
  if (AReport && FOnItemCheckedChange)
    FOnItemCheckedChange(AComputer, AChecked);
}

bool TComputerListItemModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
  TComputerListItem *item = ItemOf(AIndex);
  if (!item || ARole != Qt::CheckStateRole)
    return false;
  const auto state = Qt::CheckState(AValue.toInt());
  // Any value other than Unchecked, PartiallyChecked included, checks.
  const bool checked = state != Qt::Unchecked;
  if (item->ItemType() == itComputer) {
    bool allowed = true;
    // The handler can veto by clearing allowed.
    if (FOnItemChecking)
      FOnItemChecking(item, state, allowed);
    if (!allowed)
      return false;
    SetComputerChecked(static_cast<TComputerObject *>(item), checked, true);
    // The cache is cleared before the signals so the ancestors read their new states.
    InvalidateCheckCache();
    emit dataChanged(AIndex, AIndex, {Qt::CheckStateRole});
    EmitAncestorsChanged(item);
    return true;
  }
  // A click on a group box sets every computer below it, hidden ones too.
  std::vector<TComputerListItem *> stack{item};
  while (!stack.empty()) {
    TComputerListItem *current = stack.back();
    stack.pop_back();
    if (current->ItemType() == itComputer) {
      bool allowed = true;
      if (FOnItemChecking)
        FOnItemChecking(current, state, allowed);
      if (allowed)
        SetComputerChecked(static_cast<TComputerObject *>(current), checked, true);
    } else {
      for (TComputerListItem *child : static_cast<TGroupObject *>(current)->Children())
        stack.push_back(child);
    }
  }
  // Clears the group cache and repaints every box, since any box below the group may have changed.
  CheckMarksChanged();
  return true;
}

Qt::ItemFlags TComputerListItemModel::flags(const QModelIndex &AIndex) const
{
  const TComputerListItem *item = ItemOf(AIndex);
  // The empty area (the root) accepts drops only.
  if (!item)
    return FAllowDragDrop ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
  if (FAllowDragDrop)
    result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  return result;
}

QStringList TComputerListItemModel::mimeTypes() const { return {DragMimeType()}; }

QMimeData *TComputerListItemModel::mimeData(const QModelIndexList &AIndexes) const
{
  // Const but rewrites the mutable drag state; each new drag replaces the items and key of the one
  // before.
  FDragItems.clear();
  std::unordered_set<const TComputerListItem *> chosen;
  for (const QModelIndex &index : AIndexes)
    if (TComputerListItem *item = ItemOf(index))
      chosen.insert(item);
  // Display order, leaving out items whose ancestor is also dragged.
  std::vector<std::pair<std::vector<int>, TComputerListItem *>> ordered;
  for (const TComputerListItem *item : chosen) {
    bool ancestorChosen = false;
    // Row path from the top level down. Vectors compare lexicographically, so {0,2} sorts before
    // {1}, giving depth-first display order.
    std::vector<int> path;
    for (const TComputerListItem *p = item; p && p != FList; p = p->Parent()) {
      // Moving the ancestor already moves this item, so it is left out.
      if (p != item && chosen.contains(p))
        ancestorChosen = true;
      path.insert(path.begin(), RowOf(p));
    }
    if (!ancestorChosen)
      ordered.emplace_back(std::move(path), const_cast<TComputerListItem *>(item));
  }
  std::sort(ordered.begin(), ordered.end());
  for (auto &entry : ordered)
    FDragItems.push_back(entry.second);
  // A fresh random 64-bit key in hex for this drag.
  FDragKey = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  auto *result = new QMimeData;
  result->setData(DragMimeType(), FDragKey);
  return result;
}

std::vector<TComputerListItem *> TComputerListItemModel::DraggedItems(const QMimeData *AData) const
{
  // Items come back only when the data carries exactly the current key, so data from another model
  // or an older drag yields nothing.
  if (!AData || FDragKey.isEmpty() || !AData->hasFormat(DragMimeType()) || AData->data(DragMimeType()) != FDragKey)
    return {};
  return FDragItems;
}

TGroupObject *TComputerListItemModel::DropTarget(const QModelIndex &AParent) const
{
  // An invalid parent is the top level, so the drop goes to the root; a foreign index gives null.
  if (!AParent.isValid())
    return FList;
  TComputerListItem *item = ItemOf(AParent);
  if (!item)
    return nullptr;
  // Dropped on a computer: into the group that holds it.
  if (item->ItemType() == itComputer)
    return item->Parent();
  return static_cast<TGroupObject *>(item);
}

bool TComputerListItemModel::CanMoveTo(const TComputerListItem *AItem, const TGroupObject *ATarget)
{
  // Rejects no-ops (the item itself, or its current parent) and null input.
  if (!AItem || !ATarget || AItem == ATarget || AItem->Parent() == ATarget)
    return false;
  // A group may not go into itself or any of its descendants, found by walking up from the target;
  // a computer cannot contain the target, so it skips this walk.
  if (AItem->ItemType() != itComputer)
    for (const TComputerListItem *p = ATarget; p; p = p->Parent())
      if (p == AItem)
        return false;
  return true;
}

bool TComputerListItemModel::canDropMimeData(const QMimeData *AData, Qt::DropAction AAction, int, int,
                                             const QModelIndex &AParent) const
{
  // Only internal moves are accepted.
  if (!FAllowDragDrop || AAction != Qt::MoveAction)
    return false;
  const std::vector<TComputerListItem *> items = DraggedItems(AData);
  const TGroupObject *target = DropTarget(AParent);
  if (items.empty() || !target)
    return false;
  // A single item that cannot move rejects the whole drop.
  return std::all_of(items.begin(), items.end(),
                     [&](const TComputerListItem *AItem) { return CanMoveTo(AItem, target); });
}

bool TComputerListItemModel::dropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                                          const QModelIndex &AParent)
{
  // Re-checks the drop; without a handler nothing could move it.
  if (!canDropMimeData(AData, AAction, ARow, AColumn, AParent) || !FOnDragDrop)
    return false;
  // Copied before the drag state is cleared, so a second drop with the same key gets nothing.
  const std::vector<TComputerListItem *> items = FDragItems;
  TGroupObject *target = DropTarget(AParent);
  FDragItems.clear();
  FDragKey.clear();
  if (target == FList)
    LogDebug(LogCategory(), u"Drag-drop: moving %d item(s) to root"_s, int(items.size()));
  else
    LogDebug(LogCategory(), u"Drag-drop: moving %d item(s) to group \"%s\""_s, int(items.size()), target->Name());
  FOnDragDrop(items, target);
  // The move already happened in the list; answering false keeps the view
  // from removing the dragged rows a second time.
  return false;
}

void TComputerListItemModel::InvalidateCaches()
{
  FRows.clear();
  FRowIndex.clear();
  FGroupStateCache.clear();
}

void TComputerListItemModel::BeginStructureChange()
{
  // Only the outermost Begin resets. The drag state is dropped because the change may free dragged
  // items.
  if (FStructureDepth++ == 0) {
    beginResetModel();
    FDragItems.clear();
    FDragKey.clear();
  }
}

void TComputerListItemModel::EndStructureChange()
{
  // An End without a matching Begin is ignored.
  if (FStructureDepth == 0)
    return;
  if (--FStructureDepth == 0) {
    // Caches are cleared and the filter recomputed before endResetModel, so the view rebuilds from
    // fresh state.
    InvalidateCaches();
    if (!FFilterText.isEmpty())
      RecomputeFilter();
    endResetModel();
  }
}

void TComputerListItemModel::ItemAdded(TComputerListItem *AItem)
{
  // Inside a structure change, the reset at its end already covers this item.
  if (FStructureDepth > 0 || !AItem || !AItem->Parent())
    return;
  if (!FFilterText.isEmpty()) {
    // Whether it and its ancestors show depends on the whole filter.
    BeginStructureChange();
    EndStructureChange();
    return;
  }
  const TGroupObject *parentGroup = AItem->Parent();
  const QModelIndex parentIndex = parentGroup == FList ? QModelIndex() : IndexOf(parentGroup);
  // The rows of the parent as the view may know them, to find the new row's
  // place. Rows built only now come from children that already hold the
  // item: it leaves them until its insertion is announced, or it would show
  // twice.
  RowsOf(parentGroup);
  std::vector<TComputerListItem *> &items = FRows[parentGroup].Items;
  const auto early = std::find(items.begin(), items.end(), AItem);
  // The item got in through this rebuild; it is taken out and every remaining row re-indexed.
  if (early != items.end()) {
    items.erase(early);
    FRowIndex.erase(AItem);
    for (size_t i = 0; i < items.size(); ++i)
      FRowIndex[items[i]] = int(i);
  }
  const bool onlineFirst = FOnlineFirst;
  // upper_bound places the new item after any equal siblings.
  const auto place = std::upper_bound(
    items.begin(), items.end(), AItem,
    [onlineFirst](const TComputerListItem *A, const TComputerListItem *B) { return LessThan(A, B, onlineFirst); });
  const int row = int(place - items.begin());
  // The rows stay as the view knows them until beginInsertRows has been sent.
  beginInsertRows(parentIndex, row, row);
  items.insert(items.begin() + row, AItem);
  // Every row from the insertion point on moves down by one.
  for (size_t i = size_t(row); i < items.size(); ++i)
    FRowIndex[items[i]] = int(i);
  // The new child may change the boxes of every ancestor.
  FGroupStateCache.clear();
  endInsertRows();
  EmitAncestorsChanged(AItem);
}

void TComputerListItemModel::BeginRemoveItem(TComputerListItem *AItem)
{
  // Removals are rare single actions; a reset keeps every index honest.
  (void)AItem;
  BeginStructureChange();
}

void TComputerListItemModel::EndRemoveItem() { EndStructureChange(); }

void TComputerListItemModel::ItemChanged(TComputerListItem *AItem)
{
  // Inside a structure change, the coming reset covers it.
  if (FStructureDepth > 0 || !AItem || !AItem->Parent())
    return;
  // The caption is the same, so what the filter shows is too; only the
  // order among the siblings may have changed.
  const TGroupObject *parentGroup = AItem->Parent();
  const QModelIndex index = IndexOf(AItem);
  if (!index.isValid())
    return;
  // IndexOf returned a valid index, so RowsOf has already built these rows.
  TRows &rows = FRows[parentGroup];
  const bool onlineFirst = FOnlineFirst;
  auto less = [onlineFirst](const TComputerListItem *A, const TComputerListItem *B) {
    return LessThan(A, B, onlineFirst);
  };
  // Only this item changed, so its neighbours tell whether it is still in
  // place; when not, it moves by itself (the rest stays sorted). A check over
  // a whole list changes hundreds of items one by one.
  const size_t at = size_t(index.row());
  // Example: with rows [A, B, C] and the item at 1, it stays when it is not less than A and C is
  // not less than it.
  const bool inPlace =
    (at == 0 || !less(AItem, rows.Items[at - 1])) && (at + 1 >= rows.Items.size() || !less(rows.Items[at + 1], AItem));
  if (!inPlace) {
    const QModelIndex parentIndex = parentGroup == FList ? QModelIndex() : IndexOf(parentGroup);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Removed first, so upper_bound searches the remaining rows, which are still sorted.
    rows.Items.erase(rows.Items.begin() + std::ptrdiff_t(at));
    const auto place = std::upper_bound(rows.Items.begin(), rows.Items.end(), AItem, less);
    const size_t to = size_t(place - rows.Items.begin());
    rows.Items.insert(place, AItem);
    // Only rows between the old and new places shift. Example: from 4 to 1, rows 1 to 4 are
    // re-indexed.
    for (size_t i = std::min(at, to); i <= std::max(at, to); ++i)
      FRowIndex[rows.Items[i]] = int(i);
    QModelIndexList fromList;
    QModelIndexList toList;
    // Persistent indexes of this group's children move to their new rows; all others stay as they
    // were.
    for (const QModelIndex &old : before) {
      TComputerListItem *item = ItemOf(old);
      if (item && item->Parent() == parentGroup) {
        fromList.append(old);
        toList.append(createIndex(FRowIndex[item], 0, item));
      }
    }
    changePersistentIndexList(fromList, toList);
    emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
  }
  const QModelIndex now = IndexOf(AItem);
  // Repaints the item at its current row, for example its icon after an online change.
  emit dataChanged(now, now);
}

void TComputerListItemModel::ItemEdited(TComputerListItem *AItem)
{
  if (FStructureDepth > 0 || !AItem || !AItem->Parent())
    return;
  // No item comes or goes, so a layout change (not a reset) carries every
  // persistent index, and with them the view's cursor, selection, expanded
  // groups and scroll position, to the item's new place. An item the filter
  // hides now loses its index.
  emit layoutAboutToBeChanged();
  // The items are read before the caches go, because ItemOf relies only on the stored pointer.
  const QModelIndexList before = persistentIndexList();
  std::vector<TComputerListItem *> items;
  items.reserve(size_t(before.size()));
  for (const QModelIndex &index : before)
    items.push_back(ItemOf(index));
  const bool filtering = !FFilterText.isEmpty();
  std::unordered_set<const TComputerListItem *> visibleBefore;
  // The old visible set is kept to tell afterwards whether the filter showed or hid anything.
  if (filtering)
    visibleBefore = FVisible;
  InvalidateCaches();
  if (filtering)
    RecomputeFilter();
  QModelIndexList after;
  after.reserve(before.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const QModelIndex now = IndexOf(items[i]);
    // Each index keeps its old column; an item now hidden gets an invalid index, which drops it.
    after.append(now.isValid() ? createIndex(now.row(), before[qsizetype(i)].column(), items[i]) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
  if (filtering && FVisible != visibleBefore)
    emit ShownItemsChanged();
}

void TComputerListItemModel::CheckMarksChanged()
{
  // The cache is cleared even inside a structure change; the repaint is skipped because the reset
  // follows.
  FGroupStateCache.clear();
  if (FStructureDepth > 0)
    return;
  // Every box may have changed; the view repaints what it shows.
  // No row moves; the pair only makes every view repaint what it shows.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

int TComputerListItemModel::SetAllChecked(bool AChecked)
{
  // Walks every item, hidden ones too, and counts only computers whose mark really changes. Unlike
  // setData, FOnItemChecking is not asked.
  int changed = 0;
  std::vector<TComputerListItem *> stack{FList};
  while (!stack.empty()) {
    TComputerListItem *current = stack.back();
    stack.pop_back();
    if (current->ItemType() == itComputer) {
      if (current->Checked() != AChecked) {
        SetComputerChecked(static_cast<TComputerObject *>(current), AChecked, true);
        ++changed;
      }
    } else {
      for (TComputerListItem *child : static_cast<TGroupObject *>(current)->Children())
        stack.push_back(child);
    }
  }
  CheckMarksChanged();
  return changed;
}

void TComputerListItemModel::InvertChecked()
{
  std::vector<TComputerListItem *> stack{FList};
  while (!stack.empty()) {
    TComputerListItem *current = stack.back();
    stack.pop_back();
    if (current->ItemType() == itComputer) {
      // Each computer flips and is reported through SetComputerChecked.
      SetComputerChecked(static_cast<TComputerObject *>(current), !current->Checked(), true);
    } else {
      // Group boxes follow their children; an empty group's box stays
      // unchecked and its own mark is not the view's to change.
      auto *group = static_cast<TGroupObject *>(current);
      for (TComputerListItem *child : group->Children())
        stack.push_back(child);
    }
  }
  CheckMarksChanged();
}

// Stops at the first checked computer; hidden computers count too.
bool TComputerListItemModel::HasCheckedItems() const
{
  std::vector<const TComputerListItem *> stack{FList};
  while (!stack.empty()) {
    const TComputerListItem *current = stack.back();
    stack.pop_back();
    if (current->ItemType() == itComputer) {
      if (current->Checked())
        return true;
    } else {
      for (const TComputerListItem *child : static_cast<const TGroupObject *>(current)->Children())
        stack.push_back(child);
    }
  }
  return false;
}

bool TComputerListItemModel::MarkMatches(const TComputerListItem *AItem, TCaptionStyle AStyle)
{
  // Matches the caption as formatted in the given style, case-insensitively; the root itself never
  // matches.
  bool shown =
    AItem != FList &&
    FormatItemCaption(AItem->Name(), AItem->Description(), AStyle).contains(FFilterText, Qt::CaseInsensitive);
  if (AItem->ItemType() != itComputer)
    for (const TComputerListItem *child : static_cast<const TGroupObject *>(AItem)->Children())
      shown = MarkMatches(child, AStyle) || shown;
  if (shown)
    FVisible.insert(AItem);
  return shown;
}

void TComputerListItemModel::RecomputeFilter()
{
  // Cleared first; with an empty filter the set stays empty and IsVisible ignores it.
  FVisible.clear();
  // The caption style once for the whole walk, not once per item.
  if (!FFilterText.isEmpty())
    MarkMatches(FList, TComputerListManager::GetInstance()->CaptionStyle());
}

void TComputerListItemModel::SetFilterText(const QString &AText)
{
  // The same text causes no reset.
  if (AText == FFilterText)
    return;
  // The text is set inside the bracket so that EndStructureChange recomputes the filter and
  // rebuilds the rows.
  BeginStructureChange();
  FFilterText = AText;
  EndStructureChange();
}

void TComputerListItemModel::SetOnlineFirst(bool AValue)
{
  if (AValue == FOnlineFirst)
    return;
  // The rows are dropped at the end of the bracket and sorted with the new flag when views ask for
  // them again.
  BeginStructureChange();
  FOnlineFirst = AValue;
  EndStructureChange();
}
