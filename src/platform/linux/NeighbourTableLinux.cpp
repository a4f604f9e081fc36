#include "platform/NeighbourTable.h"

#include <arpa/inet.h>
#include <net/if_arp.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

bool ReadNeighbourTable(std::vector<TNeighbourEntry> &AEntries)
{
  AEntries.clear();
  std::ifstream file("/proc/net/arp");
  if (!file)
    return false;
  std::string line;
  std::getline(file, line); // the column titles
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string address, hwType, flags, mac;
    if (!(fields >> address >> hwType >> flags >> mac))
      continue;
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
      continue;
    TNeighbourEntry entry;
    entry.Address = ntohl(parsed.s_addr);
    const unsigned long flagBits = std::stoul(flags, nullptr, 16);
    entry.Type = (flagBits & ATF_PERM) ? ntStatic : (flagBits & ATF_COM) ? ntDynamic : ntInvalid;
    unsigned int b[6] = {};
    if (std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
      entry.PhysicalLength = 6;
      for (int i = 0; i < 6; ++i)
        entry.Physical[std::size_t(i)] = std::uint8_t(b[i]);
    }
    AEntries.push_back(entry);
  }
  return true;
}

} // namespace platform
