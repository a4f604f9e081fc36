#include "platform/DomainJoin.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <lm.h>
#include <dsgetdc.h>

namespace platform {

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
  if (info.Joined) {
    PDOMAIN_CONTROLLER_INFOW controller = nullptr;
    if (DsGetDcNameW(nullptr, name, nullptr, nullptr, DS_RETURN_DNS_NAME, &controller) == ERROR_SUCCESS && controller) {
      info.DomainName = WideToUtf8(controller->DomainName);
      NetApiBufferFree(controller);
    }
    if (info.DomainName.empty())
      info.DomainName = WideToUtf8(name);
  }
  if (name)
    NetApiBufferFree(name);
  return info;
}

} // namespace platform
