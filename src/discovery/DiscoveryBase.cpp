/*
 * Provides the shared run machinery of computer sources and the registry of source classes.
 * ExecuteDiscovery creates a TRun with a fresh cancellation token and hands the body to a pool
 * thread. There RunBody binds the run to thread-local storage, so the report methods find it
 * through CurrentRunOfThread. Discovered computers, progress and completion are posted to the main
 * thread, where the lambdas use a weak pointer to the source and a copy of its handler. A run
 * counts as finished only when its completion lambda runs on the main thread.
 */
#include "discovery/DiscoveryBase.h"

#include "common/CommonTasks.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListModel.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"Discovery"_s;
} // namespace

// Shared by the source, the worker and the posted lambdas. The counters are atomics because the
// worker increments them while the main thread reads them.
struct TComputerSourceBase::TRun
{
  ICancellationTokenPtr Token;
  std::atomic<std::int32_t> Count{0};
  std::atomic<std::int32_t> Skipped{0};
  // Set only inside the completion lambda on the main thread.
  std::atomic<bool> Finished{false};
};

namespace {
// The run whose body (or bound work) this pool thread executes.
thread_local std::shared_ptr<void> tlsRun;
// The owner check keeps a different source's calls made on this thread from picking up this run.
thread_local const void *tlsRunOwner = nullptr;

// Sets the thread's run for one scope and puts the previous one back.
class TRunBinding
{
public:
  // Saves the previous binding and restores it on scope exit, so bindings can nest.
  TRunBinding(std::shared_ptr<void> ARun, const void *AOwner)
    : FPrevious(std::exchange(tlsRun, std::move(ARun))), FPreviousOwner(std::exchange(tlsRunOwner, AOwner))
  {}
  ~TRunBinding()
  {
    tlsRun = std::move(FPrevious);
    tlsRunOwner = FPreviousOwner;
  }
  TRunBinding(const TRunBinding &) = delete;
  TRunBinding &operator=(const TRunBinding &) = delete;

private:
  std::shared_ptr<void> FPrevious;
  const void *FPreviousOwner;
};

QObject *MainThreadContext() { return QCoreApplication::instance(); }
} // namespace

TComputerSourceBase::TComputerSourceBase() = default;

TComputerSourceBase::~TComputerSourceBase()
{
  // Handlers are cleared before cancelling, so nothing of this object is invoked from here on.
  FOnComputerDiscovered = nullptr;
  FOnComplete = nullptr;
  FOperationManager.CancelCurrent();
}

void TComputerSourceBase::Cancel()
{
  FOperationManager.CancelCurrent();
  FOnComputerDiscovered = nullptr;
  FOnComplete = nullptr;
  // After Cancel, any queued post that still runs finds empty handlers and does nothing.
  FProgressCallback = nullptr;
}

// False before any run, once completion has run on the main thread, or as soon as the token is
// cancelled.
bool TComputerSourceBase::IsRunning() const { return FRun && !FRun->Finished.load() && !FRun->Token->IsCancelled(); }

std::int32_t TComputerSourceBase::DiscoveredCount() const
{
  if (std::shared_ptr<TRun> run = CurrentRunOfThread())
    return run->Count.load();
  return 0;
}

std::int32_t TComputerSourceBase::SkippedCount() const
{
  if (std::shared_ptr<TRun> run = CurrentRunOfThread())
    return run->Skipped.load();
  return 0;
}

// Off a bound thread this falls back to FRun, the most recently started run.
std::shared_ptr<TComputerSourceBase::TRun> TComputerSourceBase::CurrentRunOfThread() const
{
  // On a run's thread its own run; on the main thread the current one.
  if (tlsRunOwner == this && tlsRun)
    return std::static_pointer_cast<TRun>(tlsRun);
  return FRun;
}

void TComputerSourceBase::ExecuteDiscovery(TDiscoveryProcedure AProcedure)
{
  // The task holds the source: the body may use it until it returns.
  std::shared_ptr<TComputerSourceBase> self = shared_from_this();
  auto run = std::make_shared<TRun>();
  run->Token = FOperationManager.StartNew();
  FRun = run;
  // The shutdown hook holds only a weak pointer, so registering does not keep the source alive.
  FShutdown = RegisterForShutdown([weak = weak_from_this()] {
    if (std::shared_ptr<TComputerSourceBase> source = weak.lock())
      source->FOperationManager.CancelCurrent();
  });
  LogDebug(LogCategory, u"Starting discovery: %s"_s, DisplayName());
  // Capturing self keeps the source alive until the body returns.
  RunInBackground([self, run, procedure = std::move(AProcedure)] { self->RunBody(run, procedure); });
}

void TComputerSourceBase::RunBody(const std::shared_ptr<TRun> &ARun, const TDiscoveryProcedure &AProcedure)
{
  TRunBinding binding(ARun, this);
  QString error;
  try {
    // A run cancelled before the pool picked it up ends as "Cancelled" without running the body.
    ARun->Token->ThrowIfCancelled();
    AProcedure(ARun->Token);
  } catch (const EOperationCancelledException &) {
    error = T(u"Cancelled"_s);
  } catch (const std::exception &e) {
    // An exception with an empty message still yields a non-empty error, so an empty AError always
    // means success.
    error = ExceptionMessage(e);
    if (error.isEmpty())
      error = T(u"Unknown error"_s);
  } catch (...) {
    error = T(u"Unknown error"_s);
  }
  // Completion is reported outside the first try block, so it is attempted however the body ended.
  try {
    DoComplete(ARun, ARun->Count.load(), error);
  } catch (...) {
    // Logging or posting failed (out of memory): nothing left to tell.
  }
}

void TComputerSourceBase::DoComplete(const std::shared_ptr<TRun> &ARun, std::int32_t ACount, const QString &AError)
{
  const std::int32_t skipped = ARun->Skipped.load();
  if (AError.isEmpty())
    LogDebug(LogCategory, u"Discovery completed: %s, found %d computers"_s, DisplayName(), ACount);
  else
    LogDebug(LogCategory, u"Discovery failed: %s, found %d computers, error: %s"_s, DisplayName(), ACount, AError);
  if (skipped > 0)
    LogWarning(LogCategory, u"Discovery %s: %d names skipped because the computer list cannot hold them"_s,
               DisplayName(), skipped);
  // Logging happens on the calling thread; only the handler call is posted to the main thread.
  std::weak_ptr<TComputerSourceBase> weak = weak_from_this();
  PostToMainThread(MainThreadContext(), nullptr, ARun->Token, [weak, run = ARun, ACount, AError] {
    // Running until the user hears of the end, so that nothing acts on a
    // finished-looking run whose completion is still queued.
    run->Finished.store(true);
    std::shared_ptr<TComputerSourceBase> self = weak.lock();
    if (self && self->FOnComplete) {
      // A copy: the handler may clear or replace itself.
      TDiscoveryCompleteEvent handler = self->FOnComplete;
      handler(*self, ACount, AError);
    }
  });
}

// Completes a run with zero computers without starting any background work. It replaces FRun and
// its token like ExecuteDiscovery does.
void TComputerSourceBase::CompleteWithError(const QString &AError)
{
  auto run = std::make_shared<TRun>();
  run->Token = FOperationManager.StartNew();
  FRun = run;
  LogDebug(LogCategory, u"Starting discovery: %s"_s, DisplayName());
  DoComplete(run, 0, AError);
}

void TComputerSourceBase::DoComputerDiscovered(const TDiscoveredComputer &AComputer)
{
  std::shared_ptr<TRun> run = CurrentRunOfThread();
  if (!run)
    return;
  TDiscoveredComputer computer = AComputer;
  // Names are trimmed before validation, so " PC1 " is accepted as "PC1".
  computer.Name = Trim(computer.Name);
  computer.GroupName = Trim(computer.GroupName);
  if (!TComputerList::IsValidComputerName(computer.Name) ||
      (!computer.GroupName.isEmpty() && !TComputerList::IsValidGroupName(computer.GroupName))) {
    // Invalid names are counted in Skipped rather than Count, so DoComplete can log a single
    // warning with the total.
    run->Skipped.fetch_add(1);
    LogDebug(LogCategory, u"Discovery %s skipped a name the computer list cannot hold: \"%s\" (group \"%s\")"_s,
             DisplayName(), computer.Name.left(64), computer.GroupName.left(64));
    return;
  }
  // Count is incremented before the post, so DiscoveredCount can run ahead of the handler calls
  // the main thread has made.
  run->Count.fetch_add(1);
  std::weak_ptr<TComputerSourceBase> weak = weak_from_this();
  PostToMainThread(MainThreadContext(), nullptr, run->Token, [weak, computer = std::move(computer)] {
    std::shared_ptr<TComputerSourceBase> self = weak.lock();
    if (self && self->FOnComputerDiscovered) {
      TComputerDiscoveredEvent handler = self->FOnComputerDiscovered;
      handler(*self, computer);
    }
  });
}

void TComputerSourceBase::ReportStatus(const QString &AText) const
{
  LogDebug(LogCategory, u"Discovery progress [%s]: %s"_s, DisplayName(), AText);
}

void TComputerSourceBase::ReportProgress(std::int32_t ACurrent, std::int32_t ATotal, const QString &AMessage)
{
  // Progress from a thread that has no run is dropped.
  std::shared_ptr<TRun> run = CurrentRunOfThread();
  if (!run)
    return;
  std::weak_ptr<TComputerSourceBase> weak = weak_from_this();
  TDiscoveryProgress progress(ACurrent, ATotal, AMessage);
  PostToMainThread(MainThreadContext(), nullptr, run->Token, [weak, progress] {
    std::shared_ptr<TComputerSourceBase> self = weak.lock();
    if (self && self->FProgressCallback) {
      TProgressCallback callback = self->FProgressCallback;
      callback(progress);
    }
  });
}

// Captures the caller's current run, so work executed on another pool thread still reports into
// that run and to this source.
std::function<void()> TComputerSourceBase::BindToRun(std::function<void()> AWork) const
{
  std::shared_ptr<TRun> run = CurrentRunOfThread();
  return [run, owner = static_cast<const void *>(this), work = std::move(AWork)] {
    TRunBinding binding(run, owner);
    work();
  };
}

// --- registry

namespace {
// The mutex and list are function-local statics, created on first use.
std::mutex &RegistryLock()
{
  static std::mutex lock;
  return lock;
}
std::vector<TComputerSourceClass> &RegistryList()
{
  static std::vector<TComputerSourceClass> list;
  return list;
}
} // namespace

void TSourceRegistry::Register(const TComputerSourceClass &AClass)
{
  std::lock_guard guard(RegistryLock());
  std::vector<TComputerSourceClass> &list = RegistryList();
  // A second class with the same SourceID is ignored; the first registration is kept.
  for (const TComputerSourceClass &known : list)
    if (known.SourceID == AClass.SourceID)
      return;
  list.push_back(AClass);
}

std::vector<TComputerSourceClass> TSourceRegistry::GetAvailable()
{
  std::lock_guard guard(RegistryLock());
  // Returns a copy, so callers can iterate over it without holding the lock.
  return RegistryList();
}

void TSourceRegistry::ClearForTesting()
{
  std::lock_guard guard(RegistryLock());
  RegistryList().clear();
}
