#include "platform/SystemEnvironment.h"

#include "platform/PlatformText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::u16string FromUtf8(const std::string &AText)
{
  // Folder names here come from the environment or fixed texts; decode UTF-8
  // and map anything malformed to U+FFFD rather than failing.
  std::u16string out;
  for (size_t i = 0; i < AText.size();) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > AText.size()) {
        len = 1;
      } else {
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
          const unsigned char cc = static_cast<unsigned char>(AText[i + k]);
          if ((cc & 0xC0) != 0x80) {
            cp = 0xFFFD;
            len = 1;
            break;
          }
          cp = (cp << 6) | (cc & 0x3F);
        }
      }
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp > 0x10FFFF ? 0xFFFD : cp);
    }
    i += len;
  }
  return out;
}

std::string HomeFolder()
{
  if (const char *home = std::getenv("HOME"); home && home[0] == '/')
    return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return {};
}

class TSystemEnvironmentLinux final : public ISystemEnvironment
{
public:
  std::u16string UserAppDataFolder() override
  {
    // As the XDG base directory rules say: a relative $XDG_DATA_HOME is ignored.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
      return FromUtf8(xdg);
    const std::string home = HomeFolder();
    return home.empty() ? std::u16string() : FromUtf8(home + "/.local/share");
  }

  std::u16string CommonAppDataFolder() override { return u"/var/lib"; }

  std::u16string InstallerLanguageCode() override
  {
    // The session locale takes the place of the installer's choice, in the
    // order the C library itself reads it for messages.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (const char *value = std::getenv(name); value && *value)
        return LanguageCodeFromLocale(value);
    return {};
  }

  std::u16string AdminOnlyWritableProblem(const std::u16string &AFolder) override
  {
    std::string path = Utf16ToUtf8(AFolder);
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    if (path.empty() || path[0] != '/')
      return u"not an absolute path";
    struct stat own
    {};
    if (lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
      return FromUtf8(path + " is a symbolic link");
    // The folder and every folder above it: whoever can write a parent can
    // swap the folder itself. Links above it are resolved first (their own
    // permission bits mean nothing).
    if (char *real = realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
    bool first = true;
    while (true) {
      struct stat st
      {};
      if (lstat(path.c_str(), &st) != 0)
        return FromUtf8(path + ": " + std::strerror(errno));
      const bool sticky = (st.st_mode & S_ISVTX) != 0;
      // A sticky, world-writable parent such as /tmp cannot be used to swap a
      // root-owned child; the folder itself must not be writable at all.
      if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (first || !sticky))
        return FromUtf8(path + " is writable by its group or by everyone");
      if (st.st_uid != 0)
        return FromUtf8(path + " is owned by user id " + std::to_string(st.st_uid));
      first = false;
      if (path == "/")
        break;
      const size_t slash = path.find_last_of('/');
      path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return {};
  }
};

} // namespace

std::unique_ptr<ISystemEnvironment> CreateSystemEnvironment() { return std::make_unique<TSystemEnvironmentLinux>(); }

bool HasDisplay()
{
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char *value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

bool AnswersReachAConsole() { return false; }

bool ShippedDataMayLieApart() { return true; }

bool UpdatesThroughInstaller() { return false; }

std::u16string SystemFamilyName() { return u"Linux"; }

} // namespace platform
