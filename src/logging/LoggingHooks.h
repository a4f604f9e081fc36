#pragma once

// Hooks that log what would otherwise end the program silently: exceptions
// that leave a thread (std::terminate) and fatal signals. Each passes on to
// what was installed before. The GUI's event-loop hook is the application
// object's notify override (src/app).
void InstallLoggingHooks();
void RemoveLoggingHooks();
