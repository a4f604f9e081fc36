#pragma once

#include "network/NetworkLanNamesCommon.h"

#include <optional>

// LLMNR forward query: the A record of a single-label name, asked of the
// link's multicast group. (Its reverse question is the one mDNS asks too:
// see NetworkLanNamesMdns.h.)

TBytes BuildLLMNRAddressQuery(std::uint16_t AId, const QByteArray &AName);
std::optional<std::uint32_t> ParseLLMNRAddressAnswer(const TBytes &AData, std::uint16_t AId, const QByteArray &AName);
