#pragma once

#include "appearance/AppearanceOptions.h"

#include <QIcon>
#include <QObject>
#include <QPalette>

class QAction;
class QActionGroup;
class QMenu;

// Icons that stay visible on every theme: a dark single-colour glyph (an
// outline icon) is drawn in the palette's window-text colour at opacity 200
// of 255; coloured icons stay as they are. The colour is read when the icon
// is drawn, so a theme switch repaints every icon in the new colour.
QIcon LegibleIcon(const QIcon &AIcon);
// Whether an image is such a glyph: every visible pixel nearly grey, and
// dark on average.
bool IsDarkGlyph(const QImage &AImage);

// The contrast of two colours, 1 to 21, from their relative luminance.
double ContrastRatio(const QColor &AFirst, const QColor &ASecond);

// The palettes of the two themes.
QPalette LightThemePalette();
QPalette DarkThemePalette();

// Switches the whole program between the light and the dark theme as the
// appearance options say, and offers the mode in a menu (View > Appearance).
// The main window creates it first of all, so that every icon a window asks
// its style for comes out legible; it follows the options whenever they are
// applied (from the menu or the preferences).
class TAppearanceManager : public QObject
{
  Q_OBJECT

public:
  explicit TAppearanceManager(QObject *AOwner);
  ~TAppearanceManager() override;

  // Three radio entries: following the system, light, dark.
  void FillMenu(QMenu &AMenu);
  // Stores the mode in the options and switches the theme.
  void SetMode(TAppearanceMode AMode);
  TAppearanceMode Mode() const;
  // Whether the program is drawn dark now.
  static bool IsDark();
  // Switches to the theme of AOptions (automatic: the system's setting).
  static void ApplyTheme(const TAppearanceOptions &AOptions);

  QAction *actAppearanceAutomatic = nullptr;
  QAction *actAppearanceLight = nullptr;
  QAction *actAppearanceDark = nullptr;

signals:
  void ThemeChanged(bool ADark);

private:
  void MarkCurrent();

  QActionGroup *FGroup = nullptr;
};
