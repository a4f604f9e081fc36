/*
 * Reduces a locale name to a lower-case two-letter language code.
 */
#include "platform/SystemEnvironment.h"

namespace platform {

std::u16string LanguageCodeFromLocale(const std::string &ALocale)
{
  size_t end = 0;
  while (end < ALocale.size() && ALocale[end] != '_' && ALocale[end] != '.' && ALocale[end] != '@' &&
         ALocale[end] != '-')
    ++end;
  // The part before the first separator must be two ASCII letters: "de_DE.UTF-8" gives "de", while
  // "C" or "deu_DE" gives empty.
  if (end != 2)
    return {};
  std::u16string code;
  for (size_t i = 0; i < 2; ++i) {
    char c = ALocale[i];
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
    if (c < 'a' || c > 'z')
      return {};
    code += char16_t(c);
  }
  return code;
}

} // namespace platform
