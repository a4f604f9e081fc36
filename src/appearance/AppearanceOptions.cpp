/*
 * Implements the stored appearance settings: the fixed default theme names and the one-entry theme
 * lists, the mapping between the two saved switches and a single mode, and loading and saving
 * through a static option table. Loading runs Normalize right after reading, and the Effective
 * theme methods map a stored name that the lists lack onto the list's first entry.
 */
#include "appearance/AppearanceOptions.h"

using namespace Qt::StringLiterals;

QString TAppearanceOptions::DefaultLightTheme() { return u"Modern Light"_s; }

QString TAppearanceOptions::DefaultDarkTheme() { return u"Modern Dark"_s; }

// Each list holds only the default, so EffectiveLightTheme keeps a stored name only when it is
// "Modern Light" and otherwise returns "Modern Light".
QStringList TAppearanceOptions::LightThemes() { return {DefaultLightTheme()}; }

QStringList TAppearanceOptions::DarkThemes() { return {DefaultDarkTheme()}; }

TAppearanceMode TAppearanceOptions::Mode() const
{
  if (AutoMode)
    return amAutomatic;
  return DarkMode ? amDark : amLight;
}

void TAppearanceOptions::SetMode(TAppearanceMode AMode)
{
  // Each mode writes both switches: amAutomatic gives true/false, amDark gives false/true, and
  // amLight gives false/false, so Mode() reads back the mode that was set.
  AutoMode = AMode == amAutomatic;
  DarkMode = AMode == amDark;
}

const TOptionTable<TAppearanceOptions> &TAppearanceOptions::OptionTable()
{
  using T = TOptionTable<TAppearanceOptions>;
  // Built once on the first call and shared by Load, Save and Clamp; each entry ties one field to
  // a key in the "Defaults" group.
  static const T table(u"Defaults"_s, {
                                        T::Bool(u"DefaultAutoMode"_s, &TAppearanceOptions::AutoMode),
                                        T::Bool(u"DefaultDarkMode"_s, &TAppearanceOptions::DarkMode),
                                        T::String(u"DefaultLightStyle"_s, &TAppearanceOptions::LightStyle),
                                        T::String(u"DefaultDarkStyle"_s, &TAppearanceOptions::DarkStyle),
                                      });
  return table;
}

void TAppearanceOptions::Normalize()
{
  // Theme names stay as stored (a later version may know them); Mode() and
  // the Effective names read them.
  OptionTable().Clamp(*this);
}

QString TAppearanceOptions::EffectiveLightTheme() const
{
  return LightThemes().contains(LightStyle) ? LightStyle : LightThemes().first();
}

QString TAppearanceOptions::EffectiveDarkTheme() const
{
  return DarkThemes().contains(DarkStyle) ? DarkStyle : DarkThemes().first();
}

void TAppearanceOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  OptionTable().Load(AStorage, *this);
  // Runs after Load so that values read from storage pass through the table's Clamp before use.
  Normalize();
}

void TAppearanceOptions::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }

bool AppearanceIsDark(TAppearanceMode AMode, bool ASystemDark)
{
  // The switch has no default, so amAutomatic, and any value outside the enum, falls through to
  // the system setting.
  switch (AMode) {
  case amDark:
    return true;
  case amLight:
    return false;
  case amAutomatic:
    break;
  }
  return ASystemDark;
}
