/*
 * Follows the window's latest send through idle, sending, stopping and done, and turns that state
 * into one status line. Start resets everything for a new send id. HandleResult counts only
 * results of that id while it runs. Stop moves it to stopping. HandleCompletion ends it and takes
 * over the report's final counters. Text reads the state and counters at each call, so a change of
 * language shows at the next call.
 */
#include "delivery/SendMessageProgress.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"

using namespace Qt::StringLiterals;

void TSendProgress::Start(std::int64_t ASendId, int ATotal)
{
  FState = psSending;
  FSendId = ASendId;
  FTotal = ATotal;
  // The counters are cleared so a previous send's totals never appear in the new send's status.
  FCounters = {};
  FCancelled = false;
}

bool TSendProgress::HandleResult(const TSendMessageResult &AResult)
{
  // Results of another send, or results arriving after the completion (state done), are refused
  // here and leave the counters as they are.
  if (!IsRunning() || AResult.SendId != FSendId)
    return false;
  // Counted as the log's summary counts them.
  if (AResult.ErrorCode == srDelivered)
    ++FCounters.Delivered;
  else if (AResult.ErrorCode != srCancelled || !AResult.ErrorMessage.isEmpty())
    ++FCounters.Failed;
  // A cancelled result without an error message moves no counter but still returns true.
  return true;
}

bool TSendProgress::Stop()
{
  if (FState != psSending)
    return false;
  FState = psStopping;
  return true;
}

bool TSendProgress::HandleCompletion(const TSendMessageCompletion &ACompletion,
                                     const TSendMessageReport::TCounters &ACounters)
{
  if (!IsRunning() || ACompletion.SendId != FSendId)
    return false;
  FState = psDone;
  // The report's counters replace the ones counted here, so the final text gives the same numbers
  // as the log's summary.
  FCounters = ACounters;
  FCancelled = ACompletion.Cancelled;
  return true;
}

QString TSendProgress::Text() const
{
  try {
    switch (FState) {
    case psIdle:
      return {};
    case psSending: {
      // With 2 delivered and 1 failed of 20, done is 3 and the text reads "Sending: 3 of 20, 1
      // failed".
      const int done = FCounters.Delivered + FCounters.Failed;
      return FCounters.Failed > 0 ? Format(T(u"Sending: %d of %d, %d failed"_s), done, FTotal, FCounters.Failed)
                                  : Format(T(u"Sending: %d of %d"_s), done, FTotal);
    }
    case psStopping:
      return T(u"Stopping…"_s);
    case psDone:
      return Format(T(u"%s Details are in the application log."_s),
                    TSendMessageReport::SummaryText(FCancelled, FCounters));
    }
  } catch (const std::exception &) {
    // A language file whose text takes other placeholders: no status rather than a wrong one.
  }
  // Reached when formatting threw, and after any state value the switch does not list.
  return {};
}
