// The Hyper-V, RDS and SCCM sources against described WMI answers (what
// reaches the list, cancel between objects, errors shown), and the WSUS
// source against a SUSDB stand-in through the SQLite ODBC driver, checked
// against unixODBC's isql.
#include "discovery/DiscoveryHyperV.h"
#include "discovery/DiscoveryRds.h"
#include "discovery/DiscoverySccm.h"
#include "discovery/DiscoveryWmi.h"
#include "discovery/DiscoveryWsus.h"
#include "logging/LoggingLogger.h"
#include "platform/SqlQuery.h"
#include "support/RecordingLogWriter.h"
#include "support/SetupSkip.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Collects what one run reported. Count starts at -1, so a run whose completion callback never
// fired can be told apart from one that reported zero computers.
struct TRunResult
{
  std::vector<TDiscoveredComputer> Computers;
  bool Completed = false;
  std::int32_t Count = -1;
  QString Error;
  // Keeps the order in which computers arrived, so comparing against a QStringList checks order as
  // well as content.
  QStringList Names() const
  {
    QStringList names;
    for (const auto &c : Computers)
      names << c.Name;
    return names;
  }
};

// Sets both callbacks to write into a local result, then starts the run and polls up to 20 seconds
// for completion. Each call replaces the callbacks, so the same source can be run again after its
// settings change.
TRunResult RunSource(TComputerSourceBase &ASource)
{
  TRunResult result;
  ASource.SetOnComputerDiscovered(
    [&](TComputerSourceBase &, const TDiscoveredComputer &AComputer) { result.Computers.push_back(AComputer); });
  ASource.SetOnComplete([&](TComputerSourceBase &, std::int32_t ACount, const QString &AError) {
    result.Completed = true;
    result.Count = ACount;
    result.Error = AError;
  });
  ASource.StartDiscovery();
  // EXPECT rather than ASSERT, so a timed-out run still returns whatever it reported and the test
  // can go on comparing.
  EXPECT_TRUE(WaitFor([&] { return result.Completed; }, 20000));
  return result;
}

// Answers of the management service, as the fixture stand-in describes them.
const char *KWmiAnswers = R"({
  "connections": [
    {"server": "", "namespace": "root\\virtualization\\v2", "queries": [
      {"wql": "SELECT ElementName, EnabledState FROM Msvm_ComputerSystem WHERE Caption = \"Virtual Machine\"",
       "rows": [{"ElementName": "vm-run", "EnabledState": 2}, {"ElementName": "vm-off", "EnabledState": 3},
                {"ElementName": "vm-unknown", "EnabledState": null}]}]},
    {"server": "hv1", "namespace": "root\\virtualization\\v2", "queries": [
      {"wql": "SELECT ElementName, EnabledState FROM Msvm_ComputerSystem WHERE Caption = \"Virtual Machine\"",
       "rows": [{"ElementName": "vm-a", "EnabledState": 2}, {"ElementName": "vm-b", "EnabledState": 2}],
       "failAfter": 1, "error": {"message": "Call cancelled", "hresult": "0x80041032"}}]},
    {"server": "hv9", "namespace": "root\\virtualization\\v2", "error": {"message": "Access denied", "hresult": "0x80041003"}},
    {"server": ".", "namespace": "root\\cimv2\\rdms", "queries": [
      {"wql": "SELECT Name, ServerState FROM Win32_RDSHServer",
       "rows": [{"Name": "rdsh-on", "ServerState": 1}, {"Name": "rdsh-drain", "ServerState": 0}, {"Name": ""},
                {"Name": "rdsh-answers"}, {"Name": "rdsh-silent", "ServerState": null}]}]},
    {"server": "broker", "namespace": "root\\cimv2\\rdms", "queries": [
      {"wql": "SELECT Name, ServerState FROM Win32_RDSHServer", "rows": [{"Name": "rdsh-on", "ServerState": 1}]}]},
    {"server": ".", "namespace": "root\\sms\\site_SMS", "queries": [
      {"wql": "SELECT Name, Active FROM SMS_R_System",
       "rows": [{"Name": "pc-active", "Active": 1}, {"Name": "pc-inactive", "Active": 0}, {"Name": "pc-bool", "Active": true},
                {"Name": "pc-null"}, {"Name": null, "Active": 1}]}]},
    {"server": "site", "namespace": "root\\sms\\site_PS1", "queries": [
      {"wql": "SELECT Name, Active FROM SMS_R_System", "error": {"message": "Invalid class", "hresult": "0x80041010"}}]}
  ]})";

// Each test starts from the fixture connector built from KWmiAnswers. TearDown clears both the
// connector and the RDS host probe, so neither leaks into later tests.
class ManagementSources : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    std::shared_ptr<platform::IWmiConnector> connector = platform::CreateFixtureWmiConnector(KWmiAnswers, error);
    // The connector is null when the answers cannot be read; the error text then explains why.
    ASSERT_TRUE(connector) << error;
    SetWmiConnectorForTesting(connector);
  }
  void TearDown() override
  {
    SetWmiConnectorForTesting(nullptr);
    TComputerSourceRDS::SetHostProbeForTesting(nullptr);
  }
};

} // namespace

// With the default empty server the source reads the "" connection. Including off machines keeps
// all three rows, the one with a null state among them. Turning that off keeps only EnabledState
// 2, which drops vm-off (3) and vm-unknown (null).
TEST_F(ManagementSources, HyperVReportsMachinesUnderTheHostsGroup)
{
  auto source = MakeComputerSource<TComputerSourceHyperV>();
  EXPECT_EQ(source->DisplayName(), u"Hyper-V"_s);
  EXPECT_TRUE(source->IncludeOff());
  TRunResult all = RunSource(*source);
  EXPECT_EQ(all.Error, QString());
  EXPECT_EQ(all.Names(), (QStringList{u"vm-run"_s, u"vm-off"_s, u"vm-unknown"_s}));
  EXPECT_EQ(all.Count, 3);
  ASSERT_FALSE(all.Computers.empty());
  // A reported machine carries its name, an empty second field and the group "Hyper-V".
  EXPECT_EQ(all.Computers[0], TDiscoveredComputer(u"vm-run"_s, QString(), u"Hyper-V"_s));

  // The same source object is run again, so the changed setting is read when the next run starts.
  source->SetIncludeOff(false);
  TRunResult running = RunSource(*source);
  EXPECT_EQ(running.Names(), QStringList{u"vm-run"_s});
}

// The default server "." reads the rdms namespace. The row with an empty Name is never reported.
// With offline hosts included, every named host is listed and no probe runs. With them excluded,
// ServerState 1 is kept and 0 is dropped without a probe. A missing or null state is decided by
// probing the host.
TEST_F(ManagementSources, RdsSkipsOfflineHostsAndProbesOnlyThoseWithoutAState)
{
  std::vector<std::pair<QString, int>> probes;
  std::mutex probesLock;
  // Records each call under a lock and answers true only for rdsh-answers, so rdsh-silent counts
  // as offline.
  TComputerSourceRDS::SetHostProbeForTesting([&](const QString &AHost, int ATimeoutMs) {
    std::lock_guard lock(probesLock);
    probes.emplace_back(AHost, ATimeoutMs);
    return AHost == u"rdsh-answers"_s;
  });
  auto source = MakeComputerSource<TComputerSourceRDS>();
  TRunResult all = RunSource(*source);
  EXPECT_EQ(all.Names(), (QStringList{u"rdsh-on"_s, u"rdsh-drain"_s, u"rdsh-answers"_s, u"rdsh-silent"_s}));
  EXPECT_TRUE(probes.empty());
  ASSERT_FALSE(all.Computers.empty());
  EXPECT_EQ(all.Computers[0].GroupName, u"RDS"_s);

  auto log = std::make_shared<TRecordingLogWriter>();
  const TLogLevel level = GlobalLogger()->GetMinLevel();
  // Debug level is needed to see the skip message. Both the level and the writer are put back once
  // the run is done.
  GlobalLogger()->SetMinLevel(llDebug);
  GlobalLogger()->AddWriter(log);
  source->SetIncludeOffline(false);
  TRunResult online = RunSource(*source);
  // Waits until the logger is idle before removing the writer, so that records still queued from
  // the run reach it.
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  GlobalLogger()->RemoveWriter(log);
  GlobalLogger()->SetMinLevel(level);
  EXPECT_EQ(online.Names(), (QStringList{u"rdsh-on"_s, u"rdsh-answers"_s}));
  // The probes follow row order, each with a 500 ms timeout. rdsh-drain is absent because its
  // state of 0 already decides it.
  EXPECT_EQ(probes, (std::vector<std::pair<QString, int>>{{u"rdsh-answers"_s, 500}, {u"rdsh-silent"_s, 500}}));
  bool skipLogged = false;
  for (const TLogRecord &r : log->Records())
    skipLogged |= r.FMessage.contains(u"Skipping offline session host: rdsh-silent"_s);
  EXPECT_TRUE(skipLogged);

  // With a named server the group name carries that server in parentheses. The default "." server
  // gives plain "RDS".
  source->SetServer(u"broker"_s);
  source->SetIncludeOffline(true);
  TRunResult brokered = RunSource(*source);
  ASSERT_EQ(brokered.Computers.size(), 1u);
  EXPECT_EQ(brokered.Computers[0].GroupName, u"RDS (broker)"_s);
}

// The empty default site code leads to the site_SMS namespace. Active given as 1 or true counts as
// active. Active 0 or missing counts as inactive. The row with a null Name is dropped in both
// modes.
TEST_F(ManagementSources, SccmUsesTheDefaultSiteAndReportsActiveClients)
{
  auto source = MakeComputerSource<TComputerSourceSCCM>();
  EXPECT_FALSE(source->IncludeInactive());
  TRunResult active = RunSource(*source);
  EXPECT_EQ(active.Error, QString());
  EXPECT_EQ(active.Names(), (QStringList{u"pc-active"_s, u"pc-bool"_s}));
  ASSERT_FALSE(active.Computers.empty());
  EXPECT_EQ(active.Computers[0].GroupName, u"SCCM"_s);

  source->SetIncludeInactive(true);
  TRunResult all = RunSource(*source);
  // Including inactive clients adds pc-inactive and pc-null. The null-name row is still left out.
  EXPECT_EQ(all.Names(), (QStringList{u"pc-active"_s, u"pc-inactive"_s, u"pc-bool"_s, u"pc-null"_s}));
}

TEST_F(ManagementSources, SccmSiteCodeIsThreeLettersOrDigits)
{
  // The empty default and exactly three ASCII letters or digits are accepted. Codes with two or
  // four characters are refused, as are punctuation, a space, a backslash, a non-ASCII letter and
  // a non-ASCII digit.
  for (const QString &code : {u""_s, u"PS1"_s, u"abc"_s, u"007"_s})
    EXPECT_TRUE(TComputerSourceSCCM::IsValidSiteCode(code)) << code.toStdString();
  for (const QString &code : {u"P1"_s, u"PS12"_s, u"P-1"_s, u"..\\"_s, u"P 1"_s, u"ÄBC"_s, u"P\u0661C"_s})
    EXPECT_FALSE(TComputerSourceSCCM::IsValidSiteCode(code)) << code.toStdString();

  // A refused code ends the run before any connection (the fixture would
  // otherwise answer with its own "invalid namespace").
  auto source = MakeComputerSource<TComputerSourceSCCM>();
  source->SetSiteCode(u"..\\cimv2"_s);
  TRunResult refused = RunSource(*source);
  // The run is refused, yet it still completes: Count is 0 and the message begins with "Invalid
  // site code".
  EXPECT_EQ(refused.Count, 0);
  EXPECT_TRUE(refused.Error.startsWith(u"Invalid site code"_s)) << refused.Error.toStdString();
  EXPECT_TRUE(refused.Computers.empty());
}

// Connection failures are shown as "WMI error on server … in namespace …: message (HRESULT:
// code)". Query failures are shown as "WMI query failed: message (code)". A server the fixture
// does not know gets the RPC-unavailable answer. With failAfter 1, vm-a is delivered before the
// error arrives.
TEST_F(ManagementSources, FailuresEndTheRunWithTheirMessageAndKeepWhatWasReported)
{
  struct TCase
  {
    const char *Name;
    std::function<TComputerSourcePtr()> Make;
    QString Error;
    QStringList Reported;
  };
  const std::vector<TCase> cases = {
    {"connection refused",
     [] {
       auto s = MakeComputerSource<TComputerSourceHyperV>();
       s->SetServer(u"hv9"_s);
       return s;
     },
     u"WMI error on server \"hv9\" in namespace \"root\\virtualization\\v2\": Access denied (HRESULT: 0x80041003)"_s,
     {}},
    {"unknown server",
     [] {
       auto s = MakeComputerSource<TComputerSourceHyperV>();
       s->SetServer(u"nowhere"_s);
       return s;
     },
     u"WMI error on server \"nowhere\" in namespace \"root\\virtualization\\v2\": The RPC server is unavailable. "
     u"(HRESULT: 0x800706BA)"_s,
     {}},
    {"query refused",
     [] {
       auto s = MakeComputerSource<TComputerSourceSCCM>();
       s->SetServer(u"site"_s);
       s->SetSiteCode(u"PS1"_s);
       return s;
     },
     u"WMI query failed: Invalid class (0x80041010)"_s,
     {}},
    {"failure between objects",
     [] {
       auto s = MakeComputerSource<TComputerSourceHyperV>();
       s->SetServer(u"hv1"_s);
       return s;
     },
     u"WMI query failed: Call cancelled (0x80041032)"_s,
     {u"vm-a"_s}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TComputerSourcePtr source = c.Make();
    TRunResult result = RunSource(*source);
    EXPECT_EQ(result.Error, c.Error);
    EXPECT_EQ(result.Names(), c.Reported);
    // Count equals what was delivered before the failure: 0 for three cases and 1 for the
    // mid-query failure.
    EXPECT_EQ(result.Count, c.Reported.size());
  }
}

// The native connector replaces the fixture for this test only; TearDown clears it. On Windows any
// non-empty message passes. Elsewhere the message must say the source works only on Windows.
TEST_F(ManagementSources, WithoutWmiTheSourcesSaySoClearly)
{
  SetWmiConnectorForTesting(platform::CreateNativeWmiConnector());
  std::vector<TComputerSourcePtr> sources = {MakeComputerSource<TComputerSourceHyperV>(),
                                             MakeComputerSource<TComputerSourceRDS>(),
                                             MakeComputerSource<TComputerSourceSCCM>()};
  for (const auto &source : sources) {
    TRunResult result = RunSource(*source);
#ifdef _WIN32
    EXPECT_FALSE(result.Error.isEmpty());
#else
    EXPECT_TRUE(result.Error.contains(u"only on Windows"_s)) << result.Error.toStdString();
#endif
  }
}

namespace {

// An enumerator that holds back every object after the first until the test
// lets it go, and counts what it handed out.
class TGatedConnector final : public platform::IWmiConnector
{
public:
  // Guards Released, Read and Finished, which the test thread and the enumerator both touch.
  std::mutex Lock;
  std::condition_variable Changed;
  // Set by the test to let every call to Next after the first go on.
  bool Released = false;
  // Number of objects handed out so far; it never goes above 3.
  int Read = 0;
  // Set when an enumerator is destroyed, which shows that the run let go of it.
  bool Finished = false;

  // Ignores server, namespace and timeout. Every connection shares this connector's counters.
  std::unique_ptr<platform::IWmiServices> Connect(const std::string &, const std::string &, int) override
  {
    return std::make_unique<TServices>(*this);
  }

private:
  class TEnumerator final : public platform::IWmiEnumerator
  {
  public:
    explicit TEnumerator(TGatedConnector &AOwner) : FOwner(AOwner) {}
    ~TEnumerator() override
    {
      std::lock_guard lock(FOwner.Lock);
      FOwner.Finished = true;
      FOwner.Changed.notify_all();
    }
    // The first call returns vm1 at once. Each later call blocks until Released, then hands out
    // the next object until three have been read. Example: with Read 0 it returns vm1 without
    // waiting. With Read 1 it waits, then returns vm2. With Read 3 it returns nullopt, which ends
    // the enumeration.
    std::optional<platform::TWmiObject> Next() override
    {
      std::unique_lock lock(FOwner.Lock);
      if (FOwner.Read > 0)
        FOwner.Changed.wait(lock, [&] { return FOwner.Released; });
      if (FOwner.Read >= 3)
        return std::nullopt;
      platform::TWmiObject object;
      object.Properties["ElementName"] = "vm" + std::to_string(++FOwner.Read);
      // A running state (2), so the Hyper-V source would report the machine even with off machines
      // excluded.
      object.Properties["EnabledState"] = "2";
      return object;
    }

  private:
    TGatedConnector &FOwner;
  };
  class TServices final : public platform::IWmiServices
  {
  public:
    explicit TServices(TGatedConnector &AOwner) : FOwner(AOwner) {}
    // Ignores the WQL text and gives each query a fresh enumerator over the shared counters.
    std::unique_ptr<platform::IWmiEnumerator> ExecQuery(const std::string &) override
    {
      return std::make_unique<TEnumerator>(FOwner);
    }

  private:
    TGatedConnector &FOwner;
  };
};

} // namespace

TEST_F(ManagementSources, CancelBetweenObjectsStopsTheRunSilently)
{
  auto connector = std::make_shared<TGatedConnector>();
  SetWmiConnectorForTesting(connector);
  auto source = MakeComputerSource<TComputerSourceHyperV>();
  TRunResult result;
  // Cancels from inside the first callback and only then opens the gate. A run that kept going
  // after the cancel could then read vm2 and report it.
  source->SetOnComputerDiscovered([&](TComputerSourceBase &ASender, const TDiscoveredComputer &AComputer) {
    result.Computers.push_back(AComputer);
    ASender.Cancel();
    std::lock_guard lock(connector->Lock);
    connector->Released = true;
    connector->Changed.notify_all();
  });
  source->SetOnComplete([&](TComputerSourceBase &, std::int32_t, const QString &) { result.Completed = true; });
  source->StartDiscovery();
  // Finished becoming true means the run has destroyed its enumerator.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(connector->Lock);
    return connector->Finished;
  }));
  // Whatever the run queued after the cancel would arrive by now.
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(result.Names(), QStringList{u"vm1"_s});
  EXPECT_FALSE(result.Completed);
  EXPECT_FALSE(source->IsRunning());
  std::lock_guard lock(connector->Lock);
  // One more read is allowed, for the call to Next that may already be waiting at the gate when
  // the cancel happens.
  EXPECT_LE(connector->Read, 2) << "the run went on reading after the cancel";
}

// --- WSUS

TEST(WsusSource, QueryHasTheDateConditionOnlyForAPositiveNumberOfDays)
{
  const QString base = u"SELECT DISTINCT c.FullDomainName, c.IPAddress FROM tbComputerTarget c "
                       u"WHERE c.FullDomainName IS NOT NULL"_s;
  // Zero or a negative number of days adds no date condition. 30 appends a condition with -30
  // days.
  EXPECT_EQ(TComputerSourceWSUS::QueryText(0), base);
  EXPECT_EQ(TComputerSourceWSUS::QueryText(-5), base);
  EXPECT_EQ(TComputerSourceWSUS::QueryText(30), base + u" AND c.LastSyncTime >= DATEADD(day, -30, GETDATE())"_s);
  // The name is the first label of the domain name. A single label stays as it is. A leading dot
  // or an empty input gives an empty name.
  for (const auto &[full, name] : std::vector<std::pair<QString, QString>>{
         {u"pc1.corp.example"_s, u"pc1"_s}, {u"single"_s, u"single"_s}, {u".bad"_s, QString()}, {QString(), QString()}})
    EXPECT_EQ(TComputerSourceWSUS::NameOfDomainName(full), name) << full.toStdString();
}

namespace {

// Builds a SUSDB-like SQLite file in a temporary directory. The rows include a ws01 duplicate that
// differs only in LastSyncTime, a NULL name, a leading-dot name, a NULL address and an IPv6
// address.
class WsusDatabase : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (platform::SqlConnectionStringKind() != platform::TSqlConnectionStringKind::Odbc)
      GTEST_SKIP() << "the SQLite stand-in for SUSDB is reached through ODBC, which this system's client does not use";
    QFile registry(u"/etc/odbcinst.ini"_s);
    // The test needs a [SQLite3] section in the ODBC driver registry; without it the test stops
    // through PP_SKIP_UNLESS_SET_UP.
    if (!registry.open(QIODevice::ReadOnly) || !registry.readAll().contains("[SQLite3]"))
      PP_SKIP_UNLESS_SET_UP("the SQLite ODBC driver (libsqliteodbc) is not installed");
    ASSERT_TRUE(FDir.isValid());
    // The database file lives in FDir, which is removed along with the fixture.
    FConnectionString = u"Driver=SQLite3;Database="_s + FDir.filePath(u"SUSDB.sqlite"_s);
    auto connection = platform::CreateSqlConnection();
    connection->Open(FConnectionString.toStdString(), 5);
    for (const char *sql :
         {"CREATE TABLE tbComputerTarget (TargetID INTEGER PRIMARY KEY, FullDomainName TEXT, IPAddress TEXT, "
          "LastSyncTime TEXT)",
          "INSERT INTO tbComputerTarget (FullDomainName, IPAddress, LastSyncTime) VALUES "
          "('ws01.corp.example', '10.1.0.11', '2026-12-01'), ('ws02.corp.example', '10.1.0.12', NULL), "
          "('ws01.corp.example', '10.1.0.11', '2026-12-02'), ('SINGLELABEL', '10.1.0.13', NULL), "
          "(NULL, '10.1.0.14', NULL), ('.corp.example', '10.1.0.15', NULL), ('ws03.corp.example', NULL, NULL), "
          "('ws-04.sub.corp.example', 'fe80::1', NULL)"})
      connection->Execute(sql);
  }

  QTemporaryDir FDir;
  QString FConnectionString;
};

} // namespace

// isql runs in batch mode (-b) and connects with the full connection string (-k). It separates
// columns with a tab (-x0x09), and its output is split on that tab below.
TEST_F(WsusDatabase, ReportsWhatIsqlReadsWithTheSameQuery)
{
  // The reference: unixODBC's own client, with the same connection string and query.
  QProcess isql;
  isql.start(u"isql"_s, {u"-k"_s, FConnectionString, u"-b"_s, u"-x0x09"_s});
  if (!isql.waitForStarted(5000))
    PP_SKIP_UNLESS_SET_UP("isql (unixodbc) is not installed");
  // Day count 0 keeps the query free of DATEADD and GETDATE, which SQLite lacks.
  isql.write(TComputerSourceWSUS::QueryText(0).toUtf8() + "\n");
  isql.closeWriteChannel();
  ASSERT_TRUE(isql.waitForFinished(10000));
  ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().toStdString();
  std::set<std::pair<QString, QString>> expected;
  for (const QString &line : QString::fromUtf8(isql.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(u'\t');
    // The isql rows go through the same name reduction the source uses. Empty names are dropped,
    // which leaves out the leading-dot row.
    const QString name = TComputerSourceWSUS::NameOfDomainName(fields.value(0));
    if (!name.isEmpty())
      expected.insert({name, fields.value(1)});
  }
  // The five are ws01, ws02, SINGLELABEL, ws03 (empty address) and ws-04.
  ASSERT_EQ(expected.size(), 5u); // DISTINCT folds the repeated row; NULL and ".corp.example" are left out

  auto source = MakeComputerSource<TComputerSourceWSUS>();
  source->SetSQLConnectionString(FConnectionString);
  TRunResult result = RunSource(*source);
  EXPECT_EQ(result.Error, QString());
  std::set<std::pair<QString, QString>> reported;
  for (const auto &c : result.Computers) {
    EXPECT_EQ(c.GroupName, u"WSUS"_s);
    // Each computer's description is its IP address.
    EXPECT_EQ(c.Description, c.IPAddress);
    reported.insert({c.Name, c.IPAddress});
  }
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(result.Count, static_cast<std::int32_t>(result.Computers.size()));
}

TEST_F(WsusDatabase, ADatabaseErrorEndsTheRunWithTheDriversMessage)
{
  auto connection = platform::CreateSqlConnection();
  connection->Open(FConnectionString.toStdString(), 5);
  // Without the table the query fails; the driver's message names the table and reaches the run's
  // error.
  connection->Execute("DROP TABLE tbComputerTarget");
  auto source = MakeComputerSource<TComputerSourceWSUS>();
  source->SetSQLConnectionString(FConnectionString);
  TRunResult result = RunSource(*source);
  EXPECT_TRUE(result.Error.contains(u"tbComputerTarget"_s)) << result.Error.toStdString();
  EXPECT_EQ(result.Count, 0);
}

TEST(WsusSource, AnEmptyConnectionStringEndsAtOnce)
{
  auto source = MakeComputerSource<TComputerSourceWSUS>();
  // One source is reused for an empty string and a whitespace-only string. Both are refused
  // without any connection attempt.
  for (const QString &text : {QString(), u"  "_s}) {
    source->SetSQLConnectionString(text);
    TRunResult result = RunSource(*source);
    EXPECT_EQ(result.Error, u"Connection string required"_s);
    EXPECT_EQ(result.Count, 0);
  }
}

TEST(WsusSource, ThreeFailedConnectionsEndTheRunAndNeverLogTheConnectionString)
{
  auto log = std::make_shared<TRecordingLogWriter>();
  const TLogLevel level = GlobalLogger()->GetMinLevel();
  GlobalLogger()->SetMinLevel(llDebug);
  GlobalLogger()->AddWriter(log);
  auto source = MakeComputerSource<TComputerSourceWSUS>();
  // The password in the string must never show up in the error or in any log record.
  source->SetSQLConnectionString(u"Driver=NoSuchDriver;Server=db;UID=sa;PWD=S3cretPassw0rd"_s);
  QElapsedTimer timer;
  timer.start();
  TRunResult result = RunSource(*source);
  const qint64 elapsed = timer.elapsed();
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  GlobalLogger()->RemoveWriter(log);
  GlobalLogger()->SetMinLevel(level);

  EXPECT_TRUE(result.Error.startsWith(u"Network error on host \"WSUS\": "_s)) << result.Error.toStdString();
  EXPECT_TRUE(result.Error.endsWith(u"(code: 0)"_s)) << result.Error.toStdString();
  EXPECT_FALSE(result.Error.contains(u"S3cret"_s));
  // Two waits of a second between the three attempts.
  EXPECT_GE(elapsed, 1900);
  int attempts = 0, retries = 0;
  for (const TLogRecord &r : log->Records()) {
    EXPECT_FALSE(r.FMessage.contains(u"S3cret"_s)) << r.FMessage.toStdString();
    attempts += r.FMessage.contains(u"Connecting to WSUS database (attempt"_s);
    retries += r.FMessage.contains(u"retrying..."_s);
  }
  // Three attempts logged, with a retry notice before each of the last two.
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(retries, 2);
}

TEST(WsusSource, CancelDuringTheRetryWaitEndsSilently)
{
  auto source = MakeComputerSource<TComputerSourceWSUS>();
  source->SetSQLConnectionString(u"Driver=NoSuchDriver;Server=db"_s);
  bool completed = false;
  source->SetOnComplete([&](TComputerSourceBase &, std::int32_t, const QString &) { completed = true; });
  source->StartDiscovery();
  // At 300 ms the first attempt has failed and the run is in its first one-second retry wait.
  WaitFor([] { return false; }, 300);
  source->Cancel();
  // Covers the time in which the remaining attempts and the completion callback would otherwise
  // arrive.
  WaitFor([] { return false; }, 2500);
  EXPECT_FALSE(completed);
}

TEST(ManagementSourceRegistry, FourSourcesInOrderOnceEach)
{
  // Saves the current registrations, which are put back at the end so other tests see the registry
  // unchanged.
  const auto before = TSourceRegistry::GetAvailable();
  TSourceRegistry::ClearForTesting();
  RegisterManagementSources();
  // A second registration must not add duplicates.
  RegisterManagementSources();
  const auto registered = TSourceRegistry::GetAvailable();
  ASSERT_EQ(registered.size(), 4u);
  const std::vector<std::pair<TSourceID, QString>> expected = {
    {sidHyperV, u"Hyper-V"_s}, {sidRDS, u"RDS"_s}, {sidSCCM, u"SCCM"_s}, {sidWSUS, u"WSUS"_s}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(registered[i].SourceID, expected[i].first);
    EXPECT_EQ(registered[i].GetDisplayName(), expected[i].second);
    // Each entry's factory must create a source with that entry's ID.
    EXPECT_EQ(registered[i].Create()->SourceID(), expected[i].first);
  }
  TSourceRegistry::ClearForTesting();
  for (const auto &c : before)
    TSourceRegistry::Register(c);
}
