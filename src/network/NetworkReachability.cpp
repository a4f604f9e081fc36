/*
 * Answers whether a host responds, either by one ICMP echo or by TCP connection probes, after
 * turning the host text into an IPv4 address. HostAddress takes dotted text as it stands;
 * otherwise it uses the resolver installed by SetReachabilityResolver, or ResolveHostToIP when
 * none is installed. Apart from that resolver, the only shared state is a once-per-process warning
 * flag. PingHost and CheckPorts catch every exception, and the single-port and state checks are
 * thin layers over them, with time-outs and ports clamped before use.
 */
#include "network/NetworkReachability.h"

#include "network/NetworkIPv4.h"

#include "common/CommonErrors.h"
#include "logging/LoggingLogger.h"
#include "platform/NetworkProbe.h"

#include "network/NetworkResolver.h"

#include <QHostAddress>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Guards GResolver only; the lookup itself runs outside this lock.
std::mutex GResolverLock;
THostResolver GResolver;
std::atomic<bool> GNoPingMethodLogged{false};

// The address to probe: dotted text is used as it stands, a name is looked
// up. Nothing when neither gives a valid IPv4 address.
std::optional<std::uint32_t> HostAddress(const QString &AHost)
{
  if (const auto address = ParseIPv4(AHost))
    return address;
  if (AHost.isEmpty())
    return std::nullopt;
  THostResolver resolver;
  {
    std::lock_guard lock(GResolverLock);
    // The resolver is copied under the lock and called after the lock is released, so a slow name
    // lookup never blocks SetReachabilityResolver or other callers.
    resolver = GResolver;
  }
  return ParseIPv4(resolver ? resolver(AHost) : ResolveHostToIP(AHost));
}

} // namespace

std::uint32_t ClampCheckTimeout(std::int64_t ATimeoutMs)
{
  // Out-of-range values are pulled to the nearest bound: 0 or -5 become 1, and 60000 becomes
  // 10000.
  return std::uint32_t(std::clamp<std::int64_t>(ATimeoutMs, MinCheckTimeout, MaxCheckTimeout));
}

// Port 0 or a negative number becomes 1, and 70000 becomes 65535.
std::uint16_t ClampCheckPort(std::int64_t APort) { return std::uint16_t(std::clamp<std::int64_t>(APort, 1, 65535)); }

std::uint32_t IPv4ToUInt32(const QString &AText) { return ParseIPv4(AText).value_or(0); }

QString UInt32ToIPv4(std::uint32_t AAddress) { return IPv4ToString(AAddress); }

bool EnsureWinsock() { return platform::EnsureSocketLibrary(); }

void SetReachabilityResolver(THostResolver AResolver)
{
  std::lock_guard lock(GResolverLock);
  GResolver = std::move(AResolver);
}

std::int32_t PingHost(const QString &AHost, std::int64_t ATimeoutMs)
{
  try {
    const auto address = HostAddress(AHost);
    if (!address)
      return -1;
    const platform::TEchoResult echo = platform::SendIcmpEcho(*address, ClampCheckTimeout(ATimeoutMs));
    if (echo.Method == platform::imNone) {
      // Once per process: the cause is the system's setup, not this host.
      if (!GNoPingMethodLogged.exchange(true))
        LogWarning(u"Ping"_s,
                   u"No way to send ICMP echo requests on this system (ICMP datagram sockets not permitted by "
                   "net.ipv4.ping_group_range, no raw-socket privilege, no /usr/bin/ping); every ping fails"_s);
      return -1;
    }
    // A negative round-trip from the platform means no reply came in time.
    return echo.RoundTripMs >= 0 ? echo.RoundTripMs : -1;
  } catch (const std::exception &e) {
    LogDebug(u"Ping"_s, u"Ping exception for %s: %s"_s, AHost, ExceptionMessage(e));
  } catch (...) {
    LogDebug(u"Ping"_s, u"Ping exception for %s: %s"_s, AHost, u"unknown exception"_s);
  }
  // Reached only after an exception, which keeps it apart from the ordinary -1 failure.
  return -2;
}

bool IsHostReachable(const QString &AHost, std::int64_t ATimeoutMs) { return PingHost(AHost, ATimeoutMs) >= 0; }

std::vector<TPortResult> CheckPorts(const QString &AHost, const std::vector<std::uint16_t> &APorts,
                                    std::int64_t ATimeoutMs, const ICancellationTokenPtr &AToken)
{
  // The vector is pre-sized with default entries (silent, RTT -1), so every early return still
  // yields one result per requested port.
  std::vector<TPortResult> result(APorts.size());
  if (APorts.empty())
    return result;
  try {
    EnsureWinsock();
    const auto address = HostAddress(AHost);
    if (!address) {
      LogDebug(u"NetworkUtils"_s, u"CheckPorts: %s is not an address this can dial"_s, AHost);
      return result;
    }
    // Left empty when no token is given, which the probe treats as never cancelled.
    std::function<bool()> cancelled;
    if (AToken)
      cancelled = [AToken] { return AToken->IsCancelled(); };
    const std::vector<platform::TConnectProbe> probes =
      platform::ProbeTcpPorts(*address, APorts, ClampCheckTimeout(ATimeoutMs), cancelled);
    // Both sizes bound the loop, so a shorter probe list leaves the remaining ports silent.
    for (size_t i = 0; i < probes.size() && i < result.size(); ++i) {
      if (probes[i].SocketError != 0)
        LogDebug(u"NetworkUtils"_s, u"CheckPorts: no socket for %s port %d, error %d"_s, UInt32ToIPv4(*address),
                 APorts[i], probes[i].SocketError);
      result[i].Outcome = TPortOutcome(probes[i].Outcome);
      // A round-trip is kept only for an open port; refused and silent ports report -1.
      result[i].RTTms = probes[i].Outcome == platform::coOpen ? probes[i].RTTms : -1;
    }
  } catch (const std::exception &e) {
    // Checks never raise into their callers; an allocation failure leaves every port silent.
    LogDebug(u"NetworkUtils"_s, u"CheckPorts: %s failed: %s"_s, AHost, ExceptionMessage(e));
    std::fill(result.begin(), result.end(), TPortResult{});
  }
  return result;
}

std::int32_t CheckPort(const QString &AHost, std::uint16_t APort, std::int64_t ATimeoutMs)
{
  const std::vector<TPortResult> result = CheckPorts(AHost, {APort}, ATimeoutMs);
  return result.empty() ? -1 : result.front().RTTms;
}

bool IsPortOpen(const QString &AHost, std::uint16_t APort, std::int64_t ATimeoutMs)
{
  return CheckPort(AHost, APort, ATimeoutMs) >= 0;
}

bool CheckHostState(const QString &AHost, TCheckStateType AState, std::int64_t ATimeoutMs, std::int64_t APort)
{
  switch (AState) {
  case cstNone:
    return true;
  case cstPing:
    return IsHostReachable(AHost, ATimeoutMs);
  case cstTCPConnect:
    return IsPortOpen(AHost, ClampCheckPort(APort), ATimeoutMs);
  }
  // Reached only for a value outside the three enumerators.
  return false;
}
