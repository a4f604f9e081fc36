#include "platform/ShellExecute.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

namespace {

std::u16string SystemText(DWORD ACode)
{
  wchar_t *buffer = nullptr;
  const DWORD length =
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, ACode, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  std::u16string text;
  if (length && buffer)
    text.assign(reinterpret_cast<const char16_t *>(buffer), length);
  if (buffer)
    LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  if (text.empty()) {
    const std::string code = std::to_string(ACode);
    text = u"System error " + std::u16string(code.begin(), code.end()) + u".";
  }
  return text;
}

const wchar_t *OrNull(const std::u16string &AText)
{
  return AText.empty() ? nullptr : reinterpret_cast<const wchar_t *>(AText.c_str());
}

} // namespace

bool ShellExecuteFile(const std::u16string &AOperation, const std::u16string &AFile,
                      const std::u16string &AParameters, const std::u16string &ADirectory, int AShowMode,
                      std::u16string &AError)
{
  SetLastError(ERROR_SUCCESS);
  const HINSTANCE result = ShellExecuteW(nullptr, OrNull(AOperation), reinterpret_cast<const wchar_t *>(AFile.c_str()),
                                         OrNull(AParameters), OrNull(ADirectory), AShowMode);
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

} // namespace platform
