#pragma once

#include <memory>
#include <string>

namespace platform {

// What the program needs to know from the operating system to choose its
// folders and its first language. Paths come without a trailing separator.
class ISystemEnvironment
{
public:
  virtual ~ISystemEnvironment() = default;
  // The user's roaming application data folder (Linux: $XDG_DATA_HOME or
  // ~/.local/share); empty when it cannot be found.
  virtual std::u16string UserAppDataFolder() = 0;
  // The machine-wide application data folder shared by all users (Linux:
  // /var/lib); empty when it cannot be found.
  virtual std::u16string CommonAppDataFolder() = 0;
  // The two-letter language code the installer chose (Windows: registry;
  // Linux: the session locale). Empty when there is none.
  virtual std::u16string InstallerLanguageCode() = 0;
  // Empty when only administrators can change what lies in AFolder (and in
  // the folders above it); otherwise the reason it is not safe.
  virtual std::u16string AdminOnlyWritableProblem(const std::u16string &AFolder) = 0;
};

std::unique_ptr<ISystemEnvironment> CreateSystemEnvironment();

// Whether windows can be shown: with a chosen Qt platform (QT_QPA_PLATFORM);
// on Windows when the process runs on the interactive window station (not
// a service, not a task that runs while nobody is logged on); on Linux with
// a display server (DISPLAY, WAYLAND_DISPLAY).
bool HasDisplay();
// Whether what the program writes to standard output and standard error
// reaches somebody, so that answers need no message box. Windows: the
// standard handles lead to a console, file or pipe, or the console of the
// program that started this one is attached (and then used from here on).
// Linux: false; with a display the window answers, as it always did.
bool AnswersReachAConsole();
// Whether an installed program may find its shipped data in a folder of its
// own apart from the executable (Linux: <prefix>/share beside <prefix>/bin);
// on Windows the data always lies beside the executable.
bool ShippedDataMayLieApart();
// Whether the program replaces itself by running a downloaded installer
// (Windows); on Linux the package manager installs new versions, so the
// program only tells of them.
bool UpdatesThroughInstaller();
// The operating system's family as the program names it to servers
// ("Windows", "Linux").
std::u16string SystemFamilyName();

// Reduces a locale name ("de_DE.UTF-8", "pt_BR", "C") to its lower-case
// two-letter language code, or empty when it has none.
std::u16string LanguageCodeFromLocale(const std::string &ALocale);

} // namespace platform
