#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class TFileReadResult
{
  Ok,
  NotFound,
  NotRegular, // a folder, FIFO, device or socket
  TooLarge,
  Failed, // no permission, a read error
};

// Reads the whole of a regular file of at most AMaxSize bytes into AData.
// Anything but a regular file is refused without waiting on it (opening a
// FIFO for reading would block until a writer comes). AError says why on
// failure.
TFileReadResult ReadRegularFile(const std::u16string &APath, std::int64_t AMaxSize, std::string &AData,
                                std::u16string &AError);

// Empty when only the current user (and the administrators) can change what
// lies in AFolder: the folder is writable by nobody else and no folder above
// it lets anybody else swap it. Otherwise the reason it is not safe.
std::u16string OthersCanWriteProblem(const std::u16string &AFolder);

// Keeps a private database away from other users of the machine. Linux: the
// folder AFolder and the file AFile lose every group and other permission,
// and gain none (a file its owner made read-only stays so); a missing file
// is created empty with mode 0600, never through a symbolic link. An
// existing file is changed by name, never opened: closing a descriptor
// would drop the locks this process's database connections hold on it.
// Only what the current user owns is changed. Windows: nothing to
// do, the per-user data folder's access list already admits only its user.
// False with the reason when the file cannot be made or changed.
bool MakeOwnerOnly(const std::u16string &AFolder, const std::u16string &AFile, std::u16string &AError);

// A log file opened for appending whole records.
class TAppendFile
{
public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile &) = delete;
  TAppendFile &operator=(const TAppendFile &) = delete;
  TAppendFile(TAppendFile &&AOther) noexcept;
  TAppendFile &operator=(TAppendFile &&AOther) noexcept;

  // Opens APath for appending, creating it readable by its owner only. A
  // symbolic link (or other reparse point) at APath is not followed, and
  // anything but a regular file is refused.
  bool Open(const std::u16string &APath, std::u16string &AError);
  void Close();
  bool IsOpen() const;
  // The size now; -1 when it cannot be told.
  std::int64_t Size() const;
  // True for an empty file or one whose last byte is a line feed.
  bool EndsWithLineBreak() const;
  // Appends all of AData or nothing: after a short or failed write the file
  // is cut back to the size it had, so no half record stays behind.
  bool Append(const char *AData, std::size_t ASize, std::u16string &AError);
  // The POSIX descriptor, for the fatal-signal handler; -1 on Windows.
  int Descriptor() const;

private:
  std::intptr_t FHandle = -1;
};

} // namespace platform
