#include "platform/SystemTheme.h"

#include <windows.h>

namespace platform {

TSystemColorScheme SystemColorScheme()
{
  // 0 = applications dark; missing before Windows 10 1809, which had no dark mode.
  DWORD value = 1;
  DWORD size = sizeof(value);
  const LSTATUS status =
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                 L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS)
    return TSystemColorScheme::Unknown;
  return value == 0 ? TSystemColorScheme::Dark : TSystemColorScheme::Light;
}

} // namespace platform
