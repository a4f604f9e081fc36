#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The operating system's session interface (Remote Desktop Services):
// open a server, list its sessions, hand a message box to a session, free
// the list, close the server. The calls mirror the Win32 functions one to
// one so that the delivery logic above stays the same on every platform.

// An open server; null means "not open" (and, for a send, the local server).
using TServerHandle = void *;
inline constexpr TServerHandle CurrentServerHandle = nullptr;
inline constexpr std::uint32_t CurrentSessionId = 0xFFFFFFFFu;

// Connection states as the platform numbers them.
enum TSessionConnectState : std::uint32_t
{
  scsActive = 0,
  scsConnected = 1,
  scsConnectQuery = 2,
  scsShadow = 3,
  scsDisconnected = 4,
  scsIdle = 5,
  scsListen = 6,
  scsReset = 7,
  scsDown = 8,
  scsInit = 9,
};

struct TSessionInfo
{
  std::uint32_t SessionId = 0;
  std::u16string StationName;
  std::uint32_t State = scsDown; // a TSessionConnectState, or any value the platform reports
};

// The result of one enumeration: Memory is the platform's own block, which
// must go back through FreeMemory; Sessions is a copy of its records.
struct TSessionArray
{
  void *Memory = nullptr;
  std::vector<TSessionInfo> Sessions;
};

class ISessionApi
{
public:
  virtual ~ISessionApi() = default;
  // A null handle is a failure; LastError() then tells the code.
  virtual TServerHandle OpenServer(const std::u16string &AServerName) = 0;
  // The same, reaching the computer at AAddress, the address the caller
  // resolved for the name (LLMNR and NetBIOS names are unknown to some
  // platforms' own resolvers); the name still names the computer wherever a
  // name is needed. An empty address: by the name alone. ALongest is the
  // longest of the message's title and text: an interface that cannot
  // carry it is not connected to (ServerMaxMessageLength then tells).
  virtual TServerHandle OpenServerAt(const std::u16string &AServerName, const std::u16string &AAddress,
                                     std::size_t ALongest)
  {
    (void)AAddress;
    (void)ALongest;
    return OpenServer(AServerName);
  }
  // False is a failure; LastError() then tells the code.
  virtual bool EnumerateSessions(TServerHandle AServer, std::uint32_t AReserved, std::uint32_t AVersion,
                                 TSessionArray &AArray) = 0;
  // Lengths are in bytes (UTF-16 code units x 2). True when the message was
  // queued for display.
  virtual bool SendSessionMessage(TServerHandle AServer, std::uint32_t ASessionId, const std::u16string &ATitle,
                                  std::uint32_t ATitleBytes, const std::u16string &AText, std::uint32_t ATextBytes,
                                  std::uint32_t AStyle, std::uint32_t ATimeoutSeconds, std::uint32_t &AResponse,
                                  bool AWait) = 0;
  virtual void FreeMemory(void *AMemory) = 0;
  virtual void CloseServer(TServerHandle AServer) = 0;
  // The code of the calling thread's last failed call; 0 when there is none.
  virtual std::uint32_t LastError() = 0;
  // The operating system's text for a code, without trailing line breaks.
  virtual std::u16string SystemMessage(std::uint32_t ACode) = 0;
  // How the connection to an open server is protected and who logged on,
  // for the debug log; empty where the platform does not tell.
  virtual std::u16string DescribeConnection(TServerHandle) { return {}; }
  // The longest title or text, in UTF-16 code units, that any interface of
  // the platform carries: a longer message is refused before any connection.
  virtual std::size_t MaxMessageLength() { return SIZE_MAX; }
  // The same for the interface an open server answered on, checked before
  // anything of the message is sent.
  virtual std::size_t ServerMaxMessageLength(TServerHandle) { return MaxMessageLength(); }
  // Words for the calling thread's last failure where no system code says it
  // (an account that cannot be used); empty otherwise.
  virtual std::u16string LastErrorDetail() { return {}; }
};

// The session interface in use: the scripted stand-in when the environment
// variable PIGEONPOST_SESSION_SCENARIO names a scenario file, otherwise the
// operating system's own. Chosen once per process.
ISessionApi &GetSessionApi();
// Why the chosen interface cannot work (a malformed scenario file, ...);
// empty when it can. Every delivery fails while this is set.
std::u16string SessionApiSetupError();

// Where the operating system has no session interface of its own (Linux),
// a message for the caller's own session is handed to this presenter, which
// the application registers (a self-closing message box). Returns whether
// the message was shown. Without a presenter such a send is refused.
using TLocalMessagePresenter = std::function<bool(const std::u16string &ATitle, const std::u16string &AText,
                                                  std::uint32_t AStyle, std::uint32_t ATimeoutSeconds)>;
void SetLocalMessagePresenter(TLocalMessagePresenter APresenter);
bool PresentLocalMessage(const std::u16string &ATitle, const std::u16string &AText, std::uint32_t AStyle,
                         std::uint32_t ATimeoutSeconds);

// The account used to log on to other computers where the platform cannot
// carry the user's own logon there (Linux without a Kerberos ticket). On
// Windows the user's own logon is always used and the account is ignored.
struct TSessionAccount
{
  std::string User;
  std::string Domain;
  // Opens the stored password at the moment it is handed to a logon, so
  // that it stays sealed in memory until then; false with a reason when it
  // cannot be opened. Empty: no password.
  std::function<bool(std::string &APassword, std::string &AError)> OpenPassword;
  // Why the account cannot be used at all (non-empty): every delivery then
  // fails with this reason and no logon is attempted.
  std::string Error;
};
bool SessionAccountSupported();
// An empty user name clears the account.
void SetSessionAccount(const TSessionAccount &AAccount);

// Factories the selection above uses; exposed for tests.
std::unique_ptr<ISessionApi> CreateNativeSessionApi();
// A stand-in driven by a scenario file that records every call as one JSON
// line in ARecordFile (no record when empty). A malformed scenario yields a
// stand-in whose every open fails; AError then describes the fault.
std::unique_ptr<ISessionApi> CreateScriptedSessionApi(const std::string &AScenarioFile, const std::string &ARecordFile,
                                                      std::u16string &AError);

} // namespace platform
