#pragma once

#include "categorized/CategorizedItemsMenus.h"

#include <QIcon>
#include <QStringList>

// The names tools refer to their images by, in the order of the image list.
QStringList ToolImageNames();

// The images of the tools. They come from the desktop's icon theme when it
// has an icon for every name (so the set stays one family), and otherwise
// from the program's own set, drawn alike at 16, 24 and 32 pixels.
TCategorizedImageList ToolImageList(bool AUseTheme = true);

// One image of the program's own set (also "eye" and "eye-crossed"); a null
// icon for an unknown name.
QIcon OwnToolIcon(const QString &AName);

// The image of the show-password button: an open eye while the password is
// masked (press to show), a crossed one while it is shown.
QIcon ShowPasswordIcon(bool APasswordShown);
