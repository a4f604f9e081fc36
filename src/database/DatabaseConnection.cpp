#include "database/DatabaseConnection.h"

#include "database/DatabaseStatement.h"

#include <sqlite3.h>

#include <string>

namespace {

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
  int Flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
  if (AOptions.CreateIfMissing)
    Flags |= SQLITE_OPEN_CREATE;
  const QByteArray Name = AFileName.toUtf8();
  const int Code = sqlite3_open_v2(Name.constData(), &FHandle, Flags, nullptr);
  if (Code != SQLITE_OK) {
    const std::string Message =
      "Cannot open the database " + Name.toStdString() + ": " + ConnectionMessage(FHandle, Code);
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
    Execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
    if (AOptions.WriteAheadLog)
      Execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
    Execute(QStringLiteral("PRAGMA synchronous = ON;"));
  } catch (...) {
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

void TDatabaseConnection::Check(int ACode, const char *AWhat) const
{
  if (ACode == SQLITE_OK || ACode == SQLITE_ROW || ACode == SQLITE_DONE)
    return;
  throw EDatabaseError(std::string(AWhat) + ": " + ConnectionMessage(FHandle, ACode),
                       FHandle ? sqlite3_extended_errcode(FHandle) : ACode);
}

void TDatabaseConnection::Execute(const QString &ASql)
{
  TDatabaseStatement Statement(*this, ASql);
  while (Statement.Step()) {}
}

std::int64_t TDatabaseConnection::LastInsertRowId() const { return sqlite3_last_insert_rowid(FHandle); }

int TDatabaseConnection::Changes() const { return sqlite3_changes(FHandle); }

bool TDatabaseConnection::TableExists(const QString &ATableName)
{
  TDatabaseStatement Statement(*this, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  Statement.Bind(1, ATableName);
  return Statement.Step();
}

int TDatabaseConnection::UserVersion()
{
  TDatabaseStatement Statement(*this, QStringLiteral("PRAGMA user_version"));
  return Statement.Step() ? static_cast<int>(Statement.ColumnInt64(0)) : 0;
}

void TDatabaseConnection::SetUserVersion(int AVersion)
{
  // PRAGMA takes no parameters; the value is a number we format ourselves.
  Execute(QStringLiteral("PRAGMA user_version = %1").arg(AVersion));
}
