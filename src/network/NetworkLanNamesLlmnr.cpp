/*
 * Builds an LLMNR query for a name's A record and reads the IPv4 address from the first matching
 * answer. The parser must be given the same id and name that built the query.
 */
#include "network/NetworkLanNamesLlmnr.h"

using namespace lannames;

TBytes BuildLLMNRAddressQuery(std::uint16_t AId, const QByteArray &AName)
{
  TBytes out = DNSHeader(AId, 0x0000);
  PutLabels(out, AName);
  Put16(out, 1); // A
  Put16(out, 1);
  return out;
}

std::optional<std::uint32_t> ParseLLMNRAddressAnswer(const TBytes &AData, std::uint16_t AId, const QByteArray &AName)
{
  std::optional<std::uint32_t> result;
  ForEachAnswer(AData, AId, [&](const TRecord &ARecord) {
    if (ARecord.Type != 1 || ARecord.Class != 1 || ARecord.DataLength != 4 || !SameDNSName(ARecord.Owner, AName))
      return false;
    // Two big-endian halves give the address in host order: bytes 192, 168, 1, 5 become
    // 0xC0A80105.
    result = (static_cast<std::uint32_t>(Get16(AData, ARecord.DataPos)) << 16) | Get16(AData, ARecord.DataPos + 2);
    return true;
  });
  return result;
}
