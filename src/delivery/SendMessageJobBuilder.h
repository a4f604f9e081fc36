#pragma once

#include "delivery/SendMessageController.h"
#include "delivery/SendMessageTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The message editor's state as the send needs it, kept apart from the
// widgets so that turning it into jobs can be tested without a window.
struct TMessageEditorState
{
  QString Title;
  QString Text; // line breaks as CR LF
  TMsgType Type = msgtNone;
  bool TimeoutEnabled = false;
  int Timeout = 10; // the number box, 1..60
  int TimeoutType = 1; // 0 seconds, 1 minutes, 2 hours
  TSessionScope Scope = ssAllSessions;
};

// The auto-close time in seconds: 0 when not enabled, whatever the number says.
std::uint32_t AutoCloseSeconds(bool AEnabled, int ANumber, int AUnitIndex);

// One job per name, in the given order, with the already expanded title and
// text (variables are expanded once per send, not per recipient).
std::vector<TSendMessageJob> BuildSendJobs(const QStringList &AComputerNames, const QString &AExpandedTitle,
                                           const QString &AExpandedText, const TMessageEditorState &AState);

// Any line breaks (LF, CR, CR LF) as CR LF: the program's own form of a text.
QString NormalizeLineBreaksCRLF(const QString &AText);
// Stored form of a text ("{ENTER}" markers) and back; the marker matches in any letter case.
QString MessageTextToStored(const QString &AText);
QString StoredToMessageText(const QString &AStored);
