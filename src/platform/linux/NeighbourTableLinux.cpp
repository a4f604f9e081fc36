#include "platform/NeighbourTable.h"

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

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

namespace platform {

bool RequestNeighbour(std::uint32_t AAddress, std::array<std::uint8_t, 6> &APhysical, int ATimeoutMs)
{
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  target.sin_addr.s_addr = htonl(AAddress);
  const char nudge = 0;
  // The datagram itself does not matter: sending it makes the kernel put
  // the neighbour into the table (or mark it failed).
  const bool sent =
    ::sendto(fd, &nudge, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&target), sizeof target) >= 0;
  ::close(fd);
  if (!sent)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ATimeoutMs, 0));
  std::vector<TNeighbourEntry> entries;
  for (;;) {
    if (ReadNeighbourTable(entries))
      for (const TNeighbourEntry &entry : entries)
        if (entry.Address == AAddress) {
          if ((entry.Type == ntDynamic || entry.Type == ntStatic) && entry.PhysicalLength >= 6) {
            std::copy_n(entry.Physical.begin(), 6, APhysical.begin());
            return true;
          }
          break;
        }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace platform
