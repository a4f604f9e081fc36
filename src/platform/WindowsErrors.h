#pragma once

// The Windows system error codes the program reports, and their English
// system texts, in one table: the Win32 build gets its texts from the
// system, while the Linux transport and the scripted session stand-in report
// the same codes with the same words, so a failed send reads alike in the
// log whichever platform sent it.

#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint32_t ErrorSuccess = 0;
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorInvalidHandle = 6;
inline constexpr std::uint32_t ErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t ErrorInvalidData = 13;
inline constexpr std::uint32_t ErrorNotSupported = 50;
inline constexpr std::uint32_t ErrorBadNetPath = 53;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorCallNotImplemented = 0x78;
inline constexpr std::uint32_t ErrorCancelled = 1223;
inline constexpr std::uint32_t ErrorNoLogonServers = 1311;
inline constexpr std::uint32_t ErrorLogonFailure = 1326;
inline constexpr std::uint32_t ErrorAccountRestriction = 1327;
inline constexpr std::uint32_t ErrorPasswordExpired = 1330;
inline constexpr std::uint32_t ErrorAccountDisabled = 1331;
inline constexpr std::uint32_t ErrorTimeout = 1460;
inline constexpr std::uint32_t ErrorRpcUnknownInterface = 1717;
inline constexpr std::uint32_t ErrorRpcServerUnavailable = 1722;
inline constexpr std::uint32_t ErrorRpcCallFailed = 1726;
inline constexpr std::uint32_t ErrorRpcProtocolError = 1728;
inline constexpr std::uint32_t ErrorRpcProcNumOutOfRange = 1745;
inline constexpr std::uint32_t ErrorBadStubData = 1783;
inline constexpr std::uint32_t ErrorAccountLockedOut = 1909;
inline constexpr std::uint32_t ErrorSessionNotFound = 7022;

// Kept in the header: the transport library (pp_tsts) sits below pp_platform
// and needs the texts too.
namespace detail {

struct TErrorEntry
{
  std::uint32_t Code;
  const char16_t *Text;
};

inline constexpr TErrorEntry ErrorTable[] = {
  {ErrorSuccess, u"The operation completed successfully."},
  {ErrorAccessDenied, u"Access is denied."},
  {ErrorInvalidHandle, u"The handle is invalid."},
  {ErrorNotEnoughMemory, u"Not enough memory resources are available to process this command."},
  {ErrorInvalidData, u"The data is invalid."},
  {ErrorNotSupported, u"The request is not supported."},
  {ErrorBadNetPath, u"The network path was not found."},
  {ErrorInvalidParameter, u"The parameter is incorrect."},
  {ErrorCallNotImplemented, u"This function is not supported on this system."},
  {ErrorCancelled, u"The operation was canceled by the user."},
  {ErrorNoLogonServers, u"There are currently no logon servers available to service the logon request."},
  {ErrorLogonFailure, u"The user name or password is incorrect."},
  {ErrorAccountRestriction,
   u"Account restrictions are preventing this user from signing in. For example: blank passwords aren't "
   u"allowed, sign-in times are limited, or a policy restriction has been enforced."},
  {ErrorPasswordExpired, u"The password for this account has expired."},
  {ErrorAccountDisabled, u"This user can't sign in because this account is currently disabled."},
  {ErrorTimeout, u"This operation returned because the timeout period expired."},
  {ErrorRpcUnknownInterface, u"The interface is unknown."},
  {ErrorRpcServerUnavailable, u"The RPC server is unavailable."},
  {ErrorRpcCallFailed, u"The remote procedure call failed."},
  {ErrorRpcProtocolError, u"A remote procedure call (RPC) protocol error occurred."},
  {ErrorRpcProcNumOutOfRange, u"The procedure number is out of range."},
  {ErrorBadStubData, u"The stub received bad data."},
  {ErrorAccountLockedOut, u"The referenced account is currently locked out and may not be logged on to."},
  {ErrorSessionNotFound, u"The specified session cannot be found."},
};

} // namespace detail

// The English system text of a code as Windows words it, without a line
// break; empty for a code outside the table (each caller says what then).
inline std::u16string WindowsErrorText(std::uint32_t ACode)
{
  for (const auto &e : detail::ErrorTable)
    if (e.Code == ACode)
      return e.Text;
  return {};
}

} // namespace platform
