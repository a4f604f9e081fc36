#include "platform/DomainJoin.h"

#include <windows.h>
#include <lm.h>
#include <dsgetdc.h>

namespace platform {

namespace {

std::string ToUtf8(const wchar_t *AText)
{
  if (!AText || !*AText)
    return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, AText, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 1 ? size - 1 : 0), '\0');
  if (size > 1)
    WideCharToMultiByte(CP_UTF8, 0, AText, -1, result.data(), size, nullptr, nullptr);
  return result;
}

} // namespace

TDomainJoinInfo GetDomainJoinInfo()
{
  TDomainJoinInfo info;
  LPWSTR name = nullptr;
  NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
  if (NetGetJoinInformation(nullptr, &name, &status) != NERR_Success)
    return info;
  info.Joined = status == NetSetupDomainName;
  // The join information names the NetBIOS domain; the directory search
  // needs its DNS name, which the locator knows.
  if (info.Joined)
  {
    PDOMAIN_CONTROLLER_INFOW controller = nullptr;
    if (DsGetDcNameW(nullptr, name, nullptr, nullptr, DS_RETURN_DNS_NAME, &controller) == ERROR_SUCCESS && controller)
    {
      info.DomainName = ToUtf8(controller->DomainName);
      NetApiBufferFree(controller);
    }
    if (info.DomainName.empty())
      info.DomainName = ToUtf8(name);
  }
  if (name)
    NetApiBufferFree(name);
  return info;
}

} // namespace platform
