// Runs inside the client namespace that tests/e2e/netpeers.sh creates, against
// real nmbd, smbd, avahi-daemon and dnsmasq in their own namespaces.
#include "network/NetworkIPv4.h"
#include "network/NetworkLanNames.h"
#include "network/NetworkLanNamesSmb.h"
#include "network/NetworkResolver.h"
#include "network/NetworkUtilsCache.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString Env(const char *AName) { return qEnvironmentVariable(AName); }

class RealPeers : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (Env("PP_NETPEERS") != u"1"_s)
      GTEST_SKIP() << "run through tests/e2e/netpeers.sh (needs root and network namespaces)";
    TNetworkCache::Shared().Clear();
    TDNSCache::Shared().Clear();
  }
};

QString RunProgram(const QString &AProgram, const QStringList &AArguments)
{
  QProcess process;
  process.start(AProgram, AArguments);
  process.waitForFinished(10000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

int CountQueries(const QString &AText)
{
  QFile log(Env("PP_DNS_LOG"));
  if (!log.open(QIODevice::ReadOnly))
    return -1;
  return static_cast<int>(QString::fromUtf8(log.readAll()).count(AText));
}

template <class F> auto Timed(F AFunction, std::chrono::milliseconds &ATook)
{
  const auto start = std::chrono::steady_clock::now();
  auto result = AFunction();
  ATook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

} // namespace

TEST_F(RealPeers, NmbdAnswersTheNodeStatusRace)
{
  EXPECT_TRUE(IsOnLocalSubnet(Env("PP_SMB_PEER")));
  EXPECT_EQ(QueryLANName(Env("PP_SMB_PEER"), 1000), Env("PP_SMB_NAME"));
}

TEST_F(RealPeers, AvahiAnswersTheMDNSReverseQuery)
{
  // No NetBIOS or LLMNR there: the name can only come from mDNS, sent out of
  // the interface on the peer's subnet (no default route in this namespace).
  EXPECT_EQ(QueryLANName(Env("PP_MDNS_PEER"), 1000), Env("PP_MDNS_NAME"));
}

TEST_F(RealPeers, SmbdGivesItsNameThroughTheSMB2Exchange)
{
  EXPECT_EQ(QuerySMBName(Env("PP_SMB_PEER"), 2000), Env("PP_SMB_NAME"));
  // A host with nothing on port 445 gives "" and is then answered from the cache.
  std::chrono::milliseconds took{};
  EXPECT_EQ(Timed([] { return QuerySMBName(Env("PP_MDNS_PEER"), 1000); }, took), u""_s);
  EXPECT_EQ(Timed([] { return QuerySMBName(Env("PP_MDNS_PEER"), 1000); }, took), u""_s);
  EXPECT_LT(took, 50ms);
}

TEST_F(RealPeers, ResolverUsesTheLANQueryOnALocalSubnet)
{
  EXPECT_EQ(TNameResolver::Default().Resolve(Env("PP_SMB_PEER")), Env("PP_SMB_NAME"));
  EXPECT_EQ(ResolveAddressToName(Env("PP_MDNS_PEER"), 3000), Env("PP_MDNS_NAME"));
}

TEST_F(RealPeers, FailedResolutionIsRememberedAsNegative)
{
  // An address on the peer subnet with no host behind it: every method fails
  // within its limit, and the second call answers from the negative entry.
  std::chrono::milliseconds took{};
  EXPECT_EQ(Timed([] { return ResolveAddressToName(u"10.231.2.77"_s, 3000); }, took), u""_s);
  EXPECT_LT(took, 5500ms); // LAN 1 s + SMB 2 s + DNS 2 s at most
  EXPECT_EQ(Timed([] { return ResolveAddressToName(u"10.231.2.77"_s, 3000); }, took), u""_s);
  EXPECT_LT(took, 50ms);
}

TEST_F(RealPeers, DNSAgreesWithGetentAndIsCached)
{
  const QString getentForward = RunProgram(u"getent"_s, {u"ahostsv4"_s, u"alpha.pp.test"_s}).section(u' ', 0, 0);
  ASSERT_FALSE(getentForward.isEmpty());
  EXPECT_EQ(ResolveHostToIP(u"alpha.pp.test"_s), getentForward);
  const QString getentReverse =
    RunProgram(u"getent"_s, {u"hosts"_s, u"10.231.3.51"_s}).simplified().section(u' ', 1, 1);
  EXPECT_EQ(ResolveIPToHost(u"10.231.3.51"_s), getentReverse);
  EXPECT_EQ(ResolveIPToHostTimeout(u"10.231.3.50"_s, 2000), u"alpha.pp.test"_s);

  const int forwardQueries = CountQueries(u"query[A] alpha.pp.test"_s);
  const int reverseQueries = CountQueries(u"query[PTR] 51.3.231.10.in-addr.arpa"_s);
  ASSERT_GT(forwardQueries, 0);
  EXPECT_EQ(ResolveHostToIP(u"ALPHA.pp.test"_s), getentForward);
  EXPECT_EQ(ResolveIPToHost(u"10.231.3.51"_s), getentReverse);
  std::this_thread::sleep_for(200ms); // let dnsmasq write any late log line
  EXPECT_EQ(CountQueries(u"query[A] alpha.pp.test"_s), forwardQueries);
  EXPECT_EQ(CountQueries(u"query[PTR] 51.3.231.10.in-addr.arpa"_s), reverseQueries);
}

TEST_F(RealPeers, LatePTRAnswerIsDroppedAfterTheLimit)
{
  std::chrono::milliseconds took{};
  EXPECT_EQ(Timed([] { return ResolveIPToHostTimeout(Env("PP_SLOW_PTR"), 2000); }, took), u""_s);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 2600ms);
  // Nothing was cached: the next call asks again (and again gives up).
  QString cached;
  EXPECT_FALSE(TDNSCache::Shared().TryGetReverse(Env("PP_SLOW_PTR"), cached));
  // With time to wait, the same server does answer.
  EXPECT_EQ(ResolveIPToHostTimeout(Env("PP_SLOW_PTR"), 4500), u"slow.pp.test"_s);
}

TEST_F(RealPeers, SingleLabelNameFallsBackToNetBIOS)
{
  // DNS knows no "ppsmbpeer"; nmbd answers the broadcast name query.
  EXPECT_EQ(ResolveHostToIP(u"ppsmbpeer"_s), Env("PP_SMB_PEER"));
  EXPECT_EQ(ResolveHostToIP(u"nosuchpeer"_s), u""_s);
}

TEST_F(RealPeers, NewAddressIsOnALocalSubnetWithinASecond)
{
  const QString probe = u"10.233.0.7"_s;
  ASSERT_FALSE(IsOnLocalSubnet(probe));
  QProcess::execute(u"ip"_s, {u"addr"_s, u"add"_s, u"10.233.0.1/24"_s, u"dev"_s, Env("PP_WATCH_DEV")});
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = IsOnLocalSubnet(probe);
    if (!seen)
      std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(IsLocalAddress(u"10.233.0.1"_s));
  QProcess::execute(u"ip"_s, {u"addr"_s, u"del"_s, u"10.233.0.1/24"_s, u"dev"_s, Env("PP_WATCH_DEV")});
}

TEST(RealDomainController, SambaDCGivesItsOwnNameNotTheDomain)
{
  if (qEnvironmentVariable("PP_DC_PEER").isEmpty())
    GTEST_SKIP() << "set PP_NETPEERS_DC=1 for tests/e2e/netpeers.sh to provision a Samba AD DC (slow)";
  TNetworkCache::Shared().Clear();
  EXPECT_EQ(QuerySMBName(qEnvironmentVariable("PP_DC_PEER"), 3000), qEnvironmentVariable("PP_DC_NAME"));
}
