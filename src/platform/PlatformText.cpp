/*
 * Converts UTF-16 to UTF-8 and back by hand, one code point at a time, turning anything malformed
 * into U+FFFD instead of failing, and compares texts folding only the ASCII letters.
 */
#include "platform/PlatformText.h"

#include <cstdint>

namespace platform {

std::string Utf16ToUtf8(const std::u16string &AText)
{
  std::string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    char32_t c = AText[i];
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600; a surrogate without its partner becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (AText[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string &AText)
{
  std::u16string out;
  out.reserve(AText.size());
  const auto byte = [&](size_t i) { return std::uint8_t(AText[i]); };
  size_t i = 0;
  while (i < AText.size()) {
    const std::uint8_t b = byte(i);
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
      const size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
      char32_t v = b & (0x7F >> need);
      size_t k = 1;
      for (; k < need && i + k < AText.size() && (byte(i + k) & 0xC0) == 0x80; ++k)
        v = (v << 6) | (byte(i + k) & 0x3F);
      const char32_t minimum = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
      if (k == need && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        c = v;
        len = need;
      } else {
        // A truncated, overlong, surrogate or out-of-range sequence yields one U+FFFD and skips
        // only the bytes read, so the byte that broke it is decoded afresh.
        len = k;
      }
    }
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += len;
  }
  return out;
}

bool SameTextAscii(const std::u16string &A, const std::u16string &B)
{
  if (A.size() != B.size())
    return false;
  const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (size_t i = 0; i < A.size(); ++i)
    if (fold(A[i]) != fold(B[i]))
      return false;
  return true;
}

} // namespace platform
