/*
 * Tests a category of named items that keeps each item's display order in step with its list
 * position, and a collection of such categories. Item builds one owned item, and each test moves
 * it into a category with AddItem or InsertItem. Layout turns a category into a short string, so
 * each test can check names and orders in one comparison. The tests cover renumbering after
 * changes, moves that stay inside bounds, sorting and case-folding lookup, validity, cloning by
 * AssignFrom, and searches that follow category order.
 */
#include "categorized/CategorizedItemsModel.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using TItem = TBaseCategorizedItem;
// Empty subclasses that give the templates a concrete category and collection type built on the
// base item.
class TCategory : public TBaseCategory<TItem>
{};
class TCollection : public TBaseCategoryCollection<TItem, TCategory>
{};

// The ID defaults to 0 and is never looked up, except in the tests that pass one.
std::unique_ptr<TItem> Item(const QString &AName, int AID = 0)
{
  auto Result = std::make_unique<TItem>();
  Result->SetName(AName);
  Result->SetID(AID);
  return Result;
}

// Names in list order, each with its order when it differs from its index.
QString Layout(const TCategory &ACategory)
{
  QStringList Parts;
  for (int i = 0; i < ACategory.GetItemCount(); ++i) {
    const TItem *I = ACategory.Item(i);
    // Example: after sorting by order, Alpha sits at index 1 but has order 2, so it prints as
    // "Alpha@2", while ping at index 0 with order 0 prints as plain "ping".
    Parts << (I->DisplayOrder() == i ? I->Name() : I->Name() + u'@' + QString::number(I->DisplayOrder()));
  }
  return Parts.join(u' ');
}

void FillAbcd(TCategory &ACategory)
{
  // Every move case starts from this fresh a b c d, at indices 0 to 3.
  for (const char16_t *Name : {u"a", u"b", u"c", u"d"})
    ACategory.AddItem(Item(QString::fromUtf16(Name)));
}

TEST(CategorizedItemsModelTest, AddRemoveAndExtractRenumber)
{
  TCategory Category;
  for (const char16_t *Name : {u"a", u"b", u"c"})
    Category.AddItem(Item(QString::fromUtf16(Name)));
  // The three items already hold orders 0 to 2, so d is appended with order 3.
  EXPECT_EQ(Category.AddItem(Item(u"d"_s))->DisplayOrder(), 3);
  // Removing a leaves b c d renumbered 0 to 2, so Layout shows no @ suffix.
  EXPECT_TRUE(Category.RemoveItem(Category.Item(0)));
  EXPECT_EQ(Layout(Category), u"b c d"_s);
  auto Extracted = Category.ExtractItem(Category.Item(1));
  ASSERT_TRUE(Extracted);
  EXPECT_EQ(Extracted->Name(), u"c"_s);
  EXPECT_EQ(Layout(Category), u"b d"_s);
  // The extracted item has left the category, so removing it again finds nothing.
  EXPECT_FALSE(Category.RemoveItem(Extracted.get()));
  Category.InsertItem(0, std::move(Extracted));
  EXPECT_EQ(Layout(Category), u"c b d"_s);
  EXPECT_THROW(Category.AddItem(nullptr), ECategorizedItemsError);
  EXPECT_THROW(Category.InsertItem(0, nullptr), ECategorizedItemsError);
}

TEST(CategorizedItemsModelTest, MovesStayInBoundsAndRenumber)
{
  // Out-of-range cases are "first up", "last down", "absent up" with -1, "past end" with target 4
  // on four items, and "negative". Each is expected to leave a b c d untouched.
  struct TCase
  {
    const char *What;
    std::function<bool(TCategory &)> Move;
    QString Expected;
  };
  const std::vector<TCase> Cases{
    {"first up", [](TCategory &C) { return C.MoveItemUp(0); }, u"a b c d"_s},
    {"last down", [](TCategory &C) { return C.MoveItemDown(3); }, u"a b c d"_s},
    {"down", [](TCategory &C) { return C.MoveItemDown(C.Item(1)); }, u"a c b d"_s},
    {"up", [](TCategory &C) { return C.MoveItemUp(C.Item(3)); }, u"a b d c"_s},
    {"absent up", [](TCategory &C) { return C.MoveItemUp(-1); }, u"a b c d"_s},
    {"to end", [](TCategory &C) { return C.MoveItemToPosition(0, 3); }, u"b c d a"_s},
    {"to front", [](TCategory &C) { return C.MoveItemToPosition(C.Item(2), 0); }, u"c a b d"_s},
    {"past end", [](TCategory &C) { return C.MoveItemToPosition(0, 4); }, u"a b c d"_s},
    {"negative", [](TCategory &C) { return C.MoveItemToPosition(-1, 2); }, u"a b c d"_s},
  };
  for (const TCase &Case : Cases) {
    TCategory Category;
    FillAbcd(Category);
    // The bool result is ignored, so only the layout shows whether a move happened.
    Case.Move(Category);
    EXPECT_EQ(Layout(Category), Case.Expected) << Case.What;
  }
}

TEST(CategorizedItemsModelTest, SortingKeepsOrdersAndNamesFoldAsciiCase)
{
  TCategory Category;
  Category.AddItem(Item(u"Reboot"_s, 7));
  Category.AddItem(Item(u"ping"_s));
  Category.AddItem(Item(u"Alpha"_s));
  // These orders (5, 0, 2) are deliberately out of step with the indices.
  Category.Item(0)->SetDisplayOrder(5);
  Category.Item(1)->SetDisplayOrder(0);
  Category.Item(2)->SetDisplayOrder(2);
  // Ascending order puts ping (0) first, then Alpha (2), then Reboot (5), and keeps the stored
  // orders.
  Category.SortItemsByDisplayOrder();
  EXPECT_EQ(Layout(Category), u"ping Alpha@2 Reboot@5"_s);
  // Names compare with case folded: a case-sensitive compare would put 'R' before 'p'. The orders
  // stay unchanged.
  Category.SortItemsByName();
  EXPECT_EQ(Layout(Category), u"Alpha@2 ping@0 Reboot@5"_s);
  // Orders are rewritten to match positions: Alpha 0, ping 1, Reboot 2.
  Category.UpdateItemsDisplayOrder();
  EXPECT_EQ(Layout(Category), u"Alpha ping Reboot"_s);

  EXPECT_EQ(Category.FindItemByName(u"reboot"_s), Category.Item(2));
  EXPECT_EQ(Category.FindItemByID(7), Category.Item(2));
  EXPECT_TRUE(Item(u"Reboot"_s)->Equals(*Item(u"reboot"_s)));
  EXPECT_FALSE(Item(u"\u00C9t\u00E9"_s)->Equals(*Item(u"\u00E9t\u00E9"_s))); // only ASCII letters fold
}

TEST(CategorizedItemsModelTest, ValidityTrimsBlanksAndControlCharacters)
{
  // A name made only of blanks and control characters is invalid, while " x " still has a letter
  // after trimming.
  EXPECT_FALSE(Item(u" \t\u0001"_s)->IsValid());
  EXPECT_TRUE(Item(u" x "_s)->IsValid());
  TCategory Category;
  Category.SetName(u"  "_s);
  EXPECT_FALSE(Category.IsValid());
  Category.SetName(u"Tools"_s);
  Category.AddItem(Item(u""_s));
  // An invalid item never makes its category invalid: it is skipped and counted.
  EXPECT_TRUE(Category.IsValid());
  EXPECT_EQ(Category.InvalidItemCount(), 1);
}

TEST(CategorizedItemsModelTest, AssignFromClonesItemsAndKeepsTargetId)
{
  TCategory Source;
  Source.SetID(3);
  Source.SetName(u"Source"_s);
  Source.SetImageName(u"folder"_s);
  Source.SetDisplayOrder(4);
  Source.AddItem(Item(u"one"_s, 11));
  TCategory Target;
  Target.SetID(9);
  Target.AddItem(Item(u"old"_s));
  // Name, image name, display order and items are copied, but the target keeps its ID of 9, and
  // its old item is replaced.
  Target.AssignFrom(&Source);
  EXPECT_EQ(Target.ID(), 9);
  EXPECT_EQ(Target.Name(), u"Source"_s);
  EXPECT_EQ(Target.GetImageName(), u"folder"_s);
  EXPECT_EQ(Target.DisplayOrder(), 4);
  ASSERT_EQ(Target.GetItemCount(), 1);
  // Different pointers with the same ID show that the item was cloned, not shared.
  EXPECT_NE(Target.Item(0), Source.Item(0));
  EXPECT_EQ(Target.Item(0)->ID(), 11);
  EXPECT_THROW(Target.AssignFrom(nullptr), ECategorizedItemsError);
}

TEST(CategorizedItemsModelTest, CollectionKeepsOrdersAndSearchesInOrder)
{
  TCollection Collection;
  Collection.AddCategory(u"A"_s)->AddItem(Item(u"x"_s, 1));
  Collection.AddCategory(u"B"_s)->AddItem(Item(u"X"_s, 2));
  // Inserting at the front gives C A B, and B's order becomes 2.
  Collection.InsertCategory(0, u"C"_s);
  EXPECT_EQ(Collection.Category(0)->Name(), u"C"_s);
  EXPECT_EQ(Collection.Category(2)->DisplayOrder(), 2);
  // Both x and X match "X" once case is folded. The search walks categories in order, so A's item,
  // ID 1, wins.
  EXPECT_EQ(Collection.FindItemByName(u"X"_s)->ID(), 1);
  EXPECT_EQ(Collection.FindItemByID(2)->Name(), u"X"_s);
  // C A B becomes A C B. The last category cannot move down, so that call returns false.
  EXPECT_TRUE(Collection.MoveCategoryDown(0));
  EXPECT_FALSE(Collection.MoveCategoryDown(2));
  EXPECT_EQ(Collection.Category(1)->Name(), u"C"_s);
  // The name match folds case, and a second removal finds nothing.
  EXPECT_TRUE(Collection.RemoveCategory(u"a"_s));
  EXPECT_FALSE(Collection.RemoveCategory(u"a"_s));
  EXPECT_EQ(Collection.Category(0)->Name(), u"C"_s);
  // With A gone, the list is C B, and B is renumbered to 1.
  EXPECT_EQ(Collection.Category(1)->DisplayOrder(), 1);

  TCollection Copy;
  // The copies hold new category objects, yet item lookups through them still work.
  Copy.AssignClones(Collection);
  ASSERT_EQ(Copy.Count(), 2);
  EXPECT_NE(Copy.Category(1), Collection.Category(1));
  EXPECT_EQ(Copy.FindItemByID(2)->Name(), u"X"_s);
}

} // namespace
