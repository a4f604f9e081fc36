/*
 * Opens a file or folder with the desktop's default program by running xdg-open and waiting for it
 * to exit; any other operation, and any parameters or working folder, are refused with a message
 * in AError.
 */
#include "platform/ShellExecute.h"
#include "platform/PlatformText.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char **environ;

namespace platform {

namespace {

// Widens each byte to one UTF-16 unit, so ASCII text comes through unchanged and higher bytes
// become the Latin-1 code points of the same value; used for the text strerror returns.
std::u16string FromAscii(const char *AText)
{
  std::u16string out;
  for (; *AText; ++AText)
    out += char16_t(static_cast<unsigned char>(*AText));
  return out;
}

} // namespace

bool ShellExecuteFile(const std::u16string &AOperation, const std::u16string &AFile, const std::u16string &AParameters,
                      const std::u16string &ADirectory, int, std::u16string &AError)
{
  if (!(AOperation.empty() || AOperation == u"open") || !AParameters.empty() || !ADirectory.empty()) {
    AError = u"Only opening a file or folder without parameters is supported here.";
    return false;
  }
  // xdg-open hands the file to the desktop's program for it and returns.
  const std::string file = Utf16ToUtf8(AFile);
  char program[] = "xdg-open";
  char *argv[] = {program, const_cast<char *>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (spawned != 0) {
    AError = FromAscii(std::strerror(spawned));
    return false;
  }
  int status = 0;
  // The wait is retried when a signal interrupts it. A child that ends by a signal or with a
  // nonzero exit status counts as a failure.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    AError = u"The file could not be opened (xdg-open failed).";
    return false;
  }
  return true;
}

std::u16string SystemProgramPath(const std::u16string &) { return {}; }

} // namespace platform
