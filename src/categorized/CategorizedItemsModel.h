/*
 * Defines the in-memory model: items, categories that own their items, and a collection that owns
 * its categories, all held as unique_ptr in vectors. Because of that, a pointer returned by Add,
 * Insert or Find stays valid while elements move, until that element is removed or its list is
 * cleared or reassigned. Changes of position all go through the CategorizedDetail helpers, which
 * renumber DisplayOrder, while appending as is and sorting leave the orders alone. Copies are made
 * by cloning: items through their virtual Clone, categories through AssignFrom plus the ID, and
 * collections through AssignClones. Lookups by name use SameText and return the first match in
 * list order.
 */
#pragma once

#include "common/CommonText.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// Named items in ordered categories, shared by message presets and tools.
// Both lists own their elements; after every insertion, removal, extraction
// or move each element's DisplayOrder equals its index. Loading and sorting
// keep the orders they find.

// Errors of the categorized items (model, storage, manager); the message is
// already translated.
class ECategorizedItemsError : public std::runtime_error
{
public:
  // what() gets the UTF-8 form for plain std::exception handlers, while Message keeps the QString
  // for display.
  explicit ECategorizedItemsError(const QString &AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
  {}
  const QString &Message() const noexcept { return FMessage; }

private:
  QString FMessage;
};

class TBaseCategorizedItem
{
public:
  TBaseCategorizedItem() = default;
  virtual ~TBaseCategorizedItem() = default;

  std::int32_t ID() const { return FID; }
  const QString &Name() const { return FName; }
  std::int32_t DisplayOrder() const { return FDisplayOrder; }
  virtual void SetID(std::int32_t AValue) { FID = AValue; }
  virtual void SetName(const QString &AValue) { FName = AValue; }
  virtual void SetDisplayOrder(std::int32_t AValue) { FDisplayOrder = AValue; }
  virtual void SetImageName(const QString &AValue) { FImageName = AValue; }
  virtual QString GetImageName() const { return FImageName; }

  // Copies every field of ASource that this kind knows.
  virtual void Assign(const TBaseCategorizedItem &ASource);
  // The name, with blanks and control characters trimmed, is not empty.
  virtual bool IsValid() const;
  // Same name, ignoring (ASCII) letter case; kinds add their own fields.
  virtual bool Equals(const TBaseCategorizedItem &AOther) const;
  // A copy of the same kind with the same ID.
  virtual std::unique_ptr<TBaseCategorizedItem> Clone() const;

private:
  std::int32_t FID = 0;
  QString FName;
  std::int32_t FDisplayOrder = 0;
  QString FImageName;
};

// A clone of AItem as its own kind.
template <class T> std::unique_ptr<T> CloneItemAs(const T &AItem)
{
  // The static_cast does no runtime check, so T's Clone must create an object of kind T; ownership
  // passes from the base-typed pointer to the result.
  return std::unique_ptr<T>(static_cast<T *>(AItem.Clone().release()));
}

namespace CategorizedDetail {

[[noreturn]] void RaiseNilItem();
[[noreturn]] void RaiseNilSourceCategory();

template <class X> void Renumber(std::vector<std::unique_ptr<X>> &AList)
{
  // Sets each element's order to its index: after erasing index 1 of orders [0,1,2], the two left
  // get 0 and 1.
  for (std::size_t i = 0; i < AList.size(); ++i)
    AList[i]->SetDisplayOrder(static_cast<std::int32_t>(i));
}

template <class X> int IndexOf(const std::vector<std::unique_ptr<X>> &AList, const X *AElement)
{
  // Compares by pointer identity, not by name; a null pointer or one from another list gives -1,
  // which the Move and Remove callers take as not found.
  for (std::size_t i = 0; i < AList.size(); ++i)
    if (AList[i].get() == AElement)
      return static_cast<int>(i);
  return -1;
}

// Moves the element at AOld to ANew (both must be in range), then renumbers.
template <class X> bool MoveTo(std::vector<std::unique_ptr<X>> &AList, int AOld, int ANew)
{
  const int Count = static_cast<int>(AList.size());
  if (AOld < 0 || AOld >= Count || ANew < 0 || ANew >= Count)
    return false;
  // Erasing and then inserting puts the element exactly at ANew: in [A,B,C,D], moving 0 to 2
  // erases A to get [B,C,D], then inserts it at 2 to give [B,C,A,D].
  if (AOld != ANew) {
    auto Element = std::move(AList[static_cast<std::size_t>(AOld)]);
    AList.erase(AList.begin() + AOld);
    AList.insert(AList.begin() + ANew, std::move(Element));
  }
  // Runs even when nothing moved, so a same-index call still repairs stale orders, yet it returns
  // false.
  Renumber(AList);
  return AOld != ANew;
}

template <class X> void SortByOrder(std::vector<std::unique_ptr<X>> &AList)
{
  // Stable, so elements with equal DisplayOrder keep their current relative order; the orders
  // themselves are not rewritten.
  std::stable_sort(AList.begin(), AList.end(),
                   [](const auto &A, const auto &B) { return A->DisplayOrder() < B->DisplayOrder(); });
}

template <class X> void SortByName(std::vector<std::unique_ptr<X>> &AList)
{
  // Orders are left as they were, so they no longer match the positions until the
  // Update…DisplayOrder method of the owner is called.
  std::stable_sort(AList.begin(), AList.end(),
                   [](const auto &A, const auto &B) { return CompareText(A->Name(), B->Name()) < 0; });
}

} // namespace CategorizedDetail

template <class T> class TBaseCategory
{
public:
  using TItem = T;

  TBaseCategory() = default;
  virtual ~TBaseCategory() = default;
  TBaseCategory(const TBaseCategory &) = delete;
  TBaseCategory &operator=(const TBaseCategory &) = delete;
  TBaseCategory(TBaseCategory &&) noexcept = default;
  TBaseCategory &operator=(TBaseCategory &&) noexcept = default;

  std::int32_t ID() const { return FID; }
  const QString &Name() const { return FName; }
  std::int32_t DisplayOrder() const { return FDisplayOrder; }
  const QString &GetImageName() const { return FImageName; }
  void SetID(std::int32_t AValue) { FID = AValue; }
  void SetName(const QString &AValue) { FName = AValue; }
  void SetDisplayOrder(std::int32_t AValue) { FDisplayOrder = AValue; }
  void SetImageName(const QString &AValue) { FImageName = AValue; }

  virtual QString GetDisplayName() const { return FName; }
  // A category is valid when its trimmed name is not empty. Its items are
  // judged one by one: an invalid item is skipped (and counted) wherever the
  // category is written, it never drops the category with it.
  virtual bool IsValid() const { return !Trim(FName).isEmpty(); }

  int GetItemCount() const { return static_cast<int>(FItems.size()); }
  // at() throws std::out_of_range for a bad index rather than giving null.
  T *Item(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
  const std::vector<std::unique_ptr<T>> &Items() const { return FItems; }
  int IndexOfItem(const T *AItem) const { return CategorizedDetail::IndexOf(FItems, AItem); }
  int InvalidItemCount() const
  {
    return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [](const auto &I) { return !I->IsValid(); }));
  }

  T *AddItem(std::unique_ptr<T> AItem)
  {
    if (!AItem)
      CategorizedDetail::RaiseNilItem();
    // The count before the push is the new item's index, so the invariant holds without
    // renumbering the whole list.
    AItem->SetDisplayOrder(GetItemCount());
    FItems.push_back(std::move(AItem));
    return FItems.back().get();
  }
  T *InsertItem(int AIndex, std::unique_ptr<T> AItem)
  {
    if (!AItem)
      CategorizedDetail::RaiseNilItem();
    // A negative index inserts first and one past the end appends; every item is renumbered
    // because all those after the insertion point shift by one.
    AIndex = std::clamp(AIndex, 0, GetItemCount());
    T *Result = AItem.get();
    FItems.insert(FItems.begin() + AIndex, std::move(AItem));
    CategorizedDetail::Renumber(FItems);
    return Result;
  }
  // A pointer that is not in this category gives false and changes nothing.
  bool RemoveItem(const T *AItem) { return ExtractItem(AItem) != nullptr; }
  std::unique_ptr<T> ExtractItem(const T *AItem)
  {
    const int Index = IndexOfItem(AItem);
    if (Index < 0)
      return nullptr;
    // Moved out before the erase, so the caller gets ownership and the item is not destroyed.
    auto Result = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    CategorizedDetail::Renumber(FItems);
    return Result;
  }
  void ClearItems() { FItems.clear(); }

  // Only the first of several names that are equal under SameText can be found this way.
  T *FindItemByName(const QString &AName) const
  {
    for (const auto &I : FItems)
      if (SameText(I->Name(), AName))
        return I.get();
    return nullptr;
  }
  // Items keep ID 0 until one is assigned, so a search for 0 returns the first such item.
  T *FindItemByID(std::int32_t AID) const
  {
    for (const auto &I : FItems)
      if (I->ID() == AID)
        return I.get();
    return nullptr;
  }

  // The pointer overloads pass -1 for an unknown item, which this guard and MoveItemDown's reject;
  // MoveTo's range check covers the rest.
  bool MoveItemUp(int AIndex) { return AIndex > 0 && CategorizedDetail::MoveTo(FItems, AIndex, AIndex - 1); }
  bool MoveItemUp(const T *AItem) { return MoveItemUp(IndexOfItem(AItem)); }
  bool MoveItemDown(int AIndex)
  {
    // The last item cannot move down, because AIndex must be below Count - 1.
    return AIndex >= 0 && AIndex < GetItemCount() - 1 && CategorizedDetail::MoveTo(FItems, AIndex, AIndex + 1);
  }
  bool MoveItemDown(const T *AItem) { return MoveItemDown(IndexOfItem(AItem)); }
  bool MoveItemToPosition(int AOldIndex, int ANewIndex)
  {
    return CategorizedDetail::MoveTo(FItems, AOldIndex, ANewIndex);
  }
  bool MoveItemToPosition(const T *AItem, int ANewIndex) { return MoveItemToPosition(IndexOfItem(AItem), ANewIndex); }

  void SortItemsByDisplayOrder() { CategorizedDetail::SortByOrder(FItems); }
  void SortItemsByName() { CategorizedDetail::SortByName(FItems); }
  void UpdateItemsDisplayOrder() { CategorizedDetail::Renumber(FItems); }

  // Name, order and image name (not the ID), and clones of the source's items.
  virtual void AssignFrom(const TBaseCategory *ASource)
  {
    if (!ASource)
      CategorizedDetail::RaiseNilSourceCategory();
    // Assigning from itself returns early; otherwise FItems.clear() would destroy the source items
    // before they were cloned.
    if (ASource == this)
      return;
    // FID is left alone so the target keeps its own identity; CloneCategory copies it separately.
    FName = ASource->FName;
    FDisplayOrder = ASource->FDisplayOrder;
    FImageName = ASource->FImageName;
    FItems.clear();
    // Item clones keep their IDs and the display orders they had in the source, without
    // renumbering.
    for (const auto &I : ASource->FItems)
      FItems.push_back(CloneItemAs(*I));
  }

private:
  std::int32_t FID = 0;
  QString FName;
  std::int32_t FDisplayOrder = 0;
  QString FImageName;
  std::vector<std::unique_ptr<T>> FItems;
};

// A clone of a category of kind C, its ID included.
template <class C> std::unique_ptr<C> CloneCategory(const C &ASource)
{
  // A fresh C is built and then given the source's ID, since AssignFrom copies everything but the
  // ID.
  auto Result = std::make_unique<C>();
  Result->AssignFrom(&ASource);
  Result->SetID(ASource.ID());
  return Result;
}

template <class T, class C> class TBaseCategoryCollection
{
public:
  using TItem = T;
  using TCategory = C;

  TBaseCategoryCollection() = default;
  virtual ~TBaseCategoryCollection() = default;
  TBaseCategoryCollection(const TBaseCategoryCollection &) = delete;
  TBaseCategoryCollection &operator=(const TBaseCategoryCollection &) = delete;
  TBaseCategoryCollection(TBaseCategoryCollection &&) noexcept = default;
  TBaseCategoryCollection &operator=(TBaseCategoryCollection &&) noexcept = default;

  int Count() const { return static_cast<int>(FCategories.size()); }
  C *Category(int AIndex) const { return FCategories.at(static_cast<std::size_t>(AIndex)).get(); }
  const std::vector<std::unique_ptr<C>> &Categories() const { return FCategories; }
  int IndexOfCategory(const C *ACategory) const { return CategorizedDetail::IndexOf(FCategories, ACategory); }

  C *AddCategory(const QString &AName)
  {
    auto Category = std::make_unique<C>();
    Category->SetName(AName);
    // The count before the push equals the new category's index.
    Category->SetDisplayOrder(Count());
    FCategories.push_back(std::move(Category));
    return FCategories.back().get();
  }
  C *InsertCategory(int AIndex, const QString &AName)
  {
    auto Category = std::make_unique<C>();
    Category->SetName(AName);
    C *Result = Category.get();
    // Clamped as in InsertItem, then all categories are renumbered since those after the insertion
    // point shift.
    FCategories.insert(FCategories.begin() + std::clamp(AIndex, 0, Count()), std::move(Category));
    CategorizedDetail::Renumber(FCategories);
    return Result;
  }
  // Appends as it is, without renumbering (loading keeps the stored orders).
  C *AppendCategory(std::unique_ptr<C> ACategory)
  {
    FCategories.push_back(std::move(ACategory));
    return FCategories.back().get();
  }
  bool RemoveCategory(const C *ACategory)
  {
    const int Index = IndexOfCategory(ACategory);
    if (Index < 0)
      return false;
    // Erasing destroys the category with all its items, so any pointer into them is no longer
    // valid.
    FCategories.erase(FCategories.begin() + Index);
    CategorizedDetail::Renumber(FCategories);
    return true;
  }
  bool RemoveCategory(const QString &AName) { return RemoveCategory(FindCategoryByName(AName)); }
  void Clear() { FCategories.clear(); }

  C *FindCategoryByName(const QString &AName) const
  {
    for (const auto &C1 : FCategories)
      if (SameText(C1->Name(), AName))
        return C1.get();
    return nullptr;
  }
  C *FindCategoryByID(std::int32_t AID) const
  {
    for (const auto &C1 : FCategories)
      if (C1->ID() == AID)
        return C1.get();
    return nullptr;
  }
  // Searches categories in list order and returns the first item found, so a same-named item in a
  // later category is not reached.
  T *FindItemByName(const QString &AName) const
  {
    for (const auto &C1 : FCategories)
      if (T *Item = C1->FindItemByName(AName))
        return Item;
    return nullptr;
  }
  T *FindItemByID(std::int32_t AID) const
  {
    for (const auto &C1 : FCategories)
      if (T *Item = C1->FindItemByID(AID))
        return Item;
    return nullptr;
  }

  bool MoveCategoryUp(int AIndex) { return AIndex > 0 && CategorizedDetail::MoveTo(FCategories, AIndex, AIndex - 1); }
  bool MoveCategoryUp(const C *ACategory) { return MoveCategoryUp(IndexOfCategory(ACategory)); }
  bool MoveCategoryDown(int AIndex)
  {
    return AIndex >= 0 && AIndex < Count() - 1 && CategorizedDetail::MoveTo(FCategories, AIndex, AIndex + 1);
  }
  bool MoveCategoryDown(const C *ACategory) { return MoveCategoryDown(IndexOfCategory(ACategory)); }
  bool MoveCategoryToPosition(int AOldIndex, int ANewIndex)
  {
    return CategorizedDetail::MoveTo(FCategories, AOldIndex, ANewIndex);
  }
  bool MoveCategoryToPosition(const C *ACategory, int ANewIndex)
  {
    return MoveCategoryToPosition(IndexOfCategory(ACategory), ANewIndex);
  }

  void SortByDisplayOrder() { CategorizedDetail::SortByOrder(FCategories); }
  void SortByName() { CategorizedDetail::SortByName(FCategories); }
  void UpdateCategoriesDisplayOrder() { CategorizedDetail::Renumber(FCategories); }

  // True for an empty collection; items are not checked, following the category rule above.
  bool IsValid() const
  {
    return std::all_of(FCategories.begin(), FCategories.end(), [](const auto &C1) { return C1->IsValid(); });
  }
  // Replaces this collection's content by clones of ASource's categories (IDs kept).
  void AssignClones(const TBaseCategoryCollection &ASource)
  {
    // Self-assignment returns early; otherwise clear() would destroy the source before it was
    // cloned.
    if (&ASource == this)
      return;
    // The old categories and their items are destroyed, so pointers into the previous content are
    // no longer valid.
    FCategories.clear();
    for (const auto &C1 : ASource.FCategories)
      FCategories.push_back(CloneCategory(*C1));
  }

private:
  std::vector<std::unique_ptr<C>> FCategories;
};
