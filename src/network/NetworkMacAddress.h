#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// A computer's hardware (MAC) address for an IPv4 address: the shared
// network cache, the neighbour table and, on a local subnet only, an ARP
// request, a ping followed by a second look at the table and finally a
// NetBIOS node status query. Safe from many threads; never raises.

using TMacBytes = std::array<std::uint8_t, 6>;

// "00:1A:2B:3C:4D:5E"; empty for six zero bytes, which count as no address.
QString FormatMACAddress(const TMacBytes &ABytes);
// T / 4 when T >= 400, else 100.
int MACStepLimit(std::uint32_t ATimeoutMs);

// The dynamic or static row of the first table entry for AAddress.
std::optional<TMacBytes> MACFromNeighbourTable(std::uint32_t AAddress);
// One node status query to AAddress:APort; only an answer from that address
// and port, with our transaction id and the response bit, is used.
std::optional<TMacBytes> MACFromNetBIOS(std::uint32_t AAddress, std::uint16_t APort, int ATimeoutMs);

// Empty when none was found; results, found or not, go into the cache
// under "mac:" + AAddress.
QString ResolveMACAddress(const QString &AAddress, std::uint32_t ATimeoutMs);
