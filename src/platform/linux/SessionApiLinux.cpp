// The session interface on Linux: other computers' sessions are reached over
// the terminal-server runtime calls (SMB named pipes, TCP 445) through the
// pigeonpost-tsts helper; a message for the caller's own session goes to the
// presenter the application registered (a self-closing message box).
#include "platform/SessionApi.h"

#include "platform/PlatformText.h"
#include "platform/SecretProtection.h"
#include "platform/WindowsErrors.h"
#include "platform/linux/tsts/TstsClient.h"
#include "platform/linux/tsts/TstsErrors.h"

#include <mutex>
#include <sys/prctl.h>

namespace platform {

namespace {

thread_local std::uint32_t GLastError = 0;
thread_local std::u16string GLastErrorDetail;

// A failure that no system code describes: the reason in words.
TServerHandle Refuse(const std::string &AReason)
{
  GLastError = ErrorInvalidData;
  GLastErrorDetail = Utf8ToUtf16(AReason);
  return nullptr;
}

// Core dumps are off while any thread holds a password in the clear; the
// process's own setting comes back when the last one lets go.
class TNoCoreDumps
{
public:
  TNoCoreDumps()
  {
    std::lock_guard lock(GLock);
    if (GHolders++ == 0) {
      GWasDumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
      prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
  }
  ~TNoCoreDumps()
  {
    std::lock_guard lock(GLock);
    if (--GHolders == 0 && GWasDumpable > 0)
      prctl(PR_SET_DUMPABLE, GWasDumpable, 0, 0, 0);
  }
  TNoCoreDumps(const TNoCoreDumps &) = delete;
  TNoCoreDumps &operator=(const TNoCoreDumps &) = delete;

private:
  static inline std::mutex GLock;
  static inline int GHolders = 0;
  static inline int GWasDumpable = 0;
};

// What a listing hands out: the caller frees it through FreeMemory.
struct TListing
{
  std::vector<TSessionInfo> Sessions;
};

class TLinuxSessionApi final : public ISessionApi
{
public:
  TServerHandle OpenServer(const std::u16string &AServerName) override { return OpenServerAt(AServerName, {}, 0); }

  TServerHandle OpenServerAt(const std::u16string &AServerName, const std::u16string &AAddress,
                             std::size_t ALongest) override
  {
    GLastErrorDetail.clear();
    tsts::TOptions options = tsts::OptionsFromEnvironment();
    if (!options.Error.empty())
      return Refuse(options.Error);
    // Each open server has its own helper, so workers never wait for one
    // another here.
    auto server = std::make_unique<tsts::TTstsServer>(std::move(options));
    std::uint32_t code = 0;
    {
      // The password is in the clear from here until it is handed over.
      TNoCoreDumps noDumps;
      tsts::TCredentials credentials = tsts::CurrentCredentials();
      if (!credentials.Error.empty()) {
        SecureZero(credentials.Password.data(), credentials.Password.size());
        return Refuse(credentials.Error);
      }
      code = server->Open(Utf16ToUtf8(AServerName), Utf16ToUtf8(AAddress), ALongest, credentials);
      SecureZero(credentials.Password.data(), credentials.Password.size());
    }
    // Not the computer's fault: the installation lacks its helper.
    if (code != 0 && !server->StartError().empty())
      return Refuse(server->StartError());
    GLastError = code;
    return code == 0 ? server.release() : nullptr;
  }

  std::size_t MaxMessageLength() override { return tsts::MaxMessageLength; }

  std::size_t ServerMaxMessageLength(TServerHandle AServer) override
  {
    if (AServer == CurrentServerHandle)
      return SIZE_MAX;
    return static_cast<const tsts::TTstsServer *>(AServer)->Generation() == 2 ? tsts::LegacyMaxMessageLength
                                                                              : tsts::MaxMessageLength;
  }

  std::u16string LastErrorDetail() override { return GLastErrorDetail; }

  bool EnumerateSessions(TServerHandle AServer, std::uint32_t, std::uint32_t, TSessionArray &AArray) override
  {
    AArray = {};
    if (AServer == CurrentServerHandle) {
      // The local computer has no session service to list here.
      GLastError = ErrorCallNotImplemented;
      return false;
    }
    std::vector<tsts::TSessionEntry> entries;
    const std::uint32_t code = static_cast<tsts::TTstsServer *>(AServer)->ListSessions(entries);
    GLastError = code;
    if (code != 0)
      return false;
    auto listing = std::make_unique<TListing>();
    for (const auto &e : entries)
      listing->Sessions.push_back({e.SessionId, e.Name, e.State});
    AArray.Sessions = listing->Sessions;
    AArray.Memory = listing.release();
    return true;
  }

  bool SendSessionMessage(TServerHandle AServer, std::uint32_t ASessionId, const std::u16string &ATitle,
                          std::uint32_t ATitleBytes, const std::u16string &AText, std::uint32_t ATextBytes,
                          std::uint32_t AStyle, std::uint32_t ATimeoutSeconds, std::uint32_t &AResponse,
                          bool AWait) override
  {
    AResponse = 0;
    if (AServer == CurrentServerHandle) {
      if (ASessionId != CurrentSessionId) {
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
    // The byte lengths bound the strings, as they do on Windows.
    const std::u16string title = ATitle.substr(0, ATitleBytes / 2);
    const std::u16string text = AText.substr(0, ATextBytes / 2);
    const std::uint32_t code = static_cast<tsts::TTstsServer *>(AServer)->SendMessage(
      ASessionId, title, text, AStyle, ATimeoutSeconds, AWait, AResponse);
    GLastError = code;
    return code == 0;
  }

  void FreeMemory(void *AMemory) override { delete static_cast<TListing *>(AMemory); }

  void CloseServer(TServerHandle AServer) override
  {
    if (AServer != CurrentServerHandle)
      delete static_cast<tsts::TTstsServer *>(AServer);
  }

  std::uint32_t LastError() override { return GLastError; }

  std::u16string DescribeConnection(TServerHandle AServer) override
  {
    if (AServer == CurrentServerHandle)
      return {};
    const auto *server = static_cast<const tsts::TTstsServer *>(AServer);
    if (!server->Connected())
      return {}; // a legacy-only computer for a message longer than it carries
    std::u16string text = server->Generation() == 2 ? u"legacy interface" : u"current interface";
    switch (server->AuthLevel()) {
    case 6:
      text += u", encrypted calls";
      break;
    case 5:
      text += u", signed calls (the computer refused encryption)";
      break;
    case 1:
      text += u", unprotected calls";
      break;
    default:
      break;
    }
    switch (server->LogonSource()) {
    case 1:
      text += u", Kerberos ticket";
      break;
    case 2:
      text += u", user name and password";
      break;
    default:
      break;
    }
    return text;
  }

  std::u16string SystemMessage(std::uint32_t ACode) override
  {
    switch (ACode) {
    // Says why, where Windows's own words would not.
    case ErrorCallNotImplemented:
      return u"The session interface of this computer cannot be listed from Linux.";
    default:
      return tsts::Win32ErrorText(ACode);
    }
  }
};

} // namespace

std::unique_ptr<ISessionApi> CreateNativeSessionApi() { return std::make_unique<TLinuxSessionApi>(); }

bool SessionAccountSupported() { return true; }

void SetSessionAccount(const TSessionAccount &AAccount)
{
  if (AAccount.User.empty() && AAccount.Error.empty()) {
    tsts::SetCredentialsProvider(nullptr);
    return;
  }
  // The password is opened for each logon and never kept open.
  tsts::SetCredentialsProvider([AAccount] {
    tsts::TCredentials credentials{AAccount.User, AAccount.Domain, {}, AAccount.Error};
    std::string error;
    if (credentials.Error.empty() && AAccount.OpenPassword && !AAccount.OpenPassword(credentials.Password, error)) {
      SecureZero(credentials.Password.data(), credentials.Password.size());
      credentials.Password.clear();
      credentials.Error = error;
    }
    return credentials;
  });
}

} // namespace platform
