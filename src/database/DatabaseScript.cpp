#include "database/DatabaseScript.h"

#include "database/DatabaseStatement.h"

#include <sqlite3.h>

#include <string>

namespace {

bool Named(const QSet<QString> &ANames, const char *AName)
{
  return AName && ANames.contains(QString::fromUtf8(AName));
}

// SQLite asks before it compiles each action of a statement; anything the
// policy does not name is denied, which fails the prepare with "not authorized".
struct TAuthorizerContext
{
  const TDatabaseScriptPolicy &Policy;
  bool TransactionStatement = false;
};

int Authorize(void *AContext, int AAction, const char *AArg1, const char *AArg2, const char * /*ADatabase*/,
              const char * /*ATrigger*/)
{
  auto &Context = *static_cast<TAuthorizerContext *>(AContext);
  const TDatabaseScriptPolicy &Policy = Context.Policy;
  switch (AAction) {
  case SQLITE_TRANSACTION:
    // An exported script wraps itself in BEGIN ... COMMIT; the runner owns
    // the transaction, so those two are passed over, and a ROLLBACK (which
    // would end the runner's transaction half-way) is refused.
    if (AArg1 && (qstrcmp(AArg1, "BEGIN") == 0 || qstrcmp(AArg1, "COMMIT") == 0)) {
      Context.TransactionStatement = true;
      return SQLITE_OK;
    }
    return SQLITE_DENY;
  case SQLITE_SELECT:
    return SQLITE_OK;
  case SQLITE_INSERT:
    return Named(Policy.InsertTables, AArg1) ? SQLITE_OK : SQLITE_DENY;
  case SQLITE_UPDATE:
    return Named(Policy.UpdateTables, AArg1) ? SQLITE_OK : SQLITE_DENY;
  case SQLITE_DELETE:
    return Named(Policy.DeleteTables, AArg1) ? SQLITE_OK : SQLITE_DENY;
  case SQLITE_READ:
    // UPDATE and DELETE read the rows they change.
    return Named(Policy.ReadTables, AArg1) || Named(Policy.UpdateTables, AArg1) || Named(Policy.DeleteTables, AArg1)
             ? SQLITE_OK
             : SQLITE_DENY;
  case SQLITE_FUNCTION:
    return AArg2 && Policy.Functions.contains(QString::fromUtf8(AArg2).toLower()) ? SQLITE_OK : SQLITE_DENY;
  default:
    return SQLITE_DENY;
  }
}

// Clears the authorizer however the script ends.
class TAuthorizerGuard
{
public:
  TAuthorizerGuard(sqlite3 *AHandle, TAuthorizerContext &AContext) : FHandle(AHandle)
  {
    sqlite3_set_authorizer(FHandle, Authorize, &AContext);
  }
  ~TAuthorizerGuard() { sqlite3_set_authorizer(FHandle, nullptr, nullptr); }
  TAuthorizerGuard(const TAuthorizerGuard &) = delete;
  TAuthorizerGuard &operator=(const TAuthorizerGuard &) = delete;

private:
  sqlite3 *FHandle;
};

// The script's changes as one unit: its own transaction, or a savepoint
// inside the caller's when one is open (default data loads while the schema
// is created).
class TScriptTransaction
{
public:
  explicit TScriptTransaction(TDatabaseConnection &AConnection)
    : FConnection(AConnection), FNested(sqlite3_get_autocommit(AConnection.Handle()) == 0)
  {
    FConnection.Execute(FNested ? QStringLiteral("SAVEPOINT pp_script") : QStringLiteral("BEGIN IMMEDIATE"));
  }
  ~TScriptTransaction()
  {
    if (FDone)
      return;
    FConnection.BeginStatement();
    sqlite3_exec(FConnection.Handle(), FNested ? "ROLLBACK TO pp_script; RELEASE pp_script" : "ROLLBACK", nullptr,
                 nullptr, nullptr);
  }
  TScriptTransaction(const TScriptTransaction &) = delete;
  TScriptTransaction &operator=(const TScriptTransaction &) = delete;
  void Commit()
  {
    FConnection.Execute(FNested ? QStringLiteral("RELEASE pp_script") : QStringLiteral("COMMIT"));
    FDone = true;
  }

private:
  TDatabaseConnection &FConnection;
  bool FNested;
  bool FDone = false;
};

std::string StatementExcerpt(const char *ABegin, const char *AEnd)
{
  std::string Text(ABegin, AEnd);
  const auto First = Text.find_first_not_of(" \t\r\n");
  Text = First == std::string::npos ? std::string() : Text.substr(First);
  for (char &C : Text)
    if (static_cast<unsigned char>(C) < ' ')
      C = ' ';
  if (Text.size() > 80)
    Text = Text.substr(0, 77) + "...";
  return Text;
}

} // namespace

QSet<QString> TDatabaseScriptPolicy::CommonFunctions()
{
  return {QStringLiteral("coalesce"), QStringLiteral("ifnull"),  QStringLiteral("nullif"),   QStringLiteral("lower"),
          QStringLiteral("upper"),    QStringLiteral("trim"),    QStringLiteral("length"),   QStringLiteral("substr"),
          QStringLiteral("replace"),  QStringLiteral("max"),     QStringLiteral("min"),      QStringLiteral("count"),
          QStringLiteral("abs"),      QStringLiteral("char"),    QStringLiteral("datetime"), QStringLiteral("date"),
          QStringLiteral("time"),     QStringLiteral("strftime")};
}

TDatabaseScriptResult RunDatabaseScript(TDatabaseConnection &AConnection, const QString &AScript,
                                        const TDatabaseScriptPolicy &APolicy)
{
  sqlite3 *Handle = AConnection.Handle();
  const QByteArray Script = AScript.toUtf8();
  TDatabaseScriptResult Result;
  TScriptTransaction Transaction(AConnection);
  {
    TAuthorizerContext Context{APolicy};
    TAuthorizerGuard Guard(Handle, Context);
    const char *Next = Script.constData();
    const char *End = Next + Script.size();
    while (Next < End) {
      sqlite3_stmt *Statement = nullptr;
      const char *Tail = nullptr;
      const char *Begin = Next;
      Context.TransactionStatement = false;
      const int Code = sqlite3_prepare_v2(Handle, Next, static_cast<int>(End - Next), &Statement, &Tail);
      if (Code != SQLITE_OK) {
        sqlite3_finalize(Statement);
        throw EDatabaseError("Statement " + std::to_string(Result.Statements + 1) + " (" +
                               StatementExcerpt(Begin, Tail ? Tail : End) + "): " + sqlite3_errmsg(Handle),
                             sqlite3_extended_errcode(Handle));
      }
      Next = Tail ? Tail : End;
      if (!Statement) // only blanks or comments were left
        continue;
      if (Context.TransactionStatement) {
        sqlite3_finalize(Statement);
        continue;
      }
      ++Result.Statements;
      // Each statement within the connection's bounds of work, value size
      // and memory: a script is outside input like any other.
      AConnection.BeginStatement();
      int StepCode;
      while ((StepCode = sqlite3_step(Statement)) == SQLITE_ROW) {}
      if (StepCode != SQLITE_DONE) {
        const std::string Where =
          "Statement " + std::to_string(Result.Statements) + " (" + StatementExcerpt(Begin, Next) + ")";
        try {
          AConnection.Check(StepCode, Where.c_str());
        } catch (...) {
          sqlite3_finalize(Statement);
          throw;
        }
      }
      Result.RowsChanged += sqlite3_changes(Handle);
      sqlite3_finalize(Statement);
    }
  }
  Transaction.Commit();
  return Result;
}
