#include "network/NetworkLanNames.h"

#include "common/CommonText.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkResolver.h"
#include "network/NetworkUtilsCache.h"
#include "platform/QuerySockets.h"

#include <array>
#include <chrono>
#include <random>

using namespace Qt::StringLiterals;

namespace {

constexpr std::size_t MaxDatagram = 512;
constexpr int PollSliceMs = 50;
// An SMB reply frame larger than this is not a negotiate or challenge answer.
constexpr std::uint32_t MaxSMBFrame = 64 * 1024;

std::uint16_t RandomId(std::uint16_t AMax = 0xFFFF)
{
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(0, AMax)(engine));
}

void Put16(TBytes &AOut, std::uint16_t AValue)
{
  AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
  AOut.push_back(static_cast<std::uint8_t>(AValue & 0xFF));
}

void Put16LE(TBytes &AOut, std::uint16_t AValue)
{
  AOut.push_back(static_cast<std::uint8_t>(AValue & 0xFF));
  AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
}

void PutZeros(TBytes &AOut, std::size_t ACount)
{
  AOut.insert(AOut.end(), ACount, 0);
}

bool Has(const TBytes &AData, std::int64_t APos, std::int64_t ALength)
{
  return APos >= 0 && ALength >= 0 && APos + ALength <= static_cast<std::int64_t>(AData.size());
}

std::uint16_t Get16(const TBytes &AData, std::int64_t APos)
{
  return static_cast<std::uint16_t>((AData[static_cast<std::size_t>(APos)] << 8) |
                                    AData[static_cast<std::size_t>(APos + 1)]);
}

std::uint16_t Get16LE(const TBytes &AData, std::int64_t APos)
{
  return static_cast<std::uint16_t>(AData[static_cast<std::size_t>(APos)] |
                                    (AData[static_cast<std::size_t>(APos + 1)] << 8));
}

std::uint32_t Get32LE(const TBytes &AData, std::int64_t APos)
{
  return static_cast<std::uint32_t>(Get16LE(AData, APos)) |
         (static_cast<std::uint32_t>(Get16LE(AData, APos + 2)) << 16);
}

void PutLabels(TBytes &AOut, const QByteArray &AName)
{
  for (const QByteArray &label : AName.split('.'))
  {
    if (label.isEmpty())
      continue;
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
  PutZeros(out, 6);
  return out;
}

// Skips the question section; false when it runs past the datagram.
bool SkipQuestions(const TBytes &AData, std::int64_t &APos, int ACount)
{
  for (int i = 0; i < ACount; ++i)
  {
    QByteArray ignored;
    if (!ReadDNSName(AData, APos, ignored) || !Has(AData, APos, 4))
      return false;
    APos += 4;
  }
  return true;
}

struct TRecord
{
  QByteArray Owner;
  std::uint16_t Type = 0;
  std::uint16_t Class = 0;
  std::int64_t DataPos = 0;
  std::int64_t DataLength = 0;
};

// Walks the answer records of a response with our id; AVisit returns true to stop.
template <class F> void ForEachAnswer(const TBytes &AData, std::uint16_t AId, F AVisit)
{
  if (AData.size() < 12 || Get16(AData, 0) != AId || (AData[2] & 0x80) == 0)
    return;
  const int questions = Get16(AData, 4);
  const int answers = Get16(AData, 6);
  std::int64_t pos = 12;
  if (!SkipQuestions(AData, pos, questions))
    return;
  for (int i = 0; i < answers; ++i)
  {
    TRecord record;
    if (!ReadDNSName(AData, pos, record.Owner) || !Has(AData, pos, 10))
      return;
    record.Type = Get16(AData, pos);
    record.Class = Get16(AData, pos + 2) & 0x7FFF; // top bit: mDNS cache flush
    record.DataLength = Get16(AData, pos + 8);
    record.DataPos = pos + 10;
    if (!Has(AData, record.DataPos, record.DataLength))
      return;
    pos = record.DataPos + record.DataLength;
    if (AVisit(record))
      return;
  }
}

bool SameDNSName(const QByteArray &A, const QByteArray &B)
{
  auto strip = [](const QByteArray &AName) {
    return AName.endsWith('.') ? AName.left(AName.size() - 1) : AName;
  };
  return strip(A).compare(strip(B), Qt::CaseInsensitive) == 0;
}

QString StripLocal(QString AName)
{
  if (AName.size() > 6 && SameText(AName.right(6), u".local"_s))
    AName.chop(6);
  return AName;
}

const std::array<std::uint8_t, 8> NTLMSignature = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

QString UTF16LEText(const TBytes &AData, std::int64_t APos, std::int64_t ALength)
{
  if (!Has(AData, APos, ALength) || ALength <= 0)
    return {};
  QString text;
  text.reserve(static_cast<qsizetype>(ALength / 2));
  for (std::int64_t i = 0; i + 1 < ALength; i += 2)
    text.append(QChar(Get16LE(AData, APos + i)));
  return Trim(text);
}

// Reads one whole frame of the NetBIOS-session framing SMB2 uses over TCP.
bool ReceiveSMBFrame(platform::TQueryTcpStream &AStream, TBytes &AFrame, int ATimeoutMs)
{
  for (int skipped = 0; skipped < 4; ++skipped)
  {
    std::array<std::uint8_t, 4> header{};
    if (!AStream.ReceiveExact(header.data(), header.size(), ATimeoutMs))
      return false;
    const std::uint32_t length = (static_cast<std::uint32_t>(header[1]) << 16) |
                                 (static_cast<std::uint32_t>(header[2]) << 8) | header[3];
    if (length > MaxSMBFrame)
      return false;
    AFrame.assign(length, 0);
    if (length > 0 && !AStream.ReceiveExact(AFrame.data(), length, ATimeoutMs))
      return false;
    if (header[0] == 0x00)
      return true;
    // A keep-alive or other session frame: read and skip it.
  }
  return false;
}

bool StartsWithSMB(const TBytes &AFrame, std::uint8_t AFirst)
{
  return AFrame.size() >= 4 && AFrame[0] == AFirst && AFrame[1] == 'S' && AFrame[2] == 'M' && AFrame[3] == 'B';
}

// The local address on the target's subnet, for IP_MULTICAST_IF.
std::optional<std::uint32_t> MulticastInterfaceFor(std::uint32_t AAddress)
{
  for (const TNetworkInterface &item : GetLocalHostInfo().Interfaces)
    if ((AAddress & item.MaskBits) == item.Network)
      if (auto local = ParseIPv4(item.IP))
        return local;
  return std::nullopt;
}

} // namespace

// ------------------------------------------------------------------ packets

TBytes BuildNetBIOSNodeStatusRequest(std::uint16_t ATransactionId)
{
  TBytes out = DNSHeader(ATransactionId, 0x0000);
  out.push_back(0x20);
  out.push_back('C');
  out.push_back('K');
  out.insert(out.end(), 30, 'A');
  out.push_back(0x00);
  Put16(out, 0x0021);
  Put16(out, 0x0001);
  return out;
}

QByteArray ReverseQueryName(std::uint32_t AAddress)
{
  return QByteArray::number(AAddress & 0xFF) + '.' + QByteArray::number((AAddress >> 8) & 0xFF) + '.' +
         QByteArray::number((AAddress >> 16) & 0xFF) + '.' + QByteArray::number(AAddress >> 24) + ".in-addr.arpa";
}

TBytes BuildReverseQuery(std::uint16_t AId, std::uint32_t AAddress, bool AMDNS)
{
  TBytes out = DNSHeader(AId, 0x0000);
  PutLabels(out, ReverseQueryName(AAddress));
  Put16(out, 12);
  Put16(out, AMDNS ? 0x8001 : 0x0001);
  return out;
}

namespace {

TBytes SMB2Header(std::uint16_t ACommand, std::uint64_t AMessageId, std::uint32_t AFollowing)
{
  TBytes out;
  out.reserve(4 + AFollowing);
  out.push_back(0x00);
  out.push_back(static_cast<std::uint8_t>(AFollowing >> 16));
  out.push_back(static_cast<std::uint8_t>(AFollowing >> 8));
  out.push_back(static_cast<std::uint8_t>(AFollowing));
  const std::size_t start = out.size();
  out.insert(out.end(), {0xFE, 'S', 'M', 'B'});
  Put16LE(out, 64);       // structure size
  Put16LE(out, 0);        // credit charge
  PutZeros(out, 4);       // status
  Put16LE(out, ACommand); // command
  Put16LE(out, 1);        // credit request
  PutZeros(out, 4);       // flags
  PutZeros(out, 4);       // next command
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>(AMessageId >> (8 * i)));
  out.resize(start + 64, 0); // process id, tree id, session id, signature
  return out;
}

} // namespace

TBytes BuildSMBNegotiateRequest()
{
  TBytes out = SMB2Header(0, 0, 104);
  Put16LE(out, 36);   // structure size
  Put16LE(out, 2);    // dialect count
  Put16LE(out, 1);    // security mode: signing enabled
  Put16LE(out, 0);    // reserved
  PutZeros(out, 4);   // capabilities
  PutZeros(out, 16);  // client GUID
  PutZeros(out, 8);   // client start time
  Put16LE(out, 0x0202);
  Put16LE(out, 0x0210);
  return out;
}

TBytes BuildSMBSessionSetupRequest()
{
  TBytes out = SMB2Header(1, 1, 154);
  Put16LE(out, 25);  // structure size
  out.push_back(0);  // flags
  out.push_back(0);  // security mode
  PutZeros(out, 4);  // capabilities
  PutZeros(out, 4);  // channel
  Put16LE(out, 88);  // security buffer offset from the SMB2 header
  Put16LE(out, 66);  // security buffer length
  PutZeros(out, 8);  // previous session id
  // SPNEGO NegTokenInit carrying an NTLM NEGOTIATE. The DER lengths are the
  // true ones (64, 54, 52): a server that checks them finds no mechanism
  // token otherwise and answers without a challenge.
  out.insert(out.end(), {0x60, 0x40, 0x06, 0x06, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x02, 0xA0, 0x36, 0x30, 0x34,
                         0xA0, 0x0E, 0x30, 0x0C, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02,
                         0x02, 0x0A, 0xA2, 0x22, 0x04, 0x20});
  out.insert(out.end(), NTLMSignature.begin(), NTLMSignature.end());
  out.insert(out.end(), {0x01, 0x00, 0x00, 0x00, 0x07, 0x82, 0x08, 0xA2});
  PutZeros(out, 16);
  return out;
}

// ------------------------------------------------------------------ parsers

bool ReadDNSName(const TBytes &AData, std::int64_t &APos, QByteArray &AName)
{
  AName.clear();
  std::int64_t pos = APos;
  std::int64_t after = -1; // where the record continues once a pointer was followed
  for (int steps = 0; steps < 128; ++steps)
  {
    if (!Has(AData, pos, 1))
      return false;
    const std::uint8_t length = AData[static_cast<std::size_t>(pos)];
    if (length == 0)
    {
      APos = after >= 0 ? after : pos + 1;
      return true;
    }
    if ((length & 0xC0) == 0xC0)
    {
      if (!Has(AData, pos, 2))
        return false;
      if (after < 0)
        after = pos + 2;
      pos = static_cast<std::int64_t>(((length & 0x3F) << 8) | AData[static_cast<std::size_t>(pos + 1)]);
      continue;
    }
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

std::optional<TNetBIOSNodeStatus> ParseNetBIOSNodeStatus(const TBytes &AData, std::uint16_t ATransactionId)
{
  // Header (12), the wildcard name (34), type, class, TTL, data length (10),
  // then the name count at 56.
  if (AData.size() <= 56 || Get16(AData, 0) != ATransactionId || (AData[2] & 0x80) == 0)
    return std::nullopt;
  if (Get16(AData, 6) == 0 || AData[12] != 0x20 || AData[13] != 'C' || AData[14] != 'K' || AData[45] != 0)
    return std::nullopt;
  for (std::size_t i = 15; i < 45; ++i)
    if (AData[i] != 'A')
      return std::nullopt;
  if (Get16(AData, 46) != 0x0021)
    return std::nullopt;
  TNetBIOSNodeStatus status;
  const int count = AData[56];
  std::int64_t pos = 57;
  for (int i = 0; i < count && Has(AData, pos, 18); ++i, pos += 18)
  {
    TNetBIOSNameEntry entry;
    QByteArray raw(reinterpret_cast<const char *>(AData.data() + pos), 15);
    const qsizetype zero = raw.indexOf('\0');
    if (zero >= 0)
      raw.truncate(zero);
    // NetBIOS names are in the sender's OEM code page; Latin-1 keeps every
    // byte and matches it for the ASCII names computers use.
    entry.Name = Trim(QString::fromLatin1(raw));
    entry.Suffix = AData[static_cast<std::size_t>(pos + 15)];
    entry.Flags = Get16(AData, pos + 16);
    status.Names.append(entry);
  }
  if (Has(AData, pos, 6))
    status.MAC = QByteArray(reinterpret_cast<const char *>(AData.data() + pos), 6);
  return status;
}

QString NetBIOSWorkstationName(const TNetBIOSNodeStatus &AStatus)
{
  for (const TNetBIOSNameEntry &entry : AStatus.Names)
    if (entry.Suffix == 0x00 && (entry.Flags & 0x8000) == 0 && !entry.Name.isEmpty())
      return entry.Name;
  return {};
}

QString ParseReversePTRAnswer(const TBytes &AData, std::uint16_t AId, const QByteArray &AQuestionName)
{
  QString result;
  ForEachAnswer(AData, AId, [&](const TRecord &ARecord) {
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

QString ParseSMBChallengeName(const TBytes &AData)
{
  const auto end = AData.end();
  for (auto it = AData.begin(); it != end;)
  {
    it = std::search(it, end, NTLMSignature.begin(), NTLMSignature.end());
    if (it == end)
      break;
    const std::int64_t base = it - AData.begin();
    ++it;
    if (!Has(AData, base, 32) || Get32LE(AData, base + 8) != 2)
      continue;
    const std::int64_t targetLength = Get16LE(AData, base + 12);
    const std::int64_t targetOffset = Get32LE(AData, base + 16);
    const std::uint32_t flags = Get32LE(AData, base + 20);
    // Target info (AV pairs) follows at 40 in challenges of 48 bytes and more.
    if (Has(AData, base, 48))
    {
      const std::int64_t infoLength = Get16LE(AData, base + 40);
      const std::int64_t infoStart = base + Get32LE(AData, base + 44);
      if (infoLength > 0 && Has(AData, infoStart, infoLength))
      {
        QString dnsComputer;
        for (std::int64_t pos = infoStart; pos + 4 <= infoStart + infoLength;)
        {
          const std::uint16_t id = Get16LE(AData, pos);
          const std::int64_t length = Get16LE(AData, pos + 2);
          if (id == 0 || pos + 4 + length > infoStart + infoLength)
            break;
          if (id == 1)
          {
            const QString name = UTF16LEText(AData, pos + 4, length);
            if (!name.isEmpty())
              return name;
          }
          if (id == 3 && dnsComputer.isEmpty())
            dnsComputer = UTF16LEText(AData, pos + 4, length).section(u'.', 0, 0);
          pos += 4 + length;
        }
        if (!dnsComputer.isEmpty())
          return dnsComputer;
      }
    }
    // The target name is the domain on members and controllers; only a
    // server-type target names the computer.
    constexpr std::uint32_t TargetTypeServer = 0x00020000;
    if ((flags & TargetTypeServer) != 0 && targetLength > 0)
    {
      const QString name = UTF16LEText(AData, base + targetOffset, targetLength);
      if (!name.isEmpty())
        return name;
    }
  }
  return {};
}

QByteArray EncodeNetBIOSName(const QByteArray &AName, std::uint8_t ASuffix)
{
  QByteArray raw = AName.left(15).toUpper();
  raw.append(QByteArray(15 - raw.size(), ' '));
  raw.append(static_cast<char>(ASuffix));
  QByteArray encoded;
  for (char c : raw)
  {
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

TBytes BuildLLMNRAddressQuery(std::uint16_t AId, const QByteArray &AName)
{
  TBytes out = DNSHeader(AId, 0x0000);
  PutLabels(out, AName);
  Put16(out, 1); // A
  Put16(out, 1);
  return out;
}

std::optional<std::uint32_t> ParseNetBIOSNameQueryAnswer(const TBytes &AData, std::uint16_t ATransactionId,
                                                         const QByteArray &AName)
{
  std::optional<std::uint32_t> result;
  const QByteArray wanted = EncodeNetBIOSName(AName, 0x00);
  ForEachAnswer(AData, ATransactionId, [&](const TRecord &ARecord) {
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

std::optional<std::uint32_t> ParseLLMNRAddressAnswer(const TBytes &AData, std::uint16_t AId,
                                                     const QByteArray &AName)
{
  std::optional<std::uint32_t> result;
  ForEachAnswer(AData, AId, [&](const TRecord &ARecord) {
    if (ARecord.Type != 1 || ARecord.Class != 1 || ARecord.DataLength != 4 || !SameDNSName(ARecord.Owner, AName))
      return false;
    result = (static_cast<std::uint32_t>(Get16(AData, ARecord.DataPos)) << 16) | Get16(AData, ARecord.DataPos + 2);
    return true;
  });
  return result;
}

bool IsHostNameText(const QString &AName)
{
  if (AName.isEmpty() || AName.size() > 255)
    return false;
  for (QChar c : AName)
  {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                    u == u'-' || u == u'_' || u == u'.';
    if (!ok)
      return false;
  }
  return true;
}

// ------------------------------------------------------------------ queries

QString QueryLANName(const QString &AAddress, int ATimeoutMs)
{
  const auto address = ParseIPv4(AAddress);
  if (!address)
    return {};
  return QueryLANNameAt(*address, ATimeoutMs, TLanQueryEndpoints());
}

QString QueryLANNameAt(std::uint32_t AAddress, int ATimeoutMs, const TLanQueryEndpoints &AEndpoints)
{
  enum { NetBIOS, LLMNR, MDNS, Count };
  std::array<platform::TQueryUdpSocket, Count> sockets;
  std::array<std::uint16_t, Count> ids{};
  const QByteArray question = ReverseQueryName(AAddress);
  const std::optional<std::uint32_t> multicastInterface = MulticastInterfaceFor(AAddress);
  // Multicast reaches only our own links: without an interface on the
  // target's subnet the group query could not reach it and would only leave
  // by whatever interface the routing table picks.
  auto sendToGroup = [&](std::uint32_t AGroup) { return multicastInterface || (AGroup >> 28) != 0xE; };

  if (sockets[NetBIOS].Open())
  {
    ids[NetBIOS] = RandomId();
    if (!sockets[NetBIOS].SendTo(AAddress, AEndpoints.NetBIOSPort, BuildNetBIOSNodeStatusRequest(ids[NetBIOS])))
      sockets[NetBIOS].Close();
  }
  if (sockets[LLMNR].Open())
  {
    ids[LLMNR] = RandomId(65534);
    sockets[LLMNR].SetReuseAddress(true);
    sockets[LLMNR].SetMulticastTtl(1);
    if (multicastInterface)
      sockets[LLMNR].SetMulticastInterface(*multicastInterface);
    const TBytes query = BuildReverseQuery(ids[LLMNR], AAddress, false);
    const bool toGroup = sendToGroup(AEndpoints.LLMNRGroup) &&
                         sockets[LLMNR].SendTo(AEndpoints.LLMNRGroup, AEndpoints.LLMNRPort, query);
    const bool toHost = sockets[LLMNR].SendTo(AAddress, AEndpoints.LLMNRPort, query);
    if (!toGroup && !toHost)
      sockets[LLMNR].Close();
  }
  if (sockets[MDNS].Open())
  {
    ids[MDNS] = RandomId(65534);
    sockets[MDNS].SetReuseAddress(true);
    sockets[MDNS].SetMulticastTtl(255);
    if (multicastInterface)
      sockets[MDNS].SetMulticastInterface(*multicastInterface);
    if (!sendToGroup(AEndpoints.MDNSGroup) ||
        !sockets[MDNS].SendTo(AEndpoints.MDNSGroup, AEndpoints.MDNSPort, BuildReverseQuery(ids[MDNS], AAddress, true)))
      sockets[MDNS].Close();
  }

  std::vector<const platform::TQueryUdpSocket *> waitList;
  for (const auto &socket : sockets)
    waitList.push_back(&socket);
  if (!sockets[NetBIOS].IsOpen() && !sockets[LLMNR].IsOpen() && !sockets[MDNS].IsOpen())
    return {};

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  std::vector<bool> readable;
  TBytes datagram;
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (!platform::WaitReadable(waitList, PollSliceMs, readable))
      continue;
    for (int kind = 0; kind < Count; ++kind)
    {
      if (!readable[static_cast<std::size_t>(kind)])
        continue;
      std::uint32_t from = 0;
      std::uint16_t fromPort = 0;
      if (!sockets[static_cast<std::size_t>(kind)].ReceiveFrom(datagram, MaxDatagram, from, fromPort))
        continue;
      // Only the computer we asked may name itself.
      if (from != AAddress)
        continue;
      QString name;
      if (kind == NetBIOS)
      {
        if (auto status = ParseNetBIOSNodeStatus(datagram, ids[NetBIOS]))
          name = NetBIOSWorkstationName(*status);
      }
      else
        name = ParseReversePTRAnswer(datagram, ids[static_cast<std::size_t>(kind)], question);
      if (!name.isEmpty())
        return name;
    }
  }
  return {};
}

QString QuerySMBName(const QString &AAddress, int ATimeoutMs)
{
  const QString key = u"smb:"_s + AAddress;
  QString cached;
  bool negative = false;
  if (TNetworkCache::Shared().TryGet(key, cached, negative))
    return negative ? QString() : cached;
  const auto address = ParseIPv4(AAddress);
  const QString name = address ? QuerySMBNameAt(*address, ATimeoutMs, TLanQueryEndpoints().SMBPort) : QString();
  if (name.isEmpty())
    TNetworkCache::Shared().AddNegative(key);
  else
    TNetworkCache::Shared().Add(key, name);
  return name;
}

QString QuerySMBNameAt(std::uint32_t AAddress, int ATimeoutMs, std::uint16_t APort)
{
  platform::TQueryTcpStream stream;
  if (!stream.Connect(AAddress, APort, ATimeoutMs))
    return {};
  TBytes frame;
  if (!stream.SendAll(BuildSMBNegotiateRequest(), ATimeoutMs) || !ReceiveSMBFrame(stream, frame, ATimeoutMs))
    return {};
  // An SMB1-only server (0xFF "SMB") ends the exchange here.
  if (!StartsWithSMB(frame, 0xFE))
    return {};
  if (!stream.SendAll(BuildSMBSessionSetupRequest(), ATimeoutMs) || !ReceiveSMBFrame(stream, frame, ATimeoutMs))
    return {};
  if (!StartsWithSMB(frame, 0xFE))
    return {};
  return ParseSMBChallengeName(frame);
}

std::optional<std::uint32_t> QueryLANAddress(const QString &AName, int ATimeoutMs)
{
  return QueryLANAddressAt(AName, ATimeoutMs, TLanQueryEndpoints());
}

std::optional<std::uint32_t> QueryLANAddressAt(const QString &AName, int ATimeoutMs,
                                               const TLanQueryEndpoints &AEndpoints)
{
  // Only single-label host names: anything else is DNS's business.
  if (!IsHostNameText(AName) || AName.contains(u'.') || AName.size() > 63)
    return std::nullopt;
  const QByteArray name = AName.toLatin1();
  const QList<TNetworkInterface> interfaces = GetLocalHostInfo().Interfaces;

  struct TQuery
  {
    platform::TQueryUdpSocket Socket;
    std::uint16_t Id = 0;
    bool NetBIOS = false;
    std::uint32_t Network = 0;
    std::uint32_t Mask = 0;
  };
  std::vector<TQuery> queries;
  queries.reserve(static_cast<std::size_t>(interfaces.size()) * 2);
  for (const TNetworkInterface &item : interfaces)
  {
    const auto local = ParseIPv4(item.IP);
    if (!local)
      continue;
    TQuery llmnr;
    llmnr.Id = RandomId(65534);
    llmnr.Network = item.Network;
    llmnr.Mask = item.MaskBits;
    if (llmnr.Socket.Open() && llmnr.Socket.SetMulticastTtl(1) && llmnr.Socket.SetMulticastInterface(*local) &&
        llmnr.Socket.SendTo(AEndpoints.LLMNRGroup, AEndpoints.LLMNRPort, BuildLLMNRAddressQuery(llmnr.Id, name)))
      queries.push_back(std::move(llmnr));

    TQuery netbios;
    netbios.Id = RandomId();
    netbios.NetBIOS = true;
    netbios.Network = item.Network;
    netbios.Mask = item.MaskBits;
    const std::uint32_t broadcast = item.Network | ~item.MaskBits;
    if (netbios.Socket.Open() && netbios.Socket.SetBroadcast(true) &&
        netbios.Socket.SendTo(broadcast, AEndpoints.NetBIOSPort, BuildNetBIOSNameQuery(netbios.Id, name)))
      queries.push_back(std::move(netbios));
  }
  if (queries.empty())
    return std::nullopt;

  std::vector<const platform::TQueryUdpSocket *> waitList;
  for (const TQuery &query : queries)
    waitList.push_back(&query.Socket);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  std::vector<bool> readable;
  TBytes datagram;
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (!platform::WaitReadable(waitList, PollSliceMs, readable))
      continue;
    for (std::size_t i = 0; i < queries.size(); ++i)
    {
      TQuery &query = queries[i];
      std::uint32_t from = 0;
      std::uint16_t fromPort = 0;
      if (!readable[i] || !query.Socket.ReceiveFrom(datagram, MaxDatagram, from, fromPort))
        continue;
      // Answers to a multicast or broadcast come from a neighbour on that subnet.
      if ((from & query.Mask) != query.Network)
        continue;
      const auto found = query.NetBIOS ? ParseNetBIOSNameQueryAnswer(datagram, query.Id, name)
                                       : ParseLLMNRAddressAnswer(datagram, query.Id, name);
      if (found)
        return found;
    }
  }
  return std::nullopt;
}
