// The management query interface's stand-in and native form on this system,
// and the SQL client against a real ODBC driver (SQLite's) compared with
// unixODBC's own isql.
#include "platform/SqlQuery.h"
#include "platform/WmiQuery.h"
#include "support/SetupSkip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace platform;

namespace {

// The connector description in JSON holds a local connection (empty server) with three queries:
// one with plain rows, one that fails, and one whose rows fail after the first. It also holds a
// connection to hv2 that fails at connect. Its hresults are given once as a hex string and once as
// a decimal number: 2147942405 is 0x80070005, the value FailuresCarryTheirStatus expects.
const char *KFixture = R"({
  "connections": [
    {"server": "", "namespace": "root\\virtualization\\v2", "queries": [
      {"wql": "SELECT a FROM b", "rows": [
        {"ElementName": "vm1", "EnabledState": 2, "Flag": true, "Gone": null},
        {"ElementName": "vm2", "EnabledState": 3, "Flag": false}]},
      {"wql": "SELECT broken FROM b", "error": {"message": "Access denied", "hresult": "0x80041003"}},
      {"wql": "SELECT half FROM b", "rows": [{"Name": "one"}, {"Name": "two"}], "failAfter": 1}]},
    {"server": "hv2", "namespace": "root\\cimv2", "error": {"message": "Logon failure", "hresult": 2147942405}}
  ]})";

std::unique_ptr<IWmiConnector> Fixture()
{
  std::string error;
  // A parse error is reported through EXPECT, so a broken description fails the calling test, but
  // the possibly null connector is still returned.
  auto connector = CreateFixtureWmiConnector(KFixture, error);
  EXPECT_TRUE(connector) << error;
  return connector;
}

// Returns the HResult of the TWmiError that Connect throws; a connect that succeeds is recorded as
// a failure and gives 0, which none of the expected statuses equals.
std::uint32_t ConnectFailure(IWmiConnector &AConnector, const std::string &AServer, const std::string &ANamespace)
{
  try {
    AConnector.Connect(AServer, ANamespace, 1000);
  } catch (const TWmiError &e) {
    return e.HResult();
  }
  ADD_FAILURE() << "connected to " << AServer << " " << ANamespace;
  return 0;
}

} // namespace

TEST(WmiFixture, RowsKeepTheirValuesAsTextAndNullIsAbsent)
{
  auto connector = Fixture();
  // The namespace differs in case from the description's, and "elementname" below is looked up in
  // lower case, so both matches ignore case.
  auto services = connector->Connect("", "ROOT\\Virtualization\\V2", 1000);
  auto rows = services->ExecQuery("SELECT a FROM b");
  auto first = rows->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Value("elementname"), "vm1");
  EXPECT_EQ(first->Value("EnabledState"), "2");
  EXPECT_EQ(first->Value("Flag"), "true");
  // A JSON null and a property the row never had both read as an absent value, not as an empty
  // string.
  EXPECT_FALSE(first->Value("Gone"));
  EXPECT_FALSE(first->Value("NotSelected"));
  auto second = rows->Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Value("Flag"), "false");
  EXPECT_FALSE(rows->Next());
  // Next keeps returning empty after the rows run out, so a second call after the end is harmless.
  EXPECT_FALSE(rows->Next());
}

TEST(WmiFixture, FailuresCarryTheirStatus)
{
  auto connector = Fixture();
  EXPECT_EQ(ConnectFailure(*connector, "hv2", "root\\cimv2"), 0x80070005u);
  // A server or namespace the description does not list fails with a fixed status of its own.
  EXPECT_EQ(ConnectFailure(*connector, "nowhere", "root\\cimv2"), 0x800706BAu);
  EXPECT_EQ(ConnectFailure(*connector, "", "root\\sms\\site_XYZ"), 0x8004100Eu);

  auto services = connector->Connect("", "root\\virtualization\\v2", 1000);
  try {
    services->ExecQuery("SELECT broken FROM b");
    ADD_FAILURE() << "query ran";
  } catch (const TWmiError &e) {
    EXPECT_STREQ(e.what(), "Access denied");
    EXPECT_EQ(e.HResult(), 0x80041003u);
  }
  // A query text the description does not list throws as well, rather than returning no rows.
  EXPECT_THROW(services->ExecQuery("SELECT unknown FROM b"), TWmiError);

  auto half = services->ExecQuery("SELECT half FROM b");
  // failAfter 1 delivers the first row and makes the second Next throw.
  EXPECT_EQ(half->Next()->Value("Name"), "one");
  EXPECT_THROW(half->Next(), TWmiError);
}

TEST(WmiFixture, MalformedDescriptionsAreRefusedWithAReason)
{
  // Each text is refused for a different reason: it is empty, the JSON is cut off, a connection
  // has no namespace, a row value is an object, or an hresult is neither a number nor hex.
  for (const char *text : {"", "{", R"({"connections": [{"server": "x"}]})",
                           R"({"connections": [{"namespace": "n", "queries": [{"wql": "q", "rows": [{"a": {}}]}]}]})",
                           R"({"connections": [{"namespace": "n", "error": {"hresult": "zz"}}]})"}) {
    std::string error;
    EXPECT_FALSE(CreateFixtureWmiConnector(text, error)) << text;
    EXPECT_NE(error.find("Invalid WMI fixture"), std::string::npos) << text;
  }
}

#ifdef _WIN32
TEST(WmiNative, LocalQueryAnswersOrFailsWithAStatus)
{
  // Wine's WMI knows a few classes; either way nothing may escape but TWmiError.
  RunWithCom([] {
    auto connector = CreateNativeWmiConnector();
    try {
      auto services = connector->Connect("", "root\\cimv2", 5000);
      auto rows = services->ExecQuery("SELECT Caption FROM Win32_OperatingSystem");
      while (auto row = rows->Next())
        EXPECT_FALSE(row->Properties.empty());
    } catch (const TWmiError &e) {
      // A failure may happen here, but it must carry a non-zero status.
      EXPECT_NE(e.HResult(), 0u) << e.what();
    }
  });
}

TEST(SqlNative, AFailedOpenIsAnErrorWithoutTheConnectionString)
{
  RunWithCom([] {
    auto connection = CreateSqlConnection();
    try {
      // The connection string carries a password, and the error text must not echo it back.
      connection->Open("Provider=NoSuchProvider;Data Source=nowhere;Password=Sup3rS3cret", 2);
      ADD_FAILURE() << "opened";
    } catch (const TSqlError &e) {
      EXPECT_EQ(std::string(e.what()).find("Sup3rS3cret"), std::string::npos) << e.what();
    }
    // A connection whose Open failed stays unusable for queries.
    EXPECT_THROW(connection->Execute("SELECT 1"), TSqlError);
  });
}
#else
TEST(WmiNative, UnavailableHereWithAClearMessage)
{
  auto connector = CreateNativeWmiConnector();
  try {
    connector->Connect("", "root\\cimv2", 1000);
    ADD_FAILURE() << "connected";
  } catch (const TWmiError &e) {
    EXPECT_TRUE(e.Unavailable());
    EXPECT_NE(std::string(e.what()).find("only on Windows"), std::string::npos);
  }
  bool ran = false;
  // On this system RunWithCom still runs the callback, and an exception from it passes through
  // unchanged.
  RunWithCom([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_THROW(RunWithCom([] { throw std::runtime_error("x"); }), std::runtime_error);
}
#endif

TEST(WmiSelection, EnvironmentNamesTheFixtureFile)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wmi.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(KFixture);
  file.close();
  // The variable is read when the connector is created, so pointing it at a missing file makes the
  // next connector fail at Connect with the file's name in the message; it is cleared at the end
  // for later tests.
  qputenv("PIGEONPOST_WMI_FIXTURE", path.toUtf8());
  EXPECT_NO_THROW(CreateWmiConnector()->Connect("", "root\\virtualization\\v2", 1000));
  qputenv("PIGEONPOST_WMI_FIXTURE", dir.filePath(QStringLiteral("missing.json")).toUtf8());
  try {
    CreateWmiConnector()->Connect("", "root\\virtualization\\v2", 1000);
    ADD_FAILURE() << "connected";
  } catch (const TWmiError &e) {
    EXPECT_NE(std::string(e.what()).find("missing.json"), std::string::npos);
  }
  qunsetenv("PIGEONPOST_WMI_FIXTURE");
}

namespace {

// The SQLite ODBC driver as it is registered by its package, or none.
bool SqliteDriverInstalled()
{
  QFile file(QStringLiteral("/etc/odbcinst.ini"));
  // Only the system-wide driver list is read, looking for a section named SQLite3, the driver name
  // the connection string below uses.
  return file.open(QIODevice::ReadOnly) && file.readAll().contains("[SQLite3]");
}

class SqlQuery : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (platform::SqlConnectionStringKind() != platform::TSqlConnectionStringKind::Odbc)
      GTEST_SKIP() << "the SQLite stand-in for SUSDB is reached through ODBC, which this system's client does not use";
    if (!SqliteDriverInstalled())
      PP_SKIP_UNLESS_SET_UP("the SQLite ODBC driver (libsqliteodbc) is not installed");
    ASSERT_TRUE(FDir.isValid());
    // The database file is created in the test's own temporary directory, so each test starts with
    // an empty database.
    FConnectionString = "Driver=SQLite3;Database=" + FDir.filePath(QStringLiteral("susdb.sqlite")).toStdString();
  }

  // Collects every row that Next fills in; a statement without a result set gives an empty list,
  // which the CREATE TABLE check relies on.
  std::vector<std::vector<std::optional<std::string>>> Query(ISqlConnection &AConnection, const std::string &ASql)
  {
    std::vector<std::vector<std::optional<std::string>>> result;
    auto rows = AConnection.Execute(ASql);
    std::vector<std::optional<std::string>> row;
    while (rows->Next(row))
      result.push_back(row);
    return result;
  }

  QTemporaryDir FDir;
  std::string FConnectionString;
};

} // namespace

TEST_F(SqlQuery, RowsArriveInOrderWithNullsAndLongTexts)
{
  auto connection = CreateSqlConnection();
  connection->Open(FConnectionString, 5);
  const std::string longText(3000, 'x');
  EXPECT_TRUE(Query(*connection, "CREATE TABLE t (a TEXT, b INTEGER)").empty());
  // The rows hold a plain text, a NULL text, a 3000-character text, a non-ASCII text, a NULL
  // integer and a negative integer, so long values, NULLs and UTF-8 must all come back intact.
  Query(*connection, "INSERT INTO t VALUES ('first', 1), (NULL, 2), ('" + longText + "', NULL), ('Grüße', -7)");
  // Ordering by rowid returns the rows in insertion order, which the index checks below rely on.
  const auto rows = Query(*connection, "SELECT a, b FROM t ORDER BY rowid");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "first");
  // Integers come back as their text, for example 1 as "1" and -7 as "-7".
  EXPECT_EQ(rows[0][1], "1");
  EXPECT_FALSE(rows[1][0]);
  EXPECT_EQ(rows[2][0], longText);
  EXPECT_FALSE(rows[2][1]);
  EXPECT_EQ(rows[3][0], "Grüße");
  EXPECT_EQ(rows[3][1], "-7");
}

TEST_F(SqlQuery, FailuresGiveTheDriversMessageButNeverTheConnectionString)
{
  auto unopened = CreateSqlConnection();
  // Executing on a connection that was never opened throws rather than returning no rows.
  EXPECT_THROW(unopened->Execute("SELECT 1"), TSqlError);

  const std::string secret = "Pwd=Sup3rS3cret";
  // Both a missing driver and a missing data source name must fail with a real message of more
  // than five characters that leaves out the password.
  for (const std::string &text : {"Driver=NoSuchDriver;Server=x;" + secret, "DSN=nowhere;" + secret}) {
    auto connection = CreateSqlConnection();
    try {
      connection->Open(text, 2);
      ADD_FAILURE() << "opened";
    } catch (const TSqlError &e) {
      EXPECT_GT(std::string(e.what()).size(), 5u);
      EXPECT_EQ(std::string(e.what()).find("Sup3rS3cret"), std::string::npos) << e.what();
    }
  }

  auto connection = CreateSqlConnection();
  connection->Open(FConnectionString, 5);
  try {
    Query(*connection, "SELECT a FROM missing_table");
    ADD_FAILURE() << "query ran";
  } catch (const TSqlError &e) {
    // A failing statement gives the driver's own message, which names the missing table.
    EXPECT_NE(std::string(e.what()).find("missing_table"), std::string::npos) << e.what();
  }
}
