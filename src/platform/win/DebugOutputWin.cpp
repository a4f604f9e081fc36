/*
 * Sends UTF-16 text to the debugger, widening each code unit to wchar_t.
 */
#include "platform/DebugOutput.h"

#include <windows.h>

namespace platform {

void WriteDebugOutput(const std::u16string &AText)
{
  std::wstring text(AText.begin(), AText.end());
  OutputDebugStringW(text.c_str());
}

} // namespace platform
