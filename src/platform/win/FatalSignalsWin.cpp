#include "platform/FatalSignals.h"

namespace platform {

// Windows has no POSIX fatal signals; crashes there are left to the system's
// error reporting.
void InstallFatalSignalHandlers() {}
void RemoveFatalSignalHandlers() {}

int AddCrashLogFile(int, TCrashLineFormat, std::int32_t) { return -1; }

void RemoveCrashLogFile(int) {}

} // namespace platform
