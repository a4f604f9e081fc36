#pragma once

// Turns the status values of the session calls and of the transport under
// them into Windows system error codes and their texts, so a failed send
// reads the same in the log whichever platform sent it.

#include <cstdint>
#include <string>

namespace tsts {

inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorTimeout = 1460;
inline constexpr std::uint32_t ErrorCancelled = 1223;
inline constexpr std::uint32_t ErrorNoLogonServers = 1311;
inline constexpr std::uint32_t ErrorLogonFailure = 1326;
inline constexpr std::uint32_t ErrorAccountRestriction = 1327;
inline constexpr std::uint32_t ErrorPasswordExpired = 1330;
inline constexpr std::uint32_t ErrorAccountDisabled = 1331;
inline constexpr std::uint32_t ErrorAccountLockedOut = 1909;
inline constexpr std::uint32_t ErrorRpcServerUnavailable = 1722;
inline constexpr std::uint32_t ErrorRpcCallFailed = 1726;
inline constexpr std::uint32_t ErrorRpcProtocolError = 1728;
inline constexpr std::uint32_t ErrorRpcUnknownInterface = 1717;
inline constexpr std::uint32_t ErrorRpcProcNumOutOfRange = 1745;
inline constexpr std::uint32_t ErrorSessionNotFound = 7022;
inline constexpr std::uint32_t ErrorInvalidData = 13;
inline constexpr std::uint32_t ErrorBadStubData = 1783;

// An NTSTATUS (transport, legacy interface) as a Windows system error code;
// 0 for success. Codes without an entry of ours keep Samba's mapping, which
// the transport passes in as AFallback (0 when it has none).
std::uint32_t NtStatusToWin32(std::uint32_t AStatus, std::uint32_t AFallback = 0);
// An HRESULT (the newer interfaces) as a Windows system error code.
std::uint32_t HResultToWin32(std::uint32_t AResult);
// Whether a transport status means "this pipe (interface generation) is not
// there", after which the older generation is tried.
bool IsPipeMissing(std::uint32_t ANtStatus);
// The English system text of a Windows error code, as the Win32 build shows
// it; a generic text for codes outside the table.
std::u16string Win32ErrorText(std::uint32_t ACode);

} // namespace tsts
