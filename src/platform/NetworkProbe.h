#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Reachability probes: one ICMP echo, and parallel TCP connection attempts.
// Addresses are IPv4 in host byte order. Every function may run on many
// threads at once; each call owns its sockets and handles.

// Starts the platform's socket library once per process (Winsock 2.2; a
// no-op elsewhere). A failed start is tried again by the next caller.
bool EnsureSocketLibrary();

// How an echo request is sent. On Linux the first that the system allows:
// an unprivileged ICMP datagram socket, a raw ICMP socket, then the system's
// ping program; on Windows the ICMP helper API.
enum TIcmpMethod : std::uint8_t
{
  imNone,
  imDatagram,
  imRaw,
  imHelper,
  imIcmpApi
};
const char *IcmpMethodName(TIcmpMethod AMethod);
// The method an echo request would use now (opens and closes a socket).
TIcmpMethod AvailableIcmpMethod();

struct TEchoResult
{
  // Milliseconds from sending to the reply (monotonic clock); -1 for no
  // reply within the time-out or no way to send.
  std::int32_t RoundTripMs = -1;
  TIcmpMethod Method = imNone;
};
// One echo request with 32 zero bytes of data, waiting at most ATimeoutMs.
TEchoResult SendIcmpEcho(std::uint32_t AAddress, std::uint32_t ATimeoutMs);

enum TConnectOutcome : std::uint8_t
{
  coSilent,
  coOpen,
  coRefused
};
struct TConnectProbe
{
  TConnectOutcome Outcome = coSilent;
  // Milliseconds from the start of the whole probe until the connection was
  // seen established; -1 unless open.
  std::int32_t RTTms = -1;
  // Non-zero when no socket could be created for this port (the error code).
  std::int32_t SocketError = 0;
};
// Connects to every port at once (port 0 is skipped) and waits until each
// attempt has ended or ATimeoutMs has passed. ACancelled, when given, is
// polled between 50 ms slices and stops the wait.
std::vector<TConnectProbe> ProbeTcpPorts(std::uint32_t AAddress, const std::vector<std::uint16_t> &APorts,
                                         std::uint32_t ATimeoutMs, const std::function<bool()> &ACancelled);

} // namespace platform
