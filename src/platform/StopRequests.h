#pragma once

#include <functional>
#include <memory>

namespace platform {

// The requests to stop a console program - SIGINT and SIGTERM; on Windows
// Ctrl+C, Ctrl+Break and the console's close, log-off and shut-down events -
// turned into one call, so that a command-line send can end in order instead
// of being cut off. Only the first request is caught: a second one ends the
// process the system's way at once.
class IStopRequests
{
public:
  virtual ~IStopRequests() = default;
  // Starts catching. AOnStop runs once, on a thread of the implementation's
  // (never inside a signal handler). False when nothing could be installed.
  virtual bool Start(std::function<void()> AOnStop) = 0;
  // Restores the system's handling; AOnStop is not running and never runs
  // after this returns.
  virtual void Stop() = 0;
};

// One catcher per process may be started at a time.
std::unique_ptr<IStopRequests> CreateStopRequests();

} // namespace platform
