/*
 * Checks the conversions between message types, window styles, display text, list indices, names
 * typed on the command line and platform session states.
 */
#include "delivery/SendMessageTypes.h"
#include "platform/SessionApi.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MessageTypes, ConversionsFollowTheTables)
{
  EXPECT_EQ(MsgTypeToStyle(msgtNone), 0u);
  EXPECT_EQ(MsgTypeToStyle(msgtInfo), 0x40u);
  EXPECT_EQ(MsgTypeToStyle(msgtWarning), 0x30u);
  EXPECT_EQ(MsgTypeToStyle(msgtError), 0x10u);
  EXPECT_EQ(MsgTypeToDisplayText(msgtWarning), u"Warning"_s);
  EXPECT_EQ(SessionScopeToDisplayText(ssLoggedOn), u"Logged-on"_s);
  EXPECT_EQ(SessionScopeToDisplayText(ssAllSessions), u"All sessions"_s);

  for (int i = 0; i < 4; ++i) {
    // Indices 0 to 3 map onto the enums in declaration order.
    EXPECT_EQ(IndexToMsgType(i), TMsgType(i));
    EXPECT_EQ(IndexToSessionScope(i), TSessionScope(i));
  }
  for (int i : {-1, 4, 7}) {
    // Indices out of range fall back to no type and to all sessions.
    EXPECT_EQ(IndexToMsgType(i), msgtNone) << i;
    EXPECT_EQ(IndexToSessionScope(i), ssAllSessions) << i;
  }

  const std::pair<QString, TMsgType> names[] = {
    {u"warning"_s, msgtWarning}, {u"WARNING"_s, msgtWarning}, {u"Info"_s, msgtInfo},
    {u"eRRor"_s, msgtError},     {u"Critical"_s, msgtNone},   {u""_s, msgtNone},
    {u" Info"_s, msgtNone},      {u"\u0130nfo"_s, msgtNone}, // only ASCII letters fold
  };
  for (const auto &[name, type] : names)
    EXPECT_EQ(NameToMsgType(name), type) << name.toStdString();
}

TEST(MessageTypes, SessionStatesReduceToSixKinds)
{
  EXPECT_EQ(ClassifySessionState(platform::scsActive), sskActive);
  EXPECT_EQ(ClassifySessionState(platform::scsConnected), sskConnected);
  EXPECT_EQ(ClassifySessionState(platform::scsDisconnected), sskDisconnected);
  EXPECT_EQ(ClassifySessionState(platform::scsIdle), sskIdle);
  EXPECT_EQ(ClassifySessionState(platform::scsListen), sskListen);
  // Every value other than the five states listed above becomes sskOther.
  for (std::uint32_t other : {2u, 3u, 7u, 8u, 9u, 10u, 0xFFFFFFFFu})
    EXPECT_EQ(ClassifySessionState(other), sskOther) << other;
}
