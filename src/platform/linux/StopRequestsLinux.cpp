/*
 * Turns SIGINT and SIGTERM into a single call of a stop callback on an ordinary thread, using a
 * self-pipe. Start installs the handlers, makes the pipe and starts the watcher thread. The
 * handler only writes the signal number into the pipe; the watcher reads it and runs the callback
 * the first time. Stop restores the earlier handlers, ends and joins the watcher, and closes the
 * pipe. The destructor calls Stop, so an instance never leaves its handlers installed.
 */
#include "platform/StopRequests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int CaughtSignals[] = {SIGINT, SIGTERM};

// The self-pipe: the handler writes the signal number, the watcher thread
// reads it. A zero byte written by Stop ends the watcher.
std::atomic<int> GWriteFd{-1};

// Runs in signal context, so it uses only sigaction and write. It puts errno back the way the
// interrupted code left it.
void OnSignal(int ASignal)
{
  const int savedErrno = errno;
  // A second request ends the process the default way.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int signal : CaughtSignals)
    sigaction(signal, &fallback, nullptr);
  const int fd = GWriteFd.load();
  if (fd >= 0) {
    const char byte = char(ASignal);
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

class TStopRequestsLinux final : public IStopRequests
{
public:
  ~TStopRequestsLinux() override { Stop(); }

  bool Start(std::function<void()> AOnStop) override
  {
    std::lock_guard lock(FLock);
    // Only one instance can hold the signals at a time, because the handler writes to the single
    // global descriptor.
    if (FStarted || GWriteFd.load() >= 0)
      return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return false;
    // The write end is non-blocking, so the handler never blocks inside write.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    FReadFd = fds[0];
    FWriteFd = fds[1];
    GWriteFd = FWriteFd;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(CaughtSignals); ++i)
      sigaction(CaughtSignals[i], &action, &FPrevious[i]);
    FThread = std::thread([this, onStop = std::move(AOnStop)] { Watch(onStop); });
    FStarted = true;
    return true;
  }

  void Stop() override
  {
    std::lock_guard lock(FLock);
    if (!FStarted)
      return;
    for (size_t i = 0; i < std::size(CaughtSignals); ++i)
      sigaction(CaughtSignals[i], &FPrevious[i], nullptr);
    const char quit = 0;
    // The handlers are restored first. The zero byte then wakes the watcher blocked in read and
    // makes it return, so the join can finish.
    while (write(FWriteFd, &quit, 1) < 0 && errno == EINTR) {}
    FThread.join();
    // GWriteFd is cleared after the join and before the descriptors are closed, so a late handler
    // finds -1 rather than a closed descriptor.
    GWriteFd = -1;
    close(FReadFd);
    close(FWriteFd);
    FStarted = false;
  }

private:
  void Watch(const std::function<void()> &AOnStop)
  {
    bool called = false;
    for (;;) {
      char byte = 0;
      const ssize_t got = read(FReadFd, &byte, 1);
      if (got < 0 && errno == EINTR)
        continue;
      // End of file, a read error or the zero byte from Stop ends the loop. Any other byte is a
      // signal number.
      if (got <= 0 || byte == 0)
        return;
      // The callback runs at most once, however many signals arrive; later bytes are read and
      // dropped.
      if (!called && AOnStop) {
        called = true;
        AOnStop();
      }
    }
  }

  std::mutex FLock;
  bool FStarted = false;
  int FReadFd = -1;
  int FWriteFd = -1;
  struct sigaction FPrevious[std::size(CaughtSignals)] = {};
  std::thread FThread;
};

} // namespace

std::unique_ptr<IStopRequests> CreateStopRequests() { return std::make_unique<TStopRequestsLinux>(); }

} // namespace platform
