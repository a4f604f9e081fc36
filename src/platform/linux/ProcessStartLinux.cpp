#include "platform/PlatformText.h"
#include "platform/linux/SpawnSetupLinux.h"
#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char **environ;

namespace platform {

namespace {

std::u16string FromLocal(const char *AText) { return Utf8ToUtf16(AText); }

} // namespace

std::u16string DefaultToolsScriptName() { return u"commands-linux.sql"; }

TCommandLineSyntax NativeCommandLineSyntax() { return TCommandLineSyntax::Posix; }

std::int64_t StartProcess(const TProcessStartRequest &ARequest, TProcessExitHandler AOnExit, std::u16string &AError)
{
  if (!ARequest.Verb.empty() && ARequest.Verb != u"open") {
    AError = u"The operation \"" + ARequest.Verb + u"\" is not available on this system.";
    return 0;
  }
  if (ARequest.Program.empty()) {
    AError = u"No program given.";
    return 0;
  }
  std::vector<std::string> Texts;
  Texts.push_back(Utf16ToUtf8(ARequest.Program));
  for (const std::u16string &Argument : ARequest.Arguments)
    Texts.push_back(Utf16ToUtf8(Argument));
  for (const std::string &Text : Texts)
    if (Text.find('\0') != std::string::npos) {
      AError = u"An argument holds a NUL character.";
      return 0;
    }
  std::vector<char *> Argv;
  for (std::string &Text : Texts)
    Argv.push_back(Text.data());
  Argv.push_back(nullptr);

  TSpawnSetup Setup;
  // The tool reads nothing from the program's own input.
  posix_spawn_file_actions_addopen(&Setup.Actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string Directory = Utf16ToUtf8(ARequest.Directory);
  if (!Directory.empty())
    posix_spawn_file_actions_addchdir_np(&Setup.Actions, Directory.c_str());
  // Its own process group: a terminal's Ctrl+C for the program is not its.
  posix_spawnattr_setflags(&Setup.Attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&Setup.Attributes, 0);
  sigset_t Empty;
  sigemptyset(&Empty);
  posix_spawnattr_setsigmask(&Setup.Attributes, &Empty);

  pid_t Pid = 0;
  // posix_spawnp reports a program that cannot be found or executed
  // (glibc waits for the exec before it returns).
  const int Code = posix_spawnp(&Pid, Argv[0], &Setup.Actions, &Setup.Attributes, Argv.data(), environ);
  if (Code != 0) {
    AError = FromLocal(std::strerror(Code));
    return 0;
  }
  // Someone must reap the child; a small thread per started tool waits for it.
  std::thread([Pid, OnExit = std::move(AOnExit)] {
    int Status = 0;
    pid_t Done = 0;
    do
      Done = waitpid(Pid, &Status, 0);
    while (Done < 0 && errno == EINTR);
    int ExitCode = -1;
    if (Done == Pid && WIFEXITED(Status))
      ExitCode = WEXITSTATUS(Status);
    else if (Done == Pid && WIFSIGNALED(Status))
      ExitCode = 128 + WTERMSIG(Status);
    if (OnExit)
      OnExit(ExitCode);
  }).detach();
  return Pid;
}

} // namespace platform
