#include "delivery/SendMessageOptions.h"

using namespace Qt::StringLiterals;

// The keys in the order a fresh file lists them.
const TOptionTable<TGeneralOptions> &TGeneralOptions::OptionTable()
{
  using T = TOptionTable<TGeneralOptions>;
  static const T table(
    SettingsSectionDefaults,
    {
      T::Bool(u"DontShowAskWizardIfEmpty"_s, &TGeneralOptions::DontShowAskWizardIfEmpty),
      T::Integer(u"DefaultTCPPort"_s, &TGeneralOptions::TCPPort, 1, 65535),
      T::Integer(u"DefaultTimeout"_s, &TGeneralOptions::Timeout, 1, 10000),
      // Only a known check is taken; anything else is the default.
      T::Choice(u"DefaultCheckState"_s, &TGeneralOptions::CheckState, {cstNone, cstPing, cstTCPConnect}),
      T::Integer(u"iMaxThreads"_s, &TGeneralOptions::MaxThreads, 1, 100),
    });
  return table;
}

void TGeneralOptions::Normalize() { OptionTable().Clamp(*this); }

void TGeneralOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  OptionTable().Load(AStorage, *this);
  Normalize();
}

void TGeneralOptions::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }
