#include "delivery/SendMessageService.h"

#include <QPointer>
#include <QStringList>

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

std::int64_t TSendMessageService::Send(const std::vector<TSendMessageJob> &AJobs)
{
  if (AJobs.empty())
    return 0;
  QStringList names;
  for (const auto &job : AJobs)
    names << job.ComputerName;
  TSendMessageReport::LogSendLine(names, AJobs.front().MessageTitle, AJobs.front().MessageBody);
  const std::int64_t sendId = FController.Start(AJobs);
  RecordInHistory(sendId, AJobs);
  emit Started(sendId, AJobs);
  return sendId;
}

void TSendMessageService::Stop()
{
  FController.Stop();
}

bool TSendMessageService::IsRunning() const
{
  return FController.IsRunning();
}

void TSendMessageService::RecordInHistory(std::int64_t ASendId, const std::vector<TSendMessageJob> &AJobs)
{
  // The message history is not built yet; it takes the sent message from here.
  Q_UNUSED(ASendId);
  Q_UNUSED(AJobs);
}
