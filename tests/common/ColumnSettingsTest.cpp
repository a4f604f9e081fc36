/*
 * Tests how column layouts load from and save to a settings section, first directly through
 * LoadColumnLayout and SaveColumnLayout on in-memory storage, then through TColumnSettings and the
 * settings-manager singleton. Columns builds a starting list whose values differ from what loading
 * produces, so the expectations show which fields load resets or keeps. Describe flattens a list
 * into TExpected, which lets one comparison per field name the failing case. The manager test
 * releases the singleton before and after use, because a loaded state must not carry over between
 * tests.
 */
#include "common/CommonColumnSettings.h"
#include "common/CommonSettingsManager.h"

#include "fakes/MemorySettingsStorage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {
const QString Section = u"MessageHistoryColumns"_s;

// Example for three columns: widths 100, 0 and 102, positions 2, 1 and 0, and every column sorted.
TColumnStateList Columns(int ACount)
{
  TColumnStateList list;
  for (int i = 0; i < ACount; ++i) {
    TColumnState column;
    column.FWidth = i == 1 ? 0 : 100 + i; // a width of 0 becomes 100 on load
    column.FPosition = ACount - 1 - i; // reset to the index on load
    // Every column starts out sorted, so a '-' in the expected string shows that loading cleared
    // the sort.
    column.FSorted = true;
    list.FColumns.push_back(column);
  }
  return list;
}

// One column per character: visible 'v' / hidden 'h'; sort: '-' none, 'a' ascending, 'd' descending;
// alignment 'l', 'r', 'c'.
struct TExpected
{
  std::vector<int> Widths;
  QString Visible;
  std::vector<int> Positions;
  QString Sort;
  QString Alignments;
};

// An unsorted column shows '-' whatever its direction. Any alignment other than right or center
// shows 'l'.
TExpected Describe(const TColumnStateList &AList)
{
  TExpected result;
  for (const TColumnState &c : AList.FColumns) {
    result.Widths.push_back(c.FWidth);
    result.Visible += c.FVisible ? u'v' : u'h';
    result.Positions.push_back(c.FPosition);
    result.Sort += !c.FSorted ? u'-' : c.FSortDirection == csdDescending ? u'd' : u'a';
    result.Alignments += c.FAlignment == caRight ? u'r' : c.FAlignment == caCenter ? u'c' : u'l';
  }
  return result;
}
} // namespace

TEST(ColumnLayout, LoadEdgeCases)
{
  const struct
  {
    const char *Name;
    std::map<QString, QString> Stored;
    // The number of columns that Columns builds. Result is what LoadColumnLayout is expected to
    // return.
    int Count;
    bool Result;
    bool AlignmentsLoaded;
    TExpected Expected;
  } cases[] = {
    {"nothing stored", {}, 3, false, false, {{100, 100, 102}, u"vvv"_s, {0, 1, 2}, u"---"_s, u"lll"_s}},
    {"fewer widths than columns",
     {{u"Widths"_s, u"50,60"_s}},
     4,
     true,
     false,
     {{50, 60, 102, 103}, u"vvvv"_s, {0, 1, 2, 3}, u"----"_s, u"llll"_s}},
    {"more widths than columns",
     {{u"Widths"_s, u"50,60,70,80"_s}},
     2,
     true,
     false,
     {{50, 60}, u"vv"_s, {0, 1}, u"--"_s, u"ll"_s}},
    {"bad widths keep the width",
     {{u"Widths"_s, u"abc,,-5, 70 "_s}},
     4,
     true,
     false,
     {{100, 100, 102, 70}, u"vvvv"_s, {0, 1, 2, 3}, u"----"_s, u"llll"_s}},
    {"hidden 0,9 on five columns",
     {{u"Widths"_s, u"1"_s}, {u"Hidden"_s, u"0,9,x,-1"_s}},
     5,
     true,
     false,
     {{1, 100, 102, 103, 104}, u"hvvvv"_s, {0, 1, 2, 3, 4}, u"-----"_s, u"lllll"_s}},
    {"positions 0,0,1 are no permutation",
     {{u"Widths"_s, u"1"_s}, {u"Positions"_s, u"0,0,1"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {0, 1, 2}, u"---"_s, u"lll"_s}},
    {"positions out of range",
     {{u"Widths"_s, u"1"_s}, {u"Positions"_s, u"0,5"_s}},
     2,
     true,
     false,
     {{1, 100}, u"vv"_s, {0, 1}, u"--"_s, u"ll"_s}},
    {"a permutation is kept",
     {{u"Widths"_s, u"1"_s}, {u"Positions"_s, u"2,0,1"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {2, 0, 1}, u"---"_s, u"lll"_s}},
    {"non-numeric position is the own index",
     {{u"Widths"_s, u"1"_s}, {u"Positions"_s, u"x,2,1"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {0, 2, 1}, u"---"_s, u"lll"_s}},
    {"sorted descending",
     {{u"Widths"_s, u"1"_s}, {u"Sorted"_s, u"1,1"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {0, 1, 2}, u"-d-"_s, u"lll"_s}},
    {"sorted other direction is ascending",
     {{u"Widths"_s, u"1"_s}, {u"Sorted"_s, u"2,7"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {0, 1, 2}, u"--a"_s, u"lll"_s}},
    {"sorted index out of range",
     {{u"Widths"_s, u"1"_s}, {u"Sorted"_s, u"3,1"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {0, 1, 2}, u"---"_s, u"lll"_s}},
    {"sorted with one item",
     {{u"Widths"_s, u"1"_s}, {u"Sorted"_s, u"1"_s}},
     3,
     true,
     false,
     {{1, 100, 102}, u"vvv"_s, {0, 1, 2}, u"---"_s, u"lll"_s}},
    {"alignments",
     {{u"Widths"_s, u"1"_s}, {u"Alignments"_s, u"1,2,x,0"_s}},
     3,
     true,
     true,
     {{1, 100, 102}, u"vvv"_s, {0, 1, 2}, u"---"_s, u"rcl"_s}},
    {"empty widths and no older keys",
     {{u"Widths"_s, u" "_s}, {u"Hidden"_s, u"0"_s}},
     2,
     false,
     false,
     {{100, 100}, u"vv"_s, {0, 1}, u"--"_s, u"ll"_s}},
    {"older per-column keys",
     {{u"Width0"_s, u"80"_s},
      {u"Visible1"_s, u"0"_s},
      {u"Position0"_s, u"1"_s},
      {u"Position1"_s, u"0"_s},
      {u"Sorted1"_s, u"1"_s},
      {u"SortDirection1"_s, u"1"_s},
      {u"Alignment0"_s, u"2"_s},
      {u"Width1"_s, u"x"_s}},
     2,
     true,
     true,
     {{80, 100}, u"vh"_s, {1, 0}, u"-d"_s, u"cl"_s}},
    {"older keys with a bad permutation",
     {{u"Width0"_s, u"80"_s}, {u"Position1"_s, u"0"_s}},
     3,
     true,
     true,
     {{80, 100, 102}, u"vvv"_s, {0, 1, 2}, u"---"_s, u"lll"_s}},
  };
  // Widths left unset keep their start value, except 0, which becomes 100. In "bad widths", "abc",
  // "" and "-5" keep 100, 100 and 102, and " 70 " is trimmed to 70. Hidden holds column indices,
  // so of "0,9,x,-1" only 0 applies. Sorted holds an index and a direction: "1,1" sorts column 1
  // descending, "2,7" sorts column 2 ascending, and an out-of-range index or a single value sorts
  // nothing. Positions that are no permutation fall back to the indices. A blank Widths value
  // applies nothing else and returns false.
  for (const auto &c : cases) {
    TMemorySettingsStorage storage;
    for (const auto &[key, value] : c.Stored)
      storage.WriteString(Section, key, value);
    TColumnStateList list = Columns(c.Count);
    // The per-column keys such as Width0 and Visible1 are read only when no list keys are present.
    // That case also sets FAlignmentsLoaded, and its bad permutation falls back to the indices.
    EXPECT_EQ(LoadColumnLayout(storage, Section, list), c.Result) << c.Name;
    EXPECT_EQ(list.FAlignmentsLoaded, c.AlignmentsLoaded) << c.Name;
    const TExpected actual = Describe(list);
    EXPECT_EQ(actual.Widths, c.Expected.Widths) << c.Name;
    EXPECT_EQ(actual.Visible, c.Expected.Visible) << c.Name;
    EXPECT_EQ(actual.Positions, c.Expected.Positions) << c.Name;
    EXPECT_EQ(actual.Sort, c.Expected.Sort) << c.Name;
    EXPECT_EQ(actual.Alignments, c.Expected.Alignments) << c.Name;
  }
  TMemorySettingsStorage storage;
  TColumnStateList none;
  // An empty column list loads nothing and reports false.
  EXPECT_FALSE(LoadColumnLayout(storage, Section, none));
}

TEST(ColumnLayout, SaveWritesOnlyWhatDiffers)
{
  TMemorySettingsStorage storage;
  // Both list keys and older per-column keys are stored here. After saving, only the unrelated
  // "Other" key is left.
  for (const QString &key :
       {u"Hidden"_s, u"Positions"_s, u"Sorted"_s, u"Width0"_s, u"Visible1"_s, u"SortDirection2"_s, u"Other"_s})
    storage.WriteString(Section, key, u"1"_s);
  // Default columns are visible, unsorted and in index order, so the save skips Hidden, Positions
  // and Sorted. It still writes Widths and Alignments, with center stored as 2.
  TColumnStateList list;
  list.FColumns.resize(3);
  for (int i = 0; i < 3; ++i) {
    list.FColumns[i].FWidth = 50 + i;
    list.FColumns[i].FPosition = i;
  }
  list.FColumns[1].FAlignment = caCenter;
  SaveColumnLayout(storage, Section, list);
  EXPECT_EQ(storage.ReadSection(Section), (QStringList{u"Other=1"_s, u"Widths=50,51,52"_s, u"Alignments=0,2,0"_s}));

  list.FColumns[0].FVisible = false;
  list.FColumns[2].FVisible = false;
  list.FColumns[0].FPosition = 2;
  list.FColumns[2].FPosition = 0;
  list.FColumns[0].FSorted = true;
  list.FColumns[2].FSorted = true; // the last sorted column wins
  list.FColumns[2].FSortDirection = csdDescending;
  SaveColumnLayout(storage, Section, list);
  EXPECT_EQ(storage.ReadString(Section, u"Hidden"_s, QString()), u"0,2"_s);
  EXPECT_EQ(storage.ReadString(Section, u"Positions"_s, QString()), u"2,1,0"_s);
  // Only column 2 is written, with direction 1, matching how loading reads "1,1" as descending.
  EXPECT_EQ(storage.ReadString(Section, u"Sorted"_s, QString()), u"2,1"_s);

  TColumnStateList loaded;
  loaded.FColumns.resize(3);
  ASSERT_TRUE(LoadColumnLayout(storage, Section, loaded));
  // The save kept only column 2's sort, so column 0 is unsorted after reloading, and the
  // comparison clears its flag to match.
  list.FColumns[0].FSorted = false;
  EXPECT_EQ(loaded.FColumns, list.FColumns);
}

TEST(ColumnSettings, InitializeLoadAndSaveThroughTheManager)
{
  TColumnSettings settings;
  // Captions are split at commas and trimmed. The fourth column and any index out of range get an
  // empty caption.
  settings.Initialize(Section, u" Date , Title,Text "_s, 4);
  ASSERT_EQ(settings.GetStateList().Count(), 4);
  EXPECT_EQ(settings.GetCaption(0), u"Date"_s);
  EXPECT_EQ(settings.GetCaption(2), u"Text"_s);
  EXPECT_EQ(settings.GetCaption(3), QString());
  EXPECT_EQ(settings.GetCaption(9), QString());
  for (const TColumnState &column : settings.GetStateList().FColumns)
    EXPECT_TRUE(column.FVisible && column.FWidth == 100);

  // Before the settings manager is initialized nothing is loaded or saved.
  TSettingsManager::ReleaseInstance();
  EXPECT_FALSE(settings.LoadFromStorage());
  settings.SaveToStorage();

  // The test keeps its own pointer to the storage so it can read the flush count and the section
  // after the manager writes.
  auto storage = std::make_shared<TMemorySettingsStorage>();
  storage->WriteString(Section, u"Widths"_s, u"10,20"_s);
  TSettingsManager::GetInstance().Initialize(storage);
  EXPECT_TRUE(settings.LoadFromStorage());
  EXPECT_TRUE(settings.LoadedFromStorage());
  EXPECT_EQ(settings.GetStateList().FColumns[1].FWidth, 20);

  settings.SetVisibility(3, false);
  // Index 7 is out of range and changes nothing, so Hidden is saved as just "3".
  settings.SetVisibility(7, false);
  settings.SetSort(1, csdDescending);
  // Sorting column 2 clears column 1's sort, which gives "Sorted=2,0" with 0 for ascending.
  settings.SetSort(2, csdAscending);
  settings.SetAlignment(0, caRight);
  // The layout is written without a flush. Only SaveToStorage raises the flush count to 1.
  settings.SaveToStorageNoFlush();
  EXPECT_EQ(storage->FlushCount(), 0);
  settings.SaveToStorage();
  EXPECT_EQ(storage->FlushCount(), 1);
  // Columns 2 and 3 had no stored width, so they keep their default of 100.
  EXPECT_EQ(storage->ReadSection(Section),
            (QStringList{u"Widths=10,20,100,100"_s, u"Hidden=3"_s, u"Sorted=2,0"_s, u"Alignments=1,0,0,0"_s}));
  settings.ClearSort();
  EXPECT_FALSE(settings.GetStateList().FColumns[2].FSorted);
  // Released so that the next test starts with no initialized manager.
  TSettingsManager::ReleaseInstance();
}
