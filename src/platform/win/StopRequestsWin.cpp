#include "platform/StopRequests.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// The console calls the handler on a thread of its own.
std::mutex GLock;
std::function<void()> GOnStop;
std::atomic<bool> GCaught{false};

BOOL WINAPI OnConsoleControl(DWORD AType)
{
  switch (AType) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    break;
  default:
    return FALSE;
  }
  // A second request ends the process the default way.
  if (GCaught.exchange(true))
    return FALSE;
  {
    std::lock_guard lock(GLock);
    if (GOnStop)
      GOnStop();
  }
  // The close, log-off and shut-down events end the process when the handler returns anyway.
  return AType == CTRL_C_EVENT || AType == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class TStopRequestsWin final : public IStopRequests
{
public:
  ~TStopRequestsWin() override { Stop(); }

  bool Start(std::function<void()> AOnStop) override
  {
    {
      std::lock_guard lock(GLock);
      if (FStarted || GOnStop)
        return false;
      GOnStop = std::move(AOnStop);
      GCaught = false;
    }
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
      std::lock_guard lock(GLock);
      GOnStop = nullptr;
      return false;
    }
    FStarted = true;
    return true;
  }

  void Stop() override
  {
    if (!FStarted)
      return;
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    // Waits for a handler call under way.
    std::lock_guard lock(GLock);
    GOnStop = nullptr;
    FStarted = false;
  }

private:
  bool FStarted = false;
};

} // namespace

std::unique_ptr<IStopRequests> CreateStopRequests() { return std::make_unique<TStopRequestsWin>(); }

} // namespace platform
