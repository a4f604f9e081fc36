/*
 * Converts between IPv4 addresses and host names, with addresses passed as 32-bit integers in host
 * byte order. Forward look-ups use getaddrinfo and take the first IPv4 result. Reverse look-ups
 * use either getnameinfo, which has no deadline of its own, or c-ares driven by poll on the
 * calling thread with a millisecond deadline. When c-ares cannot be initialised, the timed form
 * falls back to the untimed one.
 */
#include "platform/HostResolution.h"

#include <ares.h>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace platform {

std::optional<std::uint32_t> ResolveNameToIPv4(const std::string &AName)
{
  if (AName.empty())
    return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  // A failed look-up or an empty list yields no address.
  if (::getaddrinfo(AName.c_str(), nullptr, &hints, &list) != 0 || !list)
    return std::nullopt;
  std::optional<std::uint32_t> result;
  // Stops at the first IPv4 entry. Its network-order address is converted to host order.
  for (addrinfo *item = list; item && !result; item = item->ai_next)
    if (item->ai_family == AF_INET && item->ai_addr)
      result = ntohl(reinterpret_cast<const sockaddr_in *>(item->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(list);
  return result;
}

std::string ResolveIPv4ToName(std::uint32_t AAddress)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(AAddress);
  // Sized to NI_MAXHOST, the longest name getnameinfo returns.
  char host[1025] = {};
  // NI_NAMEREQD makes an address with no name fail, giving an empty string instead of the numeric
  // form.
  if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof(address), host, sizeof(host), nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return host;
}

namespace {

// Lives on the caller's stack and reaches the callback by pointer. Done ends the poll loop.
struct TReverseResult
{
  bool Done = false;
  std::string Name;
};

// Runs on success, failure or cancellation, so Done is always set. Name is set only on success.
void OnHostByAddr(void *AArgument, int AStatus, int, hostent *AHost)
{
  auto *result = static_cast<TReverseResult *>(AArgument);
  result->Done = true;
  if (AStatus == ARES_SUCCESS && AHost && AHost->h_name)
    result->Name = AHost->h_name;
}

bool EnsureAresLibrary()
{
  // Initialised once per process, and a failure is remembered, so every later call falls back to
  // getnameinfo.
  static const bool ok = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return ok;
}

} // namespace

// The resolver library runs the look-up on our own thread, driven by poll with
// a deadline: when the time is up the channel is destroyed and the query is
// gone — no worker is left behind.
std::string ResolveIPv4ToNameTimed(std::uint32_t AAddress, int ATimeoutMs)
{
  if (!EnsureAresLibrary())
    return ResolveIPv4ToName(AAddress);
  ares_channel channel = nullptr;
  ares_options options{};
  // c-ares gets at least 1 ms. The loop deadline still uses ATimeoutMs, so a zero or negative
  // value leaves the loop at once.
  options.timeout = ATimeoutMs > 0 ? ATimeoutMs : 1;
  options.tries = 1;
  // A failed channel set-up returns an empty name without falling back.
  if (ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS)
    return {};
  TReverseResult result;
  in_addr address{};
  address.s_addr = htonl(AAddress);
  // result must outlive the channel. Destroying the channel before returning ensures the callback
  // never touches it later.
  ares_gethostbyaddr(channel, &address, sizeof(address), AF_INET, OnHostByAddr, &result);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (!result.Done) {
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      break;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> items;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i))
        events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i))
        events |= POLLOUT;
      if (events)
        items.push_back(pollfd{sockets[i], events, 0});
    }
    // Waits at most 100 ms per round so the deadline is checked often. With 250 ms left, the waits
    // are 100, 100, then 50.
    int waitMs = static_cast<int>(left < 100 ? left : 100);
    const int ready = ::poll(items.data(), items.size(), waitMs);
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // time-outs and retries
      continue;
    }
    for (const pollfd &item : items)
      ares_process_fd(channel, (item.revents & (POLLIN | POLLERR | POLLHUP)) ? item.fd : ARES_SOCKET_BAD,
                      (item.revents & POLLOUT) ? item.fd : ARES_SOCKET_BAD);
  }
  // When the deadline passes first, the answer is empty even if a reply was on its way.
  const std::string name = result.Done ? result.Name : std::string();
  ares_destroy(channel); // cancels a pending query (its callback runs now)
  return name;
}

bool SingleLabelNamesNeedLanQueries() { return true; }

} // namespace platform
