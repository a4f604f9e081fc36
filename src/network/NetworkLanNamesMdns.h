#pragma once

#include "network/NetworkLanNamesCommon.h"

// The reverse (PTR) question for an address, as mDNS asks it (with the
// unicast-response bit) and LLMNR asks it (without).

// "d.c.b.a.in-addr.arpa" for a.b.c.d (host byte order).
QByteArray ReverseQueryName(std::uint32_t AAddress);
TBytes BuildReverseQuery(std::uint16_t AId, std::uint32_t AAddress, bool AMDNS);
// The PTR target of an LLMNR/mDNS answer for AQuestionName, ".local" removed;
// empty for anything else.
QString ParseReversePTRAnswer(const TBytes &AData, std::uint16_t AId, const QByteArray &AQuestionName);
