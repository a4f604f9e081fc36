#pragma once

#include "common/CommonTasks.h"

#include "common/CommonCancellation.h"
#include "discovery/DiscoveryTypes.h"
#include "network/NetworkReachability.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The base of every discovery source. A source runs on the application's
// pool; each computer it finds, and at the end the count and any error, are
// handed to the main thread one by one in the order they were reported. A
// run's closures carry the run's token and are dropped once it is cancelled,
// so nothing of an abandoned run reaches the user of the source.
//
// Lifetime: create sources with MakeComputerSource<T>() (or a registry
// class's Create). The running task keeps the source alive until its body
// returns; the pointer handed to the user cancels the run when the user's
// last copy goes, so letting go of a source is enough to stop it.

class TComputerSourceBase;
using TComputerSourcePtr = std::shared_ptr<TComputerSourceBase>;

// Both arrive on the main thread.
using TComputerDiscoveredEvent =
  std::function<void(TComputerSourceBase &ASender, const TDiscoveredComputer &AComputer)>;
// AError is empty on success.
using TDiscoveryCompleteEvent =
  std::function<void(TComputerSourceBase &ASender, std::int32_t ACount, const QString &AError)>;

class TComputerSourceBase : public IDiscoveryProgressReporter, public std::enable_shared_from_this<TComputerSourceBase>
{
public:
  TComputerSourceBase();
  ~TComputerSourceBase() override;
  TComputerSourceBase(const TComputerSourceBase &) = delete;
  TComputerSourceBase &operator=(const TComputerSourceBase &) = delete;

  // The class-level identity, answered by TComputerSource<T> from T's statics.
  virtual TSourceID SourceID() const = 0;
  // Translated.
  virtual QString DisplayName() const = 0;

  // Copies the settings and starts a run; returns at once. A new run cancels
  // the one before. Main thread only.
  virtual void StartDiscovery() = 0;

  // Cancels the run, forgets it and clears both handlers: nothing more of it
  // arrives, not even what was already queued. Main thread only.
  void Cancel();
  // From StartDiscovery until its completion reaches the main thread, or Cancel.
  bool IsRunning() const;

  const TComputerDiscoveredEvent &OnComputerDiscovered() const { return FOnComputerDiscovered; }
  void SetOnComputerDiscovered(TComputerDiscoveredEvent AHandler) { FOnComputerDiscovered = std::move(AHandler); }
  const TDiscoveryCompleteEvent &OnComplete() const { return FOnComplete; }
  void SetOnComplete(TDiscoveryCompleteEvent AHandler) { FOnComplete = std::move(AHandler); }

  // Computers reported in the current (or last) run.
  std::int32_t DiscoveredCount() const;
  // Names refused in the current (or last) run because the computer list
  // could not hold them (IsValidComputerName / IsValidGroupName).
  std::int32_t SkippedCount() const;

  const TNetworkTimeouts &Timeouts() const { return FTimeouts; }
  void SetTimeouts(const TNetworkTimeouts &AValue) { FTimeouts = AValue; }
  TCheckStateType CheckState() const { return FCheckState; }
  void SetCheckState(TCheckStateType AValue) { FCheckState = AValue; }
  std::int32_t CheckTimeout() const { return FCheckTimeout; }
  void SetCheckTimeout(std::int32_t AValue) { FCheckTimeout = AValue; }
  std::int32_t CheckTCPPort() const { return FCheckTCPPort; }
  void SetCheckTCPPort(std::int32_t AValue) { FCheckTCPPort = AValue; }

  // Queues the report to the main thread for the progress callback, unless
  // the run is cancelled by then. Callable from the run's threads.
  void ReportProgress(std::int32_t ACurrent, std::int32_t ATotal, const QString &AMessage) override;
  // Main thread only.
  void SetProgressCallback(TProgressCallback ACallback) override { FProgressCallback = std::move(ACallback); }

protected:
  using TDiscoveryProcedure = std::function<void(const ICancellationTokenPtr &AToken)>;

  // Starts a run of AProcedure on the pool with a new token. The procedure
  // checks the token between units of work (ThrowIfCancelled); when it
  // returns the run completes with the count, when it raises with the
  // message ("Cancelled" for the cancellation). Nothing escapes the task.
  void ExecuteDiscovery(TDiscoveryProcedure AProcedure);
  // Ends a run that cannot start (settings that make no sense): cancels any
  // run before, then completes with count 0 and AError on the main thread.
  void CompleteWithError(const QString &AError);

  // Reports one computer; callable from the run's thread and from threads
  // started with BindToRun. The name is trimmed, and a name (or group name)
  // the list cannot hold is skipped and counted instead.
  void DoComputerDiscovered(const TDiscoveredComputer &AComputer);
  // Logs the step a run begins ("Discovery progress [name]: text", DEBUG).
  void ReportStatus(const QString &AText) const;
  // Wraps work that a run hands to further pool threads (a parallel scan),
  // so that DoComputerDiscovered there counts for that run and only that run.
  std::function<void()> BindToRun(std::function<void()> AWork) const;

private:
  struct TRun;
  void RunBody(const std::shared_ptr<TRun> &ARun, const TDiscoveryProcedure &AProcedure);
  void DoComplete(const std::shared_ptr<TRun> &ARun, std::int32_t ACount, const QString &AError);
  std::shared_ptr<TRun> CurrentRunOfThread() const;

  TComputerDiscoveredEvent FOnComputerDiscovered;
  TDiscoveryCompleteEvent FOnComplete;
  TSerialOperationManager FOperationManager;
  TProgressCallback FProgressCallback;
  TNetworkTimeouts FTimeouts;
  TCheckStateType FCheckState = cstPing;
  std::int32_t FCheckTimeout = 300;
  std::int32_t FCheckTCPPort = 139;
  // The current run (main thread only); the run's threads get theirs bound.
  std::shared_ptr<TRun> FRun;
  // Program end cancels the run like the user's Cancel.
  TShutdownRegistration FShutdown;
};

// A registry entry: what the wizard needs to offer a source without an instance.
struct TComputerSourceClass
{
  TSourceID SourceID = sidNetwork;
  std::function<QString()> GetDisplayName;
  std::function<TComputerSourcePtr()> Create;
  // Set for a source this system cannot run: the reason (translated), or
  // empty when it can after all. The wizard offers such a source disabled.
  std::function<QString()> GetUnavailableReason;
};

// Wraps a new source in the pointer handed to its user: when the user's last
// copy goes, the run is cancelled (the running task may keep the object
// itself a little longer).
template <class T> std::shared_ptr<T> MakeComputerSource()
{
  std::shared_ptr<T> inner = std::make_shared<T>();
  T *raw = inner.get();
  return std::shared_ptr<T>(raw, [inner](T *ASource) mutable {
    ASource->Cancel();
    inner.reset();
  });
}

// Derive sources from this: T provides static GetSourceID() and
// GetDisplayName() (translated), and StartDiscovery.
template <class T> class TComputerSource : public TComputerSourceBase
{
public:
  TSourceID SourceID() const override { return T::GetSourceID(); }
  QString DisplayName() const override { return T::GetDisplayName(); }

  static TComputerSourceClass Class()
  {
    return {T::GetSourceID(),
            [] { return T::GetDisplayName(); },
            []() -> TComputerSourcePtr { return MakeComputerSource<T>(); },
            {}};
  }
};

// The process-wide list of source classes the wizard offers.
class TSourceRegistry
{
public:
  // Appends AClass unless a class of the same ID is registered already.
  static void Register(const TComputerSourceClass &AClass);
  // A copy, in registration order.
  static std::vector<TComputerSourceClass> GetAvailable();
  // For tests that register stand-ins.
  static void ClearForTesting();
};
