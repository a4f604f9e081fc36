/*
 * Tests the network and Active Directory computer sources by swapping their platform back ends for
 * scripted ones, running each source with RunSource and checking what it reported. The scripted
 * browser and directory keep what they are asked, either type masks with domains or the connection
 * settings, in state the test also holds. That lets the test inspect the calls once the run has
 * ended. Each fixture's TearDown puts nullptr back into the testing hooks, so later tests do not
 * inherit a scripted back end.
 */
#include "discovery/DiscoveryActiveDirectory.h"
#include "discovery/DiscoveryNetwork.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Everything one run reported: each computer in order of arrival, whether the completion callback
// fired, and the count and error it carried. Count starts at -1 so a run that never completes
// stands apart from one that found nothing.
struct TOutcome
{
  std::vector<TDiscoveredComputer> Found;
  bool Done = false;
  std::int32_t Count = -1;
  QString Error;
};

// Installs callbacks that fill a fresh local TOutcome, starts the run and waits until the
// completion callback sets Done. Both callbacks are set again on every call, so a test can run the
// same source twice and get a fresh outcome each time.
template <class S> TOutcome RunSource(S &ASource)
{
  TOutcome outcome;
  ASource.SetOnComputerDiscovered(
    [&](TComputerSourceBase &, const TDiscoveredComputer &AComputer) { outcome.Found.push_back(AComputer); });
  ASource.SetOnComplete([&](TComputerSourceBase &, std::int32_t ACount, const QString &AError) {
    outcome.Done = true;
    outcome.Count = ACount;
    outcome.Error = AError;
  });
  ASource.StartDiscovery();
  EXPECT_TRUE(WaitFor([&] { return outcome.Done; }));
  return outcome;
}

// A browser with a list per domain ("" = the machine's own), recording the
// type masks asked for.
struct TBrowserScript
{
  // What IsAvailable answers; false sends the network source to the probe and name query instead,
  // as the third test shows.
  bool Available = true;
  std::vector<std::string> Domains;
  // Servers answered per domain, with "" as the machine's own group; a domain missing here makes
  // Enumerate return 53.
  std::map<std::string, std::vector<platform::TBrowsedServer>> Servers;
  // Every Enumerate call in order, as (type mask, domain), compared whole by the tests.
  std::vector<std::pair<std::uint32_t, std::string>> Calls;
};

// Browser that answers from a TBrowserScript shared with the fixture, so the test can fill the
// script before the run and read Calls after it.
class TScriptedBrowser final : public platform::INetworkBrowser
{
public:
  explicit TScriptedBrowser(std::shared_ptr<TBrowserScript> AScript) : FScript(std::move(AScript)) {}
  bool IsAvailable() const override { return FScript->Available; }
  // The domain-enumeration mask lists Domains as servers with empty descriptions. Any other mask
  // looks the domain up in Servers and replaces AServers with that list, or returns 53 when the
  // domain is absent. The cancellation callback is never consulted because every answer is
  // immediate.
  std::uint32_t Enumerate(std::uint32_t ATypeMask, const std::string &ADomain,
                          std::vector<platform::TBrowsedServer> &AServers, const std::function<bool()> &) override
  {
    FScript->Calls.emplace_back(ATypeMask, ADomain);
    if (ATypeMask == platform::BrowserTypeDomainEnum) {
      for (const std::string &domain : FScript->Domains)
        AServers.push_back({domain, {}});
      return 0;
    }
    const auto it = FScript->Servers.find(ADomain);
    if (it == FScript->Servers.end())
      return 53; // network path not found: not an error for the run
    AServers = it->second;
    return 0;
  }

private:
  std::shared_ptr<TBrowserScript> FScript;
};

class NetworkSourceTest : public ::testing::Test
{
protected:
  void UseBrowser()
  {
    // Each run gets a new scripted browser over the same shared script; the probe and name-query
    // slots receive nullptr.
    TComputerSourceNetwork::SetPlatformForTesting(
      [script = FScript] { return std::make_unique<TScriptedBrowser>(script); }, nullptr, nullptr);
  }
  // Clears all three hooks so no scripted browser leaks into later tests.
  void TearDown() override { TComputerSourceNetwork::SetPlatformForTesting(nullptr, nullptr, nullptr); }
  std::shared_ptr<TBrowserScript> FScript = std::make_shared<TBrowserScript>();
};

} // namespace

// The full set of types maps to 0x0200001F, while no choice at all widens to every bit. The domain
// controller and backup DC pair lands on 0x18. Terminal server with workstation gives 0x02000001,
// far apart in the mask.
TEST(NetworkServerTypes, MaskOfTheSet)
{
  EXPECT_EQ(NetworkServerTypeMask(AllNetworkServerTypes), 0x0200001Fu);
  EXPECT_EQ(NetworkServerTypeMask(0), 0xFFFFFFFFu); // nothing chosen: every type
  EXPECT_EQ(NetworkServerTypeMask(NetworkServerTypeBit(nstDomainController) | NetworkServerTypeBit(nstBackupDC)),
            0x18u);
  EXPECT_EQ(NetworkServerTypeMask(NetworkServerTypeBit(nstTerminalServer) | NetworkServerTypeBit(nstWorkstation)),
            0x02000001u);
}

// The source first asks for the domain list (mask 0x80000000, empty domain). It then scans each
// domain in listed order with the mask of the chosen types, here nstServer giving 0x2. Found keeps
// that order, so index 2 is LAB's only server after CORP's two, and each domain becomes its
// servers' group.
TEST_F(NetworkSourceTest, EveryDomainIsScannedWithTheTypeMask)
{
  FScript->Domains = {"CORP", "LAB"};
  FScript->Servers["CORP"] = {{"DC1", "Domain controller"}, {"PC7", ""}};
  FScript->Servers["LAB"] = {{"TEST1", "bench"}};
  UseBrowser();
  auto source = MakeComputerSource<TComputerSourceNetwork>();
  source->SetServerTypes(NetworkServerTypeBit(nstServer));
  const TOutcome outcome = RunSource(*source);
  EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
  EXPECT_EQ(outcome.Count, 3);
  ASSERT_EQ(outcome.Found.size(), 3u);
  EXPECT_EQ(outcome.Found[0], TDiscoveredComputer(u"DC1"_s, u"Domain controller"_s, u"CORP"_s));
  EXPECT_EQ(outcome.Found[2], TDiscoveredComputer(u"TEST1"_s, u"bench"_s, u"LAB"_s));
  const std::vector<std::pair<std::uint32_t, std::string>> calls = {{0x80000000u, ""}, {0x2u, "CORP"}, {0x2u, "LAB"}};
  EXPECT_EQ(FScript->Calls, calls);
}

// With no domains listed, only one scan of the own group (empty domain) follows, using the default
// mask 0x0200001F, and the group stays empty. On the second run the script has no servers, so
// Enumerate returns 53; the run still ends with no error and a count of 0.
TEST_F(NetworkSourceTest, NoDomainMeansOneScanOfTheOwnGroupAndAFailedListIsNoError)
{
  FScript->Servers[""] = {{"HOME1", "x"}};
  UseBrowser();
  auto source = MakeComputerSource<TComputerSourceNetwork>();
  TOutcome outcome = RunSource(*source);
  ASSERT_EQ(outcome.Found.size(), 1u);
  EXPECT_EQ(outcome.Found[0], TDiscoveredComputer(u"HOME1"_s, u"x"_s, QString()));
  EXPECT_EQ(FScript->Calls.back(), std::make_pair(0x0200001Fu, std::string()));

  FScript->Servers.clear();
  outcome = RunSource(*source);
  EXPECT_TRUE(outcome.Error.isEmpty());
  EXPECT_EQ(outcome.Count, 0);
}

// With the browser unavailable, the probe's answers are used. A named answer keeps its name, group
// and address, and a nameless one triggers a name query by its address. The fourth answer has a
// name, so it is never queried; its '|' then gets it dropped. That leaves only the two nameless
// addresses in asked, in probe order.
TEST_F(NetworkSourceTest, WithoutABrowserTheProbeAnswersAndNamelessOnesAreAskedByAddress)
{
  QStringList asked;
  FScript->Available = false; // as on Linux, where there is no browser
  TComputerSourceNetwork::SetPlatformForTesting(
    [script = FScript] { return std::make_unique<TScriptedBrowser>(script); },
    [](const TWsdOptions &, const std::function<void(const TWsdComputer &)> &AOnFound, const std::function<bool()> &) {
      AOnFound({u"WIN1"_s, u"WORKGROUP"_s, false, u"10.1.0.5"_s, u"urn:uuid:1"_s});
      AOnFound({QString(), QString(), false, u"10.1.0.6"_s, u"urn:uuid:2"_s});
      AOnFound({QString(), QString(), false, u"10.1.0.7"_s, u"urn:uuid:3"_s});
      AOnFound({u"bad|name"_s, u"WORKGROUP"_s, false, u"10.1.0.8"_s, u"urn:uuid:4"_s});
    },
    [&asked](const QString &AAddress, int) {
      asked << AAddress;
      return AAddress == u"10.1.0.6"_s ? u"NBNAME"_s : QString();
    });
  auto source = MakeComputerSource<TComputerSourceNetwork>();
  const TOutcome outcome = RunSource(*source);
  EXPECT_EQ(asked, (QStringList{u"10.1.0.6"_s, u"10.1.0.7"_s}));
  ASSERT_EQ(outcome.Found.size(), 3u); // the invalid name is skipped by the framework
  EXPECT_EQ(outcome.Found[0].Name, u"WIN1"_s);
  EXPECT_EQ(outcome.Found[0].GroupName, u"WORKGROUP"_s);
  EXPECT_EQ(outcome.Found[0].IPAddress, u"10.1.0.5"_s);
  EXPECT_EQ(outcome.Found[1].Name, u"NBNAME"_s);
  EXPECT_EQ(outcome.Found[2].Name, u"10.1.0.7"_s);
}

namespace {

// Directory that replays Rows through the per-computer callback and returns the preset Result,
// marked Stopped when the callback asks to stop. When Seen is set it copies the connection it was
// given there, so a test can check which settings arrived.
class TScriptedDirectory final : public platform::IComputerDirectory
{
public:
  std::vector<platform::TDirectoryComputer> Rows;
  platform::TDirectoryListing Result;
  platform::TDirectoryConnection *Seen = nullptr;

  platform::TDirectoryListing
  ListComputers(const platform::TDirectoryConnection &AConnection,
                const std::function<bool(const platform::TDirectoryComputer &)> &AOnComputer,
                const std::function<bool()> &) override
  {
    if (Seen)
      *Seen = AConnection;
    platform::TDirectoryListing result = Result;
    for (const auto &row : Rows)
      if (!AOnComputer(row)) {
        result.Stopped = true;
        break;
      }
    return result;
  }
};

// The factory copies rows, result and pointer into each new directory, so every run replays the
// same script; ASeen must outlive the runs that write to it.
void UseDirectory(std::vector<platform::TDirectoryComputer> ARows, platform::TDirectoryListing AResult,
                  platform::TDirectoryConnection *ASeen = nullptr)
{
  TComputerSourceActiveDirectory::SetDirectoryForTesting([=] {
    auto directory = std::make_unique<TScriptedDirectory>();
    directory->Rows = ARows;
    directory->Result = AResult;
    directory->Seen = ASeen;
    return directory;
  });
}

struct ActiveDirectorySourceTest : ::testing::Test
{
  void TearDown() override { TComputerSourceActiveDirectory::SetDirectoryForTesting(nullptr); }
};

} // namespace

// PC1 has 4096, OLD has 4098 (4096 plus bit 0x2), one row has no name, and PC2's value has bit 0x2
// cleared. By default rows with bit 0x2 and nameless rows are dropped, which leaves PC1 and PC2.
// With SetIncludeDisabled, OLD returns in its own place with "[Disabled] " before its description;
// the nameless row stays out.
TEST_F(ActiveDirectorySourceTest, DisabledAccountsAndRowsWithoutAName)
{
  platform::TDirectoryListing ok;
  ok.Ok = true;
  ok.NamingContext = "DC=corp,DC=example";
  UseDirectory({{"PC1", "first", 4096}, {"OLD", "retired", 4098}, {"", "no name", 4096}, {"PC2", "", 0x10002 & ~2}},
               ok);
  auto source = MakeComputerSource<TComputerSourceActiveDirectory>();
  TOutcome outcome = RunSource(*source);
  EXPECT_TRUE(outcome.Error.isEmpty());
  ASSERT_EQ(outcome.Found.size(), 2u);
  EXPECT_EQ(outcome.Found[0], TDiscoveredComputer(u"PC1"_s, u"first"_s, QString()));
  EXPECT_EQ(outcome.Found[1].Name, u"PC2"_s);

  source->SetIncludeDisabled(true);
  outcome = RunSource(*source);
  ASSERT_EQ(outcome.Found.size(), 3u);
  EXPECT_EQ(outcome.Found[1], TDiscoveredComputer(u"OLD"_s, u"[Disabled] retired"_s, QString()));
  EXPECT_EQ(outcome.Found[0].Description, u"first"_s); // enabled ones never carry the prefix
}

// Each failing stage has its own message. A connect failure names the configured server, or
// "RootDSE" when none is set. A RootDSE failure names "RootDSE" even with a server set, and a
// search failure gets the plain LDAP search text.
TEST_F(ActiveDirectorySourceTest, FailuresEndTheRunWithTheirStage)
{
  struct TCase
  {
    platform::TDirectoryStage Stage;
    QString Server;
    QString Error;
  };
  const TCase cases[] = {
    {platform::TDirectoryStage::dsConnect, QString(),
     u"Network error on host \"RootDSE\": Can't connect to Active Directory: Can't contact LDAP server (code: -1)"_s},
    {platform::TDirectoryStage::dsConnect, u"dc1.corp.example"_s,
     u"Network error on host \"dc1.corp.example\": Can't connect to Active Directory: Can't contact LDAP server "
     "(code: -1)"_s},
    {platform::TDirectoryStage::dsRootDSE, u"dc1"_s,
     u"Network error on host \"RootDSE\": Can't connect to Active Directory: Can't contact LDAP server (code: -1)"_s},
    {platform::TDirectoryStage::dsSearch, QString(), u"LDAP search failed: Can't contact LDAP server"_s},
  };
  for (const TCase &item : cases) {
    platform::TDirectoryListing failed;
    failed.Stage = item.Stage;
    failed.ErrorCode = -1;
    failed.ErrorText = "Can't contact LDAP server";
    // The scripted directory replays its rows before returning the failed listing, so PC1 is
    // reported first and Count is 1 in every case.
    UseDirectory({{"PC1", "", 4096}}, failed);
    auto source = MakeComputerSource<TComputerSourceActiveDirectory>();
    TActiveDirectorySettings settings;
    settings.Server = item.Server;
    source->SetSettings(settings);
    const TOutcome outcome = RunSource(*source);
    EXPECT_EQ(outcome.Error, item.Error);
    EXPECT_EQ(outcome.Count, 1); // what was reported before the failure stays
  }
}

// Server arrives trimmed of its surrounding spaces, the TLS, certificate and bind fields pass
// through unchanged, and the page size is 500 though no setting was given for it.
TEST_F(ActiveDirectorySourceTest, SettingsReachTheDirectory)
{
  platform::TDirectoryConnection seen;
  platform::TDirectoryListing ok;
  ok.Ok = true;
  UseDirectory({}, ok, &seen);
  auto source = MakeComputerSource<TComputerSourceActiveDirectory>();
  TActiveDirectorySettings settings;
  settings.Server = u" dc1.corp.example "_s;
  settings.UseTls = true;
  settings.CACertFile = u"/etc/ca.pem"_s;
  settings.BindUser = u"admin@CORP"_s;
  settings.BindPassword = u"secret"_s;
  source->SetSettings(settings);
  RunSource(*source);
  EXPECT_EQ(seen.Server, "dc1.corp.example");
  EXPECT_TRUE(seen.UseTls);
  EXPECT_EQ(seen.CACertFile, "/etc/ca.pem");
  EXPECT_EQ(seen.BindUser, "admin@CORP");
  EXPECT_EQ(seen.BindPassword, "secret");
  EXPECT_EQ(seen.PageSize, 500);
}

TEST_F(ActiveDirectorySourceTest, CancelReachesADirectoryThatSendsNoEntries)
{
  // Pages without entries never call back per entry: the run's token must
  // reach the directory by its own poll.
  struct TState
  {
    // Atomic because the directory runs on the discovery worker while the test thread reads these
    // flags.
    std::atomic<bool> Polled{false};
    std::atomic<bool> Ended{false};
  };
  auto state = std::make_shared<TState>();
  class TEndlessDirectory final : public platform::IComputerDirectory
  {
  public:
    explicit TEndlessDirectory(std::shared_ptr<TState> AState) : FState(std::move(AState)) {}
    platform::TDirectoryListing ListComputers(const platform::TDirectoryConnection &,
                                              const std::function<bool(const platform::TDirectoryComputer &)> &,
                                              const std::function<bool()> &ACancelled) override
    {
      platform::TDirectoryListing result;
      // Polls ACancelled every 10 ms for at most 1000 rounds, about 10 s, and sends no entries.
      // After the first poll, Cancel must turn the next poll true and end the loop well within the
      // 2 s the test allows.
      for (int i = 0; i < 1000 && !result.Stopped; ++i) {
        FState->Polled = true;
        result.Stopped = ACancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      result.Ok = true;
      FState->Ended = true;
      return result;
    }

  private:
    std::shared_ptr<TState> FState;
  };
  TComputerSourceActiveDirectory::SetDirectoryForTesting(
    [state] { return std::make_unique<TEndlessDirectory>(state); });
  auto source = MakeComputerSource<TComputerSourceActiveDirectory>();
  source->StartDiscovery();
  ASSERT_TRUE(WaitFor([&] { return state->Polled.load(); }));
  QElapsedTimer timer;
  timer.start();
  source->Cancel();
  EXPECT_TRUE(WaitFor([&] { return state->Ended.load(); }));
  EXPECT_LT(timer.elapsed(), 2000);
}
