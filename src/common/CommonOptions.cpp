/*
 * Loads and saves three option groups under the "Defaults" section of the settings storage, one
 * fixed key per field. Each load starts from the record's defaults, reads every key with the
 * current field value as its fallback, and ends with Normalize. A key missing from the file
 * therefore keeps its default, and a stored number out of range is clamped or reset before the
 * record is used. Saving writes the fields as they are held, without normalizing.
 */
#include "common/CommonOptions.h"

#include "common/CommonText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// A value outside 0..AMax (an ordinal of an enumeration) becomes 0.
int OrdinalOrZero(int AValue, int AMax)
{
  // Out-of-range ordinals fall back to the first one, not the nearest: OrdinalOrZero(5, 3) and
  // OrdinalOrZero(-1, 2) both give 0.
  return AValue >= 0 && AValue <= AMax ? AValue : 0;
}
} // namespace

void TGeneralOptions::Normalize()
{
  TCPPort = std::clamp(TCPPort, 1, 65535);
  Timeout = std::clamp(Timeout, 1, 10000);
  MaxThreads = std::clamp(MaxThreads, 1, 100);
  // A value past the last known state reverts to the default state, not to the nearest one.
  if (CheckState > cstTCPConnect)
    CheckState = DefaultCheckState;
}

void TGeneralOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  // Reset first, so each read below falls back to the default rather than to whatever the record
  // held before.
  SetDefaults();
  const QString &s = SettingsSectionDefaults;
  DontShowAskWizardIfEmpty = AStorage.ReadBool(s, u"DontShowAskWizardIfEmpty"_s, DontShowAskWizardIfEmpty);
  TCPPort = AStorage.ReadInteger(s, u"DefaultTCPPort"_s, TCPPort);
  Timeout = AStorage.ReadInteger(s, u"DefaultTimeout"_s, Timeout);
  // Only a known ordinal is taken; anything else keeps the default.
  const int checkState = AStorage.ReadInteger(s, u"DefaultCheckState"_s, CheckState);
  if (checkState >= cstNone && checkState <= cstTCPConnect)
    CheckState = static_cast<TCheckStateType>(checkState);
  MaxThreads = AStorage.ReadInteger(s, u"iMaxThreads"_s, MaxThreads);
  // Runs after all reads: a stored port of 70000 becomes 65535, a timeout of 0 becomes 1 and 500
  // threads become 100.
  Normalize();
}

void TGeneralOptions::SaveToStorage(ISettingsStorage &AStorage) const
{
  const QString &s = SettingsSectionDefaults;
  AStorage.WriteBool(s, u"DontShowAskWizardIfEmpty"_s, DontShowAskWizardIfEmpty);
  AStorage.WriteInteger(s, u"DefaultTCPPort"_s, TCPPort);
  AStorage.WriteInteger(s, u"DefaultTimeout"_s, Timeout);
  // The enumeration is written as its ordinal, the same number the load checks against
  // cstNone..cstTCPConnect.
  AStorage.WriteInteger(s, u"DefaultCheckState"_s, CheckState);
  AStorage.WriteInteger(s, u"iMaxThreads"_s, MaxThreads);
}

void TLayoutOptions::Normalize()
{
  // Zero is in range for these sizes: a stored 6000 becomes 5000 and -10 becomes 0.
  ComputerListWidth = std::clamp(ComputerListWidth, 0, 5000);
  MessagePanelHeight = std::clamp(MessagePanelHeight, 0, 5000);
}

void TLayoutOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  SetDefaults();
  // Both keys are read with the freshly reset sizes as fallbacks, so a missing key gives 200.
  ComputerListWidth = AStorage.ReadInteger(SettingsSectionDefaults, u"iComputerListWidth"_s, ComputerListWidth);
  MessagePanelHeight = AStorage.ReadInteger(SettingsSectionDefaults, u"ipnlMessageHeight"_s, MessagePanelHeight);
  Normalize();
}

void TLayoutOptions::SaveToStorage(ISettingsStorage &AStorage) const
{
  // Same keys as the load; the values are written unclamped, and the next load clamps them.
  AStorage.WriteInteger(SettingsSectionDefaults, u"iComputerListWidth"_s, ComputerListWidth);
  AStorage.WriteInteger(SettingsSectionDefaults, u"ipnlMessageHeight"_s, MessagePanelHeight);
}

void TMessageDefaults::Normalize()
{
  // The bound is the same for every TimeoutType: 90 minutes becomes 60 minutes, not 1 hour 30.
  Timeout = std::clamp(Timeout, 1, 60);
  TimeoutType = OrdinalOrZero(TimeoutType, 2);
  MessageType = OrdinalOrZero(MessageType, 3);
  Scope = OrdinalOrZero(Scope, 3);
}

void TMessageDefaults::LoadFromStorage(const ISettingsStorage &AStorage)
{
  SetDefaults();
  const QString &s = SettingsSectionDefaults;
  Title = AStorage.ReadString(s, u"DefaultMessageTitle"_s, Title);
  // Line breaks are restored only after the read; SaveToStorage encodes them the same way, so a
  // multi-line text makes the round trip.
  Text = DecodeLineBreaks(AStorage.ReadString(s, u"DefaultMessageText"_s, Text));
  Timeout = AStorage.ReadInteger(s, u"MessageTimeout"_s, Timeout);
  TimeoutType = AStorage.ReadInteger(s, u"MessageTimeoutType"_s, TimeoutType);
  TimeoutEnabled = AStorage.ReadBool(s, u"MessageTimeoutEnabled"_s, TimeoutEnabled);
  MessageType = AStorage.ReadInteger(s, u"MessageType"_s, MessageType);
  Scope = AStorage.ReadInteger(s, u"MessageScope"_s, Scope);
  // TimeoutType, MessageType and Scope are checked only here, so a stored 7 for MessageType
  // becomes 0.
  Normalize();
}

void TMessageDefaults::SaveToStorage(ISettingsStorage &AStorage) const
{
  // No Normalize here: the record is written as held.
  const QString &s = SettingsSectionDefaults;
  AStorage.WriteString(s, u"DefaultMessageTitle"_s, Title);
  AStorage.WriteString(s, u"DefaultMessageText"_s, EncodeLineBreaks(Text));
  AStorage.WriteInteger(s, u"MessageTimeout"_s, Timeout);
  AStorage.WriteInteger(s, u"MessageTimeoutType"_s, TimeoutType);
  AStorage.WriteBool(s, u"MessageTimeoutEnabled"_s, TimeoutEnabled);
  AStorage.WriteInteger(s, u"MessageType"_s, MessageType);
  AStorage.WriteInteger(s, u"MessageScope"_s, Scope);
}
