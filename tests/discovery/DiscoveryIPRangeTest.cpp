/*
 * Tests the IP range discovery source and its helpers: walking a range, TCP-connect checks against
 * real loopback listeners, rejecting reversed, malformed and unconfirmed huge ranges, cancelling,
 * naming groups, computing subnet host ranges and detecting the local range from adapter lists.
 * MakeRange builds a source with name resolution and address checks turned off, and tests turn
 * them back on where needed. RunScan attaches handlers, starts the scan, waits for the single
 * completion and sorts the names numerically. The fixture records log lines at debug level and
 * removes any test adapter source in TearDown, so a scripted adapter list never reaches other
 * tests.
 */
#include "discovery/DiscoveryIPRange.h"
#include "discovery/DiscoverySources.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkIPv4.h"
#include "support/RecordingLogWriter.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct TScan
{
  QStringList Names;
  QStringList Groups;
  QStringList Addresses;
  int Completions = 0;
  std::int32_t Count = -1;
  QString Error;
};

// With checks and name resolution off, a walk needs no network answers and no lookups.
std::shared_ptr<TComputerSourceIPRange> MakeRange(const QString &AStart, const QString &AStop)
{
  auto source = MakeComputerSource<TComputerSourceIPRange>();
  source->StartIP = AStart;
  source->StopIP = AStop;
  source->ResolveNames = false;
  source->SetCheckState(cstNone);
  return source;
}

// Runs the scan to its end; the names come sorted as the list would show them.
TScan RunScan(TComputerSourceIPRange &ASource, int ATimeoutMs = 20000)
{
  TScan scan;
  ASource.SetOnComputerDiscovered([&scan](TComputerSourceBase &, const TDiscoveredComputer &AComputer) {
    scan.Names << AComputer.Name;
    scan.Groups << AComputer.GroupName;
    scan.Addresses << AComputer.IPAddress;
  });
  ASource.SetOnComplete([&scan](TComputerSourceBase &, std::int32_t ACount, const QString &AError) {
    ++scan.Completions;
    scan.Count = ACount;
    scan.Error = AError;
  });
  ASource.StartDiscovery();
  EXPECT_TRUE(WaitFor([&] { return scan.Completions > 0; }, ATimeoutMs));
  std::sort(scan.Names.begin(), scan.Names.end(),
            [](const QString &A, const QString &B) { return IPv4ToUInt32(A) < IPv4ToUInt32(B); });
  // Duplicate groups are removed, so a scan within one subnet yields a single group name.
  scan.Groups.removeDuplicates();
  return scan;
}

class DiscoveryIPRangeTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetLogLevel(llDebug);
    GlobalLogger()->AddWriter(FLog);
  }
  void TearDown() override
  {
    GlobalLogger()->RemoveWriter(FLog);
    SetAdapterSourceForTesting(nullptr);
  }
  bool Logged(const QString &ACategory, const QString &AMessage)
  {
    return WaitFor(
      [&] {
        for (const TLogRecord &record : FLog->Records())
          if (record.FCategory == ACategory && record.FMessage == AMessage)
            return true;
        return false;
      },
      5000);
  }
  std::shared_ptr<TRecordingLogWriter> FLog = std::make_shared<TRecordingLogWriter>();
};

} // namespace

// Real probes: three loopback addresses listen on one port, the others of
// 127.0.0.1-20 refuse; the scan finds exactly the three.
TEST_F(DiscoveryIPRangeTest, TcpScanOfLoopbackFindsTheListeners)
{
  std::vector<std::unique_ptr<QTcpServer>> servers;
  quint16 port = 0;
  // The first listener binds port 0 to get a free port and the other two reuse it; if any bind
  // fails the attempt starts over with a fresh port, up to 20 times.
  for (int attempt = 0; attempt < 20 && servers.size() < 3; ++attempt) {
    servers.clear();
    port = 0;
    for (const char *address : {"127.0.0.3", "127.0.0.7", "127.0.0.11"}) {
      auto server = std::make_unique<QTcpServer>();
      // Breaking here leaves fewer than three servers, which sends the outer loop round again.
      if (!server->listen(QHostAddress(QString::fromLatin1(address)), port))
        break;
      port = server->serverPort();
      servers.push_back(std::move(server));
    }
  }
  ASSERT_EQ(servers.size(), 3u);
  auto source = MakeRange(u"127.0.0.1"_s, u"127.0.0.20"_s);
  // Turns on a TCP connect check against the shared port, with a timeout of 1000.
  source->SetCheckState(cstTCPConnect);
  source->SetCheckTCPPort(port);
  source->SetCheckTimeout(1000);
  const TScan scan = RunScan(*source);
  EXPECT_TRUE(scan.Error.isEmpty()) << scan.Error.toStdString();
  EXPECT_EQ(scan.Names, (QStringList{u"127.0.0.3"_s, u"127.0.0.7"_s, u"127.0.0.11"_s}));
  // The default group naming puts all three addresses under the single subnet name 127.0.0.x.
  EXPECT_EQ(scan.Groups, QStringList{u"127.0.0.x"_s});
  EXPECT_EQ(scan.Count, 3);
}

// With every address answering (no check), the range is walked exactly: a
// last byte of 0 or 255 is skipped, and the range's end is not wrapped past.
TEST_F(DiscoveryIPRangeTest, WalksTheRangeSkippingNetworkAndBroadcastBytes)
{
  struct TCase
  {
    QString Start, Stop;
    int Count;
    QString First, Last;
  } cases[] = {
    {u"192.168.1.1"_s, u"192.168.1.254"_s, 254, u"192.168.1.1"_s, u"192.168.1.254"_s},
    {u"10.0.0.250"_s, u"10.0.1.5"_s, 10, u"10.0.0.250"_s, u"10.0.1.5"_s},
    {u"255.255.255.250"_s, u"255.255.255.255"_s, 5, u"255.255.255.250"_s, u"255.255.255.254"_s},
    {u"10.9.9.9"_s, u"10.9.9.9"_s, 1, u"10.9.9.9"_s, u"10.9.9.9"_s},
  };
  for (const TCase &c : cases) {
    auto source = MakeRange(c.Start, c.Stop);
    // OnlyLive is turned off too, so every walked address is delivered.
    source->OnlyLive = false;
    const TScan scan = RunScan(*source);
    ASSERT_EQ(scan.Names.size(), c.Count) << c.Start.toStdString();
    EXPECT_EQ(scan.Names.first(), c.First);
    EXPECT_EQ(scan.Names.last(), c.Last);
    EXPECT_FALSE(scan.Names.contains(u"10.0.0.255"_s));
    EXPECT_FALSE(scan.Names.contains(u"10.0.1.0"_s));
    EXPECT_EQ(scan.Count, c.Count);
  }
  // The logged count, 254, is the number of addresses delivered, network and broadcast bytes
  // excluded.
  EXPECT_TRUE(Logged(u"Discovery"_s, u"IP range scan: 192.168.1.1 - 192.168.1.254 (254 addresses)"_s));
}

// Unanswered addresses are reported (without a name) only when asked to.
TEST_F(DiscoveryIPRangeTest, OnlyLiveDropsUnansweredAddresses)
{
  for (const bool onlyLive : {true, false}) {
    // Port 1 on loopback refuses at once: every address is unanswered.
    auto source = MakeRange(u"127.0.0.1"_s, u"127.0.0.6"_s);
    source->SetCheckState(cstTCPConnect);
    source->SetCheckTCPPort(1);
    source->OnlyLive = onlyLive;
    // Name resolution is turned on to show that unanswered addresses are still delivered when
    // OnlyLive is off, and nothing is delivered when it is on.
    source->ResolveNames = true;
    const TScan scan = RunScan(*source);
    EXPECT_EQ(scan.Names.size(), onlyLive ? 0 : 6);
    EXPECT_TRUE(scan.Error.isEmpty());
  }
}

TEST_F(DiscoveryIPRangeTest, RefusesReversedInvalidAndUnconfirmedHugeRanges)
{
  struct TCase
  {
    QString Start, Stop, Error;
  } cases[] = {
    {u"10.0.0.5"_s, u"10.0.0.1"_s, u"Invalid IP range"_s},
    {u"10.0.0.1"_s, u"10.0.0"_s, u"Invalid IP range"_s},
    {u""_s, u"10.0.0.9"_s, u"Invalid IP range"_s},
    {u"0.0.0.0"_s, u"255.255.255.255"_s,
     u"The range holds 4294967296 addresses; ranges of more than 65536 addresses are scanned only when confirmed"_s},
    {u"10.0.0.1"_s, u"10.1.0.1"_s,
     u"The range holds 65537 addresses; ranges of more than 65536 addresses are scanned only when confirmed"_s},
  };
  for (const TCase &c : cases) {
    auto source = MakeRange(c.Start, c.Stop);
    // A refused range still completes once through the normal completion, with the error text and
    // a count of 0.
    const TScan scan = RunScan(*source);
    EXPECT_EQ(scan.Error, c.Error);
    EXPECT_EQ(scan.Count, 0);
    EXPECT_TRUE(scan.Names.isEmpty());
  }
  // RangeSize counts both ends and returns a 64-bit value, so the full space of 2^32 fits.
  EXPECT_EQ(TComputerSourceIPRange::RangeSize(u"0.0.0.0"_s, u"255.255.255.255"_s), 4294967296ull);
  // Worked: 200 - 10 = 190 times 2^24 is 3187671040, plus one for the inclusive end.
  EXPECT_EQ(TComputerSourceIPRange::RangeSize(u"10.0.0.1"_s, u"200.0.0.1"_s), 3187671041ull);
  // A reversed range has size 0 and does not wrap around.
  EXPECT_EQ(TComputerSourceIPRange::RangeSize(u"10.0.0.2"_s, u"10.0.0.1"_s), 0u);
}

// A confirmed huge range runs, and a cancel ends it at once with nothing delivered.
TEST_F(DiscoveryIPRangeTest, CancelStopsAConfirmedHugeRange)
{
  auto source = MakeRange(u"0.0.0.0"_s, u"255.255.255.255"_s);
  // Confirming lifts the 65536 limit for this source, so the full space starts scanning.
  source->LargeRangeConfirmed = true;
  source->OnlyLive = false;
  int delivered = 0;
  source->SetOnComputerDiscovered([&](TComputerSourceBase &, const TDiscoveredComputer &) { ++delivered; });
  source->StartDiscovery();
  // Without running the event loop: what the scan reports meanwhile is queued.
  QThread::msleep(100);
  source->Cancel();
  EXPECT_FALSE(source->IsRunning());
  bool ended = WaitFor(
    [&] {
      for (const TLogRecord &record : FLog->Records())
        if (record.FMessage.startsWith(u"Discovery failed: IP Range, found "_s) &&
            record.FMessage.endsWith(u"error: Cancelled"_s))
          return true;
      return false;
    },
    10000);
  EXPECT_TRUE(ended);
  // Cancel drops the queued reports, so the handler ran for none of them.
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(Logged(u"Discovery"_s, u"IP range scan: 0.0.0.0 - 255.255.255.255 (4294967296 addresses)"_s));
}

TEST(DiscoveryIPRangeNamesTest, GroupNames)
{
  struct TCase
  {
    TIPRangeGroupNaming Naming;
    TIPRangeSubnetMask Mask;
    TIPRangeSubnetFormat Format;
    QString Group;
  } cases[] = {
    {gnNone, smClass24, sfWildcard, u""_s},
    {gnRange, smClass8, sfCIDR, u"172.16.0.1 - 172.16.9.9"_s},
    {gnSubnet, smClass24, sfWildcard, u"172.16.5.x"_s},
    {gnSubnet, smClass16, sfWildcard, u"172.16.x.x"_s},
    {gnSubnet, smClass8, sfWildcard, u"172.x.x.x"_s},
    {gnSubnet, smClass24, sfCIDR, u"172.16.5.0/24"_s},
    {gnSubnet, smClass16, sfCIDR, u"172.16.0.0/16"_s},
    {gnSubnet, smClass8, sfCIDR, u"172.0.0.0/8"_s},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(TComputerSourceIPRange::GroupNameOf(IPv4ToUInt32(u"172.16.5.9"_s), c.Naming, c.Mask, c.Format,
                                                  u"172.16.0.1"_s, u"172.16.9.9"_s),
              c.Group);
}

TEST(DiscoveryIPRangeNamesTest, SubnetHostRangesAndWidening)
{
  QString start, stop;
  ASSERT_TRUE(CalcSubnetHostRange(u"192.168.5.20"_s, u"255.255.255.0"_s, start, stop));
  EXPECT_EQ(start + u' ' + stop, u"192.168.5.1 192.168.5.254"_s);
  ASSERT_TRUE(CalcSubnetHostRange(u"10.1.200.3"_s, u"255.255.0.0"_s, start, stop));
  EXPECT_EQ(start + u' ' + stop, u"10.1.0.1 10.1.255.254"_s);
  // A zero mask spans the whole address space minus its first and last address.
  ASSERT_TRUE(CalcSubnetHostRange(u"10.1.2.3"_s, u"0.0.0.0"_s, start, stop));
  EXPECT_EQ(start + u' ' + stop, u"0.0.0.1 255.255.255.254"_s);
  // An all-ones mask leaves no host addresses, so the call fails; malformed addresses or masks
  // fail as well.
  EXPECT_FALSE(CalcSubnetHostRange(u"10.1.2.3"_s, u"255.255.255.255"_s, start, stop));
  EXPECT_FALSE(CalcSubnetHostRange(u"10.1.2"_s, u"255.255.255.0"_s, start, stop));
  EXPECT_FALSE(CalcSubnetHostRange(u"10.1.2.3"_s, u"mask"_s, start, stop));

  // Takes a prefix length instead of a mask and gives the same host range a matching mask would.
  ASSERT_TRUE(WidenToSubnet(u"10.1.2.3"_s, 24, start, stop));
  EXPECT_EQ(start + u' ' + stop, u"10.1.2.1 10.1.2.254"_s);
  ASSERT_TRUE(WidenToSubnet(u"10.1.2.3"_s, 16, start, stop));
  EXPECT_EQ(start + u' ' + stop, u"10.1.0.1 10.1.255.254"_s);
  EXPECT_FALSE(WidenToSubnet(u"not an address"_s, 24, start, stop));
}

// The adapter walk: 0.0.0.0 is skipped, an entry that is no address ends
// that adapter's walk; one address fills the range without asking, several ask.
TEST_F(DiscoveryIPRangeTest, DetectsTheLocalRange)
{
  platform::TAdapterEnumeration adapters;
  adapters.Adapters.push_back({"eth0", {{"0.0.0.0", "0.0.0.0", 1}, {"192.168.5.20", "255.255.255.0", 2}}});
  SetAdapterSourceForTesting([&] { return adapters; });
  int asked = 0;
  // The chooser counts its calls and always takes the last listed address.
  auto chooser = [&asked](const TIPAddressEnumerator &AAddresses, QString &AStart, QString &AStop) {
    ++asked;
    const TIPAddressInfo &last = AAddresses.Addresses().back();
    return CalcSubnetHostRange(last.IPAddress, last.IPMask, AStart, AStop);
  };
  TIPRangeResult result = DetectLocalIPRange(false, chooser);
  EXPECT_TRUE(result.Found);
  EXPECT_EQ(result.StartIP + u' ' + result.StopIP, u"192.168.5.1 192.168.5.254"_s);
  EXPECT_EQ(asked, 0);

  adapters.Adapters.push_back({"wlan0", {{"10.7.0.9", "255.255.0.0", 3}, {"bogus", "x", 4}, {"10.8.0.1", "", 5}}});
  const TIPAddressEnumerator listed = EnumerateLocalAddresses();
  ASSERT_EQ(listed.Count(), 2);
  EXPECT_EQ(listed.Addresses()[1].AdapterName, u"wlan0"_s);
  EXPECT_EQ(listed.Addresses()[1].Context, 3u);
  result = DetectLocalIPRange(false, chooser);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(result.StartIP + u' ' + result.StopIP, u"10.7.0.1 10.7.255.254"_s);
  // With true the chooser is not called, and the range of the first listed address is used.
  result = DetectLocalIPRange(true, chooser);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(result.StartIP, u"192.168.5.1"_s);

  adapters.Adapters.clear();
  // With no adapters and the no-data code, nothing is found and a plain message is logged.
  adapters.ErrorCode = platform::AdapterErrorNoData;
  EXPECT_FALSE(DetectLocalIPRange(false, chooser).Found);
  EXPECT_TRUE(Logged(u"IPAddresses"_s, u"No network adapters found"_s));
  // Any other error code empties the list, and the code appears in the log line.
  adapters.ErrorCode = 87;
  EXPECT_TRUE(EnumerateLocalAddresses().IsEmpty());
  EXPECT_TRUE(Logged(u"IPAddresses"_s, u"GetAdaptersInfo failed with error code: 87"_s));
}

// The system's own list: whatever it holds passes the address rules.
TEST_F(DiscoveryIPRangeTest, EnumeratesTheSystemsAdapters)
{
  // Whatever the system lists must be valid IPv4 text, and the loopback address is never among it.
  for (const TIPAddressInfo &info : EnumerateLocalAddresses()) {
    EXPECT_TRUE(IsValidIPv4(info.IPAddress)) << info.IPAddress.toStdString();
    EXPECT_TRUE(IsValidIPv4(info.IPMask)) << info.IPMask.toStdString();
    EXPECT_NE(info.IPAddress, u"127.0.0.1"_s);
  }
}

TEST(DiscoverySourcesTest, RegistersEverySourceOnceInOrder)
{
  TSourceRegistry::ClearForTesting();
  // Registering twice still lists each source once, in a fixed order.
  RegisterDiscoverySources();
  RegisterDiscoverySources();
  const std::vector<TComputerSourceClass> all = TSourceRegistry::GetAvailable();
  std::vector<TSourceID> ids;
  for (const TComputerSourceClass &c : all)
    ids.push_back(c.SourceID);
  EXPECT_EQ(ids,
            (std::vector<TSourceID>{sidNetwork, sidActiveDirectory, sidIPRange, sidHyperV, sidRDS, sidSCCM, sidWSUS}));
  std::vector<TComputerSourceClass> classes;
  for (const TComputerSourceClass &c : all)
    if (c.SourceID == sidIPRange)
      classes.push_back(c);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].GetDisplayName(), u"IP Range"_s);
  TComputerSourcePtr source = classes[0].Create();
  auto *range = dynamic_cast<TComputerSourceIPRange *>(source.get());
  ASSERT_NE(range, nullptr);
  // A newly created IP range source resolves names, keeps only live addresses and names groups by
  // /24 subnet in wildcard form.
  EXPECT_TRUE(range->ResolveNames);
  EXPECT_TRUE(range->OnlyLive);
  EXPECT_EQ(range->GroupNaming, gnSubnet);
  EXPECT_EQ(range->SubnetMask, smClass24);
  EXPECT_EQ(range->SubnetFormat, sfWildcard);
  TSourceRegistry::ClearForTesting();
}
