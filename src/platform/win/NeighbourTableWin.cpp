#include "platform/NeighbourTable.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>

namespace platform {

bool ReadNeighbourTable(std::vector<TNeighbourEntry> &AEntries)
{
  AEntries.clear();
  // The table may grow between asking for its size and reading it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ULONG size = 0;
    DWORD result = GetIpNetTable(nullptr, &size, FALSE);
    if (result == ERROR_NO_DATA)
      return true;
    if (result != ERROR_INSUFFICIENT_BUFFER || size == 0)
      return false;
    std::vector<std::uint8_t> buffer(size);
    auto *table = reinterpret_cast<MIB_IPNETTABLE *>(buffer.data());
    result = GetIpNetTable(table, &size, FALSE);
    if (result == ERROR_INSUFFICIENT_BUFFER)
      continue;
    if (result == ERROR_NO_DATA)
      return true;
    if (result != NO_ERROR)
      return false;
    AEntries.reserve(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_IPNETROW &row = table->table[i];
      TNeighbourEntry entry;
      entry.Address = ntohl(row.dwAddr);
      entry.Type = row.dwType;
      entry.PhysicalLength = std::min<DWORD>(row.dwPhysAddrLen, DWORD(entry.Physical.size()));
      std::copy_n(row.bPhysAddr, entry.PhysicalLength, entry.Physical.begin());
      AEntries.push_back(entry);
    }
    return true;
  }
  return false;
}

} // namespace platform

namespace platform {

bool RequestNeighbour(std::uint32_t AAddress, std::array<std::uint8_t, 6> &APhysical, int /*ATimeoutMs*/)
{
  ULONG physical[2] = {};
  ULONG length = 6;
  if (SendARP(htonl(AAddress), 0, physical, &length) != NO_ERROR || length < 6)
    return false;
  std::copy_n(reinterpret_cast<const std::uint8_t *>(physical), 6, APhysical.begin());
  return true;
}

} // namespace platform
