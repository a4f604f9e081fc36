#include "platform/AnsiText.h"

namespace platform {

// Linux has no ANSI code page: files from Windows programs are most often Windows-1252.
std::u16string AnsiToUtf16(std::string_view ABytes) { return Windows1252ToUtf16(ABytes); }

} // namespace platform
