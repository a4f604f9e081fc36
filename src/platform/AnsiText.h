#pragma once

#include <string>
#include <string_view>

namespace platform {

// Bytes in the system's ANSI code page (the one older Windows programs write
// their text files in) as UTF-16. A system without one (Linux) reads them as
// Windows-1252, the code page of most such files.
std::u16string AnsiToUtf16(std::string_view ABytes);

// Windows-1252 as UTF-16: Latin-1 except 0x80..0x9F; the five bytes the code
// page leaves undefined stay the C1 controls of the same value.
std::u16string Windows1252ToUtf16(std::string_view ABytes);

} // namespace platform
