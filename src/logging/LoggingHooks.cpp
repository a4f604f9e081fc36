#include "logging/LoggingHooks.h"

#include "logging/LoggingLogger.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

std::terminate_handler GPreviousTerminate = nullptr;
bool GInstalled = false;

[[noreturn]] void OnTerminate()
{
  if (TLogger *logger = GlobalLogger()) {
    logger->HandleUnhandledException(std::current_exception(), __builtin_return_address(0));
    logger->WaitUntilIdle(2000);
  }
  if (GPreviousTerminate)
    GPreviousTerminate();
  std::abort();
}

#if !defined(_WIN32)
struct TSignalInfo
{
  int Signal;
  int RuntimeError;
  const char *Text;
  struct sigaction Previous;
};

TSignalInfo GSignals[] = {
  {SIGSEGV, 216, "Access violation", {}},
  {SIGBUS, 216, "Access violation", {}},
  {SIGFPE, 200, "Division by zero", {}},
  {SIGILL, 218, "Privileged instruction", {}},
};

void WriteRaw(const char *AText)
{
  ssize_t ignored = ::write(STDERR_FILENO, AText, std::strlen(AText));
  (void)ignored;
}

// Only async-signal-safe calls here: the log queue is never touched.
void OnFatalSignal(int ASignal, siginfo_t *AInfo, void *)
{
  for (auto &entry : GSignals) {
    if (entry.Signal != ASignal)
      continue;
    char address[2 + 2 * sizeof(void *) + 1];
    auto value = reinterpret_cast<unsigned long>(AInfo ? AInfo->si_addr : nullptr);
    for (int i = int(2 * sizeof(void *)) - 1; i >= 0; --i, value >>= 4)
      address[i] = "0123456789ABCDEF"[value & 0xF];
    address[2 * sizeof(void *)] = '\0';
    WriteRaw("FATAL [RuntimeError] ");
    WriteRaw(entry.Text);
    WriteRaw(" at address $");
    WriteRaw(address);
    WriteRaw("\n");
    sigaction(ASignal, &entry.Previous, nullptr);
    break;
  }
  raise(ASignal);
}
#endif

} // namespace

void InstallLoggingHooks()
{
  if (GInstalled)
    return;
  GInstalled = true;
  GPreviousTerminate = std::set_terminate(OnTerminate);
#if !defined(_WIN32)
  for (auto &entry : GSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(entry.Signal, &action, &entry.Previous);
  }
#endif
}

void RemoveLoggingHooks()
{
  if (!GInstalled)
    return;
  GInstalled = false;
  std::set_terminate(GPreviousTerminate);
#if !defined(_WIN32)
  for (auto &entry : GSignals)
    sigaction(entry.Signal, &entry.Previous, nullptr);
#endif
}
