#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The machine's network adapters with their IPv4 addresses, for choosing a
// local range to scan. Texts are UTF-8; addresses and masks dotted.

struct TAdapterIPv4Entry
{
  std::string Address;
  std::string Mask;
  // The system's number for the address (Windows: the interface index;
  // Linux: the interface index as well).
  std::uint32_t Context = 0;
};

struct TNetworkAdapter
{
  // The adapter's description (Linux has none: its interface name).
  std::string Description;
  std::vector<TAdapterIPv4Entry> Entries;
};

// The Windows code for "no adapters" (ERROR_NO_DATA), used on every platform.
inline constexpr std::uint32_t AdapterErrorNoData = 232;

struct TAdapterEnumeration
{
  // 0 on success, AdapterErrorNoData when there are no adapters, otherwise
  // the system's error code.
  std::uint32_t ErrorCode = 0;
  std::vector<TNetworkAdapter> Adapters;
};

// Adapters that are up, loopback left out, in the system's order.
TAdapterEnumeration EnumerateNetworkAdapters();

} // namespace platform
