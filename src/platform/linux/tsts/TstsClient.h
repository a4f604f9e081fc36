#pragma once

// One open terminal server reached through the pigeonpost-tsts helper: the
// session calls of either interface generation, marshalled here and carried
// by the helper. Each open server has a helper process of its own, so any
// number of servers can be worked on at the same time without a shared
// lock; the helper's Samba state never meets another thread. Helpers are
// reset and kept for the next server (a small idle pool) rather than
// started anew each time.
//
// Every operation answers a Windows system error code (0 = success) and
// never throws.

#include "platform/linux/tsts/TstsNdr.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tsts {

// The account used to reach the servers. An empty user name means the
// user's Kerberos ticket (credential cache).
struct TCredentials
{
  std::string User;
  std::string Domain;
  std::string Password;
  // Why the configured account cannot be used (its password cannot be
  // opened, its file is refused): no logon is attempted then.
  std::string Error;
};

// Where the account comes from: the application installs a provider that
// reads its protected setting. Without one, the file named by
// PIGEONPOST_TSTS_CREDENTIALS is read (lines "user=", "domain=",
// "password="; it must belong to the user and be readable by nobody else;
// a file that is refused is an error, never a logon without it), and
// without that the Kerberos ticket is used.
using TCredentialsProvider = std::function<TCredentials()>;
void SetCredentialsProvider(TCredentialsProvider AProvider);
TCredentials CurrentCredentials();
// Reads a credentials file; false (and AError) when it is missing, open to
// others or malformed. The password is never part of AError.
bool ReadCredentialsFile(const std::string &APath, TCredentials &ACredentials, std::string &AError);

// RPC protection: privacy (falling back to integrity only if the peer
// refuses privacy), or none for test peers that cannot authenticate RPC
// (PIGEONPOST_TSTS_RPC_PROTECTION=none). The SMB session under it is always
// signed.
enum class TProtection : std::uint8_t
{
  Privacy = 0,
  None = 1
};

struct TOptions
{
  std::string HelperPath; // empty: beside the running program
  std::chrono::milliseconds Timeout{15000}; // per step: connect, each call
  TProtection Protection = TProtection::Privacy;
  // A setting that was refused (an unknown protection): nothing is sent.
  std::string Error;
};
// The options from the environment (PIGEONPOST_TSTS_HELPER,
// PIGEONPOST_TSTS_TIMEOUT in seconds, PIGEONPOST_TSTS_RPC_PROTECTION:
// "privacy", the default, or "none"; anything else is refused).
TOptions OptionsFromEnvironment();

// The longest title or text (UTF-16 code units) each interface generation
// carries: the legacy call's range, and for the newer one what fits the
// helper's request frame beside the rest of the call.
inline constexpr std::size_t LegacyMaxMessageLength = LegacyMaxTextBytes / 2;
inline constexpr std::size_t MaxMessageLength = 200000;

class TTstsServer
{
public:
  explicit TTstsServer(TOptions AOptions);
  ~TTstsServer();
  TTstsServer(const TTstsServer &) = delete;
  TTstsServer &operator=(const TTstsServer &) = delete;

  // AAddress (may be empty): where the program found AHost; the helper
  // connects there when its own resolver does not know the name. When the
  // computer offers only the legacy interface and ALongest (title or text)
  // is more than it carries, the open succeeds without connecting to it:
  // Generation() is 2 and Connected() false, and nothing may be called.
  std::uint32_t Open(const std::string &AHost, const std::string &AAddress, std::size_t ALongest,
                     const TCredentials &ACredentials);
  bool Connected() const { return FGeneration == 1 || !FLegacyServer.IsNull(); }
  // 1 for the newer interfaces, 2 for the legacy one; 0 before Open.
  int Generation() const { return FGeneration; }
  // The RPC authentication level in use (1 none, 5 integrity, 6 privacy) and
  // what logged on (1 the Kerberos ticket, 2 the account); 0 when unknown.
  int AuthLevel() const { return FAuthLevel; }
  int LogonSource() const { return FLogonSource; }
  // Why the helper program itself could not be started (a missing or
  // non-executable file), in words; empty otherwise.
  const std::string &StartError() const { return FStartError; }
  std::uint32_t ListSessions(std::vector<TSessionEntry> &ASessions);
  std::uint32_t SendMessage(std::uint32_t ASessionId, const std::u16string &ATitle, const std::u16string &AText,
                            std::uint32_t AStyle, std::uint32_t ATimeoutSeconds, bool AWait, std::uint32_t &AResponse);
  void Close();

private:
  enum TInterface : std::uint8_t
  {
    ifEnum = 0,
    ifSession = 1,
    ifLegacy = 2
  };
  // A helper: an idle one when AReuse and one is there, else a new one.
  bool Start(bool AReuse);
  // Ends the helper (closing its socket; killed if it does not leave).
  void Stop();
  // Resets the helper and keeps it for the next server, or ends it.
  void Release();
  // One request frame and its reply; false when the helper is gone or too
  // slow (it is then ended). AStatus/AFallback: the transport's status.
  bool Exchange(const TBytes &ARequest, std::uint32_t &AStatus, std::uint32_t &AFallback, TBytes &APayload);
  // Its halves: request frames written in one go, and one reply frame.
  bool Send(const std::vector<TBytes> &ARequests, std::chrono::steady_clock::time_point ADeadline);
  bool Receive(std::chrono::steady_clock::time_point ADeadline, std::uint32_t &AStatus, std::uint32_t &AFallback,
               TBytes &APayload);
  // A call whose answer changes nothing (closing a handle): sent with the
  // reset when the server is released, and not waited for.
  void Defer(TInterface AInterface, std::uint16_t AOpnum, const TBytes &AStub);
  std::uint32_t Call(TInterface AInterface, std::uint16_t AOpnum, const TBytes &AStub, TBytes &AReply);
  std::uint32_t ListLsm(std::vector<TSessionEntry> &ASessions);
  std::uint32_t ListLegacy(std::vector<TSessionEntry> &ASessions);

  TOptions FOptions;
  pid_t FPid = -1;
  int FToHelper = -1;
  int FFromHelper = -1;
  int FGeneration = 0;
  int FAuthLevel = 0;
  int FLogonSource = 0;
  bool FReused = false;
  std::string FStartError;
  TContextHandle FLegacyServer;
  std::vector<TBytes> FDeferred;
};

} // namespace tsts
