#pragma once

namespace platform {

// Starts Winsock 2.2 once per process; false when it could not be started.
bool EnsureWinsockStarted();

} // namespace platform
