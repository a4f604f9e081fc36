/*
 * Starts a file or program through the shell and finds programs in the Windows system folder.
 * Shell failures become readable text.
 */
#include "platform/ShellExecute.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

namespace {

std::u16string SystemText(DWORD ACode)
{
  std::u16string text = SystemErrorText(ACode);
  if (text.empty()) {
    const std::string code = std::to_string(ACode);
    text = u"System error " + std::u16string(code.begin(), code.end()) + u".";
  }
  return text;
}

// Empty strings become null, so the shell uses its defaults, such as the file's default verb.
const wchar_t *OrNull(const std::u16string &AText) { return AText.empty() ? nullptr : WidePointer(AText); }

} // namespace

bool ShellExecuteFile(const std::u16string &AOperation, const std::u16string &AFile, const std::u16string &AParameters,
                      const std::u16string &ADirectory, int AShowMode, std::u16string &AError)
{
  // Cleared first, so that a failure which sets no last error can be told apart. The shell's own
  // return value is then used as the code; for example, a result of 2 gives code 2.
  SetLastError(ERROR_SUCCESS);
  const HINSTANCE result =
    ShellExecuteW(nullptr, OrNull(AOperation), WidePointer(AFile), OrNull(AParameters), OrNull(ADirectory), AShowMode);
  // Values above 32 are success; the others are old error numbers, the
  // thread's last error says more.
  if (reinterpret_cast<INT_PTR>(result) > 32)
    return true;
  DWORD code = GetLastError();
  if (code == ERROR_SUCCESS)
    code = DWORD(reinterpret_cast<INT_PTR>(result));
  AError = SystemText(code);
  return false;
}

std::u16string SystemProgramPath(const std::u16string &AName)
{
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // Zero means failure, and MAX_PATH or more means the folder did not fit. Both cases give an
  // empty path.
  if (length == 0 || length >= MAX_PATH)
    return {};
  // For AName "x.exe" the result is the system folder followed by "\x.exe".
  return FromWide(folder) + u"\\" + AName;
}

} // namespace platform
