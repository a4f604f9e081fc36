#include "logging/LoggingHooks.h"

#include "logging/LoggingLogger.h"

#include "platform/Compiler.h"
#include "platform/FatalSignals.h"

#include <cstdlib>
#include <exception>

namespace {

std::terminate_handler GPreviousTerminate = nullptr;
bool GInstalled = false;

[[noreturn]] void OnTerminate()
{
  if (TLogger *logger = GlobalLogger()) {
    logger->HandleUnhandledException(std::current_exception(), PP_RETURN_ADDRESS());
    logger->WaitUntilIdle(2000);
  }
  if (GPreviousTerminate)
    GPreviousTerminate();
  std::abort();
}

} // namespace

void InstallLoggingHooks()
{
  if (GInstalled)
    return;
  GInstalled = true;
  GPreviousTerminate = std::set_terminate(OnTerminate);
  // The fatal signals' line goes to standard error and to the open log
  // files (TFileLogWriter registers them).
  platform::InstallFatalSignalHandlers();
}

void RemoveLoggingHooks()
{
  if (!GInstalled)
    return;
  GInstalled = false;
  std::set_terminate(GPreviousTerminate);
  platform::RemoveFatalSignalHandlers();
}
