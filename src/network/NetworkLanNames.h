#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Asking a computer on the LAN for its name without DNS: a race of NetBIOS
// node status, LLMNR and mDNS reverse queries over UDP, and an SMB2 session
// set-up whose NTLM challenge names the server. Every parser is bounds-checked
// with 64-bit offsets and accepts only an answer to the question we asked,
// from the address we asked, with the transaction id we sent.

using TBytes = std::vector<std::uint8_t>;

// Ports and groups the queries go to; tests point them at stand-ins on loopback.
struct TLanQueryEndpoints
{
  std::uint16_t NetBIOSPort = 137;
  std::uint16_t LLMNRPort = 5355;
  std::uint16_t MDNSPort = 5353;
  std::uint32_t LLMNRGroup = 0xE00000FC; // 224.0.0.252
  std::uint32_t MDNSGroup = 0xE00000FB;  // 224.0.0.251
  std::uint16_t SMBPort = 445;
};

// ---- packets (exposed for the tests and for the MAC look-up)

TBytes BuildNetBIOSNodeStatusRequest(std::uint16_t ATransactionId);
// "d.c.b.a.in-addr.arpa" for a.b.c.d (host byte order).
QByteArray ReverseQueryName(std::uint32_t AAddress);
TBytes BuildReverseQuery(std::uint16_t AId, std::uint32_t AAddress, bool AMDNS);
TBytes BuildSMBNegotiateRequest();
TBytes BuildSMBSessionSetupRequest();

struct TNetBIOSNameEntry
{
  QString Name;
  std::uint8_t Suffix = 0;
  std::uint16_t Flags = 0;
};

struct TNetBIOSNodeStatus
{
  QList<TNetBIOSNameEntry> Names;
  QByteArray MAC; // 6 bytes when the answer carries the statistics block
};

// A node status answer to our request (response bit, our transaction id, the
// wildcard question, type NBSTAT); nothing otherwise.
std::optional<TNetBIOSNodeStatus> ParseNetBIOSNodeStatus(const TBytes &AData, std::uint16_t ATransactionId);
// The first unique workstation (suffix 0x00) name of a node status answer.
QString NetBIOSWorkstationName(const TNetBIOSNodeStatus &AStatus);
// The PTR target of an LLMNR/mDNS answer for AQuestionName, ".local" removed;
// empty for anything else.
QString ParseReversePTRAnswer(const TBytes &AData, std::uint16_t AId, const QByteArray &AQuestionName);
// The computer name in an NTLM CHALLENGE within AData: the NetBIOS computer
// name of the target info, else the first label of its DNS computer name,
// else the target name when the flags say it names a server.
QString ParseSMBChallengeName(const TBytes &AData);

// Reads a DNS name at APos (compression pointers followed, at most 128 steps
// and 255 bytes); APos ends after the name as it stood. False when malformed.
bool ReadDNSName(const TBytes &AData, std::int64_t &APos, QByteArray &AName);

// ---- queries

// NetBIOS, LLMNR and mDNS at once; the first usable answer wins.
QString QueryLANName(const QString &AAddress, int ATimeoutMs);
QString QueryLANNameAt(std::uint32_t AAddress, int ATimeoutMs, const TLanQueryEndpoints &AEndpoints);

// The server's name from its SMB2 NTLM challenge, cached under "smb:" + address.
QString QuerySMBName(const QString &AAddress, int ATimeoutMs);
QString QuerySMBNameAt(std::uint32_t AAddress, int ATimeoutMs, std::uint16_t APort);

// The address of a single-label name by LLMNR (multicast on every local
// interface) and a NetBIOS name query (broadcast on every local subnet), the
// way a Windows resolver falls back when DNS has no answer.
std::optional<std::uint32_t> QueryLANAddress(const QString &AName, int ATimeoutMs);
std::optional<std::uint32_t> QueryLANAddressAt(const QString &AName, int ATimeoutMs,
                                               const TLanQueryEndpoints &AEndpoints);

// Forward query packets and parsers (for the tests).
QByteArray EncodeNetBIOSName(const QByteArray &AName, std::uint8_t ASuffix);
TBytes BuildNetBIOSNameQuery(std::uint16_t ATransactionId, const QByteArray &AName);
TBytes BuildLLMNRAddressQuery(std::uint16_t AId, const QByteArray &AName);
std::optional<std::uint32_t> ParseNetBIOSNameQueryAnswer(const TBytes &AData, std::uint16_t ATransactionId,
                                                         const QByteArray &AName);
std::optional<std::uint32_t> ParseLLMNRAddressAnswer(const TBytes &AData, std::uint16_t AId,
                                                     const QByteArray &AName);

// True when AName is a usable host name: letters, digits, '-', '_' and '.'
// only, at most 255 characters. Names learnt from the network must pass this
// before they are used in a directory filter.
bool IsHostNameText(const QString &AName);
