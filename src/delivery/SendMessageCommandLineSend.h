#pragma once

#include "delivery/SendMessageCommandLine.h"
#include "delivery/SendMessageController.h"
#include "delivery/SendMessageService.h"

#include <QStringList>

namespace platform {
class IStopRequests;
}

// Runs a command-line send to its end: builds the jobs, sends them through
// the send service (which logs the send, every result and the summary), and
// waits for the completion itself (not for "not running", which would race
// the summary).
class TCommandLineSend
{
public:
  // Exit statuses besides those of TSendMessageReport::ExitStatus.
  static constexpr int ExitRejected = 64;
  // The send was stopped (SIGINT, SIGTERM, Ctrl+C); deliveries under way were reported.
  static constexpr int ExitStopped = 130;

  // The jobs of a valid command-line send, or none (AError says why) when
  // the window should open. AAsTyped receives the message as given, for the history.
  static std::vector<TSendMessageJob> Prepare(const QStringList &AArgs, const TRecipientLookup &ALookup,
                                              const TExpandVariables &AExpand, QString *AError = nullptr,
                                              TSentMessage *AAsTyped = nullptr);
  // Sends and returns the exit status (0 all delivered, 1 some failed, 2
  // none, ExitStopped when stopped). With AStopRequests, a request to stop
  // the process stops the send as the window's Stop command does: no new
  // delivery starts, those under way finish and are reported, then the summary.
  static int Run(TSendMessageService &AService, const std::vector<TSendMessageJob> &AJobs,
                 platform::IStopRequests *AStopRequests = nullptr, const TSentMessage *AAsTyped = nullptr);
  // The same through a service of its own over AController.
  static int Run(TSendMessageController &AController, const std::vector<TSendMessageJob> &AJobs,
                 platform::IStopRequests *AStopRequests = nullptr);
};
