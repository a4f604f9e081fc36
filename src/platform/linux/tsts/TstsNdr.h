#pragma once

// Request and reply bodies (NDR stub data, little-endian, 4-byte aligned
// from the start of the body) of the terminal-server runtime calls that
// delivery uses. The transport carries these bytes unchanged; marshalling
// them here keeps every layout in one place where it can be tested on fixed
// bytes. Every decoder is bounds-checked and answers false on a short or
// malformed body instead of reading past it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tsts {

using TBytes = std::vector<std::uint8_t>;

// A DCE/RPC context handle as it travels: attributes and a UUID.
struct TContextHandle
{
  std::array<std::uint8_t, 20> Bytes{};
  bool IsNull() const;
  bool operator==(const TContextHandle &) const = default;
};

// One listed session, whichever interface listed it.
struct TSessionEntry
{
  std::uint32_t SessionId = 0;
  std::uint32_t State = 0;
  std::u16string Name;
};

// Interface identities and operation numbers.
inline constexpr const char *LsmPipe = "LSM_API_service";
inline constexpr const char *LegacyPipe = "Ctx_WinStation_API_service";
inline constexpr const char *EnumInterfaceUuid = "88143fd0-c28d-4b2b-8fef-8d882f6a9390";
inline constexpr const char *SessionInterfaceUuid = "484809d6-4239-471b-b5bc-61df8c23ac48";
inline constexpr const char *LegacyInterfaceUuid = "5ca4a760-ebb1-11cf-8611-00a0245420ed";

enum TEnumOp : std::uint16_t
{
  opOpenEnum = 0,
  opCloseEnum = 1,
  opGetEnumResult = 5
};
enum TSessionOp : std::uint16_t
{
  opOpenSession = 0,
  opCloseSession = 1,
  opShowMessageBox = 9
};
enum TLegacyOp : std::uint16_t
{
  opWinStationOpenServer = 0,
  opWinStationCloseServer = 1,
  opWinStationEnumerate = 3,
  opWinStationSendMessage = 7,
};

// Window-station names hold at most 32 characters and a terminator.
inline constexpr std::size_t StationNameChars = 33;
// The legacy interface passes its session records as a byte block of
// fixed-size records: id, 33 UTF-16 units of name, 2 bytes of padding, state.
inline constexpr std::uint32_t LegacyRecordBytes = 76;
// The legacy send accepts at most this many bytes of title or text.
inline constexpr std::uint32_t LegacyMaxTextBytes = 1024;
// Upper bound on entries we accept from one reply; far above any real
// server, low enough that a hostile count cannot make us allocate much.
inline constexpr std::uint32_t MaxEntries = 65536;

// Status values that the decoders report.
inline constexpr std::uint32_t StatusSuccess = 0;
inline constexpr std::uint32_t StatusNoMoreEntries = 0x8000001A;

// ---- TermSrvEnumeration -------------------------------------------------
TBytes EncodeOpenEnum();
bool DecodeOpenEnum(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult);
TBytes EncodeCloseHandle(const TContextHandle &AHandle); // RpcCloseEnum and RpcCloseSession
bool DecodeCloseHandle(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult);
TBytes EncodeGetEnumResult(const TContextHandle &AHandle, std::uint32_t ALevel);
bool DecodeGetEnumResult(const TBytes &AReply, std::vector<TSessionEntry> &ASessions, std::uint32_t &AResult);

// ---- TermSrvSession -----------------------------------------------------
TBytes EncodeOpenSession(std::uint32_t ASessionId);
bool DecodeOpenSession(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult);
TBytes EncodeShowMessageBox(const TContextHandle &AHandle, const std::u16string &ATitle, const std::u16string &AMessage,
                            std::uint32_t AStyle, std::uint32_t ATimeout, bool ADoNotWait);
bool DecodeShowMessageBox(const TBytes &AReply, std::uint32_t &AResponse, std::uint32_t &AResult);

// ---- Legacy WinStation interface ----------------------------------------
// Results: AResult is the call's status (NTSTATUS), AOk its Boolean return.
TBytes EncodeWinStationOpenServer();
bool DecodeWinStationOpenServer(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult, bool &AOk);
TBytes EncodeWinStationCloseServer(const TContextHandle &AHandle);
bool DecodeWinStationCloseServer(const TBytes &AReply, std::uint32_t &AResult, bool &AOk);
// One page: asks for up to AEntries records from AIndex on.
TBytes EncodeWinStationEnumerate(const TContextHandle &AHandle, std::uint32_t AEntries, std::uint32_t AIndex);
bool DecodeWinStationEnumerate(const TBytes &AReply, std::vector<TSessionEntry> &ASessions, std::uint32_t &AIndex,
                               std::uint32_t &AResult, bool &AOk);
// Title and text are cut to LegacyMaxTextBytes; lengths are in bytes.
TBytes EncodeWinStationSendMessage(const TContextHandle &AHandle, std::uint32_t ASessionId,
                                   const std::u16string &ATitle, const std::u16string &AMessage, std::uint32_t AStyle,
                                   std::uint32_t ATimeout, bool ADoNotWait);
bool DecodeWinStationSendMessage(const TBytes &AReply, std::uint32_t &AResponse, std::uint32_t &AResult, bool &AOk);

// ---- Server side -------------------------------------------------------
// Reply encoders for the listing calls, used by the tests to build replies
// (and seeds for the mutation test) that the decoders must accept.
TBytes EncodeGetEnumResultReply(const std::vector<TSessionEntry> &ASessions, std::uint32_t AResult);
TBytes EncodeWinStationEnumerateReply(const std::vector<TSessionEntry> &ASessions, std::uint32_t ANextIndex,
                                      std::uint32_t AByteCount, std::uint32_t AResult, bool AOk);

} // namespace tsts
