#pragma once

#include <QString>

#include <cstdint>

// The two small value types every sending path passes around: which icon a
// message box shows, and which sessions of a computer receive it.

enum TMsgType : std::uint8_t
{
  msgtNone,
  msgtInfo,
  msgtWarning,
  msgtError
};
enum TSessionScope : std::uint8_t
{
  ssAllSessions,
  ssActive,
  ssLoggedOn,
  ssConsole
};

// The platform's message-box icon styles (MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION).
inline constexpr std::uint32_t MsgStyleIconError = 0x10;
inline constexpr std::uint32_t MsgStyleIconWarning = 0x30;
inline constexpr std::uint32_t MsgStyleIconInformation = 0x40;

// Translated caption ("None", "Info", "Warning", "Error").
QString MsgTypeToDisplayText(TMsgType AType);
// The untranslated name that the command line uses and that names the type's image.
QString MsgTypeToName(TMsgType AType);
// The message-box style: one OK button and at most one icon.
std::uint32_t MsgTypeToStyle(TMsgType AType);
// The type whose icon a message-box style shows (other bits ignored).
TMsgType StyleToMsgType(std::uint32_t AStyle);
// 0..3 give the type of that ordinal; anything else gives msgtNone.
TMsgType IndexToMsgType(int AIndex);
// "None", "Info", "Warning", "Error" compared without regard to (ASCII) case;
// anything else gives msgtNone.
TMsgType NameToMsgType(const QString &AName);

// Translated caption ("All sessions", "Active", "Logged-on", "Console").
QString SessionScopeToDisplayText(TSessionScope AScope);
// 0..3 give the scope of that ordinal; anything else gives ssAllSessions.
TSessionScope IndexToSessionScope(int AIndex);

// A listed session's connection state, reduced to what the scopes need.
enum TSessionStateKind : std::uint8_t
{
  sskActive,
  sskConnected,
  sskDisconnected,
  sskIdle,
  sskListen,
  sskOther
};
TSessionStateKind ClassifySessionState(std::uint32_t APlatformState);
// Whether a session with this state and window-station name receives a message of this scope.
bool IsSessionInScope(TSessionScope AScope, TSessionStateKind AState, const QString &AStationName);
