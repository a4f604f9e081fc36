#pragma once

// Turns the status values of the session calls and of the transport under
// them into Windows system error codes and their texts, so a failed send
// reads the same in the log whichever platform sent it.

#include "platform/WindowsErrors.h"

#include <cstdint>
#include <string>

namespace tsts {

// The codes come from the one table of the platform layer.
using platform::ErrorAccessDenied;
using platform::ErrorAccountDisabled;
using platform::ErrorAccountLockedOut;
using platform::ErrorAccountRestriction;
using platform::ErrorBadStubData;
using platform::ErrorCancelled;
using platform::ErrorInvalidData;
using platform::ErrorInvalidParameter;
using platform::ErrorLogonFailure;
using platform::ErrorNoLogonServers;
using platform::ErrorNotEnoughMemory;
using platform::ErrorPasswordExpired;
using platform::ErrorRpcCallFailed;
using platform::ErrorRpcProcNumOutOfRange;
using platform::ErrorRpcProtocolError;
using platform::ErrorRpcServerUnavailable;
using platform::ErrorRpcUnknownInterface;
using platform::ErrorSessionNotFound;
using platform::ErrorTimeout;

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
// it; a generic text for codes outside the platform's table.
std::u16string Win32ErrorText(std::uint32_t ACode);

} // namespace tsts
