#include "network/NetworkStatusPoller.h"

#include "common/CommonErrors.h"
#include "common/CommonTasks.h"
#include "logging/LoggingLogger.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One check's shared state: the names, the next one to take, and the
// results not yet handed to the main thread.
struct TStatusCheckRun
{
  QStringList Names;
  std::atomic<qsizetype> Next{0};
  std::mutex Lock;
  std::vector<std::pair<QString, bool>> Results; // guarded by Lock
  bool Posted = false; // guarded by Lock: a hand-over is queued
};

} // namespace

TStatusPoller::TStatusPoller(QString ALogCategory, QObject *AParent)
  : QObject(AParent), FLogCategory(std::move(ALogCategory)), FTargetedSource(TCancellationTokenSource::Create())
{
  FAutoUpdateTimer.setSingleShot(false);
  connect(&FAutoUpdateTimer, &QTimer::timeout, this, &TStatusPoller::SweepDue);
}

TStatusPoller::~TStatusPoller() { Stop(); }

void TStatusPoller::Stop()
{
  FAutoUpdateTimer.stop();
  CancelSweep();
  CancelTargeted();
  // Queued results check this flag before they touch the poller.
  FAlive->SetRunning(false);
}

void TStatusPoller::SetAutoUpdateEnabled(bool AValue)
{
  LogDebug(FLogCategory, u"Setting auto-update enabled: %d"_s, AValue ? 1 : 0);
  FAutoUpdateEnabled = AValue;
  // An interval of 0 is "off": a zero-interval timer would flood the network.
  if (AValue && FAutoUpdateInterval > 0)
    FAutoUpdateTimer.start(int(std::min<std::uint32_t>(FAutoUpdateInterval, INT32_MAX)));
  else
    FAutoUpdateTimer.stop();
}

void TStatusPoller::SetAutoUpdateInterval(std::uint32_t AValue)
{
  LogDebug(FLogCategory, u"Setting auto-update interval: %d ms"_s, qint64(AValue));
  FAutoUpdateInterval = AValue;
  if (AValue == 0)
    FAutoUpdateTimer.stop();
  else {
    FAutoUpdateTimer.setInterval(int(std::min<std::uint32_t>(AValue, INT32_MAX)));
    if (FAutoUpdateEnabled && !FAutoUpdateTimer.isActive())
      FAutoUpdateTimer.start();
  }
}

void TStatusPoller::StartSweep(const QStringList &ANames)
{
  FSweepRunning = std::make_shared<std::atomic<int>>(0);
  Run(ANames, FOperationManager.StartNew(), FSweepRunning);
}

void TStatusPoller::CheckNames(const QStringList &ANames)
{
  if (ANames.isEmpty())
    return;
  Run(ANames, FTargetedSource->GetToken(), nullptr);
}

void TStatusPoller::CancelSweep()
{
  FOperationManager.CancelCurrent();
  FSweepRunning.reset();
}

void TStatusPoller::CancelTargeted()
{
  FTargetedSource->Cancel();
  FTargetedSource = TCancellationTokenSource::Create();
}

void TStatusPoller::Run(const QStringList &ANames, const ICancellationTokenPtr &AToken,
                        const std::shared_ptr<std::atomic<int>> &ARunning)
{
  const TCheckStateType state = FCheckState;
  const std::int64_t timeout = FCheckTimeout;
  const std::int64_t port = FCheckTCPPort;
  const IRunFlagPtr alive = FAlive;
  const std::shared_ptr<std::atomic<int>> pending = FPendingChecks;
  const QString category = FLogCategory;
  QPointer<TStatusPoller> self(this);
  auto run = std::make_shared<TStatusCheckRun>();
  run->Names = ANames;
  const int count = int(std::min<qsizetype>(ANames.size(), INT_MAX / 2));
  if (ARunning)
    *ARunning += count;
  *pending += count;
  // Results are applied on the main thread in batches: the first result of
  // a batch queues one hand-over, and the ones that come in before it runs
  // ride along. A list of a thousand computers costs a few posts, not one
  // each, while a lone result still goes at once.
  auto deliver = [run, self, alive, AToken](const QString &AName, bool AOnline) {
    std::lock_guard lock(run->Lock);
    run->Results.emplace_back(AName, AOnline);
    if (run->Posted)
      return;
    run->Posted = true;
    PostToMainThread(QCoreApplication::instance(), alive, AToken, [run, self] {
      std::vector<std::pair<QString, bool>> batch;
      {
        std::lock_guard lock(run->Lock);
        batch.swap(run->Results);
        run->Posted = false;
      }
      if (self && self->FOnResult)
        for (const auto &[name, online] : batch)
          self->FOnResult(name, online);
    });
  };
  // Workers up to the batch limit, each taking the next name until none is
  // left: the checks overlap as with one task per name, but the pool starts
  // and wakes a thread per worker, not per name (on a fast network that
  // dispatch, not the check, was the cost), and the rest of the pool stays
  // free for sends and scans started during a long check of silent hosts.
  const int workers = std::max(1, std::min(count, BatchWorkerLimit()));
  for (int w = 0; w < workers; ++w) {
    RunInBackground([=] {
      for (qsizetype i = run->Next++; i < count; i = run->Next++) {
        const QString &name = run->Names.at(i);
        try {
          if (alive->IsRunning() && !AToken->IsCancelled()) {
            const bool online = CheckHostState(name, state, timeout, port);
            if (!AToken->IsCancelled())
              deliver(name, online);
          }
        } catch (const std::exception &e) {
          LogDebug(category, u"Error checking status for \"%s\": %s"_s, name, ExceptionMessage(e));
        }
        if (ARunning)
          --*ARunning;
        --*pending;
      }
    });
  }
}
