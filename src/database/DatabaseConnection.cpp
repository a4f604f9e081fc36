/*
 * Opens a SQLite connection and gives it one fixed set of limits and settings before any caller
 * uses it. A progress handler counts each statement's work down from the allowance that
 * BeginStatement sets; when it runs out SQLite is interrupted and FWorkExceeded lets Check report
 * that cause. Check turns any result code other than OK, ROW or DONE into EDatabaseError with the
 * connection's message. The remaining helpers read the schema, file permissions and the
 * user_version header through TDatabaseStatement.
 */
#include "database/DatabaseConnection.h"

#include "database/DatabaseStatement.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <mutex>
#include <string>

namespace {

// Progress calls come every this many virtual-machine steps.
constexpr int ProgressInterval = 1000;

// sqlite3_open_v2 can hand back a handle even when it fails, and that handle's message is the more
// specific one; without a handle only the generic text of the code is left.
std::string ConnectionMessage(sqlite3 *AHandle, int ACode)
{
  if (AHandle)
    return sqlite3_errmsg(AHandle);
  return sqlite3_errstr(ACode);
}

} // namespace

TDatabaseConnection::TDatabaseConnection(const QString &AFileName) : TDatabaseConnection(AFileName, TOpenOptions{}) {}

TDatabaseConnection::TDatabaseConnection(const QString &AFileName, const TOpenOptions &AOptions) : FFileName(AFileName)
{
  // The limit is SQLite's own, for the whole process: set once, before the first connection.
  static std::once_flag HeapLimit;
  std::call_once(HeapLimit, [] { sqlite3_hard_heap_limit64(MaxHeapBytes); });
  // NOFOLLOW refuses a path that is a symbolic link; EXRESCODE makes calls return extended result
  // codes.
  int Flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
  if (AOptions.ReadOnly)
    Flags |= SQLITE_OPEN_READONLY;
  else
    Flags |= SQLITE_OPEN_READWRITE | (AOptions.CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
  const QByteArray Name = AFileName.toUtf8();
  const int Code = sqlite3_open_v2(Name.constData(), &FHandle, Flags, nullptr);
  if (Code != SQLITE_OK) {
    const std::string Message =
      "Cannot open the database " + Name.toStdString() + ": " + ConnectionMessage(FHandle, Code);
    // The handle a failed open leaves must still be closed; closing a null handle does nothing.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    throw EDatabaseError(Message, Code);
  }
  try {
    // Defensive mode refuses writes to the schema table and other ways of
    // corrupting the file from SQL; views and triggers in the file are not
    // trusted to call functions with side effects.
    Check(sqlite3_db_config(FHandle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), "defensive mode");
    Check(sqlite3_db_config(FHandle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), "untrusted schema");
    Check(sqlite3_db_config(FHandle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr), "extensions off");
    Check(sqlite3_busy_timeout(FHandle, static_cast<int>(AOptions.BusyTimeout.count())), "busy time-out");
    // SQLite calls Progress with this object every 1000 steps; the object is non-copyable, so that
    // pointer stays valid for the connection's life.
    sqlite3_progress_handler(FHandle, ProgressInterval, &TDatabaseConnection::Progress, this);
    // Caps any single string, blob or row at MaxValueBytes.
    sqlite3_limit(FHandle, SQLITE_LIMIT_LENGTH, MaxValueBytes);
    // A sort or temporary table spilled to a file could fill the disk; in
    // memory it is held by the heap limit.
    Execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    Execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
    // Verify runs after the read settings but before the switch to write-ahead logging, so
    // refusing a file leaves it unchanged.
    if (AOptions.Verify)
      AOptions.Verify(*this);
    if (AOptions.WriteAheadLog && !IsReadOnly())
      Execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
    Execute(QStringLiteral("PRAGMA synchronous = ON;"));
  } catch (...) {
    // A throwing constructor gets no destructor call, so the handle is closed here before the
    // error goes on.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    throw;
  }
}

TDatabaseConnection::~TDatabaseConnection()
{
  // close_v2 defers the close until every statement is finalized, so a
  // statement that outlives its connection object cannot crash.
  sqlite3_close_v2(FHandle);
}

// Each call charges 1000 steps; from the full allowance of 100,000,000 the 100,000th call leaves 0
// and still passes, the next leaves -1000, sets the flag and returns nonzero, which makes SQLite
// stop with an interrupt.
int TDatabaseConnection::Progress(void *AConnection) noexcept
{
  auto *Connection = static_cast<TDatabaseConnection *>(AConnection);
  Connection->FWorkLeft -= ProgressInterval;
  if (Connection->FWorkLeft >= 0)
    return 0;
  Connection->FWorkExceeded = true;
  return 1;
}

void TDatabaseConnection::BeginStatement() noexcept
{
  FWorkLeft = MaxStatementWork;
  FWorkExceeded = false;
}

void TDatabaseConnection::Check(int ACode, const char *AWhat) const
{
  // ROW and DONE count as success, so step results can be passed straight in.
  if (ACode == SQLITE_OK || ACode == SQLITE_ROW || ACode == SQLITE_DONE)
    return;
  // The low byte is the primary code of an extended one; only an interrupt that the work limit
  // caused gets this message, any other interrupt gets SQLite's own.
  if ((ACode & 0xff) == SQLITE_INTERRUPT && FWorkExceeded)
    throw EDatabaseError(std::string(AWhat) + ": the statement was stopped, it did far more work than the "
                                              "program's data needs (the database may be damaged)",
                         ACode);
  throw EDatabaseError(std::string(AWhat) + ": " + ConnectionMessage(FHandle, ACode),
                       FHandle ? sqlite3_extended_errcode(FHandle) : ACode);
}

void TDatabaseConnection::Execute(const QString &ASql)
{
  TDatabaseStatement Statement(*this, ASql);
  // Steps through every row and drops it; an error raises from Step.
  while (Statement.Step()) {}
}

std::int64_t TDatabaseConnection::LastInsertRowId() const { return sqlite3_last_insert_rowid(FHandle); }

int TDatabaseConnection::Changes() const { return sqlite3_changes(FHandle); }

bool TDatabaseConnection::TableExists(const QString &ATableName)
{
  // Exact, case-sensitive match on the name, unlike TableShapeProblem's NOCASE lookup.
  TDatabaseStatement Statement(*this, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  Statement.Bind(1, ATableName);
  return Statement.Step();
}

QString TDatabaseConnection::TableShapeProblem(const QString &ATableName, const QStringList &AColumns)
{
  QString Type;
  QString Sql;
  {
    TDatabaseStatement Find(*this, QStringLiteral("SELECT type, sql FROM sqlite_master WHERE type IN ('table', "
                                                  "'view') AND name = ?1 COLLATE NOCASE"));
    Find.Bind(1, ATableName);
    // A missing table answers empty, the same as a table with the right shape.
    if (!Find.Step())
      return {};
    Type = Find.ColumnText(0);
    Sql = Find.ColumnText(1);
  }
  if (Type != QStringLiteral("table"))
    return QStringLiteral("%1 is a %2, not a table").arg(ATableName, Type);
  // simplified collapses runs of white space, so "CREATE   VIRTUAL" in the stored SQL is caught as
  // well.
  if (Sql.simplified().startsWith(QStringLiteral("CREATE VIRTUAL"), Qt::CaseInsensitive))
    return QStringLiteral("%1 is a virtual table, not an ordinary one").arg(ATableName);
  QStringList Present;
  {
    // Both sides are lowered, so "Name" and "name" count as the same column.
    TDatabaseStatement Columns(*this, QStringLiteral("SELECT lower(name) FROM pragma_table_info(?1)"));
    Columns.Bind(1, ATableName);
    while (Columns.Step())
      Present << Columns.ColumnText(0);
  }
  QStringList Missing;
  for (const QString &Column : AColumns)
    if (!Present.contains(Column.toLower()))
      Missing << Column;
  if (!Missing.isEmpty())
    return QStringLiteral("%1 lacks the column(s) %2").arg(ATableName, Missing.join(QStringLiteral(", ")));
  return {};
}

// sqlite3_db_readonly answers 1, 0, or -1 for no such database; only 1 counts as read-only.
bool TDatabaseConnection::IsReadOnly() const { return sqlite3_db_readonly(FHandle, "main") == 1; }

bool TDatabaseConnection::IsWriteProtected(const QString &AFileName)
{
  const QFileInfo Info(AFileName);
  // Only the owner's write bit is looked at; a missing file or a symbolic link is never reported
  // as write-protected.
  return Info.exists() && !Info.isSymLink() && !(Info.permissions() & QFileDevice::WriteOwner);
}

int TDatabaseConnection::UserVersion()
{
  TDatabaseStatement Statement(*this, QStringLiteral("PRAGMA user_version"));
  // A statement with no row gives 0.
  return Statement.Step() ? static_cast<int>(Statement.ColumnInt64(0)) : 0;
}

void TDatabaseConnection::SetUserVersion(int AVersion)
{
  // PRAGMA takes no parameters; the value is a number we format ourselves.
  Execute(QStringLiteral("PRAGMA user_version = %1").arg(AVersion));
}
