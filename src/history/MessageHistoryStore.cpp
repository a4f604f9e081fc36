/*
 * Keeps the sent-message history in a database file and mirrors its newest rows in memory, newest
 * first. A second table holds each send's outcome, keyed by the history row id. The constructor
 * opens and checks the file, creates missing tables, prepares the insert statements and, in load
 * mode, reads the rows back; any open failure becomes EMessageHistoryError. Later writes each run
 * in one transaction through RunChange, which logs and reports a failure instead of throwing, so
 * memory can hold an entry the file lacks. FPendingRows links a running send's id to its inserted
 * row id until SetOutcome writes the outcome.
 */
#include "history/MessageHistoryStore.h"

#include "common/CommonFormat.h"
#include "common/CommonPaths.h"
#include "database/DatabaseConnection.h"
#include "database/DatabaseStatement.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/FileAccess.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"MessageHistory"_s;
const QString CRLF = u"\r\n"_s;

QString Quoted(const QString &AName) { return u'`' + AName + u'`'; }

} // namespace

// These column names must match the Verify list and the INSERT and SELECT texts below; IF NOT
// EXISTS keeps a table another program made in the meantime.
QString TMessageHistory::CreateTableSql()
{
  return u"CREATE TABLE IF NOT EXISTS "_s + Quoted(TableName) + u" ("_s + CRLF +
         u"`id`\tINTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,"_s + CRLF + u"`type`\tINTEGER,"_s + CRLF +
         u"`text`\tTEXT,"_s + CRLF + u"`title`\tTEXT,"_s + CRLF + u"`adresses`\tTEXT,"_s + CRLF +
         u"`timestamp`\tINTEGER NOT NULL"_s + CRLF + u")"_s;
}

// Deletes every row older than the KeepRows newest ids: the inner query takes those ids and MIN
// gives the oldest one kept. With ids 1 to 10 and KeepRows 4 it keeps 7 to 10. With fewer rows
// than KeepRows nothing goes, and on an empty table MIN is NULL, which matches no row.
QString TMessageHistory::ShrinkTableSql()
{
  return u"DELETE FROM "_s + Quoted(TableName) + CRLF + u"WHERE `id` < ("_s + CRLF + u"SELECT MIN(`id`) FROM ("_s +
         CRLF + u"SELECT `id` FROM "_s + Quoted(TableName) + CRLF + u"ORDER BY `id` DESC"_s + CRLF + u"LIMIT "_s +
         QString::number(KeepRows) + CRLF + u")"_s + CRLF + u");"_s;
}

QString TMessageHistory::SelectSql(int ALimit)
{
  return u"SELECT"_s + CRLF + u"`type`,"_s + CRLF + u"`text`,"_s + CRLF + u"`title`,"_s + CRLF + u"`adresses`,"_s +
         CRLF + u"`timestamp`"_s + CRLF + u"FROM "_s + Quoted(TableName) + CRLF + u"ORDER BY `id` DESC"_s + CRLF +
         u"LIMIT "_s + QString::number(ALimit);
}

QString TMessageHistory::CreateOutcomeTableSql()
{
  return u"CREATE TABLE IF NOT EXISTS "_s + Quoted(OutcomeTableName) + u" ("_s + CRLF +
         u"`history_id`\tINTEGER PRIMARY KEY,"_s + CRLF + u"`outcome`\tINTEGER NOT NULL,"_s + CRLF +
         u"`delivered`\tINTEGER NOT NULL,"_s + CRLF + u"`failed`\tINTEGER NOT NULL,"_s + CRLF +
         u"`total`\tINTEGER NOT NULL"_s + CRLF + u")"_s;
}

// Removes outcomes whose history row no longer exists.
QString TMessageHistory::ShrinkOutcomeTableSql()
{
  return u"DELETE FROM "_s + Quoted(OutcomeTableName) + CRLF + u"WHERE `history_id` NOT IN (SELECT `id` FROM "_s +
         Quoted(TableName) + u");"_s;
}

// The LEFT JOIN keeps rows that have no outcome, with NULL outcome columns; the aliases give the
// names Load looks up.
QString TMessageHistory::SelectWithOutcomeSql(int ALimit)
{
  return u"SELECT"_s + CRLF + u"h.`type` AS `type`,"_s + CRLF + u"h.`text` AS `text`,"_s + CRLF +
         u"h.`title` AS `title`,"_s + CRLF + u"h.`adresses` AS `adresses`,"_s + CRLF +
         u"h.`timestamp` AS `timestamp`,"_s + CRLF + u"o.`outcome` AS `outcome`,"_s + CRLF +
         u"o.`delivered` AS `delivered`,"_s + CRLF + u"o.`failed` AS `failed`,"_s + CRLF + u"o.`total` AS `total`"_s +
         CRLF + u"FROM "_s + Quoted(TableName) + u" AS h"_s + CRLF + u"LEFT JOIN "_s + Quoted(OutcomeTableName) +
         u" AS o ON o.`history_id` = h.`id`"_s + CRLF + u"ORDER BY h.`id` DESC"_s + CRLF + u"LIMIT "_s +
         QString::number(ALimit);
}

// Stores the local wall-clock time in whole seconds as if it were UTC. 14:03:07.5 local becomes
// the seconds of 14:03:07 UTC, and FromTimestamp turns them back into 14:03:07 local, whatever the
// time zone.
std::int64_t TMessageHistory::ToTimestamp(const QDateTime &ALocalTime)
{
  const QDateTime local = ALocalTime.toLocalTime();
  const QTime time = local.time();
  return QDateTime(local.date(), QTime(time.hour(), time.minute(), time.second()), QTimeZone::utc()).toSecsSinceEpoch();
}

QDateTime TMessageHistory::FromTimestamp(std::int64_t ASeconds)
{
  const QDateTime wallClock = QDateTime::fromSecsSinceEpoch(ASeconds, QTimeZone::utc());
  return QDateTime(wallClock.date(), wallClock.time());
}

TMessageHistory::TMessageHistory(const QString &ADatabaseFileName, TOpenMode AMode)
  : FFileName(ADatabaseFileName), FMode(AMode)
{
  if (ADatabaseFileName.isEmpty())
    throw EMessageHistoryError(T(u"The message history has no database file"_s));
  try {
    // Sent messages are nobody else's business: the file is the user's
    // alone, unless the data is the machine's, shared by all its users.
    std::u16string problem;
    // A failure here is raised as EDatabaseError so the catch below reports it like any other open
    // failure.
    if (ProgramPaths().DataDirMode != ddmSystemWide &&
        !platform::MakeOwnerOnly(QFileInfo(ADatabaseFileName).absolutePath().toStdU16String(),
                                 ADatabaseFileName.toStdU16String(), problem))
      throw EDatabaseError(Format(u"%s: %s"_s, ADatabaseFileName, QString::fromStdU16String(problem)).toStdString(), 0);
    TDatabaseConnection::TOpenOptions options;
    options.BusyTimeout = std::chrono::milliseconds(BusyTimeoutMs);
    // A file its owner made read-only is only read.
    options.ReadOnly = TDatabaseConnection::IsWriteProtected(ADatabaseFileName);
    // The file comes from outside: a table of another shape (or a view that
    // never ends) is refused before anything is read or written.
    options.Verify = [&ADatabaseFileName](TDatabaseConnection &AConnection) {
      // The outcome table is checked only when the history table passed, so the first problem
      // found is the one reported.
      const QString problem = AConnection.TableShapeProblem(
        TableName, {u"id"_s, u"type"_s, u"text"_s, u"title"_s, u"adresses"_s, u"timestamp"_s});
      const QString outcomeProblem =
        problem.isEmpty() ? AConnection.TableShapeProblem(OutcomeTableName, {u"history_id"_s, u"outcome"_s,
                                                                             u"delivered"_s, u"failed"_s, u"total"_s})
                          : problem;
      if (!outcomeProblem.isEmpty())
        throw EDatabaseError(Format(u"%s: %s"_s, ADatabaseFileName, outcomeProblem).toStdString(), 0);
    };
    FDatabase = std::make_unique<TDatabaseConnection>(ADatabaseFileName, options);
    FReadOnly = FDatabase->IsReadOnly();
    if (FReadOnly)
      LogWarning(LogCategory, u"The database %s is read-only: sent messages are not recorded in it"_s,
                 ADatabaseFileName);
    // Looked at first, so that a start while another program holds the
    // write lock needs no lock at all when the table is already there.
    const bool tableExists = FDatabase->TableExists(TableName);
    // A read-only file without the table is left alone; Load is skipped below and the history
    // starts empty.
    if (!tableExists && !FReadOnly)
      RunChange(u"CreateTable"_s, [this] { FDatabase->Execute(CreateTableSql()); });
    if (!FReadOnly) {
      // Added to a file of an older version, once; without it (a locked
      // file) the history works as before, outcomes in memory only.
      if (!FDatabase->TableExists(OutcomeTableName))
        RunChange(u"CreateOutcomeTable"_s, [this] { FDatabase->Execute(CreateOutcomeTableSql()); });
      FInsert = std::make_unique<TDatabaseStatement>(
        *FDatabase, u"INSERT INTO "_s + Quoted(TableName) +
                      u" (`type`,`text`,`title`,`adresses`,`timestamp`) VALUES (?1,?2,?3,?4,?5)"_s);
      // Checked again because a failed creation only logs. Without this statement outcomes stay in
      // memory, and Load, ShrinkTable, SetOutcome and ClearMessageHistory leave the outcome table
      // alone.
      if (FDatabase->TableExists(OutcomeTableName))
        FInsertOutcome = std::make_unique<TDatabaseStatement>(
          *FDatabase, u"INSERT OR REPLACE INTO "_s + Quoted(OutcomeTableName) +
                        u" (`history_id`,`outcome`,`delivered`,`failed`,`total`) VALUES (?1,?2,?3,?4,?5)"_s);
    }
    // In record-only mode nothing is read, and memory holds only this run's entries.
    if (AMode == omLoad && tableExists)
      Load();
  } catch (const EDatabaseError &e) {
    // The statements are released before the connection they were prepared on.
    FInsertOutcome.reset();
    FInsert.reset();
    FDatabase.reset();
    throw EMessageHistoryError(Format(T(u"Couldn't open the message history: %s"_s), QString::fromUtf8(e.what())));
  }
}

TMessageHistory::~TMessageHistory() = default;

void TMessageHistory::Load()
{
  // A shrink needs the write lock: only when there is something to delete.
  if (!FReadOnly) {
    TDatabaseStatement count(*FDatabase, u"SELECT COUNT(*) FROM "_s + Quoted(TableName));
    if (count.Step() && count.ColumnInt64(0) > KeepRows) {
      // When the outcome table is in use, the shrink also deletes the outcomes it leaves without a
      // row.
      ShrinkTable();
    } else if (FInsertOutcome) {
      // Outcomes an older version left behind when it deleted their rows.
      TDatabaseStatement orphans(*FDatabase, u"SELECT EXISTS (SELECT 1 FROM "_s + Quoted(OutcomeTableName) +
                                               u" WHERE `history_id` NOT IN (SELECT `id` FROM "_s + Quoted(TableName) +
                                               u"))"_s);
      // The delete runs only when such an outcome exists, so an unchanged file needs no write
      // lock.
      if (orphans.Step() && orphans.ColumnInt64(0) != 0)
        RunChange(u"ShrinkOutcomeTable"_s, [this] { FDatabase->Execute(ShrinkOutcomeTableSql()); });
    }
  }

  TDatabaseStatement select(*FDatabase, FInsertOutcome ? SelectWithOutcomeSql(KeepRows) : SelectSql(KeepRows));
  int typeColumn = -1, textColumn = -1, titleColumn = -1, adressesColumn = -1, timestampColumn = -1;
  int outcomeColumn = -1, deliveredColumn = -1, failedColumn = -1, totalColumn = -1;
  // Positions are found by name so both SELECT texts work; a column absent from the result stays
  // -1, as the outcome ones do with SelectSql.
  for (int i = 0; i < select.ColumnCount(); ++i) {
    const QString name = select.ColumnName(i);
    int *column = name == u"type"_s        ? &typeColumn
                  : name == u"text"_s      ? &textColumn
                  : name == u"title"_s     ? &titleColumn
                  : name == u"adresses"_s  ? &adressesColumn
                  : name == u"timestamp"_s ? &timestampColumn
                  : name == u"outcome"_s   ? &outcomeColumn
                  : name == u"delivered"_s ? &deliveredColumn
                  : name == u"failed"_s    ? &failedColumn
                  : name == u"total"_s     ? &totalColumn
                                           : nullptr;
    if (column)
      *column = i;
  }
  // Counts from the file, shown as numbers: kept within 0..int's range.
  const auto count0 = [&select](int AColumn) {
    // For example, -3 gives 0 and 2^40 gives int's maximum.
    return int(std::clamp<std::int64_t>(select.ColumnInt64(AColumn), 0, std::numeric_limits<int>::max()));
  };
  std::deque<TMessageHistoryItem> items;
  while (select.Step()) {
    TMessageHistoryItem item;
    // A number from the file: anything but 0..3 shows as no type.
    item.MessageType = IndexToMsgType(int(std::clamp<std::int64_t>(select.ColumnInt64(typeColumn), -1, 4)));
    item.MessageText = select.ColumnText(textColumn);
    item.MessageTitle = select.ColumnText(titleColumn);
    item.MessageAdresses = select.ColumnText(adressesColumn);
    item.MessageTime = FromTimestamp(select.ColumnInt64(timestampColumn));
    // A NULL outcome comes from the LEFT JOIN, and the entry keeps its default outcome.
    if (outcomeColumn >= 0 && !select.IsNull(outcomeColumn)) {
      item.Outcome.Outcome = StoredToSendOutcome(select.ColumnInt64(outcomeColumn));
      item.Outcome.Delivered = count0(deliveredColumn);
      item.Outcome.Failed = count0(failedColumn);
      item.Outcome.Total = count0(totalColumn);
    }
    items.push_back(std::move(item));
  }
  // Filled in a local first so an exception part way through leaves FItems as it was.
  FItems = std::move(items);
}

// Runs AChange inside one transaction. Any std::exception skips the commit, is logged with
// AOperation, is copied to AError when one is given, and turns into false.
bool TMessageHistory::RunChange(const QString &AOperation, const std::function<void()> &AChange, QString *AError)
{
  try {
    TDatabaseTransaction transaction(*FDatabase);
    AChange();
    transaction.Commit();
    return true;
  } catch (const std::exception &e) {
    const QString reason = QString::fromUtf8(e.what());
    LogWarning(LogCategory, u"Message history database operation failed (%s): %s"_s, AOperation, reason);
    if (AError)
      *AError = reason;
    return false;
  }
}

void TMessageHistory::ShrinkTable()
{
  // Both deletes share one transaction, so they are committed together or not at all.
  RunChange(u"ShrinkTable"_s, [this] {
    FDatabase->Execute(ShrinkTableSql());
    if (FInsertOutcome)
      FDatabase->Execute(ShrinkOutcomeTableSql());
  });
}

// Zero below TrimAt; at or above it, the count that cuts memory back to TrimTo entries, e.g. Count
// 120 with TrimTo 100 would give 20.
int TMessageHistory::PendingTrimCount() const { return Count() >= TrimAt ? Count() - TrimTo : 0; }

void TMessageHistory::Trim()
{
  const int drop = PendingTrimCount();
  if (drop == 0)
    return;
  // The oldest entries sit at the end. The file is cut to KeepRows, not TrimTo, so it may keep
  // more rows than memory.
  FItems.erase(FItems.end() - drop, FItems.end());
  if (!FReadOnly)
    ShrinkTable();
}

void TMessageHistory::Insert(const TMessageHistoryItem &AItem)
{
  TMessageHistoryItem item = AItem;
  // Whole seconds, as the table keeps them.
  item.MessageTime = FromTimestamp(ToTimestamp(AItem.MessageTime));
  // Added to memory before the write, so the entry shows even when the write fails.
  FItems.push_front(item);
  if (FReadOnly)
    return; // said once, at the start
  RunChange(u"AddToTable"_s, [this, &item] {
    // The command line reads no rows, so its memory never triggers a trim:
    // the table is cut back to its newest rows before each of its records
    // instead (the shrink reads only the ids).
    if (FMode == omRecordOnly) {
      FDatabase->Execute(ShrinkTableSql());
      if (FInsertOutcome)
        FDatabase->Execute(ShrinkOutcomeTableSql());
    }
    // The reset before binding clears any state a failed earlier run may have left; the reset
    // after readies the statement for the next call.
    FInsert->Reset();
    FInsert->Bind(1, std::int64_t(item.MessageType))
      .Bind(2, item.MessageText)
      .Bind(3, item.MessageTitle)
      .Bind(4, item.MessageAdresses)
      .Bind(5, ToTimestamp(item.MessageTime));
    FInsert->Run();
    FInsert->Reset();
    // SendId 0 means no outcome will follow; the row id is read in the same transaction, right
    // after the insert.
    if (item.SendId != 0)
      FPendingRows[item.SendId] = FDatabase->LastInsertRowId();
  });
}

int TMessageHistory::SetOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome)
{
  if (ASendId == 0)
    return -1;
  int row = -1;
  // The search runs from row 0, so the newest entry with this id is the one updated.
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].SendId == ASendId) {
      FItems[i].Outcome = AOutcome;
      // Its end is known: a later send may reuse the id (another controller's).
      FItems[i].SendId = 0;
      row = int(i);
      break;
    }
  // The file side does not depend on memory: an outcome still reaches the file when its entry was
  // trimmed from memory, and a read-only file never has a pending row.
  const auto pending = FPendingRows.find(ASendId);
  if (pending == FPendingRows.end())
    return row;
  const std::int64_t rowId = pending->second;
  FPendingRows.erase(pending);
  // Without the outcome table the pending link is dropped and the outcome lives in memory only.
  if (FInsertOutcome)
    RunChange(u"AddOutcome"_s, [this, rowId, &AOutcome] {
      FInsertOutcome->Reset();
      FInsertOutcome->Bind(1, rowId)
        .Bind(2, std::int64_t(AOutcome.Outcome))
        .Bind(3, std::int64_t(AOutcome.Delivered))
        .Bind(4, std::int64_t(AOutcome.Failed))
        .Bind(5, std::int64_t(AOutcome.Total));
      FInsertOutcome->Run();
      FInsertOutcome->Reset();
    });
  return row;
}

// No SendId is set here, so this entry takes no outcome; the method always returns 0.
int TMessageHistory::AddToMessageHistory(const QString &AMessageTitle, const QString &AMessageText,
                                         TMsgType AMessageType, const QString &AMessageAdresses,
                                         const QDateTime &AMessageTime)
{
  Trim();
  Insert({AMessageType, AMessageText, AMessageTitle, AMessageAdresses, AMessageTime});
  return 0;
}

bool TMessageHistory::ClearMessageHistory(QString *AError)
{
  // The rows first: a history whose rows stayed must not look cleared, or
  // it would come back at the next start.
  if (FReadOnly) {
    if (AError)
      *AError = Format(T(u"The database %s is read-only"_s), FFileName);
    return false;
  }
  // Both tables are cleared in one transaction; on failure, memory and the pending links stay as
  // they were.
  if (!RunChange(
        u"ClearTable"_s,
        [this] {
          FDatabase->Execute(u"DELETE FROM "_s + Quoted(TableName) + u";"_s);
          if (FInsertOutcome)
            FDatabase->Execute(u"DELETE FROM "_s + Quoted(OutcomeTableName) + u";"_s);
        },
        AError))
    return false;
  FItems.clear();
  // A send still running has no row left to take its outcome.
  FPendingRows.clear();
  return true;
}

TMessageHistoryItem TMessageHistory::ItemOf(const TSentMessage &AMessage, std::int64_t ASendId)
{
  TMessageHistoryItem item(AMessage.Type, AMessage.Text, AMessage.Title, AMessage.Recipients, AMessage.Time);
  item.SendId = ASendId;
  // Only a send with an id shows as still sending; its outcome later replaces this state.
  if (ASendId != 0)
    item.Outcome.Outcome = soSending;
  return item;
}

void TMessageHistory::RecordSentMessage(const TSentMessage &AMessage, std::int64_t ASendId)
{
  // Trims without any model notifications; TMessageHistoryModel does its own trim before calling
  // Insert.
  Trim();
  Insert(ItemOf(AMessage, ASendId));
}

void TMessageHistory::RecordSendOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome)
{
  SetOutcome(ASendId, AOutcome);
}
