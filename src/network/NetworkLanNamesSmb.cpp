#include "network/NetworkLanNamesSmb.h"

#include "common/CommonText.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkUtilsCache.h"
#include "platform/QuerySockets.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;
using namespace lannames;

namespace {

// An SMB reply frame larger than this is not a negotiate or challenge answer.
constexpr std::uint32_t MaxSMBFrame = 64 * 1024;

void Put16LE(TBytes &AOut, std::uint16_t AValue)
{
  AOut.push_back(static_cast<std::uint8_t>(AValue & 0xFF));
  AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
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
  for (int skipped = 0; skipped < 4; ++skipped) {
    std::array<std::uint8_t, 4> header{};
    if (!AStream.ReceiveExact(header.data(), header.size(), ATimeoutMs))
      return false;
    const std::uint32_t length =
      (static_cast<std::uint32_t>(header[1]) << 16) | (static_cast<std::uint32_t>(header[2]) << 8) | header[3];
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
  Put16LE(out, 64); // structure size
  Put16LE(out, 0); // credit charge
  PutZeros(out, 4); // status
  Put16LE(out, ACommand); // command
  Put16LE(out, 1); // credit request
  PutZeros(out, 4); // flags
  PutZeros(out, 4); // next command
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>(AMessageId >> (8 * i)));
  out.resize(start + 64, 0); // process id, tree id, session id, signature
  return out;
}

} // namespace

TBytes BuildSMBNegotiateRequest()
{
  TBytes out = SMB2Header(0, 0, 104);
  Put16LE(out, 36); // structure size
  Put16LE(out, 2); // dialect count
  Put16LE(out, 1); // security mode: signing enabled
  Put16LE(out, 0); // reserved
  PutZeros(out, 4); // capabilities
  PutZeros(out, 16); // client GUID
  PutZeros(out, 8); // client start time
  Put16LE(out, 0x0202);
  Put16LE(out, 0x0210);
  return out;
}

TBytes BuildSMBSessionSetupRequest()
{
  TBytes out = SMB2Header(1, 1, 154);
  Put16LE(out, 25); // structure size
  out.push_back(0); // flags
  out.push_back(0); // security mode
  PutZeros(out, 4); // capabilities
  PutZeros(out, 4); // channel
  Put16LE(out, 88); // security buffer offset from the SMB2 header
  Put16LE(out, 66); // security buffer length
  PutZeros(out, 8); // previous session id
  // SPNEGO NegTokenInit carrying an NTLM NEGOTIATE. The DER lengths are the
  // true ones (64, 54, 52): a server that checks them finds no mechanism
  // token otherwise and answers without a challenge.
  out.insert(out.end(),
             {0x60, 0x40, 0x06, 0x06, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x02, 0xA0, 0x36, 0x30, 0x34, 0xA0, 0x0E, 0x30,
              0x0C, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0A, 0xA2, 0x22, 0x04, 0x20});
  out.insert(out.end(), NTLMSignature.begin(), NTLMSignature.end());
  out.insert(out.end(), {0x01, 0x00, 0x00, 0x00, 0x07, 0x82, 0x08, 0xA2});
  PutZeros(out, 16);
  return out;
}

QString ParseSMBChallengeName(const TBytes &AData)
{
  const auto end = AData.end();
  for (auto it = AData.begin(); it != end;) {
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
    if (Has(AData, base, 48)) {
      const std::int64_t infoLength = Get16LE(AData, base + 40);
      const std::int64_t infoStart = base + Get32LE(AData, base + 44);
      if (infoLength > 0 && Has(AData, infoStart, infoLength)) {
        QString dnsComputer;
        for (std::int64_t pos = infoStart; pos + 4 <= infoStart + infoLength;) {
          const std::uint16_t id = Get16LE(AData, pos);
          const std::int64_t length = Get16LE(AData, pos + 2);
          if (id == 0 || pos + 4 + length > infoStart + infoLength)
            break;
          if (id == 1) {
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
    if ((flags & TargetTypeServer) != 0 && targetLength > 0) {
      const QString name = UTF16LEText(AData, base + targetOffset, targetLength);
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
