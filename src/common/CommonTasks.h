#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <utility>

// Background work and the hand-over of its results to the main thread.

// The application's pool for blocking network work (sends, status checks,
// discovery, update checks). Never the global pool: it has one thread per
// core, and tasks that block on the network would starve each other.
QThreadPool &ApplicationThreadPool();
// How many workers one long batch of checks may keep on the application
// pool at once: half of it, so that a send, a scan or a tool's look-up
// started meanwhile never waits for the whole batch to end.
int BatchWorkerLimit();
// Runs a task on the application pool; an exception that escapes it is logged.
void RunInBackground(std::function<void()> ATask);
// Cancels nothing by itself: waits (bounded) for the pool's tasks at program end.
bool WaitForBackgroundTasks(int ATimeoutMs);

// The one place where background work that must end with the program says
// how to cancel it (a discovery run, an update check, a tool run, ...): at
// program end every registered cancel runs once, on the main thread, before
// the pool is waited for. The registration ends with the returned handle
// (destroy it when the work has finished or its owner goes); a cancel must
// not block and must not throw.
class TShutdownRegistration
{
public:
  TShutdownRegistration() = default;
  explicit TShutdownRegistration(std::uint64_t AId) : FId(AId) {}
  TShutdownRegistration(TShutdownRegistration &&AOther) noexcept : FId(std::exchange(AOther.FId, 0)) {}
  TShutdownRegistration &operator=(TShutdownRegistration &&AOther) noexcept;
  TShutdownRegistration(const TShutdownRegistration &) = delete;
  TShutdownRegistration &operator=(const TShutdownRegistration &) = delete;
  ~TShutdownRegistration() { Release(); }
  void Release();

private:
  std::uint64_t FId = 0;
};
[[nodiscard]] TShutdownRegistration RegisterForShutdown(std::function<void()> ACancel);
[[nodiscard]] TShutdownRegistration RegisterForShutdown(const ICancellationTokenSourcePtr &ASource);
// Runs every registered cancel once (later registrations are cancelled at
// once) and counts how many there were.
int CancelBackgroundWork();
bool IsShuttingDown();
// Tests only: forget the shutdown so that the next test starts afresh.
void ResetShutdownForTests();

// Posts a closure to the thread of AContext (the main thread for every
// owner of background work) without waiting. It runs only if AContext still
// exists, the lifetime flag (when given) is still set, the token (when
// given) is not cancelled and the program's end has not begun
// (CancelBackgroundWork), checked when it is due to run. Exceptions never
// cross the event loop: they are logged and dropped.
void PostToMainThread(QObject *AContext, const IRunFlagPtr &AAlive, const ICancellationTokenPtr &AToken,
                      std::function<void()> AClosure);
