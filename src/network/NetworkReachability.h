#pragma once

#include "common/CommonCancellation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Whether a computer answers at all: one ICMP echo request, or TCP
// connection attempts. Plain blocking functions without state, safe on many
// threads at once; they never raise and answer -1/false on any failure.

enum TCheckStateType : std::uint8_t
{
  cstNone,
  cstPing,
  cstTCPConnect
};
enum TPortOutcome : std::uint8_t
{
  poSilent,
  poOpen,
  poRefused
};

struct TPortResult
{
  TPortOutcome Outcome = poSilent;
  // Milliseconds from the start of the whole check until the connection was
  // seen established; -1 unless open.
  std::int32_t RTTms = -1;
};

inline constexpr TCheckStateType DefaultCheckState = cstPing;
inline constexpr std::uint32_t DefaultCheckTimeout = 300;
inline constexpr std::uint16_t DefaultCheckTCPPort = 139;
inline constexpr std::uint32_t MinCheckTimeout = 1;
inline constexpr std::uint32_t MaxCheckTimeout = 10000;

// Time-outs are held to 1..10000 ms and ports to 1..65535 wherever they come from.
std::uint32_t ClampCheckTimeout(std::int64_t ATimeoutMs);
std::uint16_t ClampCheckPort(std::int64_t APort);

// a<<24 | b<<16 | c<<8 | d for a valid dotted address (see NetworkIPv4.h), else 0.
std::uint32_t IPv4ToUInt32(const QString &AText);
QString UInt32ToIPv4(std::uint32_t AAddress);

// Starts the platform's socket library once per process; a failed start is
// tried again by the next caller.
bool EnsureWinsock();

// A host name is turned into an IPv4 address by this lookup (dotted text,
// empty when the name does not resolve). The default asks the system's
// resolver with its cache (ResolveHostToIP); tests install a stub here.
using THostResolver = std::function<QString(const QString &AHost)>;
void SetReachabilityResolver(THostResolver AResolver);

// The round-trip time in ms of one echo request (0 or more); -1 when the
// host has no address, no reply came in time or no way to ping exists; -2
// when the attempt raised (logged at DEBUG under "Ping").
std::int32_t PingHost(const QString &AHost, std::int64_t ATimeoutMs);
bool IsHostReachable(const QString &AHost, std::int64_t ATimeoutMs);

// One result per entry of APorts, in order; port 0 is skipped (silent). All
// ports are probed at once, so the call takes at most about one time-out;
// a token, when given, is checked every 50 ms.
std::vector<TPortResult> CheckPorts(const QString &AHost, const std::vector<std::uint16_t> &APorts,
                                    std::int64_t ATimeoutMs, const ICancellationTokenPtr &AToken = nullptr);
// The RTTms of CheckPorts for one port: -1 unless open.
std::int32_t CheckPort(const QString &AHost, std::uint16_t APort, std::int64_t ATimeoutMs);
bool IsPortOpen(const QString &AHost, std::uint16_t APort, std::int64_t ATimeoutMs);

// cstNone: true without traffic; cstPing: IsHostReachable; cstTCPConnect: IsPortOpen.
bool CheckHostState(const QString &AHost, TCheckStateType AState, std::int64_t ATimeoutMs, std::int64_t APort);
