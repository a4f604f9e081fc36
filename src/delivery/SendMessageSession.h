#pragma once

#include "common/CommonErrors.h"
#include "delivery/SendMessageTypes.h"

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace platform {
class ISessionApi;
}

// A failed delivery. With a system error code the message reads
// "<text> (Error code: 0x6ba)"; with code 0 it is the text alone.
class ESendMessageException : public EError
{
public:
  ESendMessageException(const QString &AMessage, std::uint32_t AErrorCode, const QString &AServerName,
                        std::uint32_t ASessionID);

  std::uint32_t ErrorCode() const { return FErrorCode; }
  QString ServerName() const { return FServerName; }
  std::uint32_t SessionID() const { return FSessionID; }

private:
  std::uint32_t FErrorCode;
  QString FServerName;
  std::uint32_t FSessionID;
};

// Hands the message to every session of AServerName that AScope selects.
// True when at least one session accepted it; otherwise raises
// ESendMessageException: "No active sessions" when no session was selected,
// the last refusal's text and code when every selected one refused, the
// platform's text when the computer cannot be opened or listed, and a
// message longer than the interface carries is refused before it is sent.
// The name goes to the platform unchanged; AAddress, when given, is where
// the caller found it. Safe to call from many threads at once.
bool SendMessageToServer(const QString &AServerName, const QString &ATitle, const QString &AText, std::uint32_t AStyle,
                         std::uint32_t ATimeoutSeconds, TSessionScope AScope, const QString &AAddress = QString());
bool SendMessageToServer(platform::ISessionApi &AApi, const QString &AServerName, const QString &ATitle,
                         const QString &AText, std::uint32_t AStyle, std::uint32_t ATimeoutSeconds,
                         TSessionScope AScope, const QString &AAddress = QString());

// Shows the message in the calling user's own session; false when the
// platform did not accept it. Never raises.
bool SendMessageToCurrentSession(const QString &ATitle, const QString &AText, std::uint32_t AStyle,
                                 std::uint32_t ATimeoutSeconds);
bool SendMessageToCurrentSession(platform::ISessionApi &AApi, const QString &ATitle, const QString &AText,
                                 std::uint32_t AStyle, std::uint32_t ATimeoutSeconds);
