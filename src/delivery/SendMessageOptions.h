#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonOptionsManager.h"
#include "common/CommonSettingsStorage.h"
#include "network/NetworkReachability.h"

#include <QString>

// The section "Defaults" of the options file, which several groups share.
inline const QString SettingsSectionDefaults = QStringLiteral("Defaults");

// How recipients are checked and messages sent: the check before a send, its
// port and time-out, the number of workers. Kept in the section "Defaults";
// the record's table names its keys and ranges, and a load clamps, so a bad
// value in the file never reaches the program.
struct TGeneralOptions
{
  bool DontShowAskWizardIfEmpty = false;
  int TCPPort = 139;
  int Timeout = 300; // milliseconds
  TCheckStateType CheckState = DefaultCheckState;
  int MaxThreads = 10;

  static const TOptionTable<TGeneralOptions> &OptionTable();
  void SetDefaults() { *this = TGeneralOptions(); }
  void Normalize();
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;
  bool operator==(const TGeneralOptions &) const = default;
};

using TGeneralOptionsManager = TOptionsManager<TGeneralOptions>;
