#pragma once

#include <string>

namespace platform {

// The platform's debugger-output channel: failures of the logging machinery
// itself go here and nowhere else (the debugger on Windows, standard error on Linux).
void WriteDebugOutput(const std::u16string &AText);

} // namespace platform
