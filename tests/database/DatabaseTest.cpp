#include "database/DatabaseConnection.h"
#include "database/DatabaseScript.h"
#include "database/DatabaseStatement.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class DatabaseTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FPath = FDir.filePath(u"database.sqlite"_s);
    FDb = std::make_unique<TDatabaseConnection>(FPath);
    FDb->Execute(u"CREATE TABLE preset_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE)"_s);
    FDb->Execute(u"CREATE TABLE presets (id INTEGER PRIMARY KEY AUTOINCREMENT, category_id INTEGER NOT NULL "
                 "REFERENCES preset_categories(id) ON DELETE CASCADE, name TEXT NOT NULL)"_s);
  }

  int Count(const QString &ATable)
  {
    TDatabaseStatement Statement(*FDb, u"SELECT COUNT(*) FROM "_s + ATable);
    return Statement.Step() ? static_cast<int>(Statement.ColumnInt64(0)) : -1;
  }

  static TDatabaseScriptPolicy PresetPolicy()
  {
    TDatabaseScriptPolicy Policy;
    Policy.InsertTables = {u"preset_categories"_s, u"presets"_s};
    Policy.ReadTables = {u"preset_categories"_s};
    Policy.Functions = TDatabaseScriptPolicy::CommonFunctions();
    return Policy;
  }

  QTemporaryDir FDir;
  QString FPath;
  std::unique_ptr<TDatabaseConnection> FDb;
};

// Default data: inserts into the allowed tables, items placed by looking
// their category up by name, the exported wrapper of BEGIN/COMMIT included.
constexpr auto DefaultScript = R"sql(
-- Export from Presets Database
BEGIN TRANSACTION;

INSERT INTO preset_categories (name) VALUES ('Maintenance');
INSERT INTO preset_categories (name) VALUES ('It''s; tricky');
/* a comment between statements */
INSERT INTO presets (category_id, name)
  SELECT id, 'Reboot at 18:00' FROM preset_categories WHERE lower(name) = 'maintenance';

COMMIT;
)sql";

} // namespace

TEST_F(DatabaseTest, ScriptRunsAllowedStatementsInOrder)
{
  const TDatabaseScriptResult Result = RunDatabaseScript(*FDb, QString::fromUtf8(DefaultScript), PresetPolicy());
  EXPECT_EQ(Result.Statements, 3);
  EXPECT_EQ(Result.RowsChanged, 3);
  TDatabaseStatement Statement(
    *FDb, u"SELECT c.name, p.name FROM presets p JOIN preset_categories c ON c.id = p.category_id"_s);
  ASSERT_TRUE(Statement.Step());
  EXPECT_EQ(Statement.ColumnText(0), u"Maintenance"_s);
  EXPECT_EQ(Statement.ColumnText(1), u"Reboot at 18:00"_s);
  EXPECT_EQ(Count(u"preset_categories"_s), 2);
}

// Anything the policy does not name fails the script before it runs, and
// what the script did before that is rolled back.
TEST_F(DatabaseTest, ScriptRefusesWhatThePolicyDoesNotAllow)
{
  const QString Refused[] = {
    u"DROP TABLE presets;"_s,
    u"ATTACH DATABASE 'other.sqlite' AS other;"_s,
    u"PRAGMA foreign_keys = OFF;"_s,
    u"DELETE FROM presets;"_s,
    u"UPDATE preset_categories SET name = 'x';"_s,
    u"CREATE TRIGGER t AFTER INSERT ON presets BEGIN DELETE FROM presets; END;"_s,
    u"CREATE TABLE extra (x);"_s,
    u"INSERT INTO presets (category_id, name) SELECT 1, sql FROM sqlite_master;"_s,
    u"INSERT INTO preset_categories (name) VALUES (load_extension('evil'));"_s,
    u"ROLLBACK;"_s,
    u"SAVEPOINT s;"_s,
  };
  for (const QString &Statement : Refused) {
    SCOPED_TRACE(Statement.toStdString());
    const QString Script = u"INSERT INTO preset_categories (name) VALUES ('Before');\n"_s + Statement;
    try {
      RunDatabaseScript(*FDb, Script, PresetPolicy());
      ADD_FAILURE() << "the script ran";
    } catch (const EDatabaseError &E) {
      EXPECT_NE(std::string(E.what()).find("Statement 2"), std::string::npos) << E.what();
    }
    EXPECT_EQ(Count(u"preset_categories"_s), 0);
    EXPECT_TRUE(FDb->TableExists(u"presets"_s));
    EXPECT_EQ(sqlite3_get_autocommit(FDb->Handle()), 1) << "the transaction is still open";
  }
}

TEST_F(DatabaseTest, ScriptFailureCarriesSqliteMessageAndRollsBack)
{
  const QString Script = u"INSERT INTO preset_categories (name) VALUES ('A');\n"
                         "INSERT INTO preset_categories (name) VALUES ('A');"_s;
  try {
    RunDatabaseScript(*FDb, Script, PresetPolicy());
    ADD_FAILURE() << "the script ran";
  } catch (const EDatabaseError &E) {
    EXPECT_NE(std::string(E.what()).find("UNIQUE constraint failed"), std::string::npos) << E.what();
    EXPECT_EQ(E.Code(), SQLITE_CONSTRAINT_UNIQUE);
  }
  EXPECT_EQ(Count(u"preset_categories"_s), 0);
}

// Inside the caller's transaction the script is a savepoint: its failure
// undoes only its own part, the caller decides about the rest.
TEST_F(DatabaseTest, ScriptInsideATransactionUsesASavepoint)
{
  TDatabaseTransaction Transaction(*FDb);
  FDb->Execute(u"INSERT INTO preset_categories (name) VALUES ('Caller')"_s);
  EXPECT_THROW(RunDatabaseScript(*FDb, u"INSERT INTO preset_categories (name) VALUES ('S'); DROP TABLE presets;"_s,
                                 PresetPolicy()),
               EDatabaseError);
  RunDatabaseScript(*FDb, QString::fromUtf8(DefaultScript), PresetPolicy());
  Transaction.Commit();
  EXPECT_EQ(Count(u"preset_categories"_s), 3);
}

TEST_F(DatabaseTest, DeletingACategoryDeletesItsItems)
{
  RunDatabaseScript(*FDb, QString::fromUtf8(DefaultScript), PresetPolicy());
  ASSERT_EQ(Count(u"presets"_s), 1);
  TDatabaseStatement Delete(*FDb, u"DELETE FROM preset_categories WHERE name = :name"_s);
  Delete.Bind(":name", u"Maintenance"_s).Run();
  EXPECT_EQ(Count(u"presets"_s), 0);
  // And an item cannot point at a category that does not exist.
  TDatabaseStatement Orphan(*FDb, u"INSERT INTO presets (category_id, name) VALUES (?1, ?2)"_s);
  Orphan.Bind(1, std::int64_t{999}).Bind(2, u"Orphan"_s);
  EXPECT_THROW(Orphan.Run(), EDatabaseError);
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted)
{
  {
    TDatabaseTransaction Transaction(*FDb);
    FDb->Execute(u"INSERT INTO preset_categories (name) VALUES ('Lost')"_s);
  }
  EXPECT_EQ(Count(u"preset_categories"_s), 0);
  {
    TDatabaseTransaction Transaction(*FDb);
    TDatabaseStatement Insert(*FDb, u"INSERT INTO preset_categories (name) VALUES (?1)"_s);
    Insert.Bind(1, u"Kept ✓"_s).Run();
    EXPECT_EQ(FDb->LastInsertRowId(), 1);
    Transaction.Commit();
  }
  TDatabaseStatement Read(*FDb, u"SELECT name FROM preset_categories"_s);
  ASSERT_TRUE(Read.Step());
  EXPECT_EQ(Read.ColumnText(0), u"Kept ✓"_s);
}

TEST_F(DatabaseTest, SchemaVersionIsKeptInTheFile)
{
  EXPECT_EQ(FDb->UserVersion(), 0);
  FDb->SetUserVersion(3);
  FDb.reset();
  TDatabaseConnection Again(FPath);
  EXPECT_EQ(Again.UserVersion(), 3);
  EXPECT_TRUE(Again.TableExists(u"presets"_s));
  EXPECT_FALSE(Again.TableExists(u"presets' OR '1'='1"_s));
}

TEST_F(DatabaseTest, StatementRefusesTextWithASecondStatement)
{
  EXPECT_THROW(TDatabaseStatement(*FDb, u"SELECT 1; DROP TABLE presets"_s), EDatabaseError);
  EXPECT_THROW(TDatabaseStatement(*FDb, u"  -- nothing\n"_s), EDatabaseError);
  EXPECT_TRUE(FDb->TableExists(u"presets"_s));
}

// A writer that finds the database locked waits for the busy time-out
// instead of failing at once.
TEST_F(DatabaseTest, SecondConnectionWaitsForTheLock)
{
  TDatabaseTransaction Holder(*FDb);
  FDb->Execute(u"INSERT INTO preset_categories (name) VALUES ('First')"_s);

  TDatabaseConnection Impatient(FPath, {.BusyTimeout = 0ms});
  try {
    TDatabaseTransaction Refused(Impatient);
    ADD_FAILURE() << "took the lock another connection holds";
  } catch (const EDatabaseError &E) {
    EXPECT_EQ(E.Code() & 0xff, SQLITE_BUSY) << E.what();
  }

  std::thread Releaser([&] {
    std::this_thread::sleep_for(200ms);
    Holder.Commit();
  });
  TDatabaseConnection Patient(FPath, {.BusyTimeout = 30s});
  {
    TDatabaseTransaction Waited(Patient);
    Patient.Execute(u"INSERT INTO preset_categories (name) VALUES ('Second')"_s);
    Waited.Commit();
  }
  Releaser.join();
  EXPECT_EQ(Count(u"preset_categories"_s), 2);
}

TEST_F(DatabaseTest, OpenFailuresNameTheFile)
{
  const QString Missing = FDir.filePath(u"no/such/folder/db.sqlite"_s);
  try {
    TDatabaseConnection Db(Missing);
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError &E) {
    EXPECT_NE(std::string(E.what()).find("no/such/folder"), std::string::npos) << E.what();
  }
  // A symbolic link in place of the database is not followed.
  const QString Link = FDir.filePath(u"link.sqlite"_s);
  ASSERT_TRUE(QFile::link(FPath, Link));
  EXPECT_THROW(TDatabaseConnection{Link}, EDatabaseError);
  // Nor is a file that is not a database taken for an empty one.
  const QString Garbage = FDir.filePath(u"garbage.sqlite"_s);
  QFile File(Garbage);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write(QByteArray(4096, 'x'));
  File.close();
  EXPECT_THROW(TDatabaseConnection{Garbage}, EDatabaseError);
}

// Scripts come from outside: one that would run for minutes or build a
// huge value fails with an error and changes nothing.
TEST_F(DatabaseTest, ScriptStatementsAreBoundedInWorkAndValueSize)
{
  for (int I = 0; I < 10; ++I)
    FDb->Execute(u"INSERT INTO preset_categories (name) VALUES ('c%1')"_s.arg(I));
  QStringList Tables;
  for (char Alias = 'a'; Alias < 'a' + 9; ++Alias)
    Tables << u"preset_categories "_s + QLatin1Char(Alias);
  // Each replace doubles the text: 2^25 bytes, past the value limit.
  QString Doubling = u"'x'"_s;
  for (int I = 0; I < 25; ++I)
    Doubling = u"replace("_s + Doubling + u", 'x', 'xx')"_s;
  const struct
  {
    const char *Case;
    QString Script;
  } Cases[] = {
    {"nine-way cross join", u"INSERT INTO presets (category_id, name) SELECT a.id, 'x' FROM "_s + Tables.join(u", "_s)},
    {"nested replace", u"INSERT INTO preset_categories (name) VALUES ("_s + Doubling + u")"_s},
  };
  for (const auto &Case : Cases) {
    EXPECT_THROW(RunDatabaseScript(*FDb, Case.Script, PresetPolicy()), EDatabaseError) << Case.Case;
    EXPECT_EQ(Count(u"preset_categories"_s), 10) << Case.Case;
    EXPECT_EQ(Count(u"presets"_s), 0) << Case.Case;
  }
}

// A view in the file may never end: reading it stops with an error instead
// of spinning, growing a sort without bound or filling the disk.
TEST_F(DatabaseTest, EndlessViewIsStopped)
{
  FDb->Execute(u"CREATE VIEW endless AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
               "SELECT n FROM r"_s);
  for (const QString &Sql : {u"SELECT count(*) FROM endless"_s, u"SELECT n FROM endless ORDER BY n DESC LIMIT 1"_s,
                             u"SELECT n FROM endless"_s}) {
    try {
      TDatabaseStatement Statement(*FDb, Sql);
      while (Statement.Step()) {}
      ADD_FAILURE() << "ran to its end: " << Sql.toStdString();
    } catch (const EDatabaseError &E) {
      SUCCEED() << E.what();
    }
  }
  // Sorts and temporary tables stay in memory, under the heap limit.
  TDatabaseStatement TempStore(*FDb, u"PRAGMA temp_store"_s);
  ASSERT_TRUE(TempStore.Step());
  EXPECT_EQ(TempStore.ColumnInt64(0), 2);
  // The connection is fine for the next statement.
  EXPECT_EQ(Count(u"presets"_s), 0);
}
