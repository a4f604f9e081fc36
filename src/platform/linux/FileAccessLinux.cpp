#include "platform/FileAccess.h"

#include "platform/PlatformText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::u16string ErrorText(int AErrno) { return Utf8ToUtf16(std::strerror(AErrno)); }

// A group that only its owner belongs to (a user private group, the usual
// set-up where the umask lets the group write) gives nobody else access.
bool IsPrivateGroupOf(gid_t AGroup, uid_t AUser)
{
  std::string buffer(16384, '\0');
  struct passwd user
  {};
  struct passwd *userFound = nullptr;
  if (getpwuid_r(AUser, &user, buffer.data(), buffer.size(), &userFound) != 0 || !userFound || user.pw_gid != AGroup)
    return false;
  const std::string userName = user.pw_name;
  struct group group
  {};
  struct group *groupFound = nullptr;
  if (getgrgid_r(AGroup, &group, buffer.data(), buffer.size(), &groupFound) != 0 || !groupFound)
    return false;
  if (userName != group.gr_name)
    return false;
  for (char **member = group.gr_mem; member && *member; ++member)
    if (userName != *member)
      return false;
  return true;
}

int Fd(std::intptr_t AHandle) { return int(AHandle); }
} // namespace

TFileReadResult ReadRegularFile(const std::u16string &APath, std::int64_t AMaxSize, std::string &AData,
                                std::u16string &AError)
{
  AData.clear();
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  const int fd = ::open(Utf16ToUtf8(APath).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    AError = ErrorText(error);
    return error == ENOENT ? TFileReadResult::NotFound : TFileReadResult::Failed;
  }
  struct stat st
  {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    AError = u"Not a regular file";
    return TFileReadResult::NotRegular;
  }
  if (st.st_size > AMaxSize) {
    ::close(fd);
    AError = u"The file is too large";
    return TFileReadResult::TooLarge;
  }
  AData.resize(size_t(st.st_size));
  size_t done = 0;
  while (true) {
    // One byte more than the limit: the file may grow while it is read.
    if (done == AData.size()) {
      if (std::int64_t(done) > AMaxSize)
        break;
      AData.resize(std::min<size_t>(size_t(AMaxSize) + 1, done + 65536));
    }
    const ssize_t n = ::read(fd, AData.data() + done, AData.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      AData.clear();
      AError = ErrorText(error);
      return TFileReadResult::Failed;
    }
    if (n == 0)
      break;
    done += size_t(n);
  }
  ::close(fd);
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
  std::string path = Utf16ToUtf8(AFolder);
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path.empty())
    return u"no folder";
  if (char *real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  } else {
    return Utf8ToUtf16(path + ": " + std::strerror(errno));
  }
  const uid_t me = geteuid();
  bool first = true;
  while (true) {
    struct stat st
    {};
    if (::lstat(path.c_str(), &st) != 0)
      return Utf8ToUtf16(path + ": " + std::strerror(errno));
    // Whoever owns a folder can change it; so can whoever may write in it,
    // except that a sticky folder such as /tmp lets nobody swap another's
    // entry.
    if (st.st_uid != me && st.st_uid != 0)
      return Utf8ToUtf16(path + " is owned by user id " + std::to_string(st.st_uid));
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    const bool groupWrites = (st.st_mode & S_IWGRP) != 0 && !IsPrivateGroupOf(st.st_gid, st.st_uid);
    if ((groupWrites || (st.st_mode & S_IWOTH) != 0) && (first || !sticky))
      return Utf8ToUtf16(path + " is writable by its group or by everyone");
    first = false;
    if (path == "/")
      break;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return {};
}

bool MakeOwnerOnly(const std::u16string &AFolder, const std::u16string &AFile, std::u16string &AError)
{
  const uid_t user = geteuid();
  struct stat info
  {};
  const std::string folder = Utf16ToUtf8(AFolder);
  if (!folder.empty() && lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
      (info.st_mode & 077) != 0)
    chmod(folder.c_str(), info.st_mode & 0700);
  const std::string file = Utf16ToUtf8(AFile);
  // The file may already be open in this process (another store's database
  // connection). Closing any descriptor of it would drop every POSIX lock
  // the process holds on it, so an existing file is never opened here: its
  // mode is changed by name. Only a new file is created, and nobody holds that.
  if (lstat(file.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      AError = ErrorText(errno);
      return false;
    }
    const int fd = open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST || lstat(file.c_str(), &info) != 0) {
      AError = ErrorText(errno);
      return false;
    }
  }
  if (S_ISLNK(info.st_mode)) {
    AError = u"It is a symbolic link";
    return false;
  }
  // Only access is taken away (group and others): a file its owner made
  // read-only stays read-only.
  if (info.st_uid == user && (info.st_mode & 077) != 0 && chmod(file.c_str(), info.st_mode & 0700) != 0) {
    AError = ErrorText(errno);
    return false;
  }
  return true;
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
  // O_NOFOLLOW: a link planted where the log file goes must not redirect
  // our writes into another file. O_NONBLOCK: a FIFO there must not hang us.
  const int fd = ::open(Utf16ToUtf8(APath).c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    AError = error == ELOOP ? u"It is a symbolic link" : ErrorText(error);
    return false;
  }
  struct stat st
  {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    AError = u"Not a regular file";
    return false;
  }
  // Back to blocking writes, so that a write is only short when the disk is full.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FHandle = fd;
  return true;
}

void TAppendFile::Close()
{
  if (FHandle >= 0)
    ::close(Fd(FHandle));
  FHandle = -1;
}

bool TAppendFile::IsOpen() const { return FHandle >= 0; }

std::int64_t TAppendFile::Size() const
{
  struct stat st
  {};
  if (FHandle < 0 || ::fstat(Fd(FHandle), &st) != 0)
    return -1;
  return st.st_size;
}

bool TAppendFile::EndsWithLineBreak() const
{
  const std::int64_t size = Size();
  if (size <= 0)
    return true;
  char last = 0;
  return ::pread(Fd(FHandle), &last, 1, off_t(size - 1)) == 1 && last == '\n';
}

bool TAppendFile::Append(const char *AData, std::size_t ASize, std::u16string &AError)
{
  if (FHandle < 0) {
    AError = u"The file is not open";
    return false;
  }
  const std::int64_t before = Size();
  size_t done = 0;
  while (done < ASize) {
    const ssize_t n = ::write(Fd(FHandle), AData + done, ASize - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // A record cut in half would glue the next one onto it.
      if (before >= 0 && ::ftruncate(Fd(FHandle), off_t(before)) != 0) {
        AError = ErrorText(error) + u" (and the partial record could not be removed: " + ErrorText(errno) + u")";
        return false;
      }
      AError = ErrorText(error);
      return false;
    }
    done += size_t(n);
  }
  return true;
}

int TAppendFile::Descriptor() const { return int(FHandle); }

} // namespace platform
