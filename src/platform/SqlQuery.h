#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A failure of the database client; the text is the driver's own message.
// It never contains the connection string (which may hold a password).
class TSqlError : public std::runtime_error
{
public:
  explicit TSqlError(const std::string &AMessage) : std::runtime_error(AMessage) {}
};

class ISqlRows
{
public:
  virtual ~ISqlRows() = default;
  // Reads the next row into ARow (one entry per column, in the order of the
  // query; NULL is none) and answers true, or false at the end. Raises TSqlError.
  virtual bool Next(std::vector<std::optional<std::string>> &ARow) = 0;
};

// One connection to an SQL database: ADO on Windows (an OLE DB connection
// string such as "Provider=SQLOLEDB;Server=...;Database=SUSDB;..."), ODBC
// elsewhere (unixODBC, e.g. "Driver=FreeTDS;Server=...;Port=1433;Database=SUSDB;...").
class ISqlConnection
{
public:
  virtual ~ISqlConnection() = default;
  // Opens the connection without any prompt; ATimeoutSeconds bounds the log-in
  // and every command. Raises TSqlError.
  virtual void Open(const std::string &AConnectionString, int ATimeoutSeconds) = 0;
  // Runs a query on the open connection; the rows must not outlive this
  // object. Raises TSqlError.
  virtual std::unique_ptr<ISqlRows> Execute(const std::string &ASql) = 0;
};

std::unique_ptr<ISqlConnection> CreateSqlConnection();

// The kind of connection string CreateSqlConnection takes here: an OLE DB
// (ADO) string on Windows, an ODBC string elsewhere.
enum class TSqlConnectionStringKind
{
  OleDb,
  Odbc
};
TSqlConnectionStringKind SqlConnectionStringKind();

} // namespace platform
