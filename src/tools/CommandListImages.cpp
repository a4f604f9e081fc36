/*
 * Maps each tool image name to an icon taken either wholly from the desktop theme or wholly from
 * the program's resources under :/tools/, and picks the show-password eye the same way.
 */
#include "tools/CommandListImages.h"

#include <QFile>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Our name and the freedesktop icon naming name for it.
constexpr std::array<std::pair<const char16_t *, const char16_t *>, 12> ThemeNames = {{
  {u"computer", u"computer"},
  {u"server", u"network-server"},
  {u"powershell", u"application-x-shellscript"},
  {u"remote-desktop", u"preferences-desktop-remote-desktop"},
  {u"shutdown", u"system-shutdown"},
  {u"services", u"preferences-system"},
  {u"event-log", u"text-x-generic"},
  {u"registry-editor", u"accessories-text-editor"},
  {u"terminal", u"utilities-terminal"},
  {u"network", u"network-workgroup"},
  {u"folder", u"folder"},
  {u"opened-folder", u"folder-open"},
}};

constexpr std::array<int, 3> OwnSizes = {16, 24, 32};

} // namespace

QStringList ToolImageNames()
{
  QStringList names;
  // Names come out in ThemeNames order.
  for (const auto &[name, theme] : ThemeNames)
    names << QString::fromUtf16(name);
  return names;
}

QIcon OwnToolIcon(const QString &AName)
{
  QIcon icon;
  // Adds only the sizes whose resource file exists; when none does, the icon stays null.
  for (int size : OwnSizes) {
    const QString path = u":/tools/%1-%2.png"_s.arg(AName).arg(size);
    if (QFile::exists(path))
      icon.addFile(path, QSize(size, size));
  }
  return icon;
}

TCategorizedImageList ToolImageList(bool AUseTheme)
{
  // All or nothing: one missing theme icon makes every tool use the program's own set.
  bool themed = AUseTheme;
  for (const auto &[name, theme] : ThemeNames)
    themed = themed && QIcon::hasThemeIcon(QString::fromUtf16(theme));
  TCategorizedImageList images;
  for (const auto &[name, theme] : ThemeNames)
    images.insert(QString::fromUtf16(name),
                  themed ? QIcon::fromTheme(QString::fromUtf16(theme)) : OwnToolIcon(QString::fromUtf16(name)));
  return images;
}

QIcon ShowPasswordIcon(bool APasswordShown)
{
  // A shown password takes the crossed eye (press to hide); the program's own set is the fallback
  // when the theme lacks the icon.
  const QString theme = APasswordShown ? u"view-hidden"_s : u"view-visible"_s;
  if (QIcon::hasThemeIcon(theme))
    return QIcon::fromTheme(theme);
  return OwnToolIcon(APasswordShown ? u"eye-crossed"_s : u"eye"_s);
}
