/*
 * Converts message types to and from their translated display text, stored names, platform style
 * values and list indexes. It also sorts the platform's session states into its own kinds and
 * decides which sessions a scope selects. Unknown input falls back to msgtNone, ssAllSessions or
 * sskOther, so no conversion fails.
 */
#include "delivery/SendMessageTypes.h"

#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"
#include "platform/SessionApi.h"

using namespace Qt::StringLiterals;

// Translated for display; msgtNone and any value outside the enum end up as "None".
QString MsgTypeToDisplayText(TMsgType AType)
{
  switch (AType) {
  case msgtInfo:
    return T(u"Info"_s);
  case msgtWarning:
    return T(u"Warning"_s);
  case msgtError:
    return T(u"Error"_s);
  case msgtNone:
    break;
  }
  return T(u"None"_s);
}

// The names are never translated, so NameToMsgType reads a stored name back under any language.
QString MsgTypeToName(TMsgType AType)
{
  switch (AType) {
  case msgtInfo:
    return u"Info"_s;
  case msgtWarning:
    return u"Warning"_s;
  case msgtError:
    return u"Error"_s;
  case msgtNone:
    break;
  }
  return u"None"_s;
}

// msgtNone and unknown values give 0, which carries none of the icon constants.
std::uint32_t MsgTypeToStyle(TMsgType AType)
{
  switch (AType) {
  case msgtInfo:
    return MsgStyleIconInformation;
  case msgtWarning:
    return MsgStyleIconWarning;
  case msgtError:
    return MsgStyleIconError;
  case msgtNone:
    break;
  }
  return 0;
}

TMsgType StyleToMsgType(std::uint32_t AStyle)
{
  // The style is masked with 0xF0 before the icon constants are compared, so other bits of the
  // style do not change the result.
  switch (AStyle & 0xF0) {
  case MsgStyleIconInformation:
    return msgtInfo;
  case MsgStyleIconWarning:
    return msgtWarning;
  case MsgStyleIconError:
    return msgtError;
  default:
    return msgtNone;
  }
}

// Indexes from msgtNone to msgtError are taken as they are; any other index, such as 7 or -1,
// gives msgtNone.
TMsgType IndexToMsgType(int AIndex) { return AIndex >= msgtNone && AIndex <= msgtError ? TMsgType(AIndex) : msgtNone; }

TMsgType NameToMsgType(const QString &AName)
{
  // Compares against the untranslated names; a name that matches none of them gives msgtNone.
  for (TMsgType type : {msgtNone, msgtInfo, msgtWarning, msgtError})
    if (SameText(AName, MsgTypeToName(type)))
      return type;
  return msgtNone;
}

QString SessionScopeToDisplayText(TSessionScope AScope)
{
  switch (AScope) {
  case ssActive:
    return T(u"Active"_s);
  case ssLoggedOn:
    return T(u"Logged-on"_s);
  case ssConsole:
    return T(u"Console"_s);
  case ssAllSessions:
    break;
  }
  return T(u"All sessions"_s);
}

TSessionScope IndexToSessionScope(int AIndex)
{
  // An index outside ssAllSessions to ssConsole gives ssAllSessions.
  return AIndex >= ssAllSessions && AIndex <= ssConsole ? TSessionScope(AIndex) : ssAllSessions;
}

TSessionStateKind ClassifySessionState(std::uint32_t APlatformState)
{
  switch (APlatformState) {
  case platform::scsActive:
    return sskActive;
  case platform::scsConnected:
    return sskConnected;
  case platform::scsDisconnected:
    return sskDisconnected;
  case platform::scsIdle:
    return sskIdle;
  case platform::scsListen:
    return sskListen;
  default:
    // Any state not listed, such as a new platform state, becomes sskOther.
    return sskOther;
  }
}

bool IsSessionInScope(TSessionScope AScope, TSessionStateKind AState, const QString &AStationName)
{
  switch (AScope) {
  case ssAllSessions:
    return true;
  case ssActive:
    return AState == sskActive;
  case ssLoggedOn:
    // Logged-on takes active and disconnected sessions; connected, idle, listening and other
    // states are left out.
    return AState == sskActive || AState == sskDisconnected;
  case ssConsole:
    // The console scope ignores the state and matches the station name alone.
    return SameText(AStationName, u"Console"_s);
  }
  // Reached only for a scope value outside the enum.
  return false;
}
