#pragma once

#include <cstdint>

namespace platform {

// Hides a top-level window from view by the desktop compositor while it is
// still being drawn, and shows it again, so that a half-drawn main window
// never appears. AWindowHandle is the native window handle. Returns false
// where the compositor has no such state (always on Linux: there this is a
// no-op and the window simply appears when shown).
bool SetWindowCloaked(std::uintptr_t AWindowHandle, bool ACloaked);

} // namespace platform
