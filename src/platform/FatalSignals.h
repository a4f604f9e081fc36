#pragma once

#include <cstdint>

namespace platform {

// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL): the handler writes one
// FATAL line to standard error and to every crash log file registered, then
// passes the signal on to what was installed before. Only async-signal-safe
// calls run in it; nothing of the log queue is touched. Nothing on Windows,
// which has no such signals.
void InstallFatalSignalHandlers();
void RemoveFatalSignalHandlers();

enum class TCrashLineFormat
{
  Text,
  CSV,
  JSON,
};

// A log file open for appending (its POSIX descriptor) that the handler
// writes its line to as well, in the file's format; its timestamps are local
// time at AUtcOffsetSeconds. Answers a slot for RemoveCrashLogFile, or -1
// when none is free (or on Windows). The descriptor stays the caller's.
int AddCrashLogFile(int ADescriptor, TCrashLineFormat AFormat, std::int32_t AUtcOffsetSeconds);
void RemoveCrashLogFile(int ASlot);

} // namespace platform
