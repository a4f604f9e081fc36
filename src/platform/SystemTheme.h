#pragma once

namespace platform {

enum class TSystemColorScheme
{
  Unknown,
  Light,
  Dark
};

// The light or dark setting the user chose for applications in the system
// (Windows: the personalization setting; Linux: the desktop's GTK theme
// variant, where it is announced). Unknown when the system does not say.
TSystemColorScheme SystemColorScheme();

} // namespace platform
