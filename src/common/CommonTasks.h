#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

// Background work and the hand-over of its results to the main thread.

// The application's pool for blocking network work (sends, status checks,
// discovery, update checks). Never the global pool: it has one thread per
// core, and tasks that block on the network would starve each other.
QThreadPool &ApplicationThreadPool();
// Runs a task on the application pool; an exception that escapes it is logged.
void RunInBackground(std::function<void()> ATask);
// Cancels nothing by itself: waits (bounded) for the pool's tasks at program end.
bool WaitForBackgroundTasks(int ATimeoutMs);

// Posts a closure to the thread of AContext (the main thread for every
// owner of background work) without waiting. It runs only if AContext still
// exists, the lifetime flag (when given) is still set and the token (when
// given) is not cancelled. Exceptions never cross the event loop: they are
// logged and dropped.
void PostToMainThread(QObject *AContext, const IRunFlagPtr &AAlive, const ICancellationTokenPtr &AToken,
                      std::function<void()> AClosure);
