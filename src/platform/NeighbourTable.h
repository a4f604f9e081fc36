#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

// One row of the system's IPv4 neighbour (ARP) table. Addresses in host
// byte order; the type numbers are the Windows ones on every platform.
enum TNeighbourType : std::uint32_t
{
  ntOther = 1,
  ntInvalid = 2,
  ntDynamic = 3,
  ntStatic = 4
};

struct TNeighbourEntry
{
  std::uint32_t Address = 0;
  std::uint32_t Type = ntOther;
  std::uint32_t PhysicalLength = 0; // bytes of Physical that are valid
  std::array<std::uint8_t, 8> Physical{};
};

// Reads the whole table (Windows: GetIpNetTable; Linux: /proc/net/arp).
// False when it cannot be read; an empty table is a success.
bool ReadNeighbourTable(std::vector<TNeighbourEntry> &AEntries);

// Asks the link for AAddress's hardware address (an ARP request) and gives
// the first 6 bytes. Windows: SendARP, bounded by the system. Linux: a UDP
// datagram to the discard port (9) makes the kernel resolve the neighbour;
// the table is then read until an entry appears or ATimeoutMs passes.
bool RequestNeighbour(std::uint32_t AAddress, std::array<std::uint8_t, 6> &APhysical, int ATimeoutMs);

} // namespace platform
