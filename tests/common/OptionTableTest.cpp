/*
 * Checks TOptionTable, TOptionGroupRegistry and TManagedOptionGroup against a sample record that
 * has one key of each kind. TSample gives TOptionTable a section name and one entry per field, and
 * routes its defaults, clamping, loading and saving through that single static table. The tests
 * read the key descriptions, pass stored strings through a load, a clamp and a save into in-memory
 * storage, and check that LoadOver keeps the record's own values. Registry tests use a group that
 * records each call, and a managed group that must follow the manager singleton as it is released
 * and recreated.
 */
#include "common/CommonOptionRegistry.h"
#include "common/CommonOptionTable.h"
#include "common/CommonOptionsManager.h"

#include "fakes/MemorySettingsStorage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
enum TShade : std::uint8_t
{
  shLight,
  shDark,
  shAuto
};

// One key of every kind.
struct TSample
{
  // Each initializer here is the default that Keys() reports and that a load starts from, so
  // changing one changes the expectations in DescribesEveryKey and LoadClampAndSave.
  bool Flag = true;
  int Count = 5;
  TShade Shade = shAuto;
  int Mode = 1;
  QString Name = u"x"_s;
  QString Note;
  TShade Tint = shLight;

  // Built once as a function-local static, so every call returns the same table; the entry order
  // is the order that Keys(), Clamp corrections and saving follow.
  static const TOptionTable<TSample> &OptionTable()
  {
    using T = TOptionTable<TSample>;
    static const T table(u"Sample"_s, {
                                        T::Bool(u"Flag"_s, &TSample::Flag),
                                        T::Integer(u"Count"_s, &TSample::Count, 1, 9),
                                        T::Choice(u"Shade"_s, &TSample::Shade, {shLight, shDark, shAuto}).WithLowByte(),
                                        T::Choice(u"Mode"_s, &TSample::Mode, {0, 1, 2}, 0),
                                        T::String(u"Name"_s, &TSample::Name),
                                        T::Text(u"Note"_s, &TSample::Note),
                                        T::Choice(u"Tint"_s, &TSample::Tint, {shLight, shDark, shAuto}),
                                      });
    return table;
  }
  // Resetting by assignment from a fresh TSample keeps the defaults in one place, the member
  // initializers above.
  void SetDefaults() { *this = TSample(); }
  void Normalize() { OptionTable().Clamp(*this); }
  void LoadFromStorage(const ISettingsStorage &AStorage)
  {
    OptionTable().Load(AStorage, *this);
    // Load is followed by a clamp, so a loaded record always ends up inside the table's ranges and
    // choices.
    Normalize();
  }
  void SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }
  bool operator==(const TSample &) const = default;
};
using TSampleManager = TOptionsManager<TSample>;
} // namespace

// What the preferences dialog reads: defaults from the record's initializers,
// ranges, choices and what a bad choice becomes.
TEST(OptionTable, DescribesEveryKey)
{
  // Keys() returns one description per table entry, in declaration order, so the index-based
  // checks below depend on that order.
  const std::vector<TOptionKeyInfo> keys = TSample::OptionTable().Keys();
  ASSERT_EQ(keys.size(), 7u);
  QStringList names;
  for (const TOptionKeyInfo &key : keys) {
    names << key.Key;
    EXPECT_EQ(key.Section, u"Sample"_s);
  }
  EXPECT_EQ(names, (QStringList{u"Flag"_s, u"Count"_s, u"Shade"_s, u"Mode"_s, u"Name"_s, u"Note"_s, u"Tint"_s}));
  EXPECT_EQ(keys[0].Type, TOptionType::Bool);
  EXPECT_EQ(keys[0].Default, TOptionValue(true));
  EXPECT_EQ(keys[1].Type, TOptionType::Integer);
  EXPECT_EQ(keys[1].Default, TOptionValue(5));
  EXPECT_EQ(keys[1].Min, 1);
  EXPECT_EQ(keys[1].Max, 9);
  EXPECT_EQ(keys[2].Type, TOptionType::Choice);
  EXPECT_EQ(keys[2].Choices, (QList<int>{0, 1, 2}));
  // Shade names no fallback, so its fallback is its default, shAuto.
  EXPECT_EQ(keys[2].Fallback, shAuto); // the default, when no fallback is named
  EXPECT_TRUE(keys[2].LowByte);
  EXPECT_FALSE(keys[6].LowByte);
  EXPECT_EQ(keys[3].Fallback, 0);
  EXPECT_EQ(keys[4].Default, TOptionValue(u"x"_s));
  EXPECT_EQ(keys[5].Type, TOptionType::Text);
  // Find looks keys up by exact name; the lowercase lookup on the next line shows the match is
  // case-sensitive.
  EXPECT_EQ(TSample::OptionTable().Find(u"Mode"_s)->Default, TOptionValue(1));
  EXPECT_EQ(TSample::OptionTable().Find(u"mode"_s), nullptr);
}

// Each case stores one string under one key, loads the record, saves it again and reads the saved
// key back, so the expected value is what survives the whole round trip.
TEST(OptionTable, LoadClampAndSave)
{
  const struct
  {
    const char *Key;
    QString Stored;
    TOptionValue Loaded;
  } cases[] = {
    {"Flag", u"0"_s, false},
    {"Flag", u"yes"_s, true}, // not a number: the default
    {"Count", u"7"_s, 7},
    {"Count", u"0"_s, 1},
    {"Count", u"99999"_s, 9},
    {"Count", u"seven"_s, 5},
    {"Shade", u"1"_s, int(shDark)},
    {"Shade", u"3"_s, int(shAuto)}, // not a choice: the default
    {"Shade", u"257"_s, int(shDark)}, // the low byte of a field kept in a byte
    {"Tint", u"258"_s, int(shLight)}, // not narrowed into a choice: the default
    {"Mode", u"2"_s, 2},
    {"Mode", u"-1"_s, 0}, // not a choice: the named fallback
    {"Name", u"a b"_s, u"a b"_s},
    {"Note", u"1{ENTER}2"_s, u"1\r\n2"_s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + c.Stored.toStdString());
    // Fresh storage for each case, so that only the one key under test is present when the load
    // runs.
    TMemorySettingsStorage storage;
    storage.WriteString(u"Sample"_s, QString::fromUtf8(c.Key), c.Stored);
    TSample sample;
    sample.Count = 3; // a load starts from the defaults, not from what the record held
    sample.LoadFromStorage(storage);
    const TOptionTable<TSample> &table = TSample::OptionTable();
    TMemorySettingsStorage saved;
    sample.SaveToStorage(saved);
    const TOptionKeyInfo *key = table.Find(QString::fromUtf8(c.Key));
    ASSERT_NE(key, nullptr);
    // Reads the saved key with the same OptionKeys::Read the table uses, so the check goes through
    // storage rather than the record's field.
    EXPECT_EQ(OptionKeys::Read(saved, *key, key->Default), c.Loaded);
    // A save writes every key of the table, even keys that were never stored, so the section
    // always holds all seven.
    EXPECT_EQ(saved.ReadSectionKeys(u"Sample"_s).size(), 7);
  }

  // Clamping says what it changed; strings and flags are left alone.
  TSample sample;
  sample.Count = 40;
  sample.Mode = 7;
  sample.Name = u" "_s;
  // Clamp returns one correction per field it changed, in table order: Count 40 is above its
  // maximum and becomes 9, and Mode 7 is not a choice and becomes its fallback 0.
  const std::vector<TOptionCorrection> corrections = TSample::OptionTable().Clamp(sample);
  ASSERT_EQ(corrections.size(), 2u);
  EXPECT_EQ(corrections[0].Key, u"Count"_s);
  EXPECT_EQ(corrections[0].From, 40);
  EXPECT_EQ(corrections[0].To, 9);
  EXPECT_EQ(corrections[1].Key, u"Mode"_s);
  EXPECT_EQ(corrections[1].To, 0);
  EXPECT_EQ(sample.Name, u" "_s);
}

// LoadOver reads each key with the value the record holds as its default.
TEST(OptionTable, LoadOverKeepsTheRecordsValuesForMissingKeys)
{
  TMemorySettingsStorage storage;
  storage.WriteString(u"Sample"_s, u"Count"_s, u"8"_s);
  storage.WriteString(u"Sample"_s, u"Flag"_s, u"maybe"_s);
  TSample sample;
  sample.Flag = false;
  sample.Name = u"kept"_s;
  // Unlike Load, LoadOver does not start from the defaults: a key that is missing or unreadable
  // keeps the field's current value. Count reads 8, Flag's "maybe" is not a number so false stays,
  // and Name is absent so "kept" stays.
  TSample::OptionTable().LoadOver(storage, sample);
  EXPECT_EQ(sample.Count, 8);
  EXPECT_FALSE(sample.Flag);
  EXPECT_EQ(sample.Name, u"kept"_s);
}

namespace {
// Test group that appends "load <name>" or "save <name>" to a shared list, so the order of the
// registry's calls can be checked afterwards.
class TRecordingGroup : public IOptionGroup
{
public:
  TRecordingGroup(QString AName, QStringList &ATrace) : FName(std::move(AName)), FTrace(ATrace) {}
  QString GroupName() const override { return FName; }
  // An empty key list; the registry test needs only the calls and the names.
  std::vector<TOptionKeyInfo> Keys() const override { return {}; }
  void LoadFromStorage(const ISettingsStorage &) override { FTrace << u"load "_s + FName; }
  void SaveToStorage(ISettingsStorage &) override { FTrace << u"save "_s + FName; }

private:
  QString FName;
  // Held by reference: the list passed in must outlive the group.
  QStringList &FTrace;
};
} // namespace

// The registry keeps groups in registration order and treats names as unique: the second "B" adds
// no entry and the null pointer is ignored, so each walk visits B and then A exactly once.
TEST(OptionGroupRegistry, WalksTheGroupsInOrderAndRegistersEachOnce)
{
  TOptionGroupRegistry registry;
  QStringList trace;
  registry.Register(std::make_shared<TRecordingGroup>(u"B"_s, trace));
  registry.Register(std::make_shared<TRecordingGroup>(u"A"_s, trace));
  registry.Register(std::make_shared<TRecordingGroup>(u"B"_s, trace)); // a second start-up
  registry.Register(nullptr);
  TMemorySettingsStorage storage;
  registry.LoadAll(storage);
  registry.SaveAll(storage);
  EXPECT_EQ(trace, (QStringList{u"load B"_s, u"load A"_s, u"save B"_s, u"save A"_s}));
  EXPECT_NE(registry.Find(u"A"_s), nullptr);
  EXPECT_EQ(registry.Find(u"C"_s), nullptr);
  // Clear drops every group, leaving Groups() empty.
  registry.Clear();
  EXPECT_TRUE(registry.Groups().empty());
}

// A managed group reaches whichever manager instance exists when it is used.
TEST(OptionGroupRegistry, AManagedGroupFollowsItsManager)
{
  // The group holds no options of its own; its Keys come from TSample's table, and load and save
  // act on whatever TSampleManager instance exists at the moment of the call.
  TManagedOptionGroup<TSampleManager, TSample> group(u"Sample"_s);
  EXPECT_EQ(group.Keys().size(), 7u);
  TMemorySettingsStorage storage;
  storage.WriteInteger(u"Sample"_s, u"Count"_s, 2);
  // Releasing first shows that a load works without a live manager; the following GetInstance then
  // sees the loaded Count of 2.
  TSampleManager::ReleaseInstance();
  group.LoadFromStorage(storage);
  EXPECT_EQ(TSampleManager::GetInstance().GetOptions().Count, 2);
  // After another release, a new instance gets Count 4 through ApplyOptions, and the save must
  // write that new instance's value.
  TSampleManager::ReleaseInstance();
  TSample changed;
  changed.Count = 4;
  TSampleManager::GetInstance().ApplyOptions(changed);
  group.SaveToStorage(storage);
  EXPECT_EQ(storage.ReadInteger(u"Sample"_s, u"Count"_s, 0), 4);
  // Released again so that no manager state is carried into other tests.
  TSampleManager::ReleaseInstance();
}
