#include "delivery/SendMessageService.h"

#include "logging/LoggingLogger.h"

#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

TSendMessageService::TSendMessageService(TSendMessageController &AController, QObject *AParent)
  : QObject(AParent), FController(AController)
{
  // The handlers run on this object's thread; a send that outlives the
  // service reports to nobody rather than to a destroyed object.
  QPointer<TSendMessageService> self(this);
  FController.OnItemResult = [self](const TSendMessageResult &AResult) {
    if (!self)
      return;
    self->FReport.HandleResult(AResult);
    emit self->ItemResult(AResult);
  };
  FController.OnCompleted = [self](const TSendMessageCompletion &ACompletion) {
    if (!self)
      return;
    const TSendMessageReport::TCounters counters = self->FReport.HandleCompletion(ACompletion);
    emit self->Completed(ACompletion, counters);
  };
}

TSendMessageService::~TSendMessageService()
{
  FController.OnItemResult = nullptr;
  FController.OnCompleted = nullptr;
}

std::int64_t TSendMessageService::Send(const std::vector<TSendMessageJob> &AJobs, const TSentMessage *AAsTyped)
{
  if (AJobs.empty())
    return 0;
  QStringList names;
  for (const auto &job : AJobs)
    names << job.ComputerName;
  TSendMessageReport::LogSendLine(names, AJobs.front().MessageTitle, AJobs.front().MessageBody);
  const std::int64_t sendId = FController.Start(AJobs);
  // After the start: the deliveries are under way while the history waits
  // for a database another program may hold locked.
  RecordInHistory(AJobs, AAsTyped);
  emit Started(sendId, AJobs);
  return sendId;
}

void TSendMessageService::Stop() { FController.Stop(); }

bool TSendMessageService::IsRunning() const { return FController.IsRunning(); }

void TSendMessageService::RecordInHistory(const std::vector<TSendMessageJob> &AJobs, const TSentMessage *AAsTyped)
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
    message.Type = StyleToMsgType(AJobs.front().MessageType);
    message.Recipients = names.join(u", ");
  }
  if (!message.Time.isValid())
    message.Time = QDateTime::currentDateTime();
  try {
    FHistoryRecorder->RecordSentMessage(message);
  } catch (const std::exception &e) {
    // A recorder should not throw; if one does, the send still goes on.
    LogWarning(u"MessageHistory"_s, u"The message could not be recorded in the history: %s"_s,
               QString::fromUtf8(e.what()));
  }
}
