/*
 * Connects the controller to the log report, to the listeners' signals and to an optional history
 * recorder. The constructor takes over the controller's handlers. Each result goes to FReport and
 * then out as ItemResult. A completion goes to FReport, then to RecordOutcome, then out as
 * Completed. Send logs the send line, starts the controller and records the message.
 * FRecordedSends holds the sends the current recorder has seen and still waits to hear the end of,
 * so each gets at most one outcome.
 */
#include "delivery/SendMessageService.h"

#include "logging/LoggingLogger.h"

#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

TSendOutcomeRecord SendOutcomeOf(const TSendMessageCompletion &ACompletion,
                                 const TSendMessageReport::TCounters &ACounters)
{
  TSendOutcomeRecord outcome;
  outcome.Delivered = ACounters.Delivered;
  outcome.Failed = ACounters.Failed;
  // Total is the completion's job count, not delivered plus failed.
  outcome.Total = ACompletion.JobCount;
  if (ACompletion.Cancelled) {
    outcome.Outcome = soCancelled;
  } else {
    // Jobs a failing worker left behind reached nobody.
    outcome.Failed += ACompletion.SkippedCount;
    // With 4 delivered, 0 failed and 1 skipped, Failed becomes 1 and the outcome is soFailed.
    // Skipped jobs are not added when the send was cancelled.
    outcome.Outcome = outcome.Failed > 0 ? soFailed : soSent;
  }
  return outcome;
}

TSendMessageService::TSendMessageService(TSendMessageController &AController, QObject *AParent)
  : QObject(AParent), FController(AController)
{
  // The handlers run on this object's thread; a send that outlives the
  // service reports to nobody rather than to a destroyed object.
  QPointer<TSendMessageService> self(this);
  FController.OnItemResult = [self](const TSendMessageResult &AResult) {
    if (!self)
      return;
    // The result is logged and counted before the signal, so listeners see it already in the log.
    self->FReport.HandleResult(AResult);
    emit self->ItemResult(AResult);
  };
  FController.OnCompleted = [self](const TSendMessageCompletion &ACompletion) {
    if (!self)
      return;
    // The counters are fetched once, because HandleCompletion erases them. The outcome is recorded
    // before Completed is emitted.
    const TSendMessageReport::TCounters counters = self->FReport.HandleCompletion(ACompletion);
    self->RecordOutcome(ACompletion.SendId, SendOutcomeOf(ACompletion, counters));
    emit self->Completed(ACompletion, counters);
  };
}

TSendMessageService::~TSendMessageService()
{
  // The controller is left with no handler that holds this service.
  FController.OnItemResult = nullptr;
  FController.OnCompleted = nullptr;
}

std::int64_t TSendMessageService::Send(const std::vector<TSendMessageJob> &AJobs, const TSentMessage *AAsTyped)
{
  // An empty list returns 0 with no log line, no start, no history entry and no Started signal.
  if (AJobs.empty())
    return 0;
  QStringList names;
  for (const auto &job : AJobs)
    names << job.ComputerName;
  // The log line shows only the first job's title and body.
  TSendMessageReport::LogSendLine(names, AJobs.front().MessageTitle, AJobs.front().MessageBody);
  const std::int64_t sendId = FController.Start(AJobs);
  // After the start: the deliveries are under way while the history waits
  // for a database another program may hold locked.
  RecordInHistory(sendId, AJobs, AAsTyped);
  // Started is emitted after the history entry, whether or not recording succeeded.
  emit Started(sendId, AJobs);
  return sendId;
}

void TSendMessageService::Stop() { FController.Stop(); }

bool TSendMessageService::IsRunning() const { return FController.IsRunning(); }

void TSendMessageService::SetHistoryRecorder(IMessageHistoryRecorder *ARecorder)
{
  // Setting the same recorder again does nothing, so its pending sends are not closed as
  // cancelled.
  if (ARecorder == FHistoryRecorder)
    return;
  // The old recorder never hears of these sends' ends: they end now for it.
  for (const auto &[sendId, total] : std::map<std::int64_t, int>(FRecordedSends)) {
    // The report still holds the counts of a send that has not completed. The loop walks a copy of
    // the map, because RecordOutcome erases entries from FRecordedSends.
    const TSendMessageReport::TCounters counters = FReport.Counters(sendId);
    RecordOutcome(sendId, {soCancelled, counters.Delivered, counters.Failed, total});
  }
  FRecordedSends.clear();
  FHistoryRecorder = ARecorder;
}

void TSendMessageService::RecordOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome)
{
  // erase returns 0 for a send never recorded, or one already given its outcome, so no send gets a
  // second outcome. Without a recorder the entry is still erased.
  if (FRecordedSends.erase(ASendId) == 0 || !FHistoryRecorder)
    return;
  // A throwing recorder is logged here and never reaches the controller's completion handler.
  try {
    FHistoryRecorder->RecordSendOutcome(ASendId, AOutcome);
  } catch (const std::exception &e) {
    LogWarning(u"MessageHistory"_s, u"The outcome of the send could not be recorded in the history: %s"_s,
               QString::fromUtf8(e.what()));
  }
}

void TSendMessageService::RecordInHistory(std::int64_t ASendId, const std::vector<TSendMessageJob> &AJobs,
                                          const TSentMessage *AAsTyped)
{
  if (!FHistoryRecorder)
    return;
  TSentMessage message;
  if (AAsTyped) {
    message = *AAsTyped;
  } else {
    QStringList names;
    for (const auto &job : AJobs)
      names << job.ComputerName;
    message.Title = AJobs.front().MessageTitle;
    message.Text = AJobs.front().MessageBody;
    // The history's type comes from the first job's style through StyleToMsgType.
    message.Type = StyleToMsgType(AJobs.front().MessageType);
    message.Recipients = names.join(u", ");
  }
  // The time is set only when the message carries none, so a typed time is kept.
  if (!message.Time.isValid())
    message.Time = QDateTime::currentDateTime();
  // The send is registered before RecordSentMessage, so it still gets its outcome recorded even if
  // that call throws.
  FRecordedSends[ASendId] = int(AJobs.size());
  try {
    FHistoryRecorder->RecordSentMessage(message, ASendId);
  } catch (const std::exception &e) {
    // A recorder should not throw; if one does, the send still goes on.
    LogWarning(u"MessageHistory"_s, u"The message could not be recorded in the history: %s"_s,
               QString::fromUtf8(e.what()));
  }
}
