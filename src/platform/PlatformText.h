#pragma once

#include <string>

namespace platform {

// UTF-16 <-> UTF-8 for the platform layer (which has no Qt). Unpaired
// surrogates and invalid UTF-8 become U+FFFD instead of failing.
std::string Utf16ToUtf8(const std::u16string &AText);
std::u16string Utf8ToUtf16(const std::string &AText);
// Folds the ASCII letters only, as the program compares names everywhere.
bool SameTextAscii(const std::u16string &A, const std::u16string &B);

} // namespace platform
