/*
 * Runs blocking work on a dedicated pool, records how that work is cancelled at program end, and
 * hands results back to the main thread. A process-wide registry maps increasing ids to cancels,
 * and each TShutdownRegistration owns one id and removes it on release. CancelBackgroundWork
 * switches the registry to shutting down and runs the cancels. After that, new registrations are
 * cancelled at once and queued main-thread closures are dropped.
 */
#include "common/CommonTasks.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonReport.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
constexpr int MaxPoolThreads = 256;
constexpr int IdleThreadExpiryMs = 30000;

void LogEscaped(const QString &AWhere, const std::exception *AException)
{
  Report(TReportLevel::Error, u"Common"_s,
         Format(u"Unhandled exception in %s: %s"_s, AWhere,
                AException ? ExceptionMessage(*AException) : u"unknown exception"_s));
}
} // namespace

QThreadPool &ApplicationThreadPool()
{
  static QThreadPool *pool = [] {
    // Heap-allocated on first call and reached only through this static pointer, so no static
    // destructor tears the pool down at exit.
    auto *p = new QThreadPool();
    p->setMaxThreadCount(MaxPoolThreads);
    p->setExpiryTimeout(IdleThreadExpiryMs);
    return p;
  }();
  return *pool;
}

// With the 256-thread maximum this is 128; max(1, …) keeps a one-thread pool at 1 rather than 0.
int BatchWorkerLimit() { return std::max(1, ApplicationThreadPool().maxThreadCount() / 2); }

void RunInBackground(std::function<void()> ATask)
{
  ApplicationThreadPool().start([task = std::move(ATask)] {
    // Both catches keep any exception inside the worker, and the thread goes on to later tasks.
    try {
      task();
    } catch (const std::exception &e) {
      LogEscaped(u"background task"_s, &e);
    } catch (...) {
      LogEscaped(u"background task"_s, nullptr);
    }
  });
}

bool WaitForBackgroundTasks(int ATimeoutMs) { return ApplicationThreadPool().waitForDone(ATimeoutMs); }

namespace {
struct TShutdownRegistry
{
  std::mutex Lock;
  std::map<std::uint64_t, std::function<void()>> Cancels;
  // Ids start at 1 because 0 marks an empty handle; an id is never reused.
  std::uint64_t LastId = 0;
  // Set under the lock; read without it by every main-thread closure.
  std::atomic<bool> ShuttingDown{false};
};
TShutdownRegistry &ShutdownRegistry()
{
  static TShutdownRegistry registry;
  return registry;
}
void RunCancel(const std::function<void()> &ACancel)
{
  try {
    ACancel();
  } catch (const std::exception &e) {
    LogEscaped(u"shutdown cancel"_s, &e);
  } catch (...) {
    LogEscaped(u"shutdown cancel"_s, nullptr);
  }
}
} // namespace

TShutdownRegistration &TShutdownRegistration::operator=(TShutdownRegistration &&AOther) noexcept
{
  if (this != &AOther) {
    Release();
    FId = std::exchange(AOther.FId, 0);
  }
  return *this;
}

void TShutdownRegistration::Release()
{
  if (FId == 0)
    return;
  TShutdownRegistry &registry = ShutdownRegistry();
  std::lock_guard lock(registry.Lock);
  // An id that CancelBackgroundWork has already taken out is simply not found, so releasing after
  // shutdown does nothing.
  registry.Cancels.erase(FId);
  FId = 0;
}

TShutdownRegistration RegisterForShutdown(std::function<void()> ACancel)
{
  if (!ACancel)
    return {};
  TShutdownRegistry &registry = ShutdownRegistry();
  {
    std::lock_guard lock(registry.Lock);
    // The flag is checked under the lock that CancelBackgroundWork holds to set it. Each cancel
    // therefore either lands in the map that gets swapped out or runs below, and none is lost.
    if (!registry.ShuttingDown) {
      registry.Cancels.emplace(++registry.LastId, std::move(ACancel));
      return TShutdownRegistration(registry.LastId);
    }
  }
  // Work started while the program ends is cancelled at once.
  RunCancel(ACancel);
  return {};
}

TShutdownRegistration RegisterForShutdown(const ICancellationTokenSourcePtr &ASource)
{
  if (!ASource)
    return {};
  // Weak: a registration must not keep a finished operation's source alive.
  return RegisterForShutdown([weak = std::weak_ptr<ICancellationTokenSource>(ASource)] {
    if (const ICancellationTokenSourcePtr source = weak.lock())
      source->Cancel();
  });
}

int CancelBackgroundWork()
{
  TShutdownRegistry &registry = ShutdownRegistry();
  std::map<std::uint64_t, std::function<void()>> cancels;
  {
    std::lock_guard lock(registry.Lock);
    registry.ShuttingDown = true;
    // The swap empties the registry, so a second call finds nothing and returns 0; the cancels run
    // in id order, which is registration order.
    cancels.swap(registry.Cancels);
  }
  // Outside the lock: a cancel may end work that releases its registration.
  for (const auto &[id, cancel] : cancels)
    RunCancel(cancel);
  return int(cancels.size());
}

bool IsShuttingDown() { return ShutdownRegistry().ShuttingDown.load(); }

void ResetShutdownForTests()
{
  TShutdownRegistry &registry = ShutdownRegistry();
  std::lock_guard lock(registry.Lock);
  registry.ShuttingDown = false;
  registry.Cancels.clear();
}

void PostToMainThread(QObject *AContext, const IRunFlagPtr &AAlive, const ICancellationTokenPtr &AToken,
                      std::function<void()> AClosure)
{
  if (!AContext)
    return;
  // Queued even when called on the main thread, so the closure never runs inside the caller; if
  // AContext is destroyed first, Qt discards the call.
  QMetaObject::invokeMethod(
    AContext,
    [alive = AAlive, token = AToken, closure = std::move(AClosure)] {
      // From the program's end on, results reach nobody: the windows are
      // going, and the log takes nothing after the close.
      if ((alive && !alive->IsRunning()) || (token && token->IsCancelled()) || IsShuttingDown())
        return;
      try {
        closure();
      } catch (const std::exception &e) {
        LogEscaped(u"main-thread closure"_s, &e);
      } catch (...) {
        LogEscaped(u"main-thread closure"_s, nullptr);
      }
    },
    Qt::QueuedConnection);
}
