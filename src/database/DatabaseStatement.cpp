/*
 * Wraps one prepared SQLite statement of a connection, and a write transaction. The constructor
 * refuses text that holds no statement or more than one; Bind overloads return the object for
 * chaining and report failures through the connection's Check. Step gives the connection a fresh
 * work allowance at the start of each run, and after an error resets the statement so it can run
 * again. TDatabaseTransaction takes the write lock when built and rolls back in its destructor
 * unless Commit succeeded.
 */
#include "database/DatabaseStatement.h"

#include <sqlite3.h>

#include <string>

TDatabaseStatement::TDatabaseStatement(TDatabaseConnection &AConnection, const QString &ASql) : FConnection(AConnection)
{
  const QByteArray Sql = ASql.toUtf8();
  const char *Tail = nullptr;
  const int Code =
    sqlite3_prepare_v2(AConnection.Handle(), Sql.constData(), static_cast<int>(Sql.size()), &FHandle, &Tail);
  // A failed prepare may still leave a handle, so it is finalized first; Check then throws because
  // Code is not OK.
  if (Code != SQLITE_OK) {
    sqlite3_finalize(FHandle);
    FHandle = nullptr;
    AConnection.Check(Code, "Cannot prepare a statement");
  }
  // Blank or comment-only text prepares with OK and a null handle.
  if (!FHandle)
    throw EDatabaseError("Cannot prepare a statement: the text holds no statement", SQLITE_MISUSE);
  // One statement per object: text after it would silently never run.
  for (; Tail && *Tail; ++Tail)
    if (static_cast<unsigned char>(*Tail) > ' ') {
      // Any byte above a space counts as a second statement, so even a trailing "-- note" is
      // refused.
      sqlite3_finalize(FHandle);
      FHandle = nullptr;
      throw EDatabaseError("Cannot prepare a statement: more than one statement in the text", SQLITE_MISUSE);
    }
}

TDatabaseStatement::~TDatabaseStatement() { sqlite3_finalize(FHandle); }

void TDatabaseStatement::CheckBind(int ACode, int AIndex) const
{
  // E.g. an index outside the statement's parameters fails with SQLITE_RANGE and raises with the
  // index in the message.
  if (ACode != SQLITE_OK)
    FConnection.Check(ACode, ("Cannot bind parameter " + std::to_string(AIndex)).c_str());
}

int TDatabaseStatement::ParameterIndex(const char *AName) const
{
  const int Index = sqlite3_bind_parameter_index(FHandle, AName);
  // Zero means no parameter has that name; the name has to carry its prefix, such as ":id".
  if (Index == 0)
    throw EDatabaseError(std::string("No parameter named ") + AName, SQLITE_RANGE);
  return Index;
}

TDatabaseStatement &TDatabaseStatement::Bind(int AIndex, std::int64_t AValue)
{
  CheckBind(sqlite3_bind_int64(FHandle, AIndex, AValue), AIndex);
  return *this;
}

TDatabaseStatement &TDatabaseStatement::Bind(int AIndex, double AValue)
{
  CheckBind(sqlite3_bind_double(FHandle, AIndex, AValue), AIndex);
  return *this;
}

TDatabaseStatement &TDatabaseStatement::Bind(int AIndex, const QString &AValue)
{
  const QByteArray Text = AValue.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because Text is freed when this
  // method returns.
  CheckBind(sqlite3_bind_text64(FHandle, AIndex, Text.constData(), static_cast<sqlite3_uint64>(Text.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8),
            AIndex);
  return *this;
}

TDatabaseStatement &TDatabaseStatement::Bind(int AIndex, const QByteArray &ABlob)
{
  CheckBind(sqlite3_bind_blob64(FHandle, AIndex, ABlob.constData(), static_cast<sqlite3_uint64>(ABlob.size()),
                                SQLITE_TRANSIENT),
            AIndex);
  return *this;
}

TDatabaseStatement &TDatabaseStatement::BindNull(int AIndex)
{
  CheckBind(sqlite3_bind_null(FHandle, AIndex), AIndex);
  return *this;
}

bool TDatabaseStatement::Step()
{
  // The work allowance is the whole run's, not each row's: a view that
  // yields rows without end is stopped too.
  if (!FRunning) {
    // FRunning stays set until DONE or an error, so a run that yields many rows is charged to a
    // single allowance.
    FConnection.BeginStatement();
    FRunning = true;
  }
  const int Code = sqlite3_step(FHandle);
  if (Code == SQLITE_ROW)
    return true;
  FRunning = false;
  if (Code == SQLITE_DONE)
    return false;
  // Take the message first, then reset: the statement stays usable.
  try {
    FConnection.Check(Code, "Statement failed");
  } catch (...) {
    // The message was already taken by Check; the reset then leaves the statement ready to step
    // again.
    sqlite3_reset(FHandle);
    throw;
  }
  return false;
}

void TDatabaseStatement::Run()
{
  while (Step()) {}
}

void TDatabaseStatement::Reset()
{
  // Clearing FRunning gives the next Step a fresh work allowance; bindings stay as they were.
  sqlite3_reset(FHandle);
  FRunning = false;
}

// Every parameter becomes NULL again.
void TDatabaseStatement::ClearBindings() { sqlite3_clear_bindings(FHandle); }

int TDatabaseStatement::ColumnCount() const { return sqlite3_column_count(FHandle); }

QString TDatabaseStatement::ColumnName(int AColumn) const
{
  return QString::fromUtf8(sqlite3_column_name(FHandle, AColumn));
}

bool TDatabaseStatement::IsNull(int AColumn) const { return sqlite3_column_type(FHandle, AColumn) == SQLITE_NULL; }

std::int64_t TDatabaseStatement::ColumnInt64(int AColumn) const { return sqlite3_column_int64(FHandle, AColumn); }

double TDatabaseStatement::ColumnDouble(int AColumn) const { return sqlite3_column_double(FHandle, AColumn); }

QString TDatabaseStatement::ColumnText(int AColumn) const
{
  // Text is read before its length so the byte count is that of the UTF-8 form; a NULL column
  // gives a null pointer and length 0, i.e. an empty string.
  const auto *Text = reinterpret_cast<const char *>(sqlite3_column_text(FHandle, AColumn));
  return QString::fromUtf8(Text, sqlite3_column_bytes(FHandle, AColumn));
}

QByteArray TDatabaseStatement::ColumnBlob(int AColumn) const
{
  // A NULL column or an empty blob gives a null pointer with length 0, i.e. an empty QByteArray.
  const auto *Data = static_cast<const char *>(sqlite3_column_blob(FHandle, AColumn));
  return QByteArray(Data, sqlite3_column_bytes(FHandle, AColumn));
}

TDatabaseTransaction::TDatabaseTransaction(TDatabaseConnection &AConnection) : FConnection(AConnection)
{
  // IMMEDIATE takes the write lock now (waiting up to the busy time-out),
  // so a writer never fails half-way through on a lock another took first.
  FConnection.Execute(QStringLiteral("BEGIN IMMEDIATE"));
}

TDatabaseTransaction::~TDatabaseTransaction()
{
  if (FDone)
    return;
  // A failed rollback leaves nothing to do: SQLite rolls back itself when
  // the connection closes.
  FConnection.BeginStatement();
  sqlite3_exec(FConnection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TDatabaseTransaction::Commit()
{
  // If COMMIT throws, FDone stays false and the destructor rolls back.
  FConnection.Execute(QStringLiteral("COMMIT"));
  FDone = true;
}
