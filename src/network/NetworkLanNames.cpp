/*
 * Finds a LAN computer's name from its IPv4 address, and an address from a single-label name, by
 * sending NetBIOS, LLMNR and mDNS queries over UDP. Replies are awaited by polling the sockets in
 * short slices until one passes the checks or the time-out ends. Each query has its own socket and
 * a random transaction id, so a reply is matched by the socket it arrives on and by that id.
 * Replies are accepted only from the address asked, or, for name lookups, from the subnet the
 * query went to.
 */
#include "network/NetworkLanNames.h"

#include "network/NetworkIPv4.h"
#include "network/NetworkLanNamesLlmnr.h"
#include "network/NetworkLanNamesMdns.h"
#include "network/NetworkLanNamesNetBios.h"
#include "network/NetworkLocalHost.h"
#include "platform/QuerySockets.h"

#include <array>
#include <chrono>
#include <random>

namespace {

constexpr std::size_t MaxDatagram = 512;
constexpr int PollSliceMs = 50;

std::uint16_t RandomId(std::uint16_t AMax = 0xFFFF)
{
  // A thread_local engine, seeded once per thread, needs no lock when several threads query at
  // once.
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(0, AMax)(engine));
}

// The local address on the target's subnet, for IP_MULTICAST_IF.
std::optional<std::uint32_t> MulticastInterfaceFor(std::uint32_t AAddress)
{
  for (const TNetworkInterface &item : GetLocalHostInfo().Interfaces)
    if ((AAddress & item.MaskBits) == item.Network)
      if (auto local = ParseIPv4(item.IP))
        return local;
  return std::nullopt;
}

} // namespace

QString QueryLANName(const QString &AAddress, int ATimeoutMs)
{
  // Text that is not a dotted quad yields an empty name without sending anything.
  const auto address = ParseIPv4(AAddress);
  if (!address)
    return {};
  return QueryLANNameAt(*address, ATimeoutMs, TLanQueryEndpoints());
}

QString QueryLANNameAt(std::uint32_t AAddress, int ATimeoutMs, const TLanQueryEndpoints &AEndpoints)
{
  enum
  {
    NetBIOS,
    LLMNR,
    MDNS,
    Count
  };
  // One socket per protocol, indexed by the enum; ids keeps each query's transaction id for
  // matching its reply.
  std::array<platform::TQueryUdpSocket, Count> sockets;
  std::array<std::uint16_t, Count> ids{};
  const QByteArray question = ReverseQueryName(AAddress);
  const std::optional<std::uint32_t> multicastInterface = MulticastInterfaceFor(AAddress);
  // Multicast reaches only our own links: without an interface on the
  // target's subnet the group query could not reach it and would only leave
  // by whatever interface the routing table picks.
  auto sendToGroup = [&](std::uint32_t AGroup) { return multicastInterface || (AGroup >> 28) != 0xE; };

  // A socket whose send fails is closed, so the all-closed check below can give up at once.
  if (sockets[NetBIOS].Open()) {
    ids[NetBIOS] = RandomId();
    if (!sockets[NetBIOS].SendTo(AAddress, AEndpoints.NetBIOSPort, BuildNetBIOSNodeStatusRequest(ids[NetBIOS])))
      sockets[NetBIOS].Close();
  }
  if (sockets[LLMNR].Open()) {
    ids[LLMNR] = RandomId(65534);
    sockets[LLMNR].SetReuseAddress(true);
    // TTL 1 keeps the group query on the local link; the query also goes unicast to the target,
    // and the socket stays open if either send succeeds.
    sockets[LLMNR].SetMulticastTtl(1);
    if (multicastInterface)
      sockets[LLMNR].SetMulticastInterface(*multicastInterface);
    const TBytes query = BuildReverseQuery(ids[LLMNR], AAddress, false);
    const bool toGroup =
      sendToGroup(AEndpoints.LLMNRGroup) && sockets[LLMNR].SendTo(AEndpoints.LLMNRGroup, AEndpoints.LLMNRPort, query);
    const bool toHost = sockets[LLMNR].SendTo(AAddress, AEndpoints.LLMNRPort, query);
    if (!toGroup && !toHost)
      sockets[LLMNR].Close();
  }
  if (sockets[MDNS].Open()) {
    ids[MDNS] = RandomId(65534);
    sockets[MDNS].SetReuseAddress(true);
    sockets[MDNS].SetMulticastTtl(255);
    if (multicastInterface)
      sockets[MDNS].SetMulticastInterface(*multicastInterface);
    // mDNS is asked only through its group, so the socket is closed when the group cannot be used
    // or the send fails.
    if (!sendToGroup(AEndpoints.MDNSGroup) ||
        !sockets[MDNS].SendTo(AEndpoints.MDNSGroup, AEndpoints.MDNSPort, BuildReverseQuery(ids[MDNS], AAddress, true)))
      sockets[MDNS].Close();
  }

  std::vector<const platform::TQueryUdpSocket *> waitList;
  for (const auto &socket : sockets)
    waitList.push_back(&socket);
  // Nothing went out, so there is nothing to wait for.
  if (!sockets[NetBIOS].IsOpen() && !sockets[LLMNR].IsOpen() && !sockets[MDNS].IsOpen())
    return {};

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  std::vector<bool> readable;
  TBytes datagram;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each wait lasts at most PollSliceMs, so the deadline is checked about every 50 ms, about 20
    // times for a 1000 ms time-out; an empty or failed wait simply loops.
    if (!platform::WaitReadable(waitList, PollSliceMs, readable))
      continue;
    for (int kind = 0; kind < Count; ++kind) {
      if (!readable[static_cast<std::size_t>(kind)])
        continue;
      std::uint32_t from = 0;
      std::uint16_t fromPort = 0;
      // Reads at most MaxDatagram bytes.
      if (!sockets[static_cast<std::size_t>(kind)].ReceiveFrom(datagram, MaxDatagram, from, fromPort))
        continue;
      // Only the computer we asked may name itself.
      if (from != AAddress)
        continue;
      QString name;
      // A NetBIOS reply carries a node-status table from which the workstation name is taken;
      // LLMNR and mDNS answers are checked against their own id and the reverse name asked. The
      // first non-empty name wins, whichever protocol sent it.
      if (kind == NetBIOS) {
        if (auto status = ParseNetBIOSNodeStatus(datagram, ids[NetBIOS]))
          name = NetBIOSWorkstationName(*status);
      } else
        name = ParseReversePTRAnswer(datagram, ids[static_cast<std::size_t>(kind)], question);
      if (!name.isEmpty())
        return name;
    }
  }
  return {};
}

std::optional<std::uint32_t> QueryLANAddress(const QString &AName, int ATimeoutMs)
{
  return QueryLANAddressAt(AName, ATimeoutMs, TLanQueryEndpoints());
}

std::optional<std::uint32_t> QueryLANAddressAt(const QString &AName, int ATimeoutMs,
                                               const TLanQueryEndpoints &AEndpoints)
{
  // Only single-label host names: anything else is DNS's business.
  if (!IsHostNameText(AName) || AName.contains(u'.') || AName.size() > 63)
    return std::nullopt;
  // The checks above keep the name to a single label of at most 63 characters, the DNS label
  // limit.
  const QByteArray name = AName.toLatin1();
  const QList<TNetworkInterface> interfaces = GetLocalHostInfo().Interfaces;

  struct TQuery
  {
    platform::TQueryUdpSocket Socket;
    std::uint16_t Id = 0;
    bool NetBIOS = false;
    std::uint32_t Network = 0;
    std::uint32_t Mask = 0;
  };
  std::vector<TQuery> queries;
  // Up to two queries per interface: LLMNR to the multicast group through that interface, and
  // NetBIOS to its subnet broadcast.
  queries.reserve(static_cast<std::size_t>(interfaces.size()) * 2);
  for (const TNetworkInterface &item : interfaces) {
    const auto local = ParseIPv4(item.IP);
    if (!local)
      continue;
    TQuery llmnr;
    llmnr.Id = RandomId(65534);
    llmnr.Network = item.Network;
    llmnr.Mask = item.MaskBits;
    // Every setup step must succeed; a query that cannot be sent is not kept, and its socket is
    // not waited on.
    if (llmnr.Socket.Open() && llmnr.Socket.SetMulticastTtl(1) && llmnr.Socket.SetMulticastInterface(*local) &&
        llmnr.Socket.SendTo(AEndpoints.LLMNRGroup, AEndpoints.LLMNRPort, BuildLLMNRAddressQuery(llmnr.Id, name)))
      queries.push_back(std::move(llmnr));

    TQuery netbios;
    netbios.Id = RandomId();
    netbios.NetBIOS = true;
    netbios.Network = item.Network;
    netbios.Mask = item.MaskBits;
    const std::uint32_t broadcast = item.Network | ~item.MaskBits;
    if (netbios.Socket.Open() && netbios.Socket.SetBroadcast(true) &&
        netbios.Socket.SendTo(broadcast, AEndpoints.NetBIOSPort, BuildNetBIOSNameQuery(netbios.Id, name)))
      queries.push_back(std::move(netbios));
  }
  if (queries.empty())
    return std::nullopt;

  // Built only once queries is final, since pointers into the vector would dangle if it grew.
  std::vector<const platform::TQueryUdpSocket *> waitList;
  for (const TQuery &query : queries)
    waitList.push_back(&query.Socket);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  std::vector<bool> readable;
  TBytes datagram;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!platform::WaitReadable(waitList, PollSliceMs, readable))
      continue;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      TQuery &query = queries[i];
      std::uint32_t from = 0;
      std::uint16_t fromPort = 0;
      if (!readable[i] || !query.Socket.ReceiveFrom(datagram, MaxDatagram, from, fromPort))
        continue;
      // Answers to a multicast or broadcast come from a neighbour on that subnet.
      if ((from & query.Mask) != query.Network)
        continue;
      // The parser checks the reply against the query's id and the name asked; the first address
      // found is returned.
      const auto found = query.NetBIOS ? ParseNetBIOSNameQueryAnswer(datagram, query.Id, name)
                                       : ParseLLMNRAddressAnswer(datagram, query.Id, name);
      if (found)
        return found;
    }
  }
  return std::nullopt;
}
