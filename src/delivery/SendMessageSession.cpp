/*
 * Hands a message to a computer's sessions through an ISessionApi. SendMessageToServer checks the
 * length against the interface's limit, opens the server, checks the server's own limit, lists the
 * sessions and sends to each one the scope selects. Guards close the server and free the session
 * list on every exit, including raised exceptions. Failures become ESendMessageException. The
 * overloads without an API use platform::GetSessionApi, and the current-session variants turn any
 * exception into false.
 */
#include "delivery/SendMessageSession.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/SessionApi.h"

#include <algorithm>
#include <limits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Format's %x writes the code in hex: code 26 gives "<text> (Error code: 0x1a)".
QString ExceptionText(const QString &AMessage, std::uint32_t AErrorCode)
{
  if (AErrorCode == 0)
    return AMessage;
  return Format(u"%s (Error code: 0x%x)"_s, AMessage, AErrorCode);
}

// The platform wants byte counts of UTF-16 text: code units x 2, so a
// character outside the basic plane counts 4.
std::uint32_t ByteLength(const std::u16string &AText)
{
  // Ten code units give 20 bytes. A size above the uint32 range is clamped to its maximum instead
  // of wrapping.
  const size_t bytes = AText.size() * 2;
  return bytes > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : std::uint32_t(bytes);
}

// Closes the server and frees the session array on every path out of a delivery.
class TServerGuard
{
public:
  // Built only after the handle was checked, so a null handle is never closed.
  TServerGuard(platform::ISessionApi &AApi, platform::TServerHandle AHandle) : FApi(AApi), FHandle(AHandle) {}
  ~TServerGuard() { FApi.CloseServer(FHandle); }
  TServerGuard(const TServerGuard &) = delete;
  TServerGuard &operator=(const TServerGuard &) = delete;

private:
  platform::ISessionApi &FApi;
  platform::TServerHandle FHandle;
};

class TSessionArrayGuard
{
public:
  TSessionArrayGuard(platform::ISessionApi &AApi, platform::TSessionArray &AArray) : FApi(AApi), FArray(AArray) {}
  ~TSessionArrayGuard()
  {
    // Memory is freed only when the listing left any.
    if (FArray.Memory)
      FApi.FreeMemory(FArray.Memory);
  }
  TSessionArrayGuard(const TSessionArrayGuard &) = delete;
  TSessionArrayGuard &operator=(const TSessionArrayGuard &) = delete;

private:
  platform::ISessionApi &FApi;
  platform::TSessionArray &FArray;
};

// Chooses the text in this order: the platform's detail, then the system message for a nonzero
// code, then AWhatFailed. An empty system message also falls back to AWhatFailed.
[[noreturn]] void RaisePlatformFailure(platform::ISessionApi &AApi, const QString &AWhatFailed, std::uint32_t ACode,
                                       const QString &AServerName)
{
  // A failure without a code is still a failure: the delivery ends here and
  // never goes on with a null handle (which would mean the local computer).
  // A reason in words (an account that cannot be used) says more than any code.
  if (const std::u16string detail = AApi.LastErrorDetail(); !detail.empty())
    throw ESendMessageException(QString::fromStdU16String(detail), 0, AServerName, 0);
  const QString text = ACode != 0 ? QString::fromStdU16String(AApi.SystemMessage(ACode)) : AWhatFailed;
  throw ESendMessageException(text.isEmpty() ? AWhatFailed : text, ACode, AServerName, 0);
}

// A title or text longer than the interface carries is refused whole rather
// than cut short.
void CheckMessageLength(const std::u16string &ATitle, const std::u16string &AText, std::size_t ALimit,
                        const QString &AServerName)
{
  // With a limit of 255, a title of 10 and a text of 300, longest is 300 and the message is
  // refused.
  const std::size_t longest = std::max(ATitle.size(), AText.size());
  if (longest <= ALimit)
    return;
  throw ESendMessageException(
    Format(T(u"The message is too long for the computer's session interface: it carries at most %d characters "
             "in the title and in the text, and this message has %d"_s),
           qint64(ALimit), qint64(longest)),
    0, AServerName, 0);
}

void LogSetupErrorOnce()
{
  // The setup error is logged at most once per process, even when many threads deliver at once.
  static std::once_flag once;
  std::call_once(once, [] {
    const std::u16string error = platform::SessionApiSetupError();
    if (!error.empty())
      LogError(u"SendMessage"_s, u"%s"_s, QString::fromStdU16String(error));
  });
}

} // namespace

// A code of 0 gives EError no code (nullopt), not the code 0.
ESendMessageException::ESendMessageException(const QString &AMessage, std::uint32_t AErrorCode,
                                             const QString &AServerName, std::uint32_t ASessionID)
  : EError(ExceptionText(AMessage, AErrorCode),
           AErrorCode == 0 ? std::nullopt : std::optional<std::int64_t>(AErrorCode)),
    FErrorCode(AErrorCode), FServerName(AServerName), FSessionID(ASessionID)
{}

bool SendMessageToServer(const QString &AServerName, const QString &ATitle, const QString &AText, std::uint32_t AStyle,
                         std::uint32_t ATimeoutSeconds, TSessionScope AScope, const QString &AAddress)
{
  LogSetupErrorOnce();
  return SendMessageToServer(platform::GetSessionApi(), AServerName, ATitle, AText, AStyle, ATimeoutSeconds, AScope,
                             AAddress);
}

bool SendMessageToServer(platform::ISessionApi &AApi, const QString &AServerName, const QString &ATitle,
                         const QString &AText, std::uint32_t AStyle, std::uint32_t ATimeoutSeconds,
                         TSessionScope AScope, const QString &AAddress)
{
  const std::u16string title = ATitle.toStdU16String();
  const std::u16string text = AText.toStdU16String();
  // The first check uses the interface's general limit before any connection; the server's own
  // limit is checked once the server is open.
  CheckMessageLength(title, text, AApi.MaxMessageLength(), AServerName);
  const platform::TServerHandle server =
    AApi.OpenServerAt(AServerName.toStdU16String(), AAddress.toStdU16String(), std::max(title.size(), text.size()));
  if (!server)
    RaisePlatformFailure(AApi, T(u"Couldn't open the computer's session interface"_s), AApi.LastError(), AServerName);
  // From here on every exit, whether a return or a throw, closes the server.
  TServerGuard serverGuard(AApi, server);
  if (const std::u16string how = AApi.DescribeConnection(server); !how.empty())
    LogDebug(u"SendMessage"_s, u"%s: connected (%s)"_s, AServerName, QString::fromStdU16String(how));
  CheckMessageLength(title, text, AApi.ServerMaxMessageLength(server), AServerName);

  platform::TSessionArray sessions;
  const bool listed = AApi.EnumerateSessions(server, 0, 1, sessions);
  // The guard is made before listed is checked, so memory from a failed listing is freed too.
  TSessionArrayGuard arrayGuard(AApi, sessions);
  if (!listed)
    RaisePlatformFailure(AApi, T(u"Couldn't list the computer's sessions"_s), AApi.LastError(), AServerName);

  int selected = 0;
  int delivered = 0;
  // Only the last refusing session's error code is kept.
  std::uint32_t refusal = 0;
  for (const platform::TSessionInfo &session : sessions.Sessions) {
    const TSessionStateKind state = ClassifySessionState(session.State);
    // Sessions outside the scope are skipped and do not count as selected.
    if (!IsSessionInScope(AScope, state, QString::fromStdU16String(session.StationName)))
      continue;
    ++selected;
    std::uint32_t response = 0;
    // A refusal by one session is not an error as long as another accepts.
    if (AApi.SendSessionMessage(server, session.SessionId, title, ByteLength(title), text, ByteLength(text), AStyle,
                                ATimeoutSeconds, response, false))
      ++delivered;
    else
      refusal = AApi.LastError();
  }
  // "No active sessions" only when there was no one to send to; when every
  // selected session refused, the last refusal says why.
  if (selected == 0)
    throw ESendMessageException(T(u"No active sessions"_s), 0, AServerName, 0);
  // Three sessions in scope that all refuse leave delivered at 0, so the error raised carries the
  // third refusal's code.
  if (delivered == 0)
    RaisePlatformFailure(AApi, T(u"The computer refused the message"_s), refusal, AServerName);
  // The result is always true here; every failure raises instead.
  return true;
}

bool SendMessageToCurrentSession(const QString &ATitle, const QString &AText, std::uint32_t AStyle,
                                 std::uint32_t ATimeoutSeconds)
{
  try {
    // Also catches failures from GetSessionApi itself.
    return SendMessageToCurrentSession(platform::GetSessionApi(), ATitle, AText, AStyle, ATimeoutSeconds);
  } catch (...) {
    return false;
  }
}

bool SendMessageToCurrentSession(platform::ISessionApi &AApi, const QString &ATitle, const QString &AText,
                                 std::uint32_t AStyle, std::uint32_t ATimeoutSeconds)
{
  try {
    const std::u16string title = ATitle.toStdU16String();
    const std::u16string text = AText.toStdU16String();
    std::uint32_t response = 0;
    // Goes straight to the current session, with no length check and no scope filter.
    return AApi.SendSessionMessage(platform::CurrentServerHandle, platform::CurrentSessionId, title, ByteLength(title),
                                   text, ByteLength(text), AStyle, ATimeoutSeconds, response, false);
  } catch (...) {
    return false;
  }
}
