// Linux has no session interface for other computers' desktops: every open
// fails with the platform's "not supported" code, so each recipient gets a
// clear failure. A message for the caller's own session goes to the
// presenter the application registered (a self-closing message box).
#include "platform/SessionApi.h"

namespace platform {

namespace {

constexpr std::uint32_t ErrorCallNotImplemented = 0x78;
constexpr std::uint32_t ErrorInvalidParameter = 87;
constexpr std::uint32_t ErrorNotSupported = 50;
thread_local std::uint32_t GLastError = 0;

class TLinuxSessionApi final : public ISessionApi
{
public:
  TServerHandle OpenServer(const std::u16string &) override
  {
    GLastError = ErrorCallNotImplemented;
    return nullptr;
  }

  bool EnumerateSessions(TServerHandle, std::uint32_t, std::uint32_t, TSessionArray &AArray) override
  {
    AArray = {};
    // Even the local server cannot be listed here.
    GLastError = ErrorCallNotImplemented;
    return false;
  }

  bool SendSessionMessage(TServerHandle AServer, std::uint32_t ASessionId, const std::u16string &ATitle, std::uint32_t,
                   const std::u16string &AText, std::uint32_t, std::uint32_t AStyle, std::uint32_t ATimeoutSeconds,
                   std::uint32_t &AResponse, bool AWait) override
  {
    AResponse = 0;
    if (AServer != CurrentServerHandle || ASessionId != CurrentSessionId) {
      GLastError = ErrorCallNotImplemented;
      return false;
    }
    // Only the non-waiting form exists: the presenter shows and returns.
    if (AWait) {
      GLastError = ErrorInvalidParameter;
      return false;
    }
    if (!PresentLocalMessage(ATitle, AText, AStyle, ATimeoutSeconds)) {
      GLastError = ErrorNotSupported;
      return false;
    }
    GLastError = 0;
    return true;
  }

  void FreeMemory(void *) override {}
  void CloseServer(TServerHandle) override {}
  std::uint32_t LastError() override { return GLastError; }

  std::u16string SystemMessage(std::uint32_t ACode) override
  {
    switch (ACode) {
    case 0: return u"The operation completed successfully.";
    case ErrorNotSupported: return u"The request is not supported.";
    case ErrorInvalidParameter: return u"The parameter is incorrect.";
    case ErrorCallNotImplemented:
      return u"The session interface for sending messages to other computers is not available on this system.";
    default: return u"System error.";
    }
  }
};

} // namespace

std::unique_ptr<ISessionApi> CreateNativeSessionApi()
{
  return std::make_unique<TLinuxSessionApi>();
}

} // namespace platform
