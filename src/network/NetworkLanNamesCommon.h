#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// What the LAN name protocols share: the byte buffer, where the queries go,
// the DNS message format LLMNR, mDNS and NetBIOS name service all use, and the
// check that a name learnt from the network is usable. Every parser is
// bounds-checked with 64-bit offsets and accepts only an answer to the
// question we asked, with the transaction id we sent.

using TBytes = std::vector<std::uint8_t>;

// Ports and groups the queries go to; tests point them at stand-ins on loopback.
struct TLanQueryEndpoints
{
  std::uint16_t NetBIOSPort = 137;
  std::uint16_t LLMNRPort = 5355;
  std::uint16_t MDNSPort = 5353;
  std::uint32_t LLMNRGroup = 0xE00000FC; // 224.0.0.252
  std::uint32_t MDNSGroup = 0xE00000FB; // 224.0.0.251
  std::uint16_t SMBPort = 445;
};

// Reads a DNS name at APos (compression pointers followed, at most 128 steps
// and 255 bytes); APos ends after the name as it stood. False when malformed.
bool ReadDNSName(const TBytes &AData, std::int64_t &APos, QByteArray &AName);

// True when AName is a usable host name: letters, digits, '-', '_' and '.'
// only, at most 255 characters. Names learnt from the network must pass this
// before they are used in a directory filter.
bool IsHostNameText(const QString &AName);

// Building blocks of the protocol files; not for use elsewhere.
namespace lannames {

void Put16(TBytes &AOut, std::uint16_t AValue);
void PutZeros(TBytes &AOut, std::size_t ACount);
bool Has(const TBytes &AData, std::int64_t APos, std::int64_t ALength);
std::uint16_t Get16(const TBytes &AData, std::int64_t APos);
void PutLabels(TBytes &AOut, const QByteArray &AName);
// Shared header of a query with one question.
TBytes DNSHeader(std::uint16_t AId, std::uint16_t AFlags);
// Skips the question section; false when it runs past the datagram.
bool SkipQuestions(const TBytes &AData, std::int64_t &APos, int ACount);
bool SameDNSName(const QByteArray &A, const QByteArray &B);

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
  for (int i = 0; i < answers; ++i) {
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

} // namespace lannames
