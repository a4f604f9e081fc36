#include "database/DatabaseConnection.h"
#include "database/DatabaseStatement.h"
#include "history/MessageHistoryModel.h"
#include "history/MessageHistoryStore.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QTimeZone>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class MessageHistoryStoreTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    GlobalLogger()->AddWriter(FLog);
    GlobalLogger()->WaitUntilIdle(5000);
    FLog->Clear();
  }
  void TearDown() override { GlobalLogger()->RemoveWriter(FLog); }

  QString File() const { return FDir.filePath(u"database.sqlite"_s); }
  QStringList Warnings()
  {
    GlobalLogger()->WaitUntilIdle(5000);
    QStringList lines;
    for (const auto &record : FLog->Records())
      if (record.FCategory == u"MessageHistory"_s && record.FLevel == llWarning)
        lines << record.FMessage;
    return lines;
  }
  static std::int64_t Scalar(TDatabaseConnection &AConnection, const QString &ASql)
  {
    TDatabaseStatement statement(AConnection, ASql);
    return statement.Step() ? statement.ColumnInt64(0) : -1;
  }
  // Rows written as another program would: ids 1..ACount, titles "T<id>".
  void Fill(int ACount)
  {
    {
      TMessageHistory create(File());
    }
    TDatabaseConnection db(File());
    TDatabaseTransaction transaction(db);
    TDatabaseStatement insert(db, u"INSERT INTO message_history (type, text, title, adresses, timestamp) "
                                  "VALUES (1, 'x', ?1, 'PC', 0)"_s);
    for (int i = 1; i <= ACount; ++i) {
      insert.Bind(1, u"T%1"_s.arg(i));
      insert.Run();
      insert.Reset();
    }
    transaction.Commit();
  }

  QTemporaryDir FDir;
  std::shared_ptr<TRecordingLogWriter> FLog = std::make_shared<TRecordingLogWriter>();
};

const QDateTime SomeTime(QDate(2026, 3, 1), QTime(12, 0, 0));

} // namespace

// The table is created with exactly this text (CR LF between lines, a tab
// after each column name), as other tools reading the shared file expect.
TEST_F(MessageHistoryStoreTest, CreatesTheTableWithItsExactText)
{
  {
    TMessageHistory history(File());
  }
  TDatabaseConnection db(File());
  TDatabaseStatement sql(db, u"SELECT sql FROM sqlite_master WHERE name = 'message_history'"_s);
  ASSERT_TRUE(sql.Step());
  // SQLite keeps the text after "CREATE TABLE" with "IF NOT EXISTS" left out.
  EXPECT_EQ(sql.ColumnText(0), u"CREATE TABLE `message_history` (\r\n"
                               "`id`\tINTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,\r\n"
                               "`type`\tINTEGER,\r\n"
                               "`text`\tTEXT,\r\n"
                               "`title`\tTEXT,\r\n"
                               "`adresses`\tTEXT,\r\n"
                               "`timestamp`\tINTEGER NOT NULL\r\n"
                               ")"_s);
}

// Entries come back newest first with every field; a reopened store sees
// what the last one wrote.
TEST_F(MessageHistoryStoreTest, AddedEntriesReadBackNewestFirst)
{
  {
    TMessageHistory history(File());
    EXPECT_EQ(
      history.AddToMessageHistory(u"First, title"_s, u"Line 1\r\nLine 2"_s, msgtWarning, u"PC1, PC2"_s, SomeTime), 0);
    history.AddToMessageHistory(u"Second"_s, u"%date%"_s, msgtError, u"Lab"_s, SomeTime.addSecs(60));
    EXPECT_EQ(history.Count(), 2);
  }
  TMessageHistory history(File());
  ASSERT_EQ(history.Count(), 2);
  const TMessageHistoryItem &newest = history.Items()[0];
  EXPECT_EQ(newest.MessageTitle, u"Second"_s);
  EXPECT_EQ(newest.MessageText, u"%date%"_s);
  EXPECT_EQ(newest.MessageType, msgtError);
  const TMessageHistoryItem &oldest = history.Items()[1];
  EXPECT_EQ(oldest.MessageTitle, u"First, title"_s);
  EXPECT_EQ(oldest.MessageText, u"Line 1\r\nLine 2"_s);
  EXPECT_EQ(oldest.MessageAdresses, u"PC1, PC2"_s);
  EXPECT_EQ(oldest.MessageType, msgtWarning);
  EXPECT_EQ(oldest.MessageTime, SomeTime);
  EXPECT_TRUE(Warnings().isEmpty());
}

// The stored number is the local wall clock counted as if it were UTC, in
// whole seconds; reading it gives the same clock time back in any zone.
TEST_F(MessageHistoryStoreTest, TimestampIsTheLocalWallClockInWholeSeconds)
{
  const QDateTime late(QDate(2026, 12, 31), QTime(23, 59, 59, 900));
  EXPECT_EQ(TMessageHistory::ToTimestamp(late), 1798761599); // 2026-12-31 23:59:59 as if UTC
  EXPECT_EQ(TMessageHistory::FromTimestamp(1798761599).toString(u"yyyy-MM-dd hh:mm:ss"_s), u"2026-12-31 23:59:59"_s);
  // A time given in another zone is first taken to the local clock.
  const QDateTime utc(QDate(2026, 6, 1), QTime(10, 0, 0), QTimeZone::utc());
  EXPECT_EQ(TMessageHistory::FromTimestamp(TMessageHistory::ToTimestamp(utc)), utc.toLocalTime());

  {
    TMessageHistory history(File());
    history.AddToMessageHistory(u"t"_s, u"x"_s, msgtInfo, u"PC"_s, late);
    EXPECT_EQ(history.Items()[0].MessageTime.time(), QTime(23, 59, 59));
  }
  TDatabaseConnection db(File());
  EXPECT_EQ(Scalar(db, u"SELECT timestamp FROM message_history"_s), 1798761599);
  TMessageHistory reopened(File());
  EXPECT_EQ(reopened.Items()[0].MessageTime.toString(u"yyyy-MM-dd hh:mm:ss"_s), u"2026-12-31 23:59:59"_s);
}

// A start keeps the newest 1000 of 1500 rows and shows them newest first.
TEST_F(MessageHistoryStoreTest, StartShrinksTheTableToTheNewest1000Rows)
{
  Fill(1500);
  TMessageHistory history(File());
  ASSERT_EQ(history.Count(), 1000);
  EXPECT_EQ(history.Items().front().MessageTitle, u"T1500"_s);
  EXPECT_EQ(history.Items().back().MessageTitle, u"T501"_s);
  TDatabaseConnection db(File());
  EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history"_s), 1000);
  EXPECT_EQ(Scalar(db, u"SELECT MIN(id) FROM message_history"_s), 501);
}

// The 2000th entry since the start makes the next addition cut memory back
// to 999 and the table to its newest 1000 before the new row (1001 rows).
TEST_F(MessageHistoryStoreTest, AdditionTrimsMemoryAt2000)
{
  Fill(1000);
  TMessageHistory history(File());
  for (int i = 0; i < 1000; ++i)
    history.AddToMessageHistory(u"N%1"_s.arg(i), u"x"_s, msgtNone, u"PC"_s, SomeTime);
  EXPECT_EQ(history.Count(), 2000);
  TDatabaseConnection db(File());
  EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history"_s), 2000);

  history.AddToMessageHistory(u"Last"_s, u"x"_s, msgtNone, u"PC"_s, SomeTime);
  EXPECT_EQ(history.Count(), 1000);
  EXPECT_EQ(history.Items().front().MessageTitle, u"Last"_s);
  EXPECT_EQ(history.Items().back().MessageTitle, u"N1"_s);
  EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history"_s), 1001);
  EXPECT_TRUE(Warnings().isEmpty());
}

// Another connection holds the write lock: the entry stays in memory until
// the next start, one WARNING names the operation, nothing is thrown. A
// Clear in that state fails, says why and keeps the entries.
TEST_F(MessageHistoryStoreTest, LockedDatabaseWarnsOnceAndKeepsTheEntry)
{
  TMessageHistory history(File());
  history.AddToMessageHistory(u"Before"_s, u"x"_s, msgtInfo, u"PC"_s, SomeTime);
  {
    TDatabaseConnection other(File());
    other.Execute(u"BEGIN EXCLUSIVE"_s);
    history.AddToMessageHistory(u"Locked"_s, u"x"_s, msgtInfo, u"PC"_s, SomeTime);
    EXPECT_EQ(history.Count(), 2);
    const QStringList warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith(u"Message history database operation failed (AddToTable): "_s))
      << warnings[0].toStdString();

    QString error;
    EXPECT_FALSE(history.ClearMessageHistory(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(history.Count(), 2);
    other.Execute(u"ROLLBACK"_s);
  }
  EXPECT_EQ(TMessageHistory(File()).Count(), 1);
  // Once the lock is gone a Clear empties table and memory for good.
  EXPECT_TRUE(history.ClearMessageHistory());
  EXPECT_EQ(history.Count(), 0);
  EXPECT_EQ(TMessageHistory(File()).Count(), 0);
}

// What cannot be opened or read raises, with the reason, for the pane to show.
TEST_F(MessageHistoryStoreTest, UnusableDatabaseRaisesWithTheReason)
{
  QFile garbage(File());
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  const QString missingFolder = FDir.filePath(u"missing/database.sqlite"_s);
  for (const QString &file : {File(), missingFolder, QString()}) {
    try {
      TMessageHistory history(file);
      ADD_FAILURE() << "opened " << file.toStdString();
    } catch (const EMessageHistoryError &e) {
      EXPECT_FALSE(e.Message().isEmpty());
    }
  }
}

// The command line reads nothing, but shrinks the table to its newest 1000
// rows before each recording, as the window does: its sends cannot make the
// table grow without bound.
TEST_F(MessageHistoryStoreTest, RecordOnlyModeShrinksBeforeEachRecording)
{
  Fill(1200);
  {
    TMessageHistory history(File(), TMessageHistory::omRecordOnly);
    EXPECT_EQ(history.Count(), 0);
    history.RecordSentMessage({u"T"_s, u"M"_s, msgtError, u"PC9"_s, SomeTime}, 0);
    history.RecordSentMessage({u"T"_s, u"M2"_s, msgtError, u"PC9"_s, SomeTime}, 0);
  }
  TDatabaseConnection db(File());
  EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history"_s), 1001);
  EXPECT_EQ(Scalar(db, u"SELECT MIN(id) FROM message_history"_s), 202);
  EXPECT_EQ(Scalar(db, u"SELECT type FROM message_history ORDER BY id DESC LIMIT 1"_s), 3);
  EXPECT_TRUE(Warnings().isEmpty());
}

// The window's presets connection has the file open when the history opens
// it: the history must not drop the process's lock on the file, or another
// program's connection that closes takes itself for the last one, removes
// the write-ahead log under the window and the window's exit writes stale
// pages over that program's rows.
TEST_F(MessageHistoryStoreTest, AnotherProcessesRowsSurviveTheWindow)
{
#ifdef Q_OS_WIN
  GTEST_SKIP() << "POSIX locks and /proc/locks are Linux's";
#endif
  const auto otherProcessAdds = [this](const QString &ATitle) {
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s,
                                u"import sqlite3, sys\n"
                                "c = sqlite3.connect(sys.argv[1])\n"
                                "c.execute('INSERT INTO message_history (type, text, title, adresses, timestamp) "
                                "VALUES (1, \\'x\\', ?, \\'PC\\', 0)', (sys.argv[2],))\n"
                                "c.commit()\n"
                                "c.close()\n"_s,
                                File(), ATitle});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  };
  const auto processHoldsALock = [this] {
    struct stat info
    {};
    if (::stat(QFile::encodeName(File()).constData(), &info) != 0)
      return false;
    const QString inode = u":%1 "_s.arg(info.st_ino);
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
      return false;
    const QString pid = u" %1 "_s.arg(QCoreApplication::applicationPid());
    for (const QString &line : QString::fromLatin1(locks.readAll()).split(u'\n'))
      if (line.contains(u"POSIX"_s) && line.contains(pid) && line.contains(inode))
        return true;
    return false;
  };
  {
    TMessageHistory create(File());
  }
  {
    TDatabaseConnection presets(File());
    TDatabaseStatement(presets, u"SELECT COUNT(*) FROM sqlite_master"_s).Step();
    TMessageHistory history(File());
    EXPECT_TRUE(processHoldsALock());
    otherProcessAdds(u"cli 1"_s);
    history.AddToMessageHistory(u"window"_s, u"x"_s, msgtInfo, u"PC"_s, SomeTime);
    otherProcessAdds(u"cli 2"_s);
  }
  TDatabaseConnection db(File());
  TDatabaseStatement titles(db, u"SELECT title FROM message_history ORDER BY id"_s);
  QStringList seen;
  while (titles.Step())
    seen << titles.ColumnText(0);
  EXPECT_EQ(seen, (QStringList{u"cli 1"_s, u"window"_s, u"cli 2"_s}));
}

// A database the user made read-only stays so: read, never written, its
// mode kept, and one notice says so (each send is not a new warning).
TEST_F(MessageHistoryStoreTest, ReadOnlyDatabaseIsReadButNeverWritten)
{
  Fill(3);
  ASSERT_TRUE(QFile::setPermissions(File(), QFileDevice::ReadOwner));
  const QByteArray before = [this] {
    QFile file(File());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  for (const auto mode : {TMessageHistory::omLoad, TMessageHistory::omRecordOnly}) {
    FLog->Clear();
    {
      TMessageHistory history(File(), mode);
      EXPECT_EQ(history.Count(), mode == TMessageHistory::omLoad ? 3 : 0);
      history.AddToMessageHistory(u"A"_s, u"x"_s, msgtInfo, u"PC"_s, SomeTime);
      history.AddToMessageHistory(u"B"_s, u"x"_s, msgtInfo, u"PC"_s, SomeTime);
      EXPECT_EQ(history.Items().front().MessageTitle, u"B"_s);
    }
    EXPECT_EQ(Warnings().size(), 1) << Warnings().join(u'\n').toStdString();
#ifndef Q_OS_WIN // Windows knows no group and other bits: a read-only file reads as readable by all
    EXPECT_EQ(QFileInfo(File()).permissions() & 0x7077, QFileDevice::ReadOwner);
#endif
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before);
  }
}

// A file whose history table is something else (here a view without end)
// is refused at once with the reason, and left as it was.
TEST_F(MessageHistoryStoreTest, HostileTableIsRefusedAndTheFileLeftAlone)
{
  const struct
  {
    const char *Case;
    QString Sql;
    QString Reason;
  } Cases[] = {
    {"endless view",
     u"CREATE VIEW message_history AS WITH RECURSIVE r(id, type, text, title, adresses, timestamp) AS (SELECT 1, "
     "1, 'x', 'T', 'PC', 0 UNION ALL SELECT id + 1, 1, 'x', 'T', 'PC', 0 FROM r) SELECT * FROM r"_s,
     u"message_history is a view"_s},
    {"other columns", u"CREATE TABLE message_history (id INTEGER PRIMARY KEY, body TEXT)"_s,
     u"message_history lacks the column(s) type, text, title, adresses, timestamp"_s},
  };
  for (const auto &Case : Cases) {
    QFile::remove(File());
    {
      TDatabaseConnection db(File(), {.WriteAheadLog = false});
      db.Execute(Case.Sql);
    }
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    try {
      TMessageHistory history(File());
      ADD_FAILURE() << "opened: " << Case.Case;
    } catch (const EMessageHistoryError &e) {
      EXPECT_TRUE(e.Message().contains(Case.Reason)) << e.Message().toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before) << Case.Case;
  }
}

// Sent messages are the user's alone: the database file 0600, its folder 0700.
TEST_F(MessageHistoryStoreTest, DatabaseFileAndFolderArePrivate)
{
  const QString folder = FDir.filePath(u"data"_s);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
  const QString file = folder + u"/database.sqlite"_s;
  {
    TMessageHistory history(file);
  }
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
  EXPECT_EQ(QFileInfo(folder).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
            owner | QFileDevice::ExeOwner);
}

// A file of an older version (the documented table only) gains the outcome
// table at the first open, and only then: its documented text stays as it
// was, its rows show no outcome, a plain read of the documented columns
// still works. A send's outcome goes to memory at once and to the file,
// where the next start reads it back.
TEST_F(MessageHistoryStoreTest, OlderFileGainsTheOutcomeTableAndKeepsItsText)
{
  {
    TDatabaseConnection older(File());
    older.Execute(TMessageHistory::CreateTableSql());
    older.Execute(u"INSERT INTO message_history (type, text, title, adresses, timestamp) "
                  "VALUES (1, 'x', 'Old', 'PC', 0)"_s);
  }
  QString documented;
  {
    TDatabaseConnection db(File());
    TDatabaseStatement sql(db, u"SELECT sql FROM sqlite_master WHERE name = 'message_history'"_s);
    ASSERT_TRUE(sql.Step());
    documented = sql.ColumnText(0);
  }
  for (int open = 0; open < 2; ++open) {
    TMessageHistory history(File());
    ASSERT_TRUE(history.KeepsOutcomes());
    EXPECT_EQ(history.Items().back().Outcome, TSendOutcomeRecord());
    if (open == 0) {
      history.RecordSentMessage({u"New"_s, u"y"_s, msgtWarning, u"PC1, PC2, PC3"_s, SomeTime}, 7);
      EXPECT_EQ(history.Items().front().Outcome.Outcome, soSending);
      EXPECT_EQ(history.SetOutcome(7, {soFailed, 2, 1, 3}), 0);
      EXPECT_EQ(history.SetOutcome(7, {soSent, 3, 0, 3}), -1); // once only
    }
    ASSERT_EQ(history.Count(), 2);
    EXPECT_EQ(history.Items().front().Outcome, (TSendOutcomeRecord{soFailed, 2, 1, 3}));
  }
  TDatabaseConnection db(File());
  TDatabaseStatement sql(db, u"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name LIKE "
                             "'message_history%' ORDER BY name"_s);
  ASSERT_TRUE(sql.Step());
  EXPECT_EQ(sql.ColumnText(1), documented);
  ASSERT_TRUE(sql.Step());
  EXPECT_EQ(sql.ColumnText(0), u"message_history_outcome"_s);
  EXPECT_EQ(sql.ColumnText(1), u"CREATE TABLE `message_history_outcome` (\r\n"
                               "`history_id`\tINTEGER PRIMARY KEY,\r\n"
                               "`outcome`\tINTEGER NOT NULL,\r\n"
                               "`delivered`\tINTEGER NOT NULL,\r\n"
                               "`failed`\tINTEGER NOT NULL,\r\n"
                               "`total`\tINTEGER NOT NULL\r\n"
                               ")"_s);
  EXPECT_FALSE(sql.Step());
  // An older reader: the documented columns, nothing else.
  TDatabaseStatement older(db, TMessageHistory::SelectSql(10));
  ASSERT_TRUE(older.Step());
  EXPECT_EQ(older.ColumnText(2), u"New"_s);
  ASSERT_TRUE(older.Step());
  EXPECT_EQ(older.ColumnText(2), u"Old"_s);
  EXPECT_FALSE(older.Step());
  EXPECT_EQ(Scalar(db, u"SELECT outcome FROM message_history_outcome WHERE history_id = 2"_s), soFailed);
  EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join(u'\n').toStdString();
}

// Outcomes follow their rows: an older version's delete leaves one behind,
// which the next start drops; the shrink and Clear take them with the rows;
// a value no version writes reads as no outcome.
TEST_F(MessageHistoryStoreTest, OutcomesFollowTheirRows)
{
  {
    TMessageHistory history(File());
    for (std::int64_t id = 1; id <= 3; ++id) {
      history.RecordSentMessage({u"T%1"_s.arg(id), u"x"_s, msgtInfo, u"PC"_s, SomeTime}, id);
      history.SetOutcome(id, {soSent, 1, 0, 1});
    }
  }
  {
    TDatabaseConnection other(File());
    other.Execute(u"DELETE FROM message_history WHERE id = 1"_s);
    other.Execute(u"UPDATE message_history_outcome SET outcome = 99 WHERE history_id = 3"_s);
  }
  TDatabaseConnection db(File());
  {
    TMessageHistory history(File());
    ASSERT_EQ(history.Count(), 2);
    EXPECT_EQ(history.Items()[0].Outcome.Outcome, soUnknown);
    EXPECT_EQ(history.Items()[1].Outcome.Outcome, soSent);
    EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history_outcome"_s), 2);
    EXPECT_TRUE(history.ClearMessageHistory());
  }
  EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history_outcome"_s), 0);

  Fill(1500);
  {
    TDatabaseTransaction transaction(db);
    db.Execute(u"INSERT INTO message_history_outcome SELECT id, 1, 1, 0, 1 FROM message_history"_s);
    transaction.Commit();
  }
  TMessageHistory history(File());
  EXPECT_EQ(history.Count(), 1000);
  EXPECT_EQ(Scalar(db, u"SELECT COUNT(*) FROM message_history_outcome"_s), 1000);
  EXPECT_EQ(history.Items().back().Outcome.Outcome, soSent);
}

// A file another program keeps locked while this one adds the outcome table:
// one warning, and the history works as before, outcomes in memory only.
TEST_F(MessageHistoryStoreTest, LockedOlderFileStillOpens)
{
  {
    TDatabaseConnection older(File());
    older.Execute(TMessageHistory::CreateTableSql());
  }
  TDatabaseConnection other(File());
  other.Execute(u"BEGIN IMMEDIATE"_s);
  TMessageHistory history(File());
  other.Execute(u"ROLLBACK"_s);
  EXPECT_FALSE(history.KeepsOutcomes());
  const QStringList warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
  EXPECT_TRUE(warnings[0].startsWith(u"Message history database operation failed (CreateOutcomeTable): "_s));
  history.RecordSentMessage({u"T"_s, u"x"_s, msgtInfo, u"PC"_s, SomeTime}, 5);
  EXPECT_EQ(history.SetOutcome(5, {soCancelled, 0, 0, 1}), 0);
  EXPECT_EQ(history.Items().front().Outcome.Outcome, soCancelled);
  EXPECT_EQ(Warnings().size(), 1);
}
