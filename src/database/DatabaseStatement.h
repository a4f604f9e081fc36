#pragma once

#include "database/DatabaseConnection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct sqlite3_stmt;

// One prepared statement, finalized when it goes. Parameters are numbered
// from 1 ("?1") or named (":name"); columns are numbered from 0.
class TDatabaseStatement
{
public:
  TDatabaseStatement(TDatabaseConnection &AConnection, const QString &ASql);
  ~TDatabaseStatement();
  TDatabaseStatement(const TDatabaseStatement &) = delete;
  TDatabaseStatement &operator=(const TDatabaseStatement &) = delete;

  TDatabaseStatement &Bind(int AIndex, std::int64_t AValue);
  TDatabaseStatement &Bind(int AIndex, double AValue);
  TDatabaseStatement &Bind(int AIndex, const QString &AValue);
  TDatabaseStatement &Bind(int AIndex, const QByteArray &ABlob);
  TDatabaseStatement &BindNull(int AIndex);
  // Named parameters: AName includes its prefix (":name").
  int ParameterIndex(const char *AName) const;
  template <class TValue> TDatabaseStatement &Bind(const char *AName, const TValue &AValue)
  {
    return Bind(ParameterIndex(AName), AValue);
  }

  // Advances to the next row: true while there is one, false when done.
  bool Step();
  // Steps a statement that returns no rows.
  void Run();
  // Makes the statement ready to run again; bindings are kept.
  void Reset();
  void ClearBindings();

  int ColumnCount() const;
  QString ColumnName(int AColumn) const;
  bool IsNull(int AColumn) const;
  std::int64_t ColumnInt64(int AColumn) const;
  double ColumnDouble(int AColumn) const;
  QString ColumnText(int AColumn) const;
  QByteArray ColumnBlob(int AColumn) const;

private:
  void CheckBind(int ACode, int AIndex) const;

  TDatabaseConnection &FConnection;
  sqlite3_stmt *FHandle = nullptr;
  bool FRunning = false;
};

// An explicit transaction that rolls back unless committed: every early
// return and every exception leaves the database as it was.
class TDatabaseTransaction
{
public:
  explicit TDatabaseTransaction(TDatabaseConnection &AConnection);
  ~TDatabaseTransaction();
  TDatabaseTransaction(const TDatabaseTransaction &) = delete;
  TDatabaseTransaction &operator=(const TDatabaseTransaction &) = delete;

  void Commit();

private:
  TDatabaseConnection &FConnection;
  bool FDone = false;
};
