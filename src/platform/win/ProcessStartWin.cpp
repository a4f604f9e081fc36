#include "platform/PlatformText.h"
#include "platform/ProcessStart.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>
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

// Our environment block with the request's variables set on top (names
// compare without case, as Windows does).
std::wstring EnvironmentBlock(const TProcessStartRequest &ARequest)
{
  const auto SameName = [](const std::wstring &A, const std::u16string &B) {
    return A.size() == B.size() &&
           CompareStringOrdinal(A.c_str(), int(A.size()), WidePointer(B), int(B.size()), TRUE) == CSTR_EQUAL;
  };
  std::wstring Block;
  if (wchar_t *Strings = GetEnvironmentStringsW()) {
    for (const wchar_t *Entry = Strings; *Entry; Entry += wcslen(Entry) + 1) {
      const std::wstring Text(Entry);
      // "=C:=C:\dir" entries start with "=": the name ends at the next "=".
      const std::wstring Name = Text.substr(0, Text.find(L'=', 1));
      const bool Replaced = std::any_of(ARequest.Environment.begin(), ARequest.Environment.end(),
                                        [&](const auto &AVariable) { return SameName(Name, AVariable.first); });
      if (!Replaced)
        Block += Text + L'\0';
    }
    FreeEnvironmentStringsW(Strings);
  }
  for (const auto &[Name, Value] : ARequest.Environment)
    Block += ToWide(Name) + L'=' + ToWide(Value) + L'\0';
  Block += L'\0';
  return Block;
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
  for (const auto &[Name, Value] : ARequest.Environment)
    if (Name.empty() || Name.find(u'=') != std::u16string::npos || Name.find(u'\0') != std::u16string::npos ||
        Value.find(u'\0') != std::u16string::npos) {
      AError = u"An environment variable is not valid.";
      return 0;
    }
  const bool Handover = !ARequest.Input.empty() || !ARequest.Environment.empty();
  const std::u16string Parameters = BuildWindowsCommandLine(ARequest.Arguments);
  const bool ThroughShell = !ARequest.Verb.empty() && ARequest.Verb != u"open";
  if (ThroughShell && Handover) {
    AError = u"Input and environment variables can't be given to a program started through the shell.";
    return 0;
  }
  if (!ThroughShell) {
    // The program and each argument quoted: what the program splits its
    // command line into is exactly the argument list.
    std::u16string CommandLine = QuoteWindowsArgument(ARequest.Program);
    if (!Parameters.empty())
      CommandLine += u' ' + Parameters;
    std::wstring Buffer = ToWide(CommandLine);
    STARTUPINFOEXW Startup{};
    Startup.StartupInfo.cb = sizeof(Startup);
    Startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    Startup.StartupInfo.wShowWindow = WORD(ARequest.ShowMode);
    std::wstring Environment;
    if (!ARequest.Environment.empty())
      Environment = EnvironmentBlock(ARequest);
    // The input goes into a pipe before the program starts; the program
    // inherits its reading end and no other handle of ours.
    HANDLE InputRead = nullptr;
    std::vector<char> AttributeBuffer;
    LPPROC_THREAD_ATTRIBUTE_LIST Attributes = nullptr;
    const auto Release = [&] {
      if (Attributes)
        DeleteProcThreadAttributeList(Attributes);
      if (InputRead)
        CloseHandle(InputRead);
    };
    DWORD Flags = CREATE_UNICODE_ENVIRONMENT;
    if (!ARequest.Input.empty()) {
      const std::string Input = Utf16ToUtf8(ARequest.Input);
      SECURITY_ATTRIBUTES Security{sizeof(Security), nullptr, TRUE};
      HANDLE InputWrite = nullptr;
      if (!CreatePipe(&InputRead, &InputWrite, &Security, DWORD(Input.size() + 1024))) {
        AError = SystemText(GetLastError());
        return 0;
      }
      SetHandleInformation(InputWrite, HANDLE_FLAG_INHERIT, 0);
      DWORD Written = 0;
      const BOOL WriteOk = WriteFile(InputWrite, Input.data(), DWORD(Input.size()), &Written, nullptr);
      CloseHandle(InputWrite);
      SIZE_T Size = 0;
      InitializeProcThreadAttributeList(nullptr, 1, 0, &Size);
      AttributeBuffer.resize(Size);
      Attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(AttributeBuffer.data());
      if (!WriteOk || Written != Input.size() || !InitializeProcThreadAttributeList(Attributes, 1, 0, &Size) ||
          !UpdateProcThreadAttribute(Attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &InputRead, sizeof(HANDLE),
                                     nullptr, nullptr)) {
        AError = SystemText(GetLastError());
        Attributes = nullptr;
        Release();
        return 0;
      }
      Startup.lpAttributeList = Attributes;
      Startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
      Startup.StartupInfo.hStdInput = InputRead;
      Startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      Startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
      Flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION Info{};
    const BOOL Created = CreateProcessW(nullptr, Buffer.data(), nullptr, nullptr, Attributes ? TRUE : FALSE, Flags,
                                        Environment.empty() ? nullptr : Environment.data(),
                                        ARequest.Directory.empty() ? nullptr : WidePointer(ARequest.Directory),
                                        &Startup.StartupInfo, &Info);
    const DWORD Code = Created ? 0 : GetLastError();
    Release();
    if (Created) {
      CloseHandle(Info.hThread);
      const std::int64_t Pid = Info.dwProcessId;
      WatchProcess(Info.hProcess, std::move(AOnExit));
      return Pid;
    }
    // A document or a console snap-in is no program: the shell opens it
    // (without input or environment of ours).
    if (Code != ERROR_BAD_EXE_FORMAT || Handover) {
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
