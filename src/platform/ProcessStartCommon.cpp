#include "platform/ProcessStart.h"

namespace platform {

std::u16string QuoteWindowsArgument(const std::u16string &AArgument)
{
  const bool NeedsQuotes = AArgument.empty() || AArgument.find_first_of(u" \t\n\v\"") != std::u16string::npos;
  if (!NeedsQuotes)
    return AArgument;
  // Backslashes are literal unless they precede a quote: then they are
  // doubled, and so are the ones before the closing quote.
  std::u16string Result = u"\"";
  std::size_t Backslashes = 0;
  for (const char16_t Ch : AArgument) {
    if (Ch == u'\\') {
      ++Backslashes;
      continue;
    }
    if (Ch == u'"') {
      Result.append(Backslashes * 2 + 1, u'\\');
      Result += u'"';
    } else {
      Result.append(Backslashes, u'\\');
      Result += Ch;
    }
    Backslashes = 0;
  }
  Result.append(Backslashes * 2, u'\\');
  Result += u'"';
  return Result;
}

std::u16string BuildWindowsCommandLine(const std::vector<std::u16string> &AArguments)
{
  std::u16string Result;
  for (const std::u16string &Argument : AArguments) {
    if (!Result.empty())
      Result += u' ';
    Result += QuoteWindowsArgument(Argument);
  }
  return Result;
}

} // namespace platform
