/*
 * Builds and reads the DNS-format messages that the LAN name protocols share. The writers append
 * big-endian fields, labels and a one-question header to a byte vector. The readers confirm each
 * offset with Has before Get16 or a name read touches the buffer. ReadDNSName leaves the position
 * just after the name as it stood in the record, which SkipQuestions and the answer walk need to
 * step from field to field.
 */
#include "network/NetworkLanNamesCommon.h"

#include <QList>

namespace lannames {

// Big-endian, as DNS fields are: 0x1234 appends 0x12 then 0x34.
void Put16(TBytes &AOut, std::uint16_t AValue)
{
  AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
  AOut.push_back(static_cast<std::uint8_t>(AValue & 0xFF));
}

void PutZeros(TBytes &AOut, std::size_t ACount) { AOut.insert(AOut.end(), ACount, 0); }

// The offsets are 64-bit, so APos + ALength cannot wrap for lengths read from a packet, and
// negative values fail.
bool Has(const TBytes &AData, std::int64_t APos, std::int64_t ALength)
{
  return APos >= 0 && ALength >= 0 && APos + ALength <= static_cast<std::int64_t>(AData.size());
}

// Reads with no bounds check; the caller first confirms Has(AData, APos, 2).
std::uint16_t Get16(const TBytes &AData, std::int64_t APos)
{
  return static_cast<std::uint16_t>((AData[static_cast<std::size_t>(APos)] << 8) |
                                    AData[static_cast<std::size_t>(APos + 1)]);
}

void PutLabels(TBytes &AOut, const QByteArray &AName)
{
  for (const QByteArray &label : AName.split('.')) {
    // Skipping empty labels keeps "pc." and "a..b" from writing a zero length byte, which would
    // end the name early.
    if (label.isEmpty())
      continue;
    // Cutting to 63 bytes keeps the length byte below the 0xC0 pointer marker.
    const QByteArray part = label.left(63);
    AOut.push_back(static_cast<std::uint8_t>(part.size()));
    AOut.insert(AOut.end(), part.begin(), part.end());
  }
  AOut.push_back(0);
}

// Shared header of a query with one question.
TBytes DNSHeader(std::uint16_t AId, std::uint16_t AFlags)
{
  TBytes out;
  out.reserve(64);
  Put16(out, AId);
  Put16(out, AFlags);
  Put16(out, 1);
  // The answer, authority and additional counts, all zero.
  PutZeros(out, 6);
  return out;
}

// Skips the question section; false when it runs past the datagram.
bool SkipQuestions(const TBytes &AData, std::int64_t &APos, int ACount)
{
  for (int i = 0; i < ACount; ++i) {
    QByteArray ignored;
    if (!ReadDNSName(AData, APos, ignored) || !Has(AData, APos, 4))
      return false;
    APos += 4;
  }
  return true;
}

bool SameDNSName(const QByteArray &A, const QByteArray &B)
{
  // One trailing dot is ignored and case is folded, so "PC.local." equals "pc.local".
  auto strip = [](const QByteArray &AName) { return AName.endsWith('.') ? AName.left(AName.size() - 1) : AName; };
  return strip(A).compare(strip(B), Qt::CaseInsensitive) == 0;
}

} // namespace lannames

using namespace lannames;

bool ReadDNSName(const TBytes &AData, std::int64_t &APos, QByteArray &AName)
{
  AName.clear();
  std::int64_t pos = APos;
  std::int64_t after = -1; // where the record continues once a pointer was followed
  // The step limit stops pointer loops, such as a pointer that points at itself.
  for (int steps = 0; steps < 128; ++steps) {
    if (!Has(AData, pos, 1))
      return false;
    const std::uint8_t length = AData[static_cast<std::size_t>(pos)];
    if (length == 0) {
      // After a pointer, the record resumes two bytes past the first pointer, not after the
      // pointed-to name.
      APos = after >= 0 ? after : pos + 1;
      return true;
    }
    if ((length & 0xC0) == 0xC0) {
      if (!Has(AData, pos, 2))
        return false;
      if (after < 0)
        after = pos + 2;
      // For example, 0xC0 0x0C jumps to offset 12, where the first question name starts.
      pos = static_cast<std::int64_t>(((length & 0x3F) << 8) | AData[static_cast<std::size_t>(pos + 1)]);
      continue;
    }
    // Length bytes whose top bits are 01 or 10 are neither labels nor pointers, so they fail.
    if ((length & 0xC0) != 0 || !Has(AData, pos + 1, length))
      return false;
    if (AName.size() + length + 1 > 255)
      return false;
    if (!AName.isEmpty())
      AName.append('.');
    AName.append(reinterpret_cast<const char *>(AData.data() + pos + 1), length);
    pos += 1 + length;
  }
  return false;
}

bool IsHostNameText(const QString &AName)
{
  // The size is counted in UTF-16 units.
  if (AName.isEmpty() || AName.size() > 255)
    return false;
  for (QChar c : AName) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
                    u == u'_' || u == u'.';
    if (!ok)
      return false;
  }
  return true;
}
