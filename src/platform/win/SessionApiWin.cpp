// The session interface through wtsapi32.
#include "platform/SessionApi.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <wtsapi32.h>

#include <string>

namespace platform {

namespace {

// Frees the session array on every path, also when copying its records throws.
struct TWtsMemory
{
  void *Memory = nullptr;
  // Frees the memory only while it is still held, so after Release the destructor does nothing.
  ~TWtsMemory()
  {
    if (Memory)
      WTSFreeMemory(Memory);
  }
  void *Release()
  {
    void *m = Memory;
    Memory = nullptr;
    return m;
  }
};

class TWinSessionApi final : public ISessionApi
{
public:
  TServerHandle OpenServer(const std::u16string &AServerName) override
  {
    std::wstring name = ToWide(AServerName);
    return WTSOpenServerW(name.data());
  }

  bool EnumerateSessions(TServerHandle AServer, std::uint32_t AReserved, std::uint32_t AVersion,
                         TSessionArray &AArray) override
  {
    // Reset first, so a failed enumeration leaves no old sessions and no memory pointer behind.
    AArray = {};
    PWTS_SESSION_INFOW sessions = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(static_cast<HANDLE>(AServer), AReserved, AVersion, &sessions, &count))
      return false;
    TWtsMemory guard{sessions};
    AArray.Sessions.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
      TSessionInfo info;
      info.SessionId = sessions[i].SessionId;
      // A session with no station name keeps an empty StationName.
      if (sessions[i].pWinStationName)
        info.StationName = FromWide(sessions[i].pWinStationName);
      // The state is passed on as the raw number of the wtsapi32 enumeration.
      info.State = static_cast<std::uint32_t>(sessions[i].State);
      AArray.Sessions.push_back(std::move(info));
    }
    // The records are already copied, and ownership of the raw array passes to AArray.Memory
    // instead of being freed here.
    AArray.Memory = guard.Release();
    return true;
  }

  bool SendSessionMessage(TServerHandle AServer, std::uint32_t ASessionId, const std::u16string &ATitle,
                          std::uint32_t ATitleBytes, const std::u16string &AText, std::uint32_t ATextBytes,
                          std::uint32_t AStyle, std::uint32_t ATimeoutSeconds, std::uint32_t &AResponse,
                          bool AWait) override
  {
    std::wstring title = ToWide(ATitle);
    std::wstring text = ToWide(AText);
    DWORD response = 0;
    // The byte lengths come from the caller and are passed on unchanged; they are not derived from
    // the strings.
    const BOOL ok = WTSSendMessageW(static_cast<HANDLE>(AServer), ASessionId, title.data(), ATitleBytes, text.data(),
                                    ATextBytes, AStyle, ATimeoutSeconds, &response, AWait ? TRUE : FALSE);
    // The response is copied even when the call fails; it is then the 0 set above unless the API
    // wrote it.
    AResponse = response;
    return ok != FALSE;
  }

  void FreeMemory(void *AMemory) override
  {
    if (AMemory)
      WTSFreeMemory(AMemory);
  }

  void CloseServer(TServerHandle AServer) override
  {
    // The current-server handle of wtsapi32 is null, so it is never closed here.
    if (AServer)
      WTSCloseServer(static_cast<HANDLE>(AServer));
  }

  // Valid only directly after the failing session call, before any other API call changes the
  // thread's last error.
  std::uint32_t LastError() override { return GetLastError(); }

  std::u16string SystemMessage(std::uint32_t ACode) override
  {
    std::u16string text = SystemErrorText(ACode);
    if (text.empty()) {
      const std::string code = std::to_string(ACode);
      // With no system text, code 1234 reads "System error 1234."
      text = u"System error " + std::u16string(code.begin(), code.end()) + u".";
    }
    return text;
  }
};

} // namespace

std::unique_ptr<ISessionApi> CreateNativeSessionApi() { return std::make_unique<TWinSessionApi>(); }

// The session calls run under the user's own logon, which Windows carries
// to the other computers itself.
bool SessionAccountSupported() { return false; }

void SetSessionAccount(const TSessionAccount &) {}

} // namespace platform
