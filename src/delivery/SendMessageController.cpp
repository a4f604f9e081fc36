#include "delivery/SendMessageController.h"

#include "common/CommonErrors.h"
#include "common/CommonTasks.h"
#include "network/NetworkIPv4.h"

#include <QThread>

#include <atomic>
#include <chrono>

using namespace Qt::StringLiterals;

// Everything one send shares between its workers; workers hold it by
// reference count, so it outlives the controller if need be.
struct TSendMessageController::TSend
{
  std::vector<TSendMessageJob> Jobs;
  TSendMessageBackend Backend;
  TSendMessageItemResultEvent OnItemResult;
  TSendMessageCompletedEvent OnCompleted;
  TCheckStateType CheckState = cstPing;
  int CheckTimeout = 300;
  int CheckTCPPort = 139;
  std::int64_t SendId = 0;
  ICancellationTokenPtr Token;
  IRunFlagPtr RunFlag;
  IRunFlagPtr Alive;
  std::shared_ptr<QObject> Context;
  std::shared_ptr<std::atomic<int>> ActiveSends;
  std::atomic<int> NextIndex{-1};
  std::atomic<int> ActiveWorkers{0};
  std::atomic<int> ResultCount{0};
};

TSendMessageController::TSendMessageController(TSendMessageBackend ABackend)
  : FBackend(std::move(ABackend)), FOperationManager(std::make_unique<TSerialOperationManager>()),
    FAlive(TRunFlag::Create(true)), FActiveSends(std::make_shared<std::atomic<int>>(0))
{
  // The context is freed on its own thread once queued closures are gone;
  // workers of a send still running keep it alive until then.
  FSharedContext = std::shared_ptr<QObject>(new QObject(), [](QObject *AObject) { AObject->deleteLater(); });
}

TSendMessageController::~TSendMessageController()
{
  // No handler is called any more; queued closures are dropped, not run here.
  FAlive->SetRunning(false);
  FOperationManager.reset();
}

std::int64_t TSendMessageController::Start(const std::vector<TSendMessageJob> &AJobs)
{
  if (AJobs.empty())
    return 0;
  auto send = std::make_shared<TSend>();
  send->Jobs = AJobs;
  send->Backend = FBackend;
  send->OnItemResult = OnItemResult;
  send->OnCompleted = OnCompleted;
  send->CheckState = CheckState;
  send->CheckTimeout = CheckTimeout;
  send->CheckTCPPort = CheckTCPPort;
  send->Alive = FAlive;
  send->Context = FSharedContext;
  send->ActiveSends = FActiveSends;
  send->Token = FOperationManager->StartNew();
  send->SendId = FOperationManager->CurrentOperationId();
  send->RunFlag = TRunFlag::Create(true);
  FRunFlag = send->RunFlag;

  const int workers = std::min<int>(std::max(MaxThreads, 1), int(AJobs.size()));
  send->ActiveWorkers = workers;
  FActiveSends->fetch_add(1);
  for (int i = 0; i < workers; ++i)
    RunInBackground([send] { RunWorker(send); });
  return send->SendId;
}

void TSendMessageController::ApplyOptions(const TGeneralOptions &AOptions)
{
  CheckState = AOptions.CheckState;
  CheckTimeout = AOptions.Timeout;
  CheckTCPPort = AOptions.TCPPort;
  MaxThreads = AOptions.MaxThreads;
}

void TSendMessageController::Stop() { FOperationManager->CancelCurrent(); }

bool TSendMessageController::IsRunning() const { return FRunFlag && FRunFlag->IsRunning(); }

bool TSendMessageController::WaitForIdle(int ATimeoutMs) const
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (FActiveSends->load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QThread::msleep(5);
  }
  return true;
}

void TSendMessageController::RunWorker(const std::shared_ptr<TSend> &ASend)
{
  // Whatever ends this worker - its last job or an exception on its way to
  // the pool's handler - it counts itself out, and the last one posts the completion.
  struct TFinishGuard
  {
    const std::shared_ptr<TSend> &Send;
    ~TFinishGuard() { FinishWorker(Send); }
  } guard{ASend};
  const int count = int(ASend->Jobs.size());
  while (!ASend->Token->IsCancelled()) {
    const int index = ASend->NextIndex.fetch_add(1) + 1;
    if (index >= count)
      break;
    bool skipped = false;
    TSendMessageResult result = ProcessJob(*ASend, ASend->Jobs[size_t(index)], skipped);
    if (skipped)
      continue;
    result.SendId = ASend->SendId;
    // A finished check or delivery is reported even if the send is stopped meanwhile.
    if (ASend->OnItemResult)
      PostToMainThread(ASend->Context.get(), ASend->Alive, nullptr,
                       [handler = ASend->OnItemResult, result] { handler(result); });
    ASend->ResultCount.fetch_add(1);
  }
}

void TSendMessageController::FinishWorker(const std::shared_ptr<TSend> &ASend) noexcept
{
  if (ASend->ActiveWorkers.fetch_sub(1) != 1)
    return;
  // The last worker of the send: every result is posted, so the completion follows them.
  TSendMessageCompletion completion;
  completion.Cancelled = ASend->Token->IsCancelled();
  completion.SendId = ASend->SendId;
  completion.JobCount = int(ASend->Jobs.size());
  completion.ResultCount = ASend->ResultCount.load();
  completion.SkippedCount = completion.JobCount - completion.ResultCount;
  // The handler may run before this thread goes on: it clears the flag
  // itself, so that the send is never "running" inside its own completion.
  try {
    if (ASend->OnCompleted)
      PostToMainThread(ASend->Context.get(), ASend->Alive, nullptr,
                       [handler = ASend->OnCompleted, completion, flag = ASend->RunFlag] {
                         flag->SetRunning(false);
                         handler(completion);
                       });
  } catch (...) {
    // Nothing more can be posted; the flags below still end the send.
  }
  // Cleared only now, so whoever polls "running" finds the completion already queued.
  ASend->RunFlag->SetRunning(false);
  ASend->ActiveSends->fetch_sub(1);
}

TSendMessageResult TSendMessageController::ProcessJob(const TSend &ASend, const TSendMessageJob &AJob, bool &ASkipped)
{
  TSendMessageResult result;
  result.ComputerName = AJob.ComputerName;
  try {
    if (ASend.Token->IsCancelled()) {
      ASkipped = true;
      result.ErrorCode = srCancelled;
      return result;
    }
    // The name is resolved once whatever the check, and the delivery is
    // handed the result: an unknown name costs the LAN queries' wait once.
    const QString address =
      IsValidIPv4(AJob.ComputerName) ? AJob.ComputerName : ASend.Backend.ResolveHostToIP(AJob.ComputerName);
    if (ASend.CheckState != cstNone && address.isEmpty()) {
      result.ErrorCode = srAddressNotFound;
      return result;
    }
    if (ASend.CheckState == cstPing && !ASend.Backend.IsHostReachable(AJob.ComputerName, ASend.CheckTimeout)) {
      result.ErrorCode = srNotReachable;
      return result;
    }
    if (ASend.CheckState == cstTCPConnect &&
        !ASend.Backend.IsPortOpen(AJob.ComputerName, ASend.CheckTCPPort, ASend.CheckTimeout)) {
      result.ErrorCode = srNotReachable;
      return result;
    }
    if (ASend.Token->IsCancelled()) {
      ASkipped = true;
      result.ErrorCode = srCancelled;
      return result;
    }
    ASend.Backend.SendMessageToServer(AJob, address);
    result.ErrorCode = srDelivered;
  } catch (const std::exception &e) {
    result.ErrorCode = srFailed;
    result.ErrorMessage = ExceptionMessage(e);
  } catch (...) {
    result.ErrorCode = srFailed;
    result.ErrorMessage = u"Unknown error"_s;
  }
  return result;
}
