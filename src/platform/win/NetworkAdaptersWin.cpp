#include "platform/NetworkAdapters.h"
#include "platform/PlatformText.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>

namespace platform {

namespace {
std::string Dotted(std::uint32_t AAddress)
{
  char text[16] = {};
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (AAddress >> 24) & 0xFF, (AAddress >> 16) & 0xFF,
                (AAddress >> 8) & 0xFF, AAddress & 0xFF);
  return text;
}
std::uint32_t PrefixMask(unsigned APrefixLength)
{
  if (APrefixLength == 0)
    return 0;
  if (APrefixLength >= 32)
    return 0xFFFFFFFFu;
  return 0xFFFFFFFFu << (32 - APrefixLength);
}
} // namespace

TAdapterEnumeration EnumerateNetworkAdapters()
{
  TAdapterEnumeration result;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // Size first, then the data; the list may grow in between, so try again.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG error = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && error == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    error =
      ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
  }
  if (error != NO_ERROR) {
    result.ErrorCode = error;
    return result;
  }
  for (const auto *adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->OperStatus != IfOperStatusUp)
      continue;
    TNetworkAdapter entry;
    entry.Description = adapter->Description ? WideToUtf8(adapter->Description) : std::string();
    for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const SOCKADDR *address = unicast->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET)
        continue;
      const std::uint32_t value = ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
      entry.Entries.push_back(
        TAdapterIPv4Entry{Dotted(value), Dotted(PrefixMask(unicast->OnLinkPrefixLength)), adapter->IfIndex});
    }
    result.Adapters.push_back(std::move(entry));
  }
  if (result.Adapters.empty())
    result.ErrorCode = AdapterErrorNoData;
  return result;
}

} // namespace platform
