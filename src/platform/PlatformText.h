#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// UTF-16 <-> UTF-8 for the platform layer (which has no Qt). Unpaired
// surrogates and invalid UTF-8 become U+FFFD instead of failing.
std::string Utf16ToUtf8(const std::u16string &AText);
std::u16string Utf8ToUtf16(const std::string &AText);
// Folds the ASCII letters only, as the program compares names everywhere.
bool SameTextAscii(const std::u16string &A, const std::u16string &B);

#ifdef _WIN32
// The Win32 files' one way between the wide strings of the system calls and
// the interface's UTF-16 and UTF-8: Windows's wchar_t holds UTF-16 code
// units, the same as char16_t, so the wide forms are plain copies.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

inline std::wstring ToWide(const std::u16string &AText) { return std::wstring(AText.begin(), AText.end()); }
inline std::wstring Utf8ToWide(const std::string &AText) { return ToWide(Utf8ToUtf16(AText)); }
// A system string as UTF-16; a null pointer is the empty text.
inline std::u16string FromWide(const wchar_t *AText, std::size_t ALength)
{
  return AText ? std::u16string(reinterpret_cast<const char16_t *>(AText), ALength) : std::u16string();
}
inline std::u16string FromWide(const wchar_t *AText)
{
  return AText ? std::u16string(reinterpret_cast<const char16_t *>(AText)) : std::u16string();
}
inline std::string WideToUtf8(const wchar_t *AText, std::size_t ALength)
{
  return Utf16ToUtf8(FromWide(AText, ALength));
}
inline std::string WideToUtf8(const wchar_t *AText) { return Utf16ToUtf8(FromWide(AText)); }
// A UTF-16 text handed to a system call in place, without a copy.
inline const wchar_t *WidePointer(const std::u16string &AText)
{
  return reinterpret_cast<const wchar_t *>(AText.c_str());
}
// The system's text for an error code, without the line break it ends with;
// empty when the system has none (each caller says what then).
std::u16string SystemErrorText(std::uint32_t ACode);
#endif

} // namespace platform
