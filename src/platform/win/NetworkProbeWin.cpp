// Reachability probes through the ICMP helper API and Winsock.
#include "platform/NetworkProbe.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

constexpr DWORD EchoDataSize = 32;
// Room for one reply record, its data and an ICMP error's extra bytes.
constexpr DWORD ReplyBufferSize = sizeof(ICMP_ECHO_REPLY) + EchoDataSize + 8;

std::atomic<bool> GWinsockStarted{false};
std::mutex GWinsockLock;

struct TWinsockShutdown
{
  ~TWinsockShutdown()
  {
    if (GWinsockStarted.load())
      WSACleanup();
  }
} GWinsockShutdown;

std::int64_t MsSince(ULONGLONG AStart) { return std::int64_t(GetTickCount64() - AStart); }

} // namespace

bool EnsureSocketLibrary()
{
  if (GWinsockStarted.load(std::memory_order_acquire))
    return true;
  std::lock_guard lock(GWinsockLock);
  if (GWinsockStarted.load(std::memory_order_relaxed))
    return true;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    return false;
  GWinsockStarted.store(true, std::memory_order_release);
  return true;
}

const char *IcmpMethodName(TIcmpMethod AMethod) { return AMethod == imIcmpApi ? "ICMP helper API" : "none"; }

TIcmpMethod AvailableIcmpMethod()
{
  const HANDLE handle = IcmpCreateFile();
  if (handle == INVALID_HANDLE_VALUE)
    return imNone;
  IcmpCloseHandle(handle);
  return imIcmpApi;
}

TEchoResult SendIcmpEcho(std::uint32_t AAddress, std::uint32_t ATimeoutMs)
{
  TEchoResult result;
  const HANDLE handle = IcmpCreateFile();
  if (handle == INVALID_HANDLE_VALUE)
    return result;
  struct TCloser
  {
    HANDLE Handle;
    ~TCloser() { IcmpCloseHandle(Handle); }
  } closer{handle};
  result.Method = imIcmpApi;
  unsigned char request[EchoDataSize] = {};
  alignas(ICMP_ECHO_REPLY) unsigned char reply[ReplyBufferSize] = {};
  const IPAddr destination = htonl(AAddress);
  const DWORD replies =
    IcmpSendEcho(handle, destination, request, WORD(sizeof(request)), nullptr, reply, ReplyBufferSize, ATimeoutMs);
  if (replies == 0)
    return result;
  const auto *first = reinterpret_cast<const ICMP_ECHO_REPLY *>(reply);
  if (first->Status == IP_SUCCESS)
    result.RoundTripMs = std::int32_t(first->RoundTripTime);
  return result;
}

std::vector<TConnectProbe> ProbeTcpPorts(std::uint32_t AAddress, const std::vector<std::uint16_t> &APorts,
                                         std::uint32_t ATimeoutMs, const std::function<bool()> &ACancelled)
{
  std::vector<TConnectProbe> result(APorts.size());
  if (APorts.empty())
    return result;
  EnsureSocketLibrary();
  std::vector<SOCKET> sockets(APorts.size(), INVALID_SOCKET);
  struct TCloser
  {
    std::vector<SOCKET> &Sockets;
    ~TCloser()
    {
      for (SOCKET s : Sockets)
        if (s != INVALID_SOCKET)
          closesocket(s);
    }
  } closer{sockets};

  const ULONGLONG start = GetTickCount64();
  const ULONGLONG deadline = start + ATimeoutMs;
  std::vector<bool> pending(APorts.size(), false);
  size_t pendingCount = 0;
  for (size_t i = 0; i < APorts.size(); ++i) {
    if (APorts[i] == 0)
      continue;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      result[i].SocketError = WSAGetLastError();
      continue;
    }
    sockets[i] = s;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(APorts[i]);
    to.sin_addr.s_addr = htonl(AAddress);
    if (connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) == 0) {
      result[i] = {coOpen, 0, 0};
    } else {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        pending[i] = true;
        ++pendingCount;
      } else if (error == WSAECONNREFUSED) {
        result[i].Outcome = coRefused;
      }
    }
  }

  // Winsock's socket sets hold 64 entries: with more pending sockets a short
  // slice and a rotating start let every socket be looked at in time.
  const DWORD slice = (ACancelled || APorts.size() > FD_SETSIZE) ? 50 : ATimeoutMs;
  size_t position = 0;
  while (pendingCount > 0) {
    if (ACancelled && ACancelled())
      break;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline || deadline - now < 1)
      break;
    const DWORD wait = DWORD(std::min<ULONGLONG>(deadline - now, slice));
    fd_set writeSet, exceptSet;
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    if (position >= sockets.size())
      position = 0;
    const size_t first = position;
    int added = 0;
    while (position < sockets.size() && added < FD_SETSIZE) {
      if (pending[position]) {
        FD_SET(sockets[position], &writeSet);
        FD_SET(sockets[position], &exceptSet);
        ++added;
      }
      ++position;
    }
    if (added == 0)
      continue;
    timeval tv{};
    tv.tv_sec = long(wait / 1000);
    tv.tv_usec = long((wait % 1000) * 1000);
    // A finished connect shows in the write set, a refused one in the except set.
    if (select(0, nullptr, &writeSet, &exceptSet, &tv) < 1)
      continue;
    for (size_t i = first; i < position; ++i) {
      if (!pending[i])
        continue;
      if (FD_ISSET(sockets[i], &exceptSet)) {
        result[i].Outcome = coRefused;
      } else if (FD_ISSET(sockets[i], &writeSet)) {
        result[i] = {coOpen, std::int32_t(MsSince(start)), 0};
      } else {
        continue;
      }
      pending[i] = false;
      --pendingCount;
    }
  }
  return result;
}

} // namespace platform
