#include "platform/LocalHost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace platform {

std::string LocalComputerName()
{
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof(buffer) - 1) != 0)
    return {};
  std::string name(buffer);
  const auto dot = name.find('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return name;
}

std::string LocalUserName()
{
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd *result = nullptr;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (error == 0 && result && result->pw_name)
      return result->pw_name;
    break;
  }
  return {};
}

std::vector<TLocalIPv4Address> GetLocalIPv4Addresses()
{
  std::vector<TLocalIPv4Address> result;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0)
    return result;
  for (ifaddrs *item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !item->ifa_netmask)
      continue;
    if ((item->ifa_flags & IFF_UP) == 0 || (item->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    TLocalIPv4Address address;
    address.Address = ntohl(reinterpret_cast<const sockaddr_in *>(item->ifa_addr)->sin_addr.s_addr);
    address.Mask = ntohl(reinterpret_cast<const sockaddr_in *>(item->ifa_netmask)->sin_addr.s_addr);
    if (address.Address != 0)
      result.push_back(address);
  }
  ::freeifaddrs(list);
  return result;
}

namespace {

// rtnetlink multicast groups for IPv4 address and link changes; an eventfd
// wakes the waiter for Stop.
class TNetlinkAddressWatcher final : public IAddressChangeWatcher
{
public:
  TNetlinkAddressWatcher(int ASocket, int AWake) : FSocket(ASocket), FWake(AWake) {}
  ~TNetlinkAddressWatcher() override
  {
    ::close(FSocket);
    ::close(FWake);
  }

  TWaitResult Wait(int ATimeoutMs) override
  {
    if (FStopped.load())
      return wrStopped;
    pollfd items[2] = {{FSocket, POLLIN, 0}, {FWake, POLLIN, 0}};
    const int result = ::poll(items, 2, ATimeoutMs);
    if (FStopped.load() || (result > 0 && (items[1].revents & POLLIN)))
      return wrStopped;
    if (result == 0)
      return wrTimeout;
    if (result < 0)
      return errno == EINTR ? wrTimeout : wrFailed;
    if (items[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      Drain();
      return wrChanged; // lost messages (ENOBUFS) may hide a change
    }
    return Drain() ? wrChanged : wrTimeout;
  }

  void Stop() override
  {
    FStopped.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof(one));
  }

private:
  // Reads every waiting message; true when one of them is an address or link change.
  bool Drain()
  {
    bool changed = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
      const ssize_t length = ::recv(FSocket, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (length < 0)
        return changed || errno == ENOBUFS;
      if (length == 0)
        return changed;
      int left = static_cast<int>(length);
      for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
           header = NLMSG_NEXT(header, left)) {
        const auto type = header->nlmsg_type;
        if (type == RTM_NEWADDR || type == RTM_DELADDR || type == RTM_NEWLINK || type == RTM_DELLINK)
          changed = true;
      }
    }
  }

  int FSocket;
  int FWake;
  std::atomic<bool> FStopped{false};
};

} // namespace

std::unique_ptr<IAddressChangeWatcher> CreateAddressChangeWatcher()
{
  const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socket < 0)
    return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    ::close(socket);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(socket);
    return nullptr;
  }
  return std::make_unique<TNetlinkAddressWatcher>(socket, wake);
}

} // namespace platform
