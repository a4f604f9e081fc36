#include "platform/NetworkAdapters.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

namespace {
std::string Dotted(const sockaddr *AAddress)
{
  char text[INET_ADDRSTRLEN] = {};
  const auto *address = reinterpret_cast<const sockaddr_in *>(AAddress);
  if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
    return {};
  return text;
}
} // namespace

TAdapterEnumeration EnumerateNetworkAdapters()
{
  TAdapterEnumeration result;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0) {
    result.ErrorCode = static_cast<std::uint32_t>(errno);
    return result;
  }
  for (ifaddrs *item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !item->ifa_netmask || !item->ifa_name)
      continue;
    if ((item->ifa_flags & IFF_UP) == 0 || (item->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    // One adapter per interface name, its addresses in the system's order.
    TNetworkAdapter *adapter = nullptr;
    for (TNetworkAdapter &known : result.Adapters)
      if (known.Description == item->ifa_name)
        adapter = &known;
    if (!adapter) {
      result.Adapters.push_back(TNetworkAdapter{item->ifa_name, {}});
      adapter = &result.Adapters.back();
    }
    adapter->Entries.push_back(
      TAdapterIPv4Entry{Dotted(item->ifa_addr), Dotted(item->ifa_netmask), ::if_nametoindex(item->ifa_name)});
  }
  ::freeifaddrs(list);
  if (result.Adapters.empty())
    result.ErrorCode = AdapterErrorNoData;
  return result;
}

} // namespace platform
