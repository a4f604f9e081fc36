/*
 * Runs SQL through ODBC. A connection allocates the environment and connection handles on its
 * first Open and connects with a driver connection string without prompting. Execute hands each
 * statement handle to a row reader that frees it when destroyed. Rows come back as text columns,
 * with std::nullopt for SQL NULL. Every failure becomes a TSqlError that carries the driver's own
 * diagnostic messages, or a fixed fallback text when the driver gives none.
 */
#include "platform/SqlQuery.h"

#include <sql.h>
#include <sqlext.h>

namespace platform {

namespace {

// The driver's diagnostic records of a handle, joined; never the connection
// string itself.
std::string Diagnostics(SQLSMALLINT AType, SQLHANDLE AHandle, const char *AFallback)
{
  std::string text;
  // Reads at most the first four diagnostic records and stops at the first one that is missing.
  // The SQLSTATE and native code are fetched but dropped; only the message texts are kept, joined
  // with "; ".
  for (SQLSMALLINT record = 1; record <= 4; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(AType, AHandle, record, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc))
      break;
    if (!text.empty())
      text += "; ";
    text += reinterpret_cast<const char *>(message);
  }
  return text.empty() ? std::string(AFallback) : text;
}

class TOdbcRows final : public ISqlRows
{
public:
  // The column count is read once. A statement with no result set, such as an update, reports zero
  // columns, and a failed count is also taken as zero, so Next then returns false at once.
  explicit TOdbcRows(SQLHSTMT AStatement) : FStatement(AStatement)
  {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(FStatement, &columns)))
      columns = 0;
    FColumns = columns;
  }
  ~TOdbcRows() override { SQLFreeHandle(SQL_HANDLE_STMT, FStatement); }
  TOdbcRows(const TOdbcRows &) = delete;
  TOdbcRows &operator=(const TOdbcRows &) = delete;

  bool Next(std::vector<std::optional<std::string>> &ARow) override
  {
    ARow.clear();
    if (FColumns == 0)
      return false;
    const SQLRETURN rc = SQLFetch(FStatement);
    if (rc == SQL_NO_DATA)
      return false;
    if (!SQL_SUCCEEDED(rc))
      throw TSqlError(Diagnostics(SQL_HANDLE_STMT, FStatement, "Reading a row failed"));
    // Columns are read left to right in a single pass, because ODBC drivers commonly require
    // SQLGetData calls in ascending column order.
    for (SQLSMALLINT column = 1; column <= FColumns; ++column)
      ARow.push_back(ReadColumn(column));
    return true;
  }

private:
  // A text column of any length, read in pieces.
  std::optional<std::string> ReadColumn(SQLSMALLINT AColumn)
  {
    std::string value;
    char buffer[512];
    for (;;) {
      SQLLEN indicator = 0;
      // Each call returns the next piece of the same column. SQL_NO_DATA means every piece has
      // already been read, and the text gathered so far is returned.
      const SQLRETURN rc = SQLGetData(FStatement, AColumn, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA)
        break;
      if (!SQL_SUCCEEDED(rc))
        throw TSqlError(Diagnostics(SQL_HANDLE_STMT, FStatement, "Reading a column failed"));
      if (indicator == SQL_NULL_DATA)
        return std::nullopt;
      // This is a truncated piece: the driver reports an unknown total, or a total at least as
      // large as the buffer. The 512-byte buffer then holds 511 characters and a terminator, so
      // those 511 are kept and the loop asks for more. Example: a 1200-character value arrives as
      // 511, then 511, then a last piece whose indicator is 178, copied whole.
      if (rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))) {
        value.append(buffer, sizeof buffer - 1); // a piece fills the buffer but for its terminator
        continue;
      }
      // This is the last or only piece, and the indicator is its exact remaining length.
      value.append(buffer, static_cast<std::size_t>(indicator));
      break;
    }
    return value;
  }

  SQLHSTMT FStatement;
  SQLSMALLINT FColumns = 0;
};

class TOdbcConnection final : public ISqlConnection
{
public:
  ~TOdbcConnection() override
  {
    if (FConnected)
      SQLDisconnect(FConnection);
    if (FConnection)
      SQLFreeHandle(SQL_HANDLE_DBC, FConnection);
    if (FEnvironment)
      SQLFreeHandle(SQL_HANDLE_ENV, FEnvironment);
  }

  void Open(const std::string &AConnectionString, int ATimeoutSeconds) override
  {
    // An open connection is never reconnected. After a failed connect, the allocated handles are
    // kept and reused by the next Open.
    if (FConnected)
      throw TSqlError("The connection is already open");
    if (!FEnvironment) {
      if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnvironment)))
        throw TSqlError("Couldn't set up the ODBC environment");
      // ODBC 3 behaviour must be set on the environment before any connection handle is allocated
      // from it.
      SQLSetEnvAttr(FEnvironment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    if (!FConnection && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, FEnvironment, &FConnection)))
      throw TSqlError(Diagnostics(SQL_HANDLE_ENV, FEnvironment, "Couldn't set up an ODBC connection"));
    // A zero or negative timeout becomes 0, which ODBC reads as no limit. The same value later
    // bounds each query in Execute.
    FTimeoutSeconds = ATimeoutSeconds > 0 ? ATimeoutSeconds : 0;
    SQLSetConnectAttr(FConnection, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FTimeoutSeconds)), 0);
    if (AConnectionString.size() > 32767) // the length is a 16-bit count
      throw TSqlError("The connection string is too long");
    // The string is copied because the ODBC call takes a non-const buffer.
    std::string text = AConnectionString;
    SQLSMALLINT outLength = 0;
    // There is no window handle and the call uses SQL_DRIVER_NOPROMPT, so the driver must connect
    // from the string alone. The completed connection string is not requested.
    const SQLRETURN rc =
      SQLDriverConnect(FConnection, nullptr, reinterpret_cast<SQLCHAR *>(text.data()),
                       static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
      throw TSqlError(Diagnostics(SQL_HANDLE_DBC, FConnection, "Couldn't connect to the database"));
    FConnected = true;
  }

  std::unique_ptr<ISqlRows> Execute(const std::string &ASql) override
  {
    if (!FConnected)
      throw TSqlError("The connection is not open");
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FConnection, &statement)))
      throw TSqlError(Diagnostics(SQL_HANDLE_DBC, FConnection, "Couldn't prepare the query"));
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FTimeoutSeconds)), 0);
    std::string text = ASql;
    const SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    // SQL_NO_DATA, as returned by a searched update or delete that touched no row, is accepted
    // rather than thrown.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      // Diagnostics are read before the handle is freed, because they are stored on that handle.
      const std::string message = Diagnostics(SQL_HANDLE_STMT, statement, "The query failed");
      SQLFreeHandle(SQL_HANDLE_STMT, statement);
      throw TSqlError(message);
    }
    // Ownership of the statement handle passes to the rows object, whose destructor frees it.
    return std::make_unique<TOdbcRows>(statement);
  }

private:
  SQLHENV FEnvironment = SQL_NULL_HENV;
  SQLHDBC FConnection = SQL_NULL_HDBC;
  bool FConnected = false;
  int FTimeoutSeconds = 0;
};

} // namespace

std::unique_ptr<ISqlConnection> CreateSqlConnection() { return std::make_unique<TOdbcConnection>(); }

TSqlConnectionStringKind SqlConnectionStringKind() { return TSqlConnectionStringKind::Odbc; }

} // namespace platform
