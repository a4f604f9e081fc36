#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Finding Windows computers on the local links by WS-Discovery, the way a
// Windows desktop with network discovery on announces itself: a multicast
// Probe for devices (UDP 3702, group 239.255.255.250), a Resolve for the
// endpoints that answered without a transport address, and a metadata Get
// over HTTP whose host relationship carries "NAME/Workgroup:GROUP" or
// "NAME/Domain:DOMAIN" under the pub:Computer type. Every packet is
// untrusted: sizes are bounded, document type declarations are refused, and
// only answers to our own message ids, from the address that sent them, count.

struct TWsdComputer
{
  QString Name;
  QString Group; // workgroup or domain; empty when not joined or unknown
  bool IsDomain = false;
  QString Address; // IPv4 address that answered the probe
  QString Endpoint; // the device's endpoint reference (urn:uuid:...)
};

struct TWsdOptions
{
  int ProbeTimeMs = 2500; // how long answers to the probe are collected
  int MetadataTimeoutMs = 2000; // per address, for all its metadata Gets
  // The whole run, probe included: addresses not asked by then are reported
  // by their address only.
  int RunTimeoutMs = 30000;
  std::uint16_t Port = 3702;
  std::uint32_t Group = 0xEFFFFFFA; // 239.255.255.250
  // Local IPv4 addresses (host order) to probe from; empty: every local
  // interface except loopback.
  std::vector<std::uint32_t> LocalAddresses;
};

// Message building and parsing, exposed for tests.
namespace wsd {

constexpr std::size_t MaxDatagram = 32767;
constexpr std::size_t MaxHttpResponse = 65536;

QString NewMessageId();
QByteArray BuildProbe(const QString &AMessageId);
QByteArray BuildResolve(const QString &AMessageId, const QString &AEndpoint);
QByteArray BuildGet(const QString &AMessageId, const QString &AEndpoint);

struct TMatch
{
  QString Endpoint;
  QStringList XAddrs;
  bool IsComputer = false; // pub:Computer among the types
};

// The matches of a ProbeMatches (AResolve false) or ResolveMatches (true)
// message that relates to ARelatesTo; empty for anything else.
std::vector<TMatch> ParseMatches(const QByteArray &AData, const QString &ARelatesTo, bool AResolve);

// The computer's name and group from a GetResponse relating to ARelatesTo.
bool ParseComputerMetadata(const QByteArray &AData, const QString &ARelatesTo, TWsdComputer &AComputer);

// The port and path of the first plain-HTTP transport address whose host is
// literally AFromAddress (a device may only point at itself).
bool PickTransportAddress(const QStringList &AXAddrs, std::uint32_t AFromAddress, std::uint16_t &APort,
                          QByteArray &APath);

// The body of an HTTP/1.x 200 response (Content-Length, chunked or
// close-delimited); nullopt for any other status or a malformed message.
std::optional<QByteArray> HttpResponseBody(const QByteArray &AResponse);

} // namespace wsd

// Probes, resolves and asks every answering computer for its metadata.
// AOnFound is called on the calling thread once per answering address (a
// few endpoints of one address are kept, the rest ignored), in the order
// they answered, with an empty Name when its metadata could not be read (the
// caller may ask the address by the LAN name queries). The run ends within
// RunTimeoutMs; ACancelled is polled between steps (at least every 100 ms)
// and ends it early. Never throws.
void DiscoverWsdComputers(const TWsdOptions &AOptions, const std::function<void(const TWsdComputer &)> &AOnFound,
                          const std::function<bool()> &ACancelled);
