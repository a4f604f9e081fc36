#pragma once

#include "database/DatabaseError.h"

#include <QString>

#include <chrono>
#include <cstdint>

struct sqlite3;

// One connection to a SQLite database file, closed when it goes. Every
// connection the program opens is set up the same way: foreign keys enforced
// (so deleting a category deletes its items), write-ahead logging, a busy
// time-out instead of an immediate "database is locked", and the defensive
// mode that keeps SQL from corrupting the file on purpose.
class TDatabaseConnection
{
public:
  struct TOpenOptions
  {
    std::chrono::milliseconds BusyTimeout{5000};
    bool WriteAheadLog = true;
    bool CreateIfMissing = true;
  };

  // Opens (or creates) AFileName; ":memory:" opens a private in-memory database.
  explicit TDatabaseConnection(const QString &AFileName);
  TDatabaseConnection(const QString &AFileName, const TOpenOptions &AOptions);
  ~TDatabaseConnection();
  TDatabaseConnection(const TDatabaseConnection &) = delete;
  TDatabaseConnection &operator=(const TDatabaseConnection &) = delete;

  // Runs one statement that returns no rows the caller wants (DDL, PRAGMA).
  void Execute(const QString &ASql);

  std::int64_t LastInsertRowId() const;
  int Changes() const;
  bool TableExists(const QString &ATableName);

  // The schema version kept in the file header (PRAGMA user_version).
  int UserVersion();
  void SetUserVersion(int AVersion);

  sqlite3 *Handle() const noexcept { return FHandle; }
  const QString &FileName() const noexcept { return FFileName; }

  // Raises EDatabaseError with the connection's current message if ACode is an error.
  void Check(int ACode, const char *AWhat) const;

private:
  sqlite3 *FHandle = nullptr;
  QString FFileName;
};
