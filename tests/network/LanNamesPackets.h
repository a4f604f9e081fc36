#pragma once

// Answers of LAN name peers, built byte by byte: shared by the packet tests
// and the fuzz tests that mutate them.

#include "network/NetworkLanNamesCommon.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace LanNamesPackets {

// Reads two hex digits at a time and skips spaces; a lone trailing digit is dropped because the
// loop needs both characters, and a non-hex pair makes std::stoi throw.
inline TBytes Hex(const char *AHex)
{
  TBytes out;
  for (const char *p = AHex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

inline void Append(TBytes &AOut, const TBytes &AMore) { AOut.insert(AOut.end(), AMore.begin(), AMore.end()); }

inline void AppendName(TBytes &AOut, const QByteArray &AName)
{
  // Each label gets a one-byte length, and a zero byte ends the name; for "a.b" that gives 01 'a'
  // 01 'b' 00.
  for (const QByteArray &label : AName.split('.')) {
    AOut.push_back(static_cast<std::uint8_t>(label.size()));
    AOut.insert(AOut.end(), label.begin(), label.end());
  }
  AOut.push_back(0);
}

// Writes the low 16 bits, high byte first.
inline void Put16(TBytes &AOut, int AValue)
{
  AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
  AOut.push_back(static_cast<std::uint8_t>(AValue));
}

// A PTR response to our reverse query for 10.0.0.5; the answer's owner is a
// compression pointer back to the question.
inline TBytes PTRResponse(std::uint16_t AId, const QByteArray &ATarget, int AClass = 1, bool AWithQuestion = true,
                          const QByteArray &AOwner = "5.0.0.10.in-addr.arpa")
{
  TBytes out;
  Put16(out, AId);
  Put16(out, 0x8400);
  // The question count is 1 or 0, followed by one answer and empty authority and additional
  // sections; the six 16-bit fields make a 12-byte header.
  Put16(out, AWithQuestion ? 1 : 0);
  Put16(out, 1);
  Put16(out, 0);
  Put16(out, 0);
  if (AWithQuestion) {
    AppendName(out, AOwner);
    Put16(out, 12);
    Put16(out, 1);
    // The header takes 12 bytes, so the question name starts at offset 12, which is where this
    // pointer refers.
    Append(out, Hex("C00C"));
  } else
    AppendName(out, AOwner);
  Put16(out, 12);
  Put16(out, AClass);
  Append(out, Hex("00000078"));
  TBytes data;
  AppendName(data, ATarget);
  // The data length comes from the target name after it is encoded, and is written before the name
  // itself.
  Put16(out, static_cast<int>(data.size()));
  Append(out, data);
  return out;
}

inline TBytes NodeStatusResponse(std::uint16_t AId, const std::vector<std::pair<QByteArray, int>> &ANames)
{
  TBytes out;
  Put16(out, AId);
  Put16(out, 0x8400);
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 0);
  Put16(out, 0);
  // This 32-byte encoded name begins with "CK", as the encoding of "*" does in the tests.
  out.push_back(0x20);
  out.push_back('C');
  out.push_back('K');
  out.insert(out.end(), 30, 'A');
  out.push_back(0);
  Put16(out, 0x21);
  Put16(out, 1);
  Append(out, Hex("00000000"));
  // The data length is one count byte, 18 bytes per entry (15 name bytes, a suffix byte and two
  // flag bytes) and six MAC bytes; two names give 1 + 36 + 6 = 43.
  Put16(out, static_cast<int>(1 + ANames.size() * 18 + 6));
  out.push_back(static_cast<std::uint8_t>(ANames.size()));
  for (const auto &[name, flags] : ANames) {
    // Each name is cut or padded with spaces to exactly 15 bytes.
    QByteArray padded = name.left(15);
    padded.append(QByteArray(15 - padded.size(), ' '));
    out.insert(out.end(), padded.begin(), padded.end());
    out.push_back(0x00);
    Put16(out, flags);
  }
  Append(out, Hex("001122334455"));
  return out;
}

// An NTLM CHALLENGE with target name and AV pairs (UTF-16LE).
inline TBytes Challenge(const QString &ATarget, std::uint32_t AFlags, const std::vector<std::pair<int, QString>> &AAVs)
{
  // Stores only the 16 bits of each QChar, low byte first.
  auto utf16 = [](const QString &AText) {
    TBytes out;
    for (QChar c : AText) {
      out.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
      out.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    return out;
  };
  auto le16 = [](TBytes &AOut, std::size_t AValue) {
    AOut.push_back(static_cast<std::uint8_t>(AValue));
    AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
  };
  auto le32 = [&](TBytes &AOut, std::size_t AValue) {
    le16(AOut, AValue & 0xFFFF);
    le16(AOut, AValue >> 16);
  };
  const TBytes target = utf16(ATarget);
  TBytes info;
  for (const auto &[id, text] : AAVs) {
    const TBytes value = utf16(text);
    le16(info, static_cast<std::size_t>(id));
    le16(info, value.size());
    Append(info, value);
  }
  // A zero 32-bit value ends the AV pair list.
  le32(info, 0);
  TBytes out = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
  le32(out, 2);
  le16(out, target.size());
  le16(out, target.size());
  // The fixed part is 56 bytes: signature 8, type 4, target fields 8, flags 4, challenge and
  // reserved 16, target info fields 8 and version 8. The target name starts at offset 56 and the
  // info follows right after it.
  le32(out, 56);
  le32(out, AFlags);
  out.insert(out.end(), 16, 0); // challenge, reserved
  le16(out, info.size());
  le16(out, info.size());
  le32(out, 56 + target.size());
  out.insert(out.end(), 8, 0); // version
  Append(out, target);
  Append(out, info);
  return out;
}

} // namespace LanNamesPackets
