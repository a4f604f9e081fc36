#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How this system splits a command line into arguments: Windows programs
// split their own command line (CommandLineToArgvW rules); elsewhere the
// program receives an argument list, which we split shell-like ourselves.
enum class TCommandLineSyntax
{
  Posix,
  Windows
};
TCommandLineSyntax NativeCommandLineSyntax();

// The shipped default tools of this system, a file of the "Default" folder:
// "commands.sql" (Windows tools) or "commands-linux.sql".
std::u16string DefaultToolsScriptName();

struct TProcessStartRequest
{
  // A path, or a bare name looked up on the search path.
  std::u16string Program;
  // Without the program itself.
  std::vector<std::u16string> Arguments;
  // Empty: the caller's working directory.
  std::u16string Directory;
  // A shell verb other than "open" ("runas", "print", "explore", "edit");
  // empty or "open" starts the program directly.
  std::u16string Verb;
  // The Windows SW_ numbers (1 normal).
  int ShowMode = 1;
  // Written to the program's standard input, which then ends (empty: the
  // input is empty). Kept short: it is written before the program starts.
  std::u16string Input;
  // Set in the program's environment on top of ours (name, value).
  std::vector<std::pair<std::u16string, std::u16string>> Environment;
};

// Called once, on a thread of the platform layer's own, when a started
// process has ended; -1 when its exit code cannot be known.
using TProcessExitHandler = std::function<void(int AExitCode)>;

// Starts the program with the argument list, never through a shell, so no
// argument is ever parsed as shell syntax. Returns the process id (above 0),
// or 0 with AError the system's text for the failure (a program that cannot
// be found or executed is such a failure). AOnExit (may be empty) learns the
// exit code; on Windows a verb other than "open" goes through the shell, and
// a program that hands over to one already running reports no exit code;
// input and environment cannot go through the shell: such a start fails.
std::int64_t StartProcess(const TProcessStartRequest &ARequest, TProcessExitHandler AOnExit, std::u16string &AError);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::u16string QuoteWindowsArgument(const std::u16string &AArgument);
// The arguments, each quoted, separated by one space.
std::u16string BuildWindowsCommandLine(const std::vector<std::u16string> &AArguments);

} // namespace platform
