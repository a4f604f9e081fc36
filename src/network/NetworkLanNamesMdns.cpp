/*
 * Asks for and reads the PTR name of an IPv4 address. One query builder serves mDNS and LLMNR, and
 * a matching answer's target is returned without its ".local" suffix.
 */
#include "network/NetworkLanNamesMdns.h"

#include "common/CommonText.h"

using namespace Qt::StringLiterals;
using namespace lannames;

namespace {

QString StripLocal(QString AName)
{
  // The check for more than six characters leaves a bare ".local" unchanged, while "pc.local"
  // becomes "pc".
  if (AName.size() > 6 && SameText(AName.right(6), u".local"_s))
    AName.chop(6);
  return AName;
}

} // namespace

QByteArray ReverseQueryName(std::uint32_t AAddress)
{
  // Octets are reversed from host order: 0xC0A80105 gives "5.1.168.192.in-addr.arpa".
  return QByteArray::number(AAddress & 0xFF) + '.' + QByteArray::number((AAddress >> 8) & 0xFF) + '.' +
         QByteArray::number((AAddress >> 16) & 0xFF) + '.' + QByteArray::number(AAddress >> 24) + ".in-addr.arpa";
}

TBytes BuildReverseQuery(std::uint16_t AId, std::uint32_t AAddress, bool AMDNS)
{
  TBytes out = DNSHeader(AId, 0x0000);
  PutLabels(out, ReverseQueryName(AAddress));
  Put16(out, 12);
  // Type 12 is PTR. For mDNS the class carries the unicast-response bit on top of class 1.
  Put16(out, AMDNS ? 0x8001 : 0x0001);
  return out;
}

QString ParseReversePTRAnswer(const TBytes &AData, std::uint16_t AId, const QByteArray &AQuestionName)
{
  QString result;
  ForEachAnswer(AData, AId, [&](const TRecord &ARecord) {
    // Only a class-1 PTR record owned by the exact question name is taken; anything else moves on
    // to the next answer.
    if (ARecord.Type != 12 || ARecord.Class != 1 || !SameDNSName(ARecord.Owner, AQuestionName))
      return false;
    std::int64_t pos = ARecord.DataPos;
    QByteArray target;
    if (!ReadDNSName(AData, pos, target) || target.isEmpty())
      return false;
    result = StripLocal(QString::fromUtf8(target));
    return !result.isEmpty();
  });
  return result;
}
