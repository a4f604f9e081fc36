#pragma once

#include "network/NetworkLanNamesCommon.h"

#include <optional>

// Asking the LAN without DNS: a computer's name by a race of NetBIOS node
// status, LLMNR and mDNS reverse queries over UDP, and a name's address by
// LLMNR and NetBIOS name queries. The packets of each protocol are in its own
// file (NetworkLanNamesNetBios/Llmnr/Mdns/Smb); only an answer from the
// address we asked (or a neighbour on that subnet) counts.

// NetBIOS, LLMNR and mDNS at once; the first usable answer wins.
QString QueryLANName(const QString &AAddress, int ATimeoutMs);
QString QueryLANNameAt(std::uint32_t AAddress, int ATimeoutMs, const TLanQueryEndpoints &AEndpoints);

// The address of a single-label name by LLMNR (multicast on every local
// interface) and a NetBIOS name query (broadcast on every local subnet), the
// way a Windows resolver falls back when DNS has no answer.
std::optional<std::uint32_t> QueryLANAddress(const QString &AName, int ATimeoutMs);
std::optional<std::uint32_t> QueryLANAddressAt(const QString &AName, int ATimeoutMs,
                                               const TLanQueryEndpoints &AEndpoints);
