#pragma once

#include "delivery/SendMessageController.h"

#include <QString>
#include <QStringList>

#include <map>

// Logs a send as the user reads it in the application log: the send line,
// one line per recipient and the summary. Counters are kept per send, so an
// overlapping send cannot change another send's summary.
class TSendMessageReport
{
public:
  struct TCounters
  {
    int Delivered = 0;
    int Failed = 0;
  };

  // The "Sending message to: ..." line; line breaks of the text become spaces.
  static void LogSendLine(const QStringList &AComputerNames, const QString &ATitle, const QString &AText);

  void HandleResult(const TSendMessageResult &AResult);
  // The counters of a send not yet completed (zeros for an unknown one).
  TCounters Counters(std::int64_t ASendId) const;
  // Logs the summary and forgets the send's counters, which it returns.
  TCounters HandleCompletion(const TSendMessageCompletion &ACompletion);

  // The summary line of a send, translated, as the log has it. Raises when
  // a language file's text takes other placeholders.
  static QString SummaryText(bool ACancelled, const TCounters &ACounters);

  // Exit status of a command-line send: 0 all delivered, 1 some failed, 2 none delivered.
  static int ExitStatus(const TCounters &ACounters);

private:
  std::map<std::int64_t, TCounters> FCounters;
};
