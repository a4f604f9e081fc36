#include "platform/PlatformText.h"
#include "platform/ProcessStart.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>

namespace platform {

namespace {

std::u16string SystemText(DWORD ACode)
{
  std::u16string Text = SystemErrorText(ACode);
  if (Text.empty()) {
    const std::string Code = std::to_string(ACode);
    Text = u"System error " + std::u16string(Code.begin(), Code.end()) + u".";
  }
  return Text;
}

// Waits for the process on a thread of its own, then closes its handle.
void WatchProcess(HANDLE AProcess, TProcessExitHandler AOnExit)
{
  std::thread([AProcess, OnExit = std::move(AOnExit)] {
    WaitForSingleObject(AProcess, INFINITE);
    DWORD Code = 0;
    const int ExitCode = GetExitCodeProcess(AProcess, &Code) ? int(Code) : -1;
    CloseHandle(AProcess);
    if (OnExit)
      OnExit(ExitCode);
  }).detach();
}

} // namespace

std::u16string DefaultToolsScriptName() { return u"commands.sql"; }

TCommandLineSyntax NativeCommandLineSyntax() { return TCommandLineSyntax::Windows; }

std::int64_t StartProcess(const TProcessStartRequest &ARequest, TProcessExitHandler AOnExit, std::u16string &AError)
{
  if (ARequest.Program.empty()) {
    AError = u"No program given.";
    return 0;
  }
  const std::u16string Parameters = BuildWindowsCommandLine(ARequest.Arguments);
  const bool ThroughShell = !ARequest.Verb.empty() && ARequest.Verb != u"open";
  if (!ThroughShell) {
    // The program and each argument quoted: what the program splits its
    // command line into is exactly the argument list.
    std::u16string CommandLine = QuoteWindowsArgument(ARequest.Program);
    if (!Parameters.empty())
      CommandLine += u' ' + Parameters;
    std::wstring Buffer = ToWide(CommandLine);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    Startup.dwFlags = STARTF_USESHOWWINDOW;
    Startup.wShowWindow = WORD(ARequest.ShowMode);
    PROCESS_INFORMATION Info{};
    if (CreateProcessW(nullptr, Buffer.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                       ARequest.Directory.empty() ? nullptr : WidePointer(ARequest.Directory), &Startup, &Info)) {
      CloseHandle(Info.hThread);
      const std::int64_t Pid = Info.dwProcessId;
      WatchProcess(Info.hProcess, std::move(AOnExit));
      return Pid;
    }
    const DWORD Code = GetLastError();
    // A document or a console snap-in is no program: the shell opens it.
    if (Code != ERROR_BAD_EXE_FORMAT) {
      AError = SystemText(Code);
      return 0;
    }
  }
  SHELLEXECUTEINFOW Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  Info.lpVerb = ARequest.Verb.empty() ? nullptr : WidePointer(ARequest.Verb);
  Info.lpFile = WidePointer(ARequest.Program);
  Info.lpParameters = Parameters.empty() ? nullptr : WidePointer(Parameters);
  Info.lpDirectory = ARequest.Directory.empty() ? nullptr : WidePointer(ARequest.Directory);
  Info.nShow = ARequest.ShowMode;
  if (!ShellExecuteExW(&Info)) {
    AError = SystemText(GetLastError());
    return 0;
  }
  if (!Info.hProcess) {
    // Handed to a program already running: started, exit unknown.
    if (AOnExit)
      std::thread([OnExit = std::move(AOnExit)] { OnExit(-1); }).detach();
    return 1;
  }
  const std::int64_t Pid = GetProcessId(Info.hProcess);
  WatchProcess(Info.hProcess, std::move(AOnExit));
  return Pid > 0 ? Pid : 1;
}

} // namespace platform
