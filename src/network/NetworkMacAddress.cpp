/*
 * Finds the hardware address for an IPv4 address by trying sources from cheapest to costliest and
 * caching the outcome. ResolveMACAddress checks the shared cache under "mac:" plus the address,
 * then reads the neighbour table. Only for an address on a local subnet does it go on to an ARP
 * request, then a ping followed by a second table read, then a NetBIOS node status query on port
 * 137. Six zero bytes count as no address at every step, and both found and not-found outcomes are
 * cached.
 */
#include "network/NetworkMacAddress.h"

#include "common/CommonFormat.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkLanNamesNetBios.h"
#include "network/NetworkLocalHost.h"
#include "network/NetworkReachability.h"
#include "network/NetworkUtilsCache.h"
#include "platform/NeighbourTable.h"
#include "platform/QuerySockets.h"

#include <chrono>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// True for a zero-initialised TMacBytes, so a source that filled in nothing reads as no answer.
bool AllZero(const TMacBytes &ABytes)
{
  for (std::uint8_t b : ABytes)
    if (b != 0)
      return false;
  return true;
}

std::optional<TMacBytes> Usable(const TMacBytes &ABytes)
{
  if (AllZero(ABytes))
    return std::nullopt;
  return ABytes;
}

} // namespace

QString FormatMACAddress(const TMacBytes &ABytes)
{
  if (AllZero(ABytes))
    return QString();
  return Format(u"%.2X:%.2X:%.2X:%.2X:%.2X:%.2X"_s, ABytes[0], ABytes[1], ABytes[2], ABytes[3], ABytes[4], ABytes[5]);
}

// Each network step gets a quarter of the overall time-out, with 100 ms as the floor below 400 ms:
// 1000 gives 250, while 300 gives 100.
int MACStepLimit(std::uint32_t ATimeoutMs) { return ATimeoutMs >= 400 ? int(ATimeoutMs / 4) : 100; }

std::optional<TMacBytes> MACFromNeighbourTable(std::uint32_t AAddress)
{
  std::vector<platform::TNeighbourEntry> entries;
  if (!platform::ReadNeighbourTable(entries))
    return std::nullopt;
  for (const platform::TNeighbourEntry &entry : entries) {
    if (entry.Address != AAddress)
      continue;
    // Only the first row for the address counts.
    if ((entry.Type != platform::ntDynamic && entry.Type != platform::ntStatic) || entry.PhysicalLength < 6)
      return std::nullopt;
    TMacBytes bytes{};
    std::copy_n(entry.Physical.begin(), 6, bytes.begin());
    return Usable(bytes);
  }
  return std::nullopt;
}

std::optional<TMacBytes> MACFromNetBIOS(std::uint32_t AAddress, std::uint16_t APort, int ATimeoutMs)
{
  platform::TQueryUdpSocket socket;
  if (!socket.Open())
    return std::nullopt;
  // One generator per thread keeps concurrent callers from sharing engine state. The random
  // transaction id lets the parser reject replies that belong to some other query.
  thread_local std::mt19937 engine{std::random_device{}()};
  const auto id = static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(0, 0xFFFF)(engine));
  if (!socket.SendTo(AAddress, APort, BuildNetBIOSNodeStatusRequest(id)))
    return std::nullopt;
  // The wait runs against a fixed deadline, so wake-ups for dropped datagrams cannot stretch the
  // total past ATimeoutMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      return std::nullopt;
    std::vector<bool> readable;
    // A failed wait ends the query with no answer rather than spinning.
    if (!platform::WaitReadable({&socket}, int(left), readable))
      return std::nullopt;
    TBytes datagram;
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
    // A stray or forged datagram is dropped and the wait goes on.
    while (socket.ReceiveFrom(datagram, 1500, from, fromPort)) {
      if (from != AAddress || fromPort != APort)
        continue;
      const std::optional<TNetBIOSNodeStatus> status = ParseNetBIOSNodeStatus(datagram, id);
      if (!status || status->MAC.size() < 6)
        continue;
      TMacBytes bytes{};
      for (int i = 0; i < 6; ++i)
        bytes[std::size_t(i)] = std::uint8_t(status->MAC.at(i));
      return Usable(bytes);
    }
  }
}

QString ResolveMACAddress(const QString &AAddress, std::uint32_t ATimeoutMs)
{
  const QString key = u"mac:"_s + AAddress;
  TNetworkCache &cache = TNetworkCache::Shared();
  QString cached;
  bool negative = false;
  if (cache.TryGet(key, cached, negative))
    return negative ? QString() : cached;

  auto find = [&]() -> std::optional<TMacBytes> {
    const std::optional<std::uint32_t> address = ParseIPv4(AAddress);
    if (!address)
      return std::nullopt;
    if (auto found = MACFromNeighbourTable(*address))
      return found;
    if (!IsOnLocalSubnet(AAddress))
      return std::nullopt;
    // With ATimeoutMs 1000 the step is 250: the ARP request gets 250 ms, the ping 125 ms and
    // NetBIOS 250 ms.
    const int step = MACStepLimit(ATimeoutMs);
    TMacBytes bytes{};
    if (platform::RequestNeighbour(*address, bytes, step) && !AllZero(bytes))
      return bytes;
    if (PingHost(AAddress, step / 2) >= 0) {
      // The echo exchange makes the system resolve the neighbour, so the table is read again after
      // a short pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (auto found = MACFromNeighbourTable(*address))
        return found;
    }
    // Last: the answer is the peer's own word about itself.
    return MACFromNetBIOS(*address, 137, step);
  };
  const std::optional<TMacBytes> found = find();
  if (found) {
    const QString text = FormatMACAddress(*found);
    cache.AddWithTTL(key, text, cache.Options().MACTTL);
    return text;
  }
  // A miss is cached too, so repeated lookups of a silent address skip the slow steps while the
  // negative entry lasts.
  cache.AddNegative(key);
  return QString();
}
