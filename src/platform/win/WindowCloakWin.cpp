/*
 * Cloaks or uncloaks a window through the desktop window manager; false for a null handle or a
 * refused request.
 */
#include "platform/WindowCloak.h"

#include <windows.h>
#include <dwmapi.h>

namespace platform {

bool SetWindowCloaked(std::uintptr_t AWindowHandle, bool ACloaked)
{
  const HWND window = reinterpret_cast<HWND>(AWindowHandle);
  if (!window)
    return false;
  const BOOL cloak = ACloaked ? TRUE : FALSE;
  return SUCCEEDED(DwmSetWindowAttribute(window, DWMWA_CLOAK, &cloak, sizeof(cloak)));
}

} // namespace platform
