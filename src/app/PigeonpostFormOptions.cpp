/*
 * Binds two option records, the main window's layout sizes and its last message fields, to keys in
 * the defaults section of the settings storage. Each record gets one static table that names its
 * keys and limits, and its load, save and normalize calls all go through that table. A load reads
 * the stored values and then clamps them, while a save writes the values unchanged.
 */
#include "app/PigeonpostFormOptions.h"

using namespace Qt::StringLiterals;

const TOptionTable<TLayoutOptions> &TLayoutOptions::OptionTable()
{
  using T = TOptionTable<TLayoutOptions>;
  // As a function-local static, the table is built once on first use and then shared. Both sizes
  // are bounded to 0..5000.
  static const T table(SettingsSectionDefaults,
                       {
                         T::Integer(u"iComputerListWidth"_s, &TLayoutOptions::ComputerListWidth, 0, 5000),
                         T::Integer(u"ipnlMessageHeight"_s, &TLayoutOptions::MessagePanelHeight, 0, 5000),
                       });
  return table;
}

void TLayoutOptions::Normalize() { OptionTable().Clamp(*this); }

void TLayoutOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  OptionTable().Load(AStorage, *this);
  // Storage can hold any number, so Normalize runs after every load to bring each value back into
  // its range or choices.
  Normalize();
}

// Saves the values as they stand, without clamping them first.
void TLayoutOptions::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }

// An ordinal outside its enumeration becomes its first value, not the default.
const TOptionTable<TMessageDefaults> &TMessageDefaults::OptionTable()
{
  using T = TOptionTable<TMessageDefaults>;
  static const T table(SettingsSectionDefaults,
                       {
                         T::String(u"DefaultMessageTitle"_s, &TMessageDefaults::Title),
                         T::Text(u"DefaultMessageText"_s, &TMessageDefaults::Text),
                         T::Integer(u"MessageTimeout"_s, &TMessageDefaults::Timeout, 1, 60),
                         T::Choice(u"MessageTimeoutType"_s, &TMessageDefaults::TimeoutType, {0, 1, 2}, 0),
                         T::Bool(u"MessageTimeoutEnabled"_s, &TMessageDefaults::TimeoutEnabled),
                         T::Choice(u"MessageType"_s, &TMessageDefaults::MessageType, {0, 1, 2, 3}, 0),
                         T::Choice(u"MessageScope"_s, &TMessageDefaults::Scope, {0, 1, 2, 3}, 0),
                       });
  return table;
}

void TMessageDefaults::Normalize() { OptionTable().Clamp(*this); }

void TMessageDefaults::LoadFromStorage(const ISettingsStorage &AStorage)
{
  OptionTable().Load(AStorage, *this);
  Normalize();
}

void TMessageDefaults::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }
