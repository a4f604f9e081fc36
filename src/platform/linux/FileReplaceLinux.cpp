#include "platform/FileReplace.h"

#include "platform/PlatformText.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string ErrorText(const std::string &AWhat, int AErrno) { return AWhat + ": " + std::strerror(AErrno); }

std::string DirectoryOf(const std::string &APath)
{
  const std::size_t slash = APath.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : APath.substr(0, slash);
}

// The kernel's protected_symlinks rule, applied whatever the sysctl says: in
// a sticky world-writable folder (/tmp) a link is followed only when it
// belongs to this user or to the folder's owner. Anyone else's link there may
// point at one of this user's files, which a save would then replace.
bool MayFollowLink(const std::string &ALink, const struct stat &ALinkInfo, std::string &AError)
{
  struct stat folder
  {};
  if (stat(DirectoryOf(ALink).c_str(), &folder) != 0) {
    AError = ErrorText("Couldn't follow the link " + ALink, errno);
    return false;
  }
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & shared) != shared || ALinkInfo.st_uid == geteuid() || ALinkInfo.st_uid == folder.st_uid)
    return true;
  AError = "Refused to follow the symbolic link " + ALink +
           ": it belongs to another user and lies in a folder everyone may write to";
  return false;
}

// The file a chain of symbolic links leads to (the path itself when it is no
// link). The target need not exist yet.
bool ResolveLinks(std::string &APath, std::string &AError)
{
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info
    {};
    if (lstat(APath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return true;
    if (!MayFollowLink(APath, info, AError))
      return false;
    char buffer[PATH_MAX];
    const ssize_t length = readlink(APath.c_str(), buffer, sizeof(buffer) - 1);
    if (length < 0) {
      AError = ErrorText("Couldn't follow the link " + APath, errno);
      return false;
    }
    const std::string target(buffer, std::size_t(length));
    APath = target.starts_with('/') ? target : DirectoryOf(APath) + "/" + target;
  }
  AError = ErrorText("Couldn't follow the link " + APath, ELOOP);
  return false;
}

bool WriteAll(int AFile, const char *AData, std::size_t ASize)
{
  while (ASize > 0) {
    const ssize_t written = write(AFile, AData, ASize);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    AData += written;
    ASize -= std::size_t(written);
  }
  return true;
}

// Opens a new file with a name of its own in AFolder.
int CreateTemporary(const std::string &APath, mode_t AMode, std::string &ATempPath)
{
  std::random_device random;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = ".";
    for (int i = 0; i < 8; ++i)
      suffix += digits[random() % 36];
    ATempPath = APath + suffix + ".tmp";
    const int file = open(ATempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, AMode);
    if (file >= 0 || errno != EEXIST)
      return file;
  }
  errno = EEXIST;
  return -1;
}

class TLinuxFileReplacer final : public IFileReplacer
{
public:
  bool Replace(const std::u16string &APath, const char *AData, std::size_t ASize, std::string &AError) override
  {
    std::string path = Utf16ToUtf8(APath);
    if (!ResolveLinks(path, AError))
      return false;
    struct stat old
    {};
    const bool replacing = stat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
      AError = "Not a regular file: " + path;
      return false;
    }
    // A new file gets the usual mode less the umask; the successor of an old
    // one stays private until it has the old one's owner and mode.
    std::string temp;
    const int file = CreateTemporary(path, replacing ? S_IRUSR | S_IWUSR : 0666, temp);
    if (file < 0) {
      AError = ErrorText("Couldn't create a file in " + DirectoryOf(path), errno);
      return false;
    }
    const auto fail = [&](const std::string &AWhat, int AErrno, bool AOpen) {
      AError = ErrorText(AWhat, AErrno);
      if (AOpen)
        close(file);
      unlink(temp.c_str());
      return false;
    };
    if (!WriteAll(file, AData, ASize))
      return fail("Couldn't write " + temp, errno, true);
    if (replacing) {
      // Only the owner can be refused to an ordinary user (EPERM); a file of
      // someone else then becomes the saver's, with the old mode and, where
      // the saver belongs to it, the old group.
      if (fchown(file, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL)
          return fail("Couldn't set the owner of " + temp, errno, true);
        if (fchown(file, uid_t(-1), old.st_gid) != 0 && errno != EPERM && errno != EINVAL)
          return fail("Couldn't set the group of " + temp, errno, true);
      }
      // After the owner: a change of owner clears the set-id bits.
      if (fchmod(file, old.st_mode & 07777) != 0)
        return fail("Couldn't set the mode of " + temp, errno, true);
    }
    if (fsync(file) != 0)
      return fail("Couldn't flush " + temp + " to disk", errno, true);
    if (close(file) != 0)
      return fail("Couldn't write " + temp, errno, false);
    if (rename(temp.c_str(), path.c_str()) != 0)
      return fail("Couldn't replace " + path, errno, false);
    // The rename itself must reach the disk too, or a crash may bring back
    // the old file (or none).
    const int folder = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      const bool synced = fsync(folder) == 0 || errno == EINVAL; // EINVAL: the file system has no such sync
      const int error = errno;
      close(folder);
      if (!synced) {
        AError = ErrorText("Couldn't flush the folder " + DirectoryOf(path) + " to disk", error);
        return false;
      }
    }
    return true;
  }
};

} // namespace

std::unique_ptr<IFileReplacer> CreateFileReplacer() { return std::make_unique<TLinuxFileReplacer>(); }

} // namespace platform
