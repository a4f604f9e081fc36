/*
 * Converts bytes in the system's ANSI code page to UTF-16, and falls back to Windows1252ToUtf16
 * when the input is longer than the API's int length allows or either system conversion fails.
 */
#include "platform/AnsiText.h"

#include <windows.h>

#include <climits>

namespace platform {

std::u16string AnsiToUtf16(std::string_view ABytes)
{
  if (ABytes.empty())
    return {};
  if (ABytes.size() > size_t(INT_MAX))
    return Windows1252ToUtf16(ABytes);
  // The first call passes a null buffer and gets back the number of UTF-16 units needed.
  const int length = MultiByteToWideChar(CP_ACP, 0, ABytes.data(), int(ABytes.size()), nullptr, 0);
  if (length <= 0)
    return Windows1252ToUtf16(ABytes);
  std::u16string out(size_t(length), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, ABytes.data(), int(ABytes.size()), reinterpret_cast<wchar_t *>(out.data()),
                          length) != length)
    return Windows1252ToUtf16(ABytes);
  return out;
}

} // namespace platform
