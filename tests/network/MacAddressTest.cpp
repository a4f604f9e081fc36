#include "network/NetworkMacAddress.h"
#include "network/NetworkUtilsCache.h"
#include "platform/QuerySockets.h"
#include "support/QtPrinters.h"

#include "LanNamesPackets.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;

enum TReply
{
  rpGood,
  rpWrongId,
  rpNoResponseBit,
  rpOtherPort,
  rpShort,
  rpZeroMac
};

// A node status peer on loopback that answers the first request once, in
// the way the case asks for, and then keeps quiet.
std::optional<TMacBytes> AskFakePeer(TReply AReply)
{
  platform::TQueryUdpSocket peer, other;
  EXPECT_TRUE(peer.Open() && peer.Bind(Loopback, 0));
  EXPECT_TRUE(other.Open() && other.Bind(Loopback, 0));
  std::thread responder([&] {
    std::vector<bool> readable;
    if (!platform::WaitReadable({&peer}, 2000, readable))
      return;
    TBytes request;
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
    if (!peer.ReceiveFrom(request, 512, from, fromPort) || request.size() < 2)
      return;
    const std::uint16_t id = std::uint16_t(request[0] << 8 | request[1]);
    TBytes reply = LanNamesPackets::NodeStatusResponse(AReply == rpWrongId ? std::uint16_t(id ^ 1) : id,
                                                       {{"PC1", 0x0400}, {"WORKGROUP", 0x8400}, {"PC1", 0x0420}});
    if (AReply == rpNoResponseBit)
      reply[2] &= 0x7F;
    if (AReply == rpShort)
      reply.resize(reply.size() - 3);
    if (AReply == rpZeroMac)
      std::fill(reply.end() - 6, reply.end(), 0);
    (AReply == rpOtherPort ? other : peer).SendTo(from, fromPort, reply);
  });
  const std::optional<TMacBytes> result = MACFromNetBIOS(Loopback, peer.LocalPort(), 400);
  responder.join();
  return result;
}

} // namespace

// Only our peer's own answer to our question counts: source address and
// port, transaction id and response bit; three names put the MAC at 111.
TEST(MacAddress, NetBIOSAnswerIsChecked)
{
  const std::optional<TMacBytes> good = AskFakePeer(rpGood);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(FormatMACAddress(*good), u"00:11:22:33:44:55"_s);
  for (TReply reply : {rpWrongId, rpNoResponseBit, rpOtherPort, rpShort, rpZeroMac})
    EXPECT_FALSE(AskFakePeer(reply).has_value()) << int(reply);
}

TEST(MacAddress, FormatAndStepLimit)
{
  EXPECT_EQ(FormatMACAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), u"00:1A:2B:3C:4D:5E"_s);
  EXPECT_EQ(FormatMACAddress({}), QString());
  EXPECT_EQ(MACStepLimit(2000), 500);
  EXPECT_EQ(MACStepLimit(400), 100);
  EXPECT_EQ(MACStepLimit(399), 100);
}

// Answers from the cache, found or not; text that is no address is cached
// as not found; an address off every local subnet costs one table read.
TEST(MacAddress, CacheAndCheapFailures)
{
  TNetworkCache &cache = TNetworkCache::Shared();
  cache.Clear();
  cache.Add(u"mac:127.0.0.9"_s, u"AA:BB:CC:DD:EE:FF"_s);
  cache.AddNegative(u"mac:127.0.0.10"_s);
  EXPECT_EQ(ResolveMACAddress(u"127.0.0.9"_s, 2000), u"AA:BB:CC:DD:EE:FF"_s);
  EXPECT_EQ(ResolveMACAddress(u"127.0.0.10"_s, 2000), QString());

  EXPECT_EQ(ResolveMACAddress(u"not an address"_s, 2000), QString());
  QString value;
  bool negative = false;
  ASSERT_TRUE(cache.TryGet(u"mac:not an address"_s, value, negative));
  EXPECT_TRUE(negative);

  // TEST-NET-1 is on no local subnet here: only the table is read (how fast
  // is shown by the namespace test, mac_netns.sh).
  EXPECT_EQ(ResolveMACAddress(u"192.0.2.77"_s, 2000), QString());
  ASSERT_TRUE(cache.TryGet(u"mac:192.0.2.77"_s, value, negative));
  EXPECT_TRUE(negative);
  cache.Clear();
}
