#include "platform/FileAccess.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {

namespace {
std::u16string ErrorText(DWORD AError)
{
  std::u16string text = SystemErrorText(AError);
  if (text.empty()) {
    const std::string number = std::to_string(AError);
    text = u"Windows error " + std::u16string(number.begin(), number.end());
  }
  return text;
}

HANDLE Handle(std::intptr_t AHandle) { return reinterpret_cast<HANDLE>(AHandle); }

// The high half of the offset of the byte that log writers lock while they
// append: beyond any file this program writes.
constexpr DWORD AppendLockOffsetHigh = 0x7FFFFFFF;

// Opened without following a reparse point; refused unless a plain disk file.
bool IsPlainDiskFile(HANDLE AFile)
{
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(AFile) == FILE_TYPE_DISK && GetFileInformationByHandle(AFile, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}
} // namespace

TFileReadResult ReadRegularFile(const std::u16string &APath, std::int64_t AMaxSize, std::string &AData,
                                std::u16string &AError)
{
  AData.clear();
  // Backup semantics let a folder open too, so that it is told apart as
  // "not a regular file" instead of failing with "access denied".
  HANDLE file = CreateFileW(ToWide(APath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    AError = ErrorText(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TFileReadResult::NotFound
                                                                          : TFileReadResult::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    AError = u"Not a regular file";
    return TFileReadResult::NotRegular;
  }
  const std::int64_t size = (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > AMaxSize) {
    CloseHandle(file);
    AError = u"The file is too large";
    return TFileReadResult::TooLarge;
  }
  AData.resize(size_t(AMaxSize) + 1 < size_t(size) + 1 ? size_t(AMaxSize) + 1 : size_t(size) + 1);
  size_t done = 0;
  while (done < AData.size()) {
    DWORD read = 0;
    const DWORD chunk = DWORD(std::min<size_t>(AData.size() - done, 1 << 20));
    if (!ReadFile(file, AData.data() + done, chunk, &read, nullptr)) {
      AError = ErrorText(GetLastError());
      CloseHandle(file);
      AData.clear();
      return TFileReadResult::Failed;
    }
    if (read == 0)
      break;
    done += read;
  }
  CloseHandle(file);
  AData.resize(done);
  if (std::int64_t(done) > AMaxSize) {
    AData.clear();
    AError = u"The file is too large";
    return TFileReadResult::TooLarge;
  }
  return TFileReadResult::Ok;
}

std::u16string OthersCanWriteProblem(const std::u16string &AFolder)
{
  // Who may write: the current user, SYSTEM and the Administrators; an entry
  // for anybody else with a right to write makes the folder unsafe.
  std::vector<BYTE> userBuffer;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    userBuffer.resize(length);
    if (length == 0 || !GetTokenInformation(token, TokenUser, userBuffer.data(), length, &length))
      userBuffer.clear();
    CloseHandle(token);
  }
  PSID user = userBuffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER *>(userBuffer.data())->User.Sid;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(ToWide(AFolder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return u"the folder's access list cannot be read";
  std::u16string problem;
  if (!dacl) {
    problem = u"the folder has no access list (everyone has full access)";
  } else {
    const DWORD writeMask = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                            FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount && problem.empty(); ++i) {
      void *ace = nullptr;
      if (!GetAce(dacl, i, &ace))
        continue;
      auto *header = static_cast<ACE_HEADER *>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
        continue;
      auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
      PSID sid = &allowed->SidStart;
      if ((allowed->Mask & writeMask) == 0 || (user && EqualSid(sid, user)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
          IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerSid))
        continue;
      problem = u"other users may create or change files in the folder";
    }
  }
  LocalFree(descriptor);
  return problem;
}

TAppendFile::~TAppendFile() { Close(); }

TAppendFile::TAppendFile(TAppendFile &&AOther) noexcept : FHandle(AOther.FHandle) { AOther.FHandle = -1; }

TAppendFile &TAppendFile::operator=(TAppendFile &&AOther) noexcept
{
  if (this != &AOther) {
    Close();
    FHandle = AOther.FHandle;
    AOther.FHandle = -1;
  }
  return *this;
}

bool TAppendFile::Open(const std::u16string &APath, std::u16string &AError)
{
  Close();
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  // FILE_SHARE_DELETE lets the file be renamed or removed while it is open.
  // Append access without write access: the system puts every write at the
  // end in one step, so records of several processes never overlap.
  HANDLE file = CreateFileW(ToWide(APath).c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    AError = ErrorText(GetLastError());
    return false;
  }
  if (!IsPlainDiskFile(file)) {
    CloseHandle(file);
    AError = u"Not a regular file";
    return false;
  }
  FHandle = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void TAppendFile::Close()
{
  if (FHandle != -1)
    CloseHandle(Handle(FHandle));
  FHandle = -1;
}

bool TAppendFile::IsOpen() const { return FHandle != -1; }

std::int64_t TAppendFile::Size() const
{
  LARGE_INTEGER size{};
  if (FHandle == -1 || !GetFileSizeEx(Handle(FHandle), &size))
    return -1;
  return size.QuadPart;
}

bool TAppendFile::EndsWithLineBreak() const
{
  const std::int64_t size = Size();
  if (size <= 0)
    return true;
  OVERLAPPED at{};
  at.Offset = DWORD(size - 1);
  at.OffsetHigh = DWORD((size - 1) >> 32);
  char last = 0;
  DWORD read = 0;
  return ReadFile(Handle(FHandle), &last, 1, &read, &at) && read == 1 && last == '\n';
}

bool TAppendFile::Append(const char *AData, std::size_t ASize, std::u16string &AError)
{
  if (FHandle == -1) {
    AError = u"The file is not open";
    return false;
  }
  if (ASize > MAXDWORD) {
    AError = u"The record is too large";
    return false;
  }
  HANDLE file = Handle(FHandle);
  // Append access alone puts each write at the end in one step. Wine does
  // not honour it (it writes at the handle's own position), so writers also
  // hold a lock on one byte far beyond any data, which no reader touches.
  OVERLAPPED lockAt{};
  lockAt.OffsetHigh = AppendLockOffsetHigh;
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt);
  const std::int64_t before = Size();
  // One write, at the end: two writes of one record could take another's
  // between them.
  OVERLAPPED atEnd{};
  atEnd.Offset = 0xFFFFFFFF;
  atEnd.OffsetHigh = 0xFFFFFFFF;
  DWORD written = 0;
  const bool done = WriteFile(file, AData, DWORD(ASize), &written, &atEnd) && written == ASize;
  if (!done) {
    AError = ErrorText(GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError());
    // A record cut in half would glue the next one onto it. The handle may
    // only append, so a second one with write access cuts it off, and only
    // while nothing was appended after it.
    if (written > 0 && before >= 0 && Size() == before + std::int64_t(written)) {
      HANDLE cutter = ReOpenFile(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
      LARGE_INTEGER size{};
      size.QuadPart = before;
      if (cutter == INVALID_HANDLE_VALUE || !SetFilePointerEx(cutter, size, nullptr, FILE_BEGIN) ||
          !SetEndOfFile(cutter))
        AError += u" (and the partial record could not be removed: " + ErrorText(GetLastError()) + u")";
      if (cutter != INVALID_HANDLE_VALUE)
        CloseHandle(cutter);
    }
  }
  if (locked)
    UnlockFileEx(file, 0, 1, 0, &lockAt);
  return done;
}

int TAppendFile::Descriptor() const { return -1; }

bool MakeOwnerOnly(const std::u16string &, const std::u16string &, std::u16string &)
{
  // The per-user data folder's inherited access list admits only its user.
  return true;
}

} // namespace platform
