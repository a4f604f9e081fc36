#pragma once

#include "database/DatabaseError.h"

#include <QString>

#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

struct sqlite3;

// One connection to a SQLite database file, closed when it goes. Every
// connection the program opens is set up the same way: foreign keys enforced
// (so deleting a category deletes its items), write-ahead logging, a busy
// time-out instead of an immediate "database is locked", and the defensive
// mode that keeps SQL from corrupting the file on purpose.
//
// The file may come from anywhere, so no statement may run unbounded: each
// one is stopped after MaxStatementWork virtual-machine steps (far beyond
// what the program's own data needs), no value may grow past MaxValueBytes,
// temporary tables and sorts stay in memory, and all connections together
// may not take more than MaxHeapBytes.
class TDatabaseConnection
{
public:
  static constexpr std::int64_t MaxStatementWork = 100'000'000;
  static constexpr int MaxValueBytes = 16 * 1024 * 1024;
  static constexpr std::int64_t MaxHeapBytes = 256 * 1024 * 1024;

  struct TOpenOptions
  {
    std::chrono::milliseconds BusyTimeout{5000};
    bool WriteAheadLog = true;
    bool CreateIfMissing = true;
    // Opens for reading only: nothing, not even the journal mode, is written.
    bool ReadOnly = false;
    // Looks at the file before anything is written to it (switching to
    // write-ahead logging is the first write); raising refuses the file and
    // leaves it as it was.
    std::function<void(TDatabaseConnection &)> Verify{};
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
  // Empty when ATableName is missing, or is an ordinary table that has at
  // least AColumns (names compare without regard to letter case); otherwise
  // what is wrong with it ("... is a view, not a table").
  QString TableShapeProblem(const QString &ATableName, const QStringList &AColumns);
  // True when the connection cannot write (opened read-only, or the file
  // cannot be written).
  bool IsReadOnly() const;
  // True when the user took write permission away from the existing file
  // AFileName: the program then only reads it.
  static bool IsWriteProtected(const QString &AFileName);

  // Gives the statement about to run its full work allowance; every
  // statement of the program's wrapper calls it before its first step.
  void BeginStatement() noexcept;

  // The schema version kept in the file header (PRAGMA user_version).
  int UserVersion();
  void SetUserVersion(int AVersion);

  sqlite3 *Handle() const noexcept { return FHandle; }
  const QString &FileName() const noexcept { return FFileName; }

  // Raises EDatabaseError with the connection's current message if ACode is an error.
  void Check(int ACode, const char *AWhat) const;

private:
  static int Progress(void *AConnection) noexcept;

  sqlite3 *FHandle = nullptr;
  QString FFileName;
  std::int64_t FWorkLeft = 0;
  bool FWorkExceeded = false;
};
