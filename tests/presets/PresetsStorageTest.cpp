#include "presets/PresetsManager.h"
#include "presets/PresetsStorage.h"
#include "presets/PresetsTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class PresetsStorageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FDbPath = FDir.filePath(u"data/database.sqlite"_s);
    FDefaults = FDir.filePath(u"message_presets.sql"_s);
    // The script starts with a UTF-8 byte-order mark, which the loader must skip. Each preset
    // finds its category through a subquery on the name, because ids are only assigned at insert.
    WriteBytes(FDefaults, "\xEF\xBB\xBF"
                          "INSERT INTO preset_categories (name, display_order) VALUES ('General', 0);\n"
                          "INSERT INTO preset_categories (name, display_order) VALUES ('Maintenance', 1);\n"
                          "INSERT INTO presets (category_id, name, message_title, message_text, message_type, "
                          "display_order) VALUES ((SELECT id FROM preset_categories WHERE name = 'General'), "
                          "'Hello', 'Hi', 'Hello all', 1, 0);\n"
                          "INSERT INTO presets (category_id, name, message_title, message_text, message_type, "
                          "display_order) VALUES ((SELECT id FROM preset_categories WHERE name = 'Maintenance'), "
                          "'Reboot', 'Reboot', 'Rebooting at 5', 2, 0);\n");
  }

  std::unique_ptr<TPresetsStorage> Open() { return std::make_unique<TPresetsStorage>(FDbPath, FDefaults); }

  TPresetCategories Load(TPresetsStorage &AStorage)
  {
    TPresetCategories Result;
    AStorage.LoadCategories(&Result);
    return Result;
  }

  QTemporaryDir FDir;
  QString FDbPath;
  QString FDefaults;
};

TEST_F(PresetsStorageTest, NewDatabaseHasTheSchemaTheDefaultsAndSoundPragmas)
{
  auto Storage = Open();
  TDatabaseConnection &Db = Storage->Database();
  QStringList Schema;
  // Strips "CREATE TABLE IF NOT EXISTS " from each statement; only statements 0, 1 and 4 are
  // compared, as those must be the three tables in creation order.
  for (const QString &Statement : TPresetsStorage::SchemaStatements())
    Schema << Statement.mid(QStringLiteral("CREATE TABLE IF NOT EXISTS ").size());
  // SQLite keeps a table's text without "IF NOT EXISTS".
  const QStringList Stored = Rows(Db, u"SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN "
                                      "('db_version', 'preset_categories', 'presets') ORDER BY rowid"_s);
  ASSERT_EQ(Stored.size(), 3);
  EXPECT_EQ(Stored[0], u"CREATE TABLE "_s + Schema[0]);
  EXPECT_EQ(Stored[1], u"CREATE TABLE "_s + Schema[1]);
  EXPECT_EQ(Stored[2], u"CREATE TABLE "_s + Schema[4]);
  EXPECT_EQ(Rows(Db, u"SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"_s),
            (QStringList{u"idx_categories_display_order"_s, u"idx_categories_name"_s, u"idx_presets_category"_s,
                         u"idx_presets_display_order"_s, u"idx_presets_name"_s}));
  // Rows joins each row's columns with "|", so this is one row naming presets_storage at version
  // 1.
  EXPECT_EQ(Rows(Db, u"SELECT module_name, version FROM db_version"_s), QStringList{u"presets_storage|1"_s});
  // The file uses write-ahead logging. integrity_check must return the single row "ok", and
  // foreign_key_check must return no rows, so every category_id points at an existing category.
  EXPECT_EQ(Rows(Db, u"PRAGMA journal_mode"_s), QStringList{u"wal"_s});
  EXPECT_EQ(Rows(Db, u"PRAGMA integrity_check"_s), QStringList{u"ok"_s});
  EXPECT_TRUE(Rows(Db, u"PRAGMA foreign_key_check"_s).isEmpty());
  EXPECT_EQ(Describe(Load(*Storage)), u"General: Hello|Hi|Hello all|1\nMaintenance: Reboot|Reboot|Rebooting at 5|2"_s);
#ifndef Q_OS_WIN
  // Owner-only: 0600 and 0700 (the bits below 0x1000 are the user's, group's and others').
  EXPECT_EQ(QFileInfo(FDbPath).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(QFileInfo(QFileInfo(FDbPath).absolutePath()).permissions() & 0x0FFF,
            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
#endif
}

TEST_F(PresetsStorageTest, ShippedDefaultScriptLoadsCleanly)
{
  // The script from the source tree, not the fixture's small one.
  FDefaults = QStringLiteral(PP_SOURCE_DIR "/data/Default/message_presets.sql");
  auto Storage = Open();
  const TPresetCategories Loaded = Load(*Storage);
  EXPECT_GE(Loaded.Count(), 2);
  for (const auto &Category : Loaded.Categories()) {
    EXPECT_GT(Category->GetItemCount(), 0) << Category->Name().toStdString();
    EXPECT_EQ(Category->InvalidItemCount(), 0) << Category->Name().toStdString();
    // The variables are the sender's values: a recipient reading "your
    // computer %computer_name%" would read the administrator's machine.
    for (const auto &Preset : Category->Items())
      for (const QString &Text : {Preset->MessageTitle(), Preset->MessageText()})
        for (const QString &Variable : {u"%computer_name%"_s, u"%user_name%"_s})
          EXPECT_FALSE(Text.contains(Variable, Qt::CaseInsensitive)) << Preset->Name().toStdString();
  }
  EXPECT_TRUE(Rows(Storage->Database(), u"PRAGMA foreign_key_check"_s).isEmpty());
}

TEST_F(PresetsStorageTest, DefaultScriptMayOnlyInsertIntoThePresetTables)
{
  const QList<QByteArray> Refused{
    "DROP TABLE presets;",
    "ATTACH DATABASE 'x.db' AS x;",
    "PRAGMA foreign_keys = OFF;",
    "DELETE FROM preset_categories;",
    "INSERT INTO db_version (module_name, version) VALUES ('x', 9);",
    "CREATE TABLE evil (x);",
    "INSERT INTO preset_categories (name) VALUES (load_extension('x'));",
  };
  for (const QByteArray &Statement : Refused) {
    QTemporaryDir Dir;
    WriteBytes(Dir.filePath(u"d.sql"_s), "INSERT INTO preset_categories (name) VALUES ('A');\n" + Statement);
    try {
      // Construction runs the script on first start and must throw; reaching the next line means
      // the statement ran.
      TPresetsStorage Storage(Dir.filePath(u"db.sqlite"_s), Dir.filePath(u"d.sql"_s));
      ADD_FAILURE() << "ran: " << Statement.constData();
    } catch (const ECategorizedItemsError &E) {
      EXPECT_TRUE(E.Message().startsWith(u"Couldn't create tables: "_s)) << E.Message().toStdString();
    }
    // The whole first start was rolled back: no half-made tables.
    TDatabaseConnection Db(Dir.filePath(u"db.sqlite"_s));
    // A fresh connection finds no preset_categories, so even the tables created before the script
    // were rolled back with it.
    EXPECT_FALSE(Db.TableExists(u"preset_categories"_s)) << Statement.constData();
  }
}

TEST_F(PresetsStorageTest, MissingDefaultScriptLeavesEmptyTablesAndIsRetriedAtNextStart)
{
  const QString Shipped = FDefaults;
  FDefaults = FDir.filePath(u"missing.sql"_s);
  // A missing script gives empty tables without an error. The next open, with the script present,
  // loads both categories, so the defaults are tried again while the tables stay empty.
  EXPECT_EQ(Load(*Open()).Count(), 0);
  FDefaults = Shipped;
  EXPECT_EQ(Load(*Open()).Count(), 2);
}

TEST_F(PresetsStorageTest, SaveMakesTheTablesEqualTheCollection)
{
  auto Storage = Open();
  TPresetCategories Live = Load(*Storage);
  // Remove "General" and add it again, swap two names, move a preset across
  // categories, add an invalid preset and an invalid category.
  const int HelloId = Live.FindItemByName(u"Hello"_s)->ID();
  auto Hello = Live.Category(0)->ExtractItem(Live.Category(0)->Item(0));
  Live.RemoveCategory(u"General"_s);
  Live.Category(0)->AddItem(std::move(Hello));
  Live.AddCategory(u"General"_s)->AddPreset(u"New"_s, QString(), u"Text"_s, msgtError);
  Live.AddCategory(u"Other"_s)->AddPreset(u"Blank"_s, u"t"_s, u"  "_s, msgtNone);
  Live.Category(2)->AddPreset(u"Kept"_s, QString(), u"kept"_s, msgtNone);
  Live.AddCategory(u"  "_s)->AddPreset(u"Lost"_s, QString(), u"x"_s, msgtNone);
  // The collection now holds: Maintenance with Reboot and Hello moved in from the removed General;
  // a new General with New; Other with the blank-text Blank and with Kept; and a blank-named
  // category holding Lost. Saving counts Blank as the one invalid preset and the blank category as
  // the one invalid category; Lost goes with its category and is not counted.
  const TSaveStatistics Saved = Storage->SaveCategories(&Live);
  EXPECT_EQ(Saved.InvalidItemsSkipped, 1);
  EXPECT_EQ(Saved.InvalidCategoriesSkipped, 1);
  EXPECT_EQ(Describe(Load(*Storage)), u"Maintenance: Reboot|Reboot|Rebooting at 5|2, Hello|Hi|Hello all|1\n"
                                      "General: New||Text|3\nOther: Kept||kept|0"_s);
  // The moved preset keeps its row id, so the save updated its category and did not delete and
  // re-insert it.
  EXPECT_EQ(Load(*Storage).FindItemByName(u"Hello"_s)->ID(), HelloId); // moved, not re-inserted

  TPresetCategories Swapped = Load(*Storage);
  // The two stored rows swap names; then Hello, item 1 of the first category, moves to the second.
  Swapped.Category(0)->SetName(u"General"_s);
  Swapped.Category(1)->SetName(u"Maintenance"_s);
  // A preset moved from an earlier category to a later one keeps its row too.
  Swapped.Category(1)->AddItem(Swapped.Category(0)->ExtractItem(Swapped.Category(0)->Item(1)));
  Storage->SaveCategories(&Swapped);
  // By display order the names now read General, Maintenance, Other, and Hello's row, still
  // HelloId, belongs to the category now named Maintenance.
  EXPECT_EQ(Rows(Storage->Database(), u"SELECT name FROM preset_categories ORDER BY display_order"_s),
            (QStringList{u"General"_s, u"Maintenance"_s, u"Other"_s}));
  EXPECT_EQ(Rows(Storage->Database(), u"SELECT p.id, c.name FROM presets p JOIN preset_categories c ON c.id = "
                                      "p.category_id WHERE p.name = 'Hello'"_s),
            QStringList{QString::number(HelloId) + u"|Maintenance"_s});

  TPresetCategories Empty;
  // Saving an empty collection deletes every preset row.
  Storage->SaveCategories(&Empty);
  EXPECT_EQ(Rows(Storage->Database(), u"SELECT COUNT(*) FROM presets"_s), QStringList{u"0"_s});
}

TEST_F(PresetsStorageTest, DeletingACategoryDeletesItsPresets)
{
  auto Storage = Open();
  const TPresetCategories Live = Load(*Storage);
  // Category 0 is General; deleting its row also deletes Hello, leaving only Reboot.
  Storage->DeleteCategory(Live.Category(0)->ID());
  EXPECT_EQ(Rows(Storage->Database(), u"SELECT name FROM presets"_s), QStringList{u"Reboot"_s});
}

TEST_F(PresetsStorageTest, FailedSaveRollsBackAndSays)
{
  auto Storage = Open();
  TPresetCategories Live = Load(*Storage);
  Live.Category(0)->Item(0)->SetMessageTitle(u"changed"_s);
  // The trigger aborts any UPDATE of presets, so the save fails after it has started writing.
  Storage->Database().Execute(u"CREATE TRIGGER no_updates BEFORE UPDATE ON presets BEGIN SELECT RAISE(ABORT, 'no "
                              "updates'); END"_s);
  try {
    Storage->SaveCategories(&Live);
    ADD_FAILURE() << "saved";
  } catch (const ECategorizedItemsError &E) {
    EXPECT_TRUE(E.Message().startsWith(u"Couldn't save categories: "_s)) << E.Message().toStdString();
  }
  // Rolled back: the stored title is still Hi and nothing else moved.
  EXPECT_EQ(Describe(Load(*Storage)), u"General: Hello|Hi|Hello all|1\nMaintenance: Reboot|Reboot|Rebooting at 5|2"_s);
}

TEST_F(PresetsStorageTest, LegacyTableMovesOnceWithoutDuplicates)
{
  {
    // An old-format file: only the legacy message_presets table exists when the storage first
    // opens it.
    QDir().mkpath(QFileInfo(FDbPath).absolutePath());
    TDatabaseConnection Db(FDbPath);
    Db.Execute(u"CREATE TABLE message_presets (name TEXT, type INTEGER, title TEXT, text TEXT)"_s);
    Db.Execute(u"INSERT INTO message_presets VALUES ('Old', 3, NULL, 'Old text'), ('Old again', 3, NULL, "
               "'Old text'), ('Same as default', 1, 'Hi', 'Hello all'), ('Odd type', 9, 'T', 'odd'), "
               "('', 1, 'T', 'no name'), ('No text', 1, 'T', NULL)"_s);
  }
  auto Storage = Open();
  // Of six rows, Old and Odd type move. Old again repeats Old's title, text and type, Same as
  // default repeats the default Hello, and the unnamed row and the NULL-text row are invalid,
  // giving four skipped. The moved rows land in a new Custom Presets category after the defaults,
  // type 9 is stored as 3, and the old table is dropped.
  EXPECT_EQ(Storage->LegacyPresetsMoved(), 2);
  EXPECT_EQ(Storage->LegacyPresetsSkipped(), 4);
  EXPECT_FALSE(Storage->TableExists(u"message_presets"_s));
  EXPECT_EQ(Describe(Load(*Storage)), u"General: Hello|Hi|Hello all|1\nMaintenance: Reboot|Reboot|Rebooting at 5|2\n"
                                      "Custom Presets: Old||Old text|3, Odd type|T|odd|3"_s);
}

TEST_F(PresetsStorageTest, ExportReimportsIntoAnEmptyDatabase)
{
  auto Storage = Open();
  TPresetCategories Live = Load(*Storage);
  // The values hold quotes, %1, a CRLF, "--" and ";", so the exact row comparison after reimport
  // checks that quoting, line breaks and comment or statement markers inside values survive.
  Live.Category(0)->AddPreset(u"It's"_s, u"50%1 'quoted'"_s, u"Line 1\r\nLine 2 -- not a comment;"_s, msgtWarning);
  Storage->SaveCategories(&Live);
  const QString Export = FDir.filePath(u"export.sql"_s);
  Storage->ExportToSQL(Export);
  const QByteArray Bytes = ReadBytes(Export);
  // The export starts with a UTF-8 byte-order mark and header comments, uses CRLF and ends with
  // COMMIT.
  EXPECT_TRUE(Bytes.startsWith("\xEF\xBB\xBF-- Export from Presets Database\r\n-- Generated: "));
  EXPECT_TRUE(Bytes.endsWith("\r\nCOMMIT;\r\n"));
  const QString Dump = u"SELECT * FROM preset_categories ORDER BY id"_s;
  const QString DumpItems = u"SELECT * FROM presets ORDER BY id"_s;
  // Before holds every column, ids included, so the reimport must reproduce the ids, not just the
  // content.
  const QStringList Before = Rows(Storage->Database(), Dump) + Rows(Storage->Database(), DumpItems);

  Storage->ClearAll();
  Storage->ImportFromSQL(Export);
  EXPECT_EQ(Rows(Storage->Database(), Dump) + Rows(Storage->Database(), DumpItems), Before);

  // Importing it again meets the existing ids: refused as a whole.
  EXPECT_THROW(Storage->ImportFromSQL(Export), ECategorizedItemsError);
  EXPECT_EQ(Rows(Storage->Database(), Dump) + Rows(Storage->Database(), DumpItems), Before);
  EXPECT_THROW(Storage->ImportFromSQL(FDir.filePath(u"none.sql"_s)), ECategorizedItemsError);
}

TEST_F(PresetsStorageTest, SecondInstanceReadsButNeverWrites)
{
  // Both managers open the same file; only the first gets write access.
  TPresetsManager First(FDbPath, FDefaults);
  TPresetsManager Second(FDbPath, FDefaults);
  EXPECT_TRUE(First.Storage()->IsWritable());
  EXPECT_FALSE(Second.Storage()->IsWritable());
  First.AddPresetToFirstCategory(u"Added"_s, QString(), u"by the first"_s, msgtInfo);
  First.SaveToDatabase();
  // The second one changed nothing: it does not save at exit.
  EXPECT_NO_THROW(Second.SaveIfModified());
  Second.ClearCategories();
  // After clearing, the second one is modified, and its save throws instead of writing. The first
  // keeps its connection, and its added preset stays stored.
  EXPECT_THROW(Second.SaveIfModified(), ECategorizedItemsError);
  EXPECT_NE(First.Storage()->Database().Handle(), nullptr);
  TPresetCategories Stored;
  First.Storage()->LoadCategories(&Stored);
  EXPECT_NE(Stored.FindItemByName(u"Added"_s), nullptr);
}

// A reset replaces the presets with the defaults in one step: when the
// default script is missing, fails half-way or holds nothing, it says so and
// every stored preset stays.
TEST_F(PresetsStorageTest, ResetToDefaultsKeepsThePresetsUnlessTheDefaultsLoad)
{
  const QString Shipped = FDefaults;
  const QString Failing = FDir.filePath(u"failing.sql"_s);
  // Inserts a category and then fails part-way at the DELETE.
  WriteBytes(Failing, "INSERT INTO preset_categories (name, display_order) VALUES ('Half', 0);\n"
                      "DELETE FROM presets;\n");
  const QString Empty = FDir.filePath(u"empty.sql"_s);
  // Holds only a comment, so it loads nothing, which a reset also treats as failure.
  WriteBytes(Empty, "-- nothing\n");
  // Mine keeps the leading space of its text.
  const QString Kept =
    u"General: Hello|Hi|Hello all|1, Mine|| my text|0\nMaintenance: Reboot|Reboot|Rebooting at 5|2"_s;
  {
    TPresetsManager Manager(FDbPath, FDefaults);
    Manager.Categories().Category(0)->AddPreset(u"Mine"_s, QString(), u" my text"_s, msgtNone);
    Manager.SaveToDatabase();
  }
  // Each defaults path (missing, failing, empty and none) must make the reset throw and leave both
  // the live collection and the stored rows equal to Kept.
  for (const QString &Defaults : {FDir.filePath(u"missing.sql"_s), Failing, Empty, QString()}) {
    FDefaults = Defaults;
    TPresetsManager Manager(FDbPath, FDefaults);
    EXPECT_THROW(Manager.ResetToDefaults(), ECategorizedItemsError) << Defaults.toStdString();
    EXPECT_EQ(Describe(Manager.Categories()), Kept) << Defaults.toStdString();
    EXPECT_EQ(Describe(Load(*Manager.Storage())), Kept) << Defaults.toStdString();
  }
  FDefaults = Shipped;
  TPresetsManager Manager(FDbPath, FDefaults);
  // With the fixture's own script the reset succeeds and Mine is gone.
  Manager.ResetToDefaults();
  EXPECT_EQ(Describe(Load(*Manager.Storage())),
            u"General: Hello|Hi|Hello all|1\nMaintenance: Reboot|Reboot|Rebooting at 5|2"_s);
}

// Text added to the presets is kept as typed: leading indentation, trailing
// blank lines; only the name loses its outer blanks.
TEST_F(PresetsStorageTest, AddedPresetKeepsItsTextAsTyped)
{
  TPresetsManager Manager(FDbPath, FDefaults);
  // Only the name is trimmed; the title and text are stored as typed.
  ASSERT_TRUE(Manager.AddPresetToFirstCategory(u" Name "_s, u" Title "_s, u"    indented\r\n\r\n"_s, msgtInfo));
  Manager.SaveToDatabase();
  TPresetCategories Stored = Load(*Manager.Storage());
  const TPreset *Preset = Stored.FindItemByName(u"Name"_s);
  ASSERT_NE(Preset, nullptr);
  EXPECT_EQ(Preset->MessageTitle(), u" Title "_s);
  EXPECT_EQ(Preset->MessageText(), u"    indented\r\n\r\n"_s);
}

// A database file the user made read-only is read, its mode kept and
// nothing in it changed; saving says why it cannot.
TEST_F(PresetsStorageTest, ReadOnlyDatabaseIsReadAndLeftAlone)
{
  // Creates the database and closes it at once, so the file exists before its mode is changed.
  Open().reset();
  // Owner read only: the storage must open the file without writing to it or restoring write
  // permission.
  ASSERT_TRUE(QFile::setPermissions(FDbPath, QFileDevice::ReadOwner));
  const auto Bytes = [this] {
    QFile File(FDbPath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  };
  const QByteArray Before = Bytes();
  {
    TPresetsManager Manager(FDbPath, FDefaults);
    EXPECT_FALSE(Manager.Storage()->IsWritable());
    EXPECT_EQ(Manager.Categories().Count(), 2);
    Manager.Categories().Category(0)->AddPreset(u"New"_s, QString(), u"x"_s, msgtNone);
    EXPECT_THROW(Manager.SaveToDatabase(), ECategorizedItemsError);
  }
#ifndef Q_OS_WIN // Windows knows no group and other bits: a read-only file reads as readable by all
  // The mask keeps the owner, group and other bits and leaves out Qt's user bits, so this checks
  // the file is still owner-read-only.
  EXPECT_EQ(QFileInfo(FDbPath).permissions() & 0x7077, QFileDevice::ReadOwner);
#endif
  // Equal bytes show that neither opening nor the refused save wrote anything.
  EXPECT_TRUE(Bytes() == Before);
}

// A file whose preset tables are something else, such as a view that never
// ends, is refused at once with the reason, and left as it was.
TEST_F(PresetsStorageTest, HostileTablesAreRefusedAndTheFileLeftAlone)
{
  // Each case builds one kind of wrong preset table, with the message the storage must give for
  // it.
  const struct
  {
    const char *Case;
    QString Sql;
    QString Reason;
  } Cases[] = {
    {"endless view",
     u"CREATE VIEW preset_categories AS WITH RECURSIVE r(id, name, image_name, display_order) AS (SELECT 1, 'c', "
     "'', 0 UNION ALL SELECT id + 1, 'c' || id, '', 0 FROM r) SELECT * FROM r"_s,
     u"preset_categories is a view, not a table"_s},
    {"other columns",
     u"CREATE TABLE preset_categories (id INTEGER PRIMARY KEY, name TEXT, image_name TEXT, display_order INTEGER);"
     "CREATE TABLE presets (id INTEGER PRIMARY KEY, category_id INTEGER, name TEXT)"_s,
     u"presets lacks the column(s) message_title, message_text, message_type, display_order"_s},
  };
  // The view's recursive query has no end, so any SELECT on it would never finish; the refusal
  // must come from checking the object's type, not from reading rows.
  for (const auto &Case : Cases) {
    QFile::remove(FDbPath);
    QDir().mkpath(QFileInfo(FDbPath).absolutePath());
    {
      // With the write-ahead log off, every change lands in the main file, so the byte comparison
      // below covers the whole database.
      TDatabaseConnection Db(FDbPath, {.WriteAheadLog = false});
      // Case.Sql holds one or two statements separated by ';'.
      for (const QString &Statement : Case.Sql.split(u';'))
        Db.Execute(Statement);
    }
    QFile File(FDbPath);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Before = File.readAll();
    File.close();
    try {
      TPresetsStorage Storage(FDbPath, FDefaults);
      ADD_FAILURE() << "opened: " << Case.Case;
    } catch (const std::exception &E) {
      // The reason is looked for in what() of any std::exception the constructor throws.
      EXPECT_TRUE(QString::fromUtf8(E.what()).contains(Case.Reason)) << E.what();
    }
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_TRUE(File.readAll() == Before) << Case.Case;
  }
}

} // namespace
