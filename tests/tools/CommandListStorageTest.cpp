// The tools' tables: exact schema, the shipped default scripts, the move
// of an older single table (kept, never dropped), exchange files and the
// SQL export.
#include "support/QtPrinters.h"
#include "tools/CommandListManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// PP_SOURCE_DIR is given at build time, so the tests read the default scripts straight from the
// source tree.
QString ShippedScript(const QString &AName) { return QStringLiteral(PP_SOURCE_DIR) + u"/data/Default/"_s + AName; }

QStringList Column(TDatabaseConnection &ADatabase, const QString &ASql)
{
  TDatabaseStatement Select(ADatabase, ASql);
  QStringList Result;
  while (Select.Step())
    Result << Select.ColumnText(0);
  return Result;
}

// Each test gets its own temporary directory, so every database file starts out absent.
class CommandListStorageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    RegisterCommandsSerializers();
  }
  QString Db() const { return FDir.filePath(u"database.sqlite"_s); }
  QTemporaryDir FDir;
};

TEST_F(CommandListStorageTest, ShippedScriptsLoadCleanlyAndPassNoPassword)
{
  for (const QString &Name : {u"commands.sql"_s, u"commands-linux.sql"_s}) {
    const QString File = FDir.filePath(Name + u".sqlite"_s);
    TCommandsStorage Storage(File, ShippedScript(Name));
    // The schema as written, statement by statement (SQLite keeps the text
    // without "IF NOT EXISTS").
    QStringList Expected;
    // The query below skips the idx_categories indexes and reads only the two tables' entries, so
    // the db_version and idx_categories statements are left out of the expected list.
    for (QString Statement : TCommandsStorage::SchemaStatements())
      if (!Statement.contains(u"db_version"_s) && !Statement.contains(u"idx_categories"_s))
        Expected << Statement.replace(u"IF NOT EXISTS "_s, QString());
    EXPECT_EQ(Column(Storage.Database(), u"SELECT sql FROM sqlite_master WHERE (tbl_name = 'commands' OR tbl_name = "
                                         u"'command_categories') AND name NOT LIKE 'sqlite_%' AND name NOT LIKE "
                                         u"'idx_categories%' ORDER BY rowid"_s),
              Expected);
    // An empty foreign_key_check means no row points at a missing category.
    EXPECT_TRUE(Column(Storage.Database(), u"PRAGMA foreign_key_check"_s).isEmpty());
    EXPECT_EQ(Column(Storage.Database(), u"PRAGMA integrity_check"_s), QStringList{u"ok"_s});
    EXPECT_EQ(Column(Storage.Database(), u"PRAGMA journal_mode"_s), QStringList{u"wal"_s});
    // A database freshly built from a script reports version 1.
    EXPECT_EQ(Storage.GetDatabaseVersion(), 1);

    TCommandCategories Loaded;
    Storage.LoadCategories(&Loaded);
    ASSERT_GE(Loaded.Count(), 2) << Name.toStdString();
    int Tools = 0;
    for (const auto &Category : Loaded.Categories())
      for (const auto &Tool : Category->Items()) {
        ++Tools;
        // No shipped tool may put a password on its command line.
        EXPECT_FALSE(Tool->Parameters().contains(u"password"_s, Qt::CaseInsensitive)) << Tool->Name().toStdString();
        QStringList Invalid;
        EXPECT_TRUE(Tool->ValidateParameterTemplate(Invalid)) << Invalid.join(u' ').toStdString();
        // Every shipped tool can run for an ordinary computer, on its own system's splitting rules.
        TPreparedCommand Prepared;
        QString Error;
        TCommandContext Context = TCommandContext::Create(u"pc-01"_s);
        Context.ComputerIP = u"10.0.0.1"_s;
        // The Windows script is prepared with Windows splitting rules and the Linux script with
        // Posix ones, each for a computer that has a name and an IP.
        EXPECT_TRUE(PrepareCommand(*Tool, Context,
                                   Name == u"commands.sql"_s ? platform::TCommandLineSyntax::Windows
                                                             : platform::TCommandLineSyntax::Posix,
                                   Prepared, Error))
          << Error.toStdString();
      }
    EXPECT_GE(Tools, 4);
  }
  // The Linux set has the tools the program promises there.
  TCommandsStorage Linux(FDir.filePath(u"l.sqlite"_s), ShippedScript(u"commands-linux.sql"_s));
  TCommandCategories Loaded;
  Linux.LoadCategories(&Loaded);
  QStringList Programs;
  for (const auto &Category : Loaded.Categories())
    for (const auto &Tool : Category->Items())
      Programs << Tool->FileName() + u' ' + Tool->Parameters();
  EXPECT_TRUE(Programs.contains(u"xdg-open smb://%computer_name%/"_s)) << Programs.join(u" | ").toStdString();
  // filter matches substrings, so each of these checks means exactly one Linux tool whose command
  // line contains the text.
  EXPECT_TRUE(Programs.filter(u"xfreerdp"_s).size() == 1);
  EXPECT_TRUE(Programs.filter(u"ssh %computer_name%"_s).size() == 1);
  EXPECT_TRUE(Programs.filter(u"ping"_s).size() == 1);
}

// A database of an earlier version kept its tools in one "commands" table
// without categories: they move into "Custom Tools" after the defaults, and
// the old table stays (renamed) with every row.
TEST_F(CommandListStorageTest, OlderCommandsTableIsMovedAndKept)
{
  {
    // The scope closes this connection before the storage opens the same file.
    TDatabaseConnection Old(Db());
    // The old table has an "extra" column the new schema lacks; it must still survive in the
    // renamed table.
    Old.Execute(u"CREATE TABLE commands (id INTEGER PRIMARY KEY, name TEXT, file_name TEXT, parameters TEXT, "
                u"extra TEXT)"_s);
    // Of the four rows, "Broken" has no program and "rdp" matches "RDP" apart from case, so two
    // rows move and two are skipped.
    Old.Execute(u"INSERT INTO commands (name, file_name, parameters, extra) VALUES ('RDP', 'mstsc.exe', "
                u"'/v:%computer_name%', 'x'), ('Broken', '', NULL, NULL), ('Mine', 'tool.exe', NULL, NULL), "
                u"('rdp', 'MSTSC.EXE', '/V:%COMPUTER_NAME%', NULL)"_s);
  }
  const QString Defaults = FDir.filePath(u"d.sql"_s);
  QFile File(Defaults);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  // The defaults create just one category, so after the move there are exactly two: "Remote" and
  // "Custom Tools".
  File.write("INSERT INTO command_categories (name, display_order) VALUES ('Remote', 0);\n");
  File.close();
  TCommandsStorage Storage(Db(), Defaults);
  EXPECT_EQ(Storage.LegacyCommandsMoved(), 2);
  EXPECT_EQ(Storage.LegacyCommandsSkipped(), 2); // the one without a program, the duplicate
  TCommandCategories Loaded;
  Storage.LoadCategories(&Loaded);
  ASSERT_EQ(Loaded.Count(), 2);
  const TCommandCategory *Custom = Loaded.FindCategoryByName(u"Custom Tools"_s);
  ASSERT_NE(Custom, nullptr);
  ASSERT_EQ(Custom->GetItemCount(), 2);
  // The first of the two case-duplicates wins, so the original lower-case parameters are kept.
  EXPECT_EQ(Custom->Item(0)->Parameters(), u"/v:%computer_name%"_s);
  // The moved tools are numbered in the order of the old rows: RDP gets 0 and Mine gets 1.
  EXPECT_EQ(Custom->Item(1)->DisplayOrder(), 1);
  EXPECT_EQ(Column(Storage.Database(), u"SELECT extra FROM commands_legacy WHERE name = 'RDP'"_s), QStringList{u"x"_s});
  // Every old row stays, including the two that were not moved.
  EXPECT_EQ(Column(Storage.Database(), u"SELECT COUNT(*) FROM commands_legacy"_s), QStringList{u"4"_s});
}

TEST_F(CommandListStorageTest, ExportsReimportAndFilesRoundTrip)
{
  TCommandsManager Manager(Db(), ShippedScript(u"commands-linux.sql"_s));
  // The category name, the quotes in a tool name and its parameters, the backslash path and the
  // CRLF in a name all test escaping in the SQL, JSON and XML exports.
  TCommandCategory *Category = Manager.AddCategory(u"Odd 'names' & more"_s);
  Category->AddCommand(u"Quote \"it\""_s, u"open"_s, u"/bin/sh"_s, u"-c 'echo \"$1\"' sh %computer_name%"_s,
                       u"C:\\Temp"_s, u"terminal"_s);
  Category->AddCommand(u"Line\r\nbreak"_s, u"open"_s, u"prog"_s, QString(), QString(), QString());
  // The additions are saved first so that the export sees them.
  Manager.SaveToDatabase();

  // SQL: the program re-imports its own export into emptied tables.
  const QString Sql = FDir.filePath(u"export.sql"_s);
  Manager.Storage()->ExportToSQL(Sql);
  const QStringList Before = Column(Manager.Storage()->Database(),
                                    u"SELECT name || '|' || COALESCE(parameters, '') FROM commands ORDER BY id"_s);
  // The tables are emptied before the import, so the comparison proves the export alone brings
  // back every name and parameter in id order.
  Manager.Storage()->ClearAll();
  Manager.Storage()->ImportFromSQL(Sql);
  EXPECT_EQ(Column(Manager.Storage()->Database(),
                   u"SELECT name || '|' || COALESCE(parameters, '') FROM commands ORDER BY id"_s),
            Before);

  for (const QString &Name : {u"tools.json"_s, u"tools.xml"_s}) {
    const QString Path = FDir.filePath(Name);
    Manager.ExportToFile(Path);
    // No defaults script is given, so this manager starts empty and every imported tool is new.
    TCommandsManager Other(FDir.filePath(Name + u".sqlite"_s), QString());
    // What an import would add is shown first, command lines included.
    const auto Preview = Other.PreviewImport(Path);
    // The six are the four shipped Linux tools followed by the two added above, which puts the
    // shell tool at index 4 and "prog" last.
    ASSERT_EQ(Preview.size(), 6u) << Name.toStdString();
    // A tool without parameters gets just its program as its command line, with no trailing space.
    EXPECT_EQ(Preview.back().CommandLine, u"prog"_s);
    EXPECT_EQ(Preview[4].CommandLine, u"/bin/sh -c 'echo \"$1\"' sh %computer_name%"_s);
    const TImportStatistics Statistics = Other.ImportFromFile(Path);
    EXPECT_EQ(Statistics.ItemsAdded, 6);
    const TCommand *Back = Other.FindCommandByName(u"Quote \"it\""_s);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Directory(), u"C:\\Temp"_s);
    EXPECT_EQ(Back->GetImageName(), u"terminal"_s);
    ASSERT_NE(Other.FindCommandByName(u"Line\r\nbreak"_s), nullptr) << Name.toStdString();
    // Importing the same file again adds nothing.
    EXPECT_EQ(Other.ImportFromFile(Path).DuplicatesSkipped, 6);
  }
  // The five values fill the lines in field order; lines end with CRLF and a blank line follows
  // the heading.
  EXPECT_EQ(TCommandsManager::FormatImportSummary({1, 2, 3, 4, 5}),
            u"Import completed successfully!\r\n\r\nCommands added: 1\r\nDuplicate commands skipped: 2\r\nInvalid "
            u"commands skipped: 3\r\nNew command categories added: 4\r\nExisting command categories used: 5"_s);
}

} // namespace
