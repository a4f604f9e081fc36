#pragma once

#include "database/DatabaseConnection.h"

#include <QSet>
#include <QString>

// What a script from outside the program (shipped defaults, an imported SQL
// export) may do. Everything not named here is refused by SQLite's authorizer
// before the statement runs: no DROP, ATTACH, PRAGMA, triggers, views or
// schema changes, and only the listed functions.
struct TDatabaseScriptPolicy
{
  QSet<QString> InsertTables; // INSERT INTO these
  QSet<QString> UpdateTables; // UPDATE these
  QSet<QString> DeleteTables; // DELETE FROM these
  QSet<QString> ReadTables; // read in SELECTs and sub-queries (look-ups by name)
  QSet<QString> Functions; // SQL functions the statements may call (lower case)

  // Pure functions that look-ups and conversions commonly need.
  static QSet<QString> CommonFunctions();
};

// The result of a script that ran to its end.
struct TDatabaseScriptResult
{
  int Statements = 0;
  int RowsChanged = 0;
};

// Runs AScript statement by statement in one transaction under APolicy: the
// first refused or failing statement rolls the whole script back and raises
// EDatabaseError naming the statement's number and SQLite's message.
// The runner owns the transaction (a savepoint when the caller has one
// open): the script's own BEGIN and COMMIT are passed over, ROLLBACK and
// SAVEPOINT are refused.
TDatabaseScriptResult RunDatabaseScript(TDatabaseConnection &AConnection, const QString &AScript,
                                        const TDatabaseScriptPolicy &APolicy);
