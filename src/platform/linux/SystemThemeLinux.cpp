#include "platform/SystemTheme.h"

#include <cstdlib>
#include <string>

namespace platform {

TSystemColorScheme SystemColorScheme()
{
  // Desktops announce a forced variant as "Name:dark"; others leave it to the
  // palette the toolkit got from its platform theme, which the caller reads.
  const char *gtkTheme = std::getenv("GTK_THEME");
  if (!gtkTheme || !*gtkTheme)
    return TSystemColorScheme::Unknown;
  std::string theme(gtkTheme);
  for (char &c : theme)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  if (theme.find(":dark") != std::string::npos || theme.find("-dark") != std::string::npos)
    return TSystemColorScheme::Dark;
  return TSystemColorScheme::Light;
}

} // namespace platform
