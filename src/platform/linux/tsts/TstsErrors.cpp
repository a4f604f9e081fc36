#include "platform/linux/tsts/TstsErrors.h"

#include <cstdio>

namespace tsts {

namespace {

struct TStatusEntry
{
  std::uint32_t Status;
  std::uint32_t Code;
};

// What a Windows sender reports for the same failure: every way of not
// reaching the session service comes back as "RPC server unavailable".
constexpr TStatusEntry StatusTable[] = {
  {0xC000006D, ErrorLogonFailure}, // logon failure
  {0xC000006A, ErrorLogonFailure}, // wrong password
  {0xC0000064, ErrorLogonFailure}, // no such user
  {0xC000006E, ErrorAccountRestriction}, // account restriction
  {0xC0000071, ErrorPasswordExpired}, // password expired
  {0xC0000072, ErrorAccountDisabled}, // account disabled
  {0xC0000234, ErrorAccountLockedOut}, // account locked out
  {0xC000005E, ErrorNoLogonServers}, // no KDC reachable for the ticket
  {0xC0000022, ErrorAccessDenied}, // access denied
  {0xC0000017, ErrorNotEnoughMemory}, // no memory
  {0xC000000D, ErrorInvalidParameter}, // invalid parameter
  {0xC0000120, ErrorCancelled}, // cancelled
  {0xC00A0015, ErrorSessionNotFound}, // window station not found
  {0xC0000034, ErrorRpcServerUnavailable}, // object name not found (pipe)
  {0xC000003A, ErrorRpcServerUnavailable}, // object path not found
  {0xC000000F, ErrorRpcServerUnavailable}, // no such file (pipe, some servers)
  {0xC00000AC, ErrorRpcServerUnavailable}, // pipe not available
  {0xC00000AD, ErrorRpcServerUnavailable}, // invalid pipe state
  {0xC00000B0, ErrorRpcServerUnavailable}, // pipe disconnected
  {0xC00000B1, ErrorRpcServerUnavailable}, // pipe closing
  {0xC00000B5, ErrorRpcServerUnavailable}, // I/O timeout
  {0xC00000CC, ErrorRpcServerUnavailable}, // bad network name (no IPC$)
  {0xC00000BE, ErrorRpcServerUnavailable}, // bad network path
  {0xC000020C, ErrorRpcServerUnavailable}, // connection disconnected
  {0xC000023C, ErrorRpcServerUnavailable}, // network unreachable
  {0xC000023D, ErrorRpcServerUnavailable}, // host unreachable
  {0xC0000236, ErrorRpcServerUnavailable}, // connection refused
  {0xC000020D, ErrorRpcServerUnavailable}, // connection reset
  {0xC0000241, ErrorRpcServerUnavailable}, // connection aborted
  {0xC00000C3, ErrorRpcServerUnavailable}, // invalid network response
  {0xC0000225, ErrorRpcServerUnavailable}, // not found (name lookup)
  {0xC000A2A1, ErrorRpcServerUnavailable}, // host down
  {0xC0020017, ErrorRpcServerUnavailable}, // RPC server unavailable
  {0xC0020012, ErrorRpcUnknownInterface}, // unknown interface
  {0xC002002E, ErrorRpcProcNumOutOfRange}, // operation number out of range
  {0xC002001D, ErrorRpcProtocolError}, // protocol error
  {0xC002001B, ErrorRpcCallFailed}, // call failed
  {0xC0020043, ErrorRpcCallFailed}, // call failed (did not execute)
  {0xC0000008, ErrorRpcCallFailed}, // invalid handle
  {0xC0020040, ErrorInvalidData}, // bad stub data
  {0xC0000001, ErrorRpcCallFailed}, // unsuccessful
};

} // namespace

std::uint32_t NtStatusToWin32(std::uint32_t AStatus, std::uint32_t AFallback)
{
  if (AStatus == 0)
    return 0;
  for (const auto &e : StatusTable)
    if (e.Status == AStatus)
      return e.Code;
  if (AFallback != 0)
    return AFallback;
  // A warning or error without a known equivalent: keep the raw value so
  // the log still says which one it was.
  return AStatus;
}

std::uint32_t HResultToWin32(std::uint32_t AResult)
{
  if (AResult == 0)
    return 0;
  if ((AResult & 0xFFFF0000u) == 0x80070000u) // a Win32 code wrapped as HRESULT
    return AResult & 0xFFFFu;
  if ((AResult & 0x10000000u) != 0) // an NTSTATUS wrapped as HRESULT
    return NtStatusToWin32(AResult & ~0x10000000u);
  return AResult;
}

bool IsPipeMissing(std::uint32_t ANtStatus)
{
  return ANtStatus == 0xC0000034 || ANtStatus == 0xC000003A || ANtStatus == 0xC00000AC || ANtStatus == 0xC000000F;
}

std::u16string Win32ErrorText(std::uint32_t ACode)
{
  if (std::u16string text = platform::WindowsErrorText(ACode); !text.empty())
    return text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Unknown error 0x%x.", static_cast<unsigned>(ACode));
  std::u16string text;
  for (const char *p = buffer; *p; ++p)
    text.push_back(static_cast<char16_t>(*p));
  return text;
}

} // namespace tsts
