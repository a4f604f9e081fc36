/*
 * Replaces a file's contents by writing a randomly named temporary file beside it, flushing it to
 * disk, and then swapping it in. ReplaceFileW is used when the target already exists. MoveFileExW
 * is used for a new file, or when ReplaceFileW fails. After the temporary file exists, any failure
 * deletes it and fills AError with the system message for the step that failed.
 */
#include "platform/FileReplace.h"

#include "platform/PlatformText.h"

#include <windows.h>

#include <random>

namespace platform {

namespace {

// Without a system message this yields, for example, "Couldn't replace x: system error 1234".
std::string FailureText(const std::string &AWhat, DWORD ACode)
{
  const std::u16string text = platform::SystemErrorText(ACode);
  if (text.empty())
    return AWhat + ": system error " + std::to_string(ACode);
  return AWhat + ": " + Utf16ToUtf8(text);
}

class TWinFileReplacer final : public IFileReplacer
{
public:
  bool Replace(const std::u16string &APath, const char *AData, std::size_t ASize, std::string &AError) override
  {
    const std::wstring path = ToWide(APath);
    const std::string shown = Utf16ToUtf8(APath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    // Any failure of GetFileAttributesW counts as "no file yet", and only an existing directory is
    // refused.
    if (replacing && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      AError = "Not a regular file: " + shown;
      return false;
    }
    std::random_device random;
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Tries up to 100 names of the form path.xxxxxxxx.tmp. CREATE_NEW fails on a name that is
    // already taken, and only that error leads to another try. Any other error ends the loop at
    // once, and GetLastError still holds it below.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
      temp = path + L".";
      for (int i = 0; i < 8; ++i)
        temp += digits[random() % 36];
      temp += L".tmp";
      file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
        break;
    }
    if (file == INVALID_HANDLE_VALUE) {
      AError = FailureText("Couldn't create a file beside " + shown, GetLastError());
      return false;
    }
    const auto fail = [&](const std::string &AWhat, DWORD ACode) {
      AError = FailureText(AWhat, ACode);
      if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
      DeleteFileW(temp.c_str());
      return false;
    };
    while (ASize > 0) {
      // WriteFile takes a DWORD count, so at most 0x40000000 bytes are written per call. A short
      // write advances by what was actually written.
      const DWORD chunk = ASize > 0x40000000 ? 0x40000000 : DWORD(ASize);
      DWORD written = 0;
      if (!WriteFile(file, AData, chunk, &written, nullptr))
        return fail("Couldn't write the new " + shown, GetLastError());
      AData += written;
      ASize -= written;
    }
    if (!FlushFileBuffers(file))
      return fail("Couldn't flush the new " + shown + " to disk", GetLastError());
    // The handle was opened without sharing, so it is closed before the file is replaced or moved.
    // It is reset so that fail does not close it twice.
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    // ReplaceFile keeps the old file's security descriptor (owner and access
    // list), attributes and creation time; a plain move is the way for a
    // file that is new, or where that is refused.
    if (replacing &&
        ::ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      return true;
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return fail("Couldn't replace " + shown, GetLastError());
    return true;
  }
};

} // namespace

std::unique_ptr<IFileReplacer> CreateFileReplacer() { return std::make_unique<TWinFileReplacer>(); }

} // namespace platform
