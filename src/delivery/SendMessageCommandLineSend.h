#pragma once

#include "delivery/SendMessageCommandLine.h"
#include "delivery/SendMessageController.h"

#include <QStringList>

// Runs a command-line send to its end: builds the jobs, sends them through
// the controller, logs every result and the summary, and waits for the
// completion itself (not for "not running", which would race the summary).
class TCommandLineSend
{
public:
  // Exit statuses besides those of TSendMessageReport::ExitStatus.
  static constexpr int ExitRejected = 64;

  // The jobs of a valid command-line send, or none when the window should open.
  static std::vector<TSendMessageJob> Prepare(const QStringList &AArgs, const TRecipientLookup &ALookup,
                                              const TExpandVariables &AExpand);
  // Sends and returns the exit status (0 all delivered, 1 some failed, 2 none).
  static int Run(TSendMessageController &AController, const std::vector<TSendMessageJob> &AJobs);
};
