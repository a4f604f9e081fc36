#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The platform's name resolution. Names are UTF-8; addresses in host order.

// The first IPv4 address for a TCP connection to AName (getaddrinfo).
std::optional<std::uint32_t> ResolveNameToIPv4(const std::string &AName);
// The host name of an address, name required (getnameinfo); empty if none.
std::string ResolveIPv4ToName(std::uint32_t AAddress);
// The same, but giving up after ATimeoutMs: the look-up is abandoned, and
// nothing of it outlives the call on Linux.
std::string ResolveIPv4ToNameTimed(std::uint32_t AAddress, int ATimeoutMs);
// Whether a single-label name that the platform's resolver does not know
// must be asked on the LAN (LLMNR, NetBIOS) by the program itself: Windows
// does that in its own resolver, Linux does not.
bool SingleLabelNamesNeedLanQueries();

} // namespace platform
