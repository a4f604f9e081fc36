#pragma once

#include "delivery/SendMessageController.h"
#include "delivery/SendMessageReport.h"

#include <QString>

#include <cstdint>

// What the window tells about its latest send while it runs and once it has
// ended: "Sending: 3 of 20, 1 failed", "Stopping…" from the moment Stop is
// asked for, then the summary and where the details are. Results and the
// completion of other (replaced) sends are passed over.
class TSendProgress
{
public:
  void Start(std::int64_t ASendId, int ATotal);
  // False when the result belongs to another send.
  bool HandleResult(const TSendMessageResult &AResult);
  // The send stays "stopping" until its completion; false when none runs.
  bool Stop();
  // False when the completion belongs to another send.
  bool HandleCompletion(const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters);

  bool IsRunning() const { return FState == psSending || FState == psStopping; }
  bool IsStopping() const { return FState == psStopping; }
  // Translated anew at each call; empty before the first send.
  QString Text() const;

private:
  enum TState
  {
    psIdle,
    psSending,
    psStopping,
    psDone,
  };
  TState FState = psIdle;
  std::int64_t FSendId = 0;
  int FTotal = 0;
  TSendMessageReport::TCounters FCounters;
  bool FCancelled = false;
};
