/*
 * Writes each debug text to standard error as one UTF-8 line, flushed so nothing waits in a
 * buffer.
 */
#include "platform/DebugOutput.h"

#include "platform/PlatformText.h"

#include <cstdio>
#include <string>

namespace platform {

void WriteDebugOutput(const std::u16string &AText)
{
  const std::string line = Utf16ToUtf8(AText) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

} // namespace platform
