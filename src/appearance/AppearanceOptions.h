#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonOptionsManager.h"
#include "common/CommonSettingsStorage.h"

#include <QString>
#include <QStringList>

// Light, dark, or whatever the system uses.
enum TAppearanceMode
{
  amAutomatic,
  amDark,
  amLight
};

// The appearance as options.ini keeps it: the mode as two switches (as older
// versions wrote them) and the name of the light and of the dark theme.
struct TAppearanceOptions
{
  bool AutoMode = true;
  bool DarkMode = false;
  QString LightStyle = DefaultLightTheme();
  QString DarkStyle = DefaultDarkTheme();

  static QString DefaultLightTheme();
  static QString DefaultDarkTheme();
  // The themes the program draws; a stored name not listed stands for the first.
  static QStringList LightThemes();
  static QStringList DarkThemes();

  // Automatic wins over a dark switch set beside it.
  TAppearanceMode Mode() const;
  // The theme drawn for each mode: a stored name the program does not know
  // stands for the first of its list.
  QString EffectiveLightTheme() const;
  QString EffectiveDarkTheme() const;
  // Writes both switches so that exactly one mode reads back.
  void SetMode(TAppearanceMode AMode);

  static const TOptionTable<TAppearanceOptions> &OptionTable();
  void SetDefaults() { *this = TAppearanceOptions(); }
  void Normalize();
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;
  bool operator==(const TAppearanceOptions &) const = default;
};

using TAppearanceOptionsManager = TOptionsManager<TAppearanceOptions>;

// Whether the mode ends up dark: automatic follows ASystemDark.
bool AppearanceIsDark(TAppearanceMode AMode, bool ASystemDark);
