#include "platform/PlatformText.h"
#include "platform/linux/SpawnSetupLinux.h"
#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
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

  // Our environment with the request's variables set on top.
  std::vector<std::string> Variables;
  for (const auto &[Name, Value] : ARequest.Environment) {
    const std::string Assignment = Utf16ToUtf8(Name) + '=' + Utf16ToUtf8(Value);
    if (Name.empty() || Name.find(u'=') != std::u16string::npos || Assignment.find('\0') != std::string::npos) {
      AError = u"An environment variable is not valid.";
      return 0;
    }
    Variables.push_back(Assignment);
  }
  std::vector<char *> Environment;
  for (char **Entry = environ; Entry && *Entry; ++Entry) {
    const std::string_view Text(*Entry);
    const bool Replaced = std::any_of(Variables.begin(), Variables.end(), [&](const std::string &AVariable) {
      const std::size_t Equals = AVariable.find('=');
      return Text.size() > Equals && Text.compare(0, Equals + 1, AVariable, 0, Equals + 1) == 0;
    });
    if (!Replaced)
      Environment.push_back(*Entry);
  }
  for (std::string &Variable : Variables)
    Environment.push_back(Variable.data());
  Environment.push_back(nullptr);

  TSpawnSetup Setup;
  // The input is written into a pipe before the program starts (it fits:
  // at most PIPE_BUF bytes), so nothing here waits for the program and a
  // program that never reads cannot hurt us. Without input the program
  // reads nothing from ours.
  const std::string Input = Utf16ToUtf8(ARequest.Input);
  if (Input.size() > PIPE_BUF) {
    AError = u"The input for the program is too long.";
    return 0;
  }
  int Pipe[2] = {-1, -1};
  const auto ClosePipe = [&] {
    for (int &End : Pipe)
      if (End >= 0) {
        close(End);
        End = -1;
      }
  };
  if (Input.empty())
    posix_spawn_file_actions_addopen(&Setup.Actions, 0, "/dev/null", O_RDONLY, 0);
  else {
    if (pipe2(Pipe, O_CLOEXEC) != 0) {
      AError = FromLocal(std::strerror(errno));
      return 0;
    }
    ssize_t Written = 0;
    do
      Written = write(Pipe[1], Input.data(), Input.size());
    while (Written < 0 && errno == EINTR);
    close(Pipe[1]);
    Pipe[1] = -1;
    if (Written != static_cast<ssize_t>(Input.size())) {
      AError = u"Couldn't prepare the program's input.";
      ClosePipe();
      return 0;
    }
    posix_spawn_file_actions_adddup2(&Setup.Actions, Pipe[0], 0);
  }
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
  const int Code = posix_spawnp(&Pid, Argv[0], &Setup.Actions, &Setup.Attributes, Argv.data(), Environment.data());
  ClosePipe();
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
