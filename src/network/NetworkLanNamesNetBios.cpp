/*
 * Builds and parses NetBIOS name service packets. A node status request goes to one computer, and
 * its answer lists that computer's names and MAC. A broadcast name query asks for a name's IPv4
 * address. Both start with the common DNS header. The node status answer is read at fixed offsets,
 * and the name query answer through ForEachAnswer, against the name encoded exactly as it was
 * sent.
 */
#include "network/NetworkLanNamesNetBios.h"

#include "common/CommonText.h"

using namespace lannames;

TBytes BuildNetBIOSNodeStatusRequest(std::uint16_t ATransactionId)
{
  TBytes out = DNSHeader(ATransactionId, 0x0000);
  // The length byte of the 32-character encoded wildcard name, which ParseNetBIOSNodeStatus later
  // checks byte for byte at offsets 12 to 45.
  out.push_back(0x20);
  out.push_back('C');
  out.push_back('K');
  out.insert(out.end(), 30, 'A');
  out.push_back(0x00);
  Put16(out, 0x0021);
  Put16(out, 0x0001);
  return out;
}

std::optional<TNetBIOSNodeStatus> ParseNetBIOSNodeStatus(const TBytes &AData, std::uint16_t ATransactionId)
{
  // Header (12), the wildcard name (34), type, class, TTL, data length (10),
  // then the name count at 56.
  if (AData.size() <= 56 || Get16(AData, 0) != ATransactionId || (AData[2] & 0x80) == 0)
    return std::nullopt;
  // The check needs at least one answer and the same wildcard name at offset 12.
  if (Get16(AData, 6) == 0 || AData[12] != 0x20 || AData[13] != 'C' || AData[14] != 'K' || AData[45] != 0)
    return std::nullopt;
  for (std::size_t i = 15; i < 45; ++i)
    if (AData[i] != 'A')
      return std::nullopt;
  if (Get16(AData, 46) != 0x0021)
    return std::nullopt;
  TNetBIOSNodeStatus status;
  // Each entry is 18 bytes: a 15-byte name, the suffix byte and two flag bytes. A truncated list
  // stops at the last whole entry, so a count of 3 with 50 bytes left yields 2 entries.
  const int count = AData[56];
  std::int64_t pos = 57;
  for (int i = 0; i < count && Has(AData, pos, 18); ++i, pos += 18) {
    TNetBIOSNameEntry entry;
    QByteArray raw(reinterpret_cast<const char *>(AData.data() + pos), 15);
    const qsizetype zero = raw.indexOf('\0');
    // Padding after a NUL is dropped here, and Trim removes the trailing spaces.
    if (zero >= 0)
      raw.truncate(zero);
    // NetBIOS names are in the sender's OEM code page; Latin-1 keeps every
    // byte and matches it for the ASCII names computers use.
    entry.Name = Trim(QString::fromLatin1(raw));
    entry.Suffix = AData[static_cast<std::size_t>(pos + 15)];
    entry.Flags = Get16(AData, pos + 16);
    status.Names.append(entry);
  }
  // The six bytes that follow the entries read, when the datagram still holds them.
  if (Has(AData, pos, 6))
    status.MAC = QByteArray(reinterpret_cast<const char *>(AData.data() + pos), 6);
  return status;
}

QString NetBIOSWorkstationName(const TNetBIOSNodeStatus &AStatus)
{
  // A set top flag bit marks a group name. The first unique entry with suffix 0x00 and a non-empty
  // name wins, in answer order.
  for (const TNetBIOSNameEntry &entry : AStatus.Names)
    if (entry.Suffix == 0x00 && (entry.Flags & 0x8000) == 0 && !entry.Name.isEmpty())
      return entry.Name;
  return {};
}

QByteArray EncodeNetBIOSName(const QByteArray &AName, std::uint8_t ASuffix)
{
  // The name is cut to 15 bytes, uppercased and padded with spaces, and the suffix becomes byte
  // 16. Each byte then turns into two letters, 'A' plus its high nibble and 'A' plus its low one,
  // so 'P' (0x50) gives "FA". The result is always 32 characters.
  QByteArray raw = AName.left(15).toUpper();
  raw.append(QByteArray(15 - raw.size(), ' '));
  raw.append(static_cast<char>(ASuffix));
  QByteArray encoded;
  for (char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    encoded.append(static_cast<char>('A' + (byte >> 4)));
    encoded.append(static_cast<char>('A' + (byte & 0x0F)));
  }
  return encoded;
}

TBytes BuildNetBIOSNameQuery(std::uint16_t ATransactionId, const QByteArray &AName)
{
  TBytes out = DNSHeader(ATransactionId, 0x0110); // recursion desired, broadcast
  const QByteArray encoded = EncodeNetBIOSName(AName, 0x00);
  out.push_back(0x20);
  out.insert(out.end(), encoded.begin(), encoded.end());
  out.push_back(0);
  Put16(out, 0x0020); // NB
  Put16(out, 0x0001);
  return out;
}

std::optional<std::uint32_t> ParseNetBIOSNameQueryAnswer(const TBytes &AData, std::uint16_t ATransactionId,
                                                         const QByteArray &AName)
{
  std::optional<std::uint32_t> result;
  const QByteArray wanted = EncodeNetBIOSName(AName, 0x00);
  ForEachAnswer(AData, ATransactionId, [&](const TRecord &ARecord) {
    // The owner must equal the encoded name byte for byte. The data needs two NB flag bytes and a
    // 4-byte address.
    if (ARecord.Type != 0x0020 || ARecord.Owner != wanted || ARecord.DataLength < 6)
      return false;
    const std::int64_t pos = ARecord.DataPos + 2; // skip the NB flags
    result = (static_cast<std::uint32_t>(Get16(AData, pos)) << 16) | Get16(AData, pos + 2);
    return true;
  });
  if (result && (*result == 0 || *result == 0xFFFFFFFF))
    return std::nullopt;
  return result;
}
