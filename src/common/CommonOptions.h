#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonOptionsManager.h"
#include "common/CommonSettingsStorage.h"
// TCheckStateType only (a header-level use: nothing of the network library is linked).
#include "network/NetworkReachability.h"

#include <QString>

// The option groups of the main window, kept in the section "Defaults" of
// the options file. Each record's table names its keys, ranges and choices;
// a load reads every key with its default and then clamps, so a bad value in
// the file never reaches the program.

inline const QString SettingsSectionDefaults = QStringLiteral("Defaults");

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

// Sizes at 96 dots per inch; scaled to the window's resolution when applied.
struct TLayoutOptions
{
  int ComputerListWidth = 200;
  int MessagePanelHeight = 200;

  static const TOptionTable<TLayoutOptions> &OptionTable();
  void SetDefaults() { *this = TLayoutOptions(); }
  void Normalize();
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;
  bool operator==(const TLayoutOptions &) const = default;
};

// The main window's message fields as they were when it closed.
struct TMessageDefaults
{
  QString Title;
  QString Text; // stored with its line breaks as "{ENTER}"
  int Timeout = 10; // in units of TimeoutType
  int TimeoutType = 1; // 0 seconds, 1 minutes, 2 hours
  bool TimeoutEnabled = false;
  int MessageType = 0; // ordinal of TMsgType
  int Scope = 0; // ordinal of TSessionScope

  static const TOptionTable<TMessageDefaults> &OptionTable();
  void SetDefaults() { *this = TMessageDefaults(); }
  void Normalize();
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;
  bool operator==(const TMessageDefaults &) const = default;
};

using TGeneralOptionsManager = TOptionsManager<TGeneralOptions>;
using TLayoutOptionsManager = TOptionsManager<TLayoutOptions>;
using TMessageDefaultsManager = TOptionsManager<TMessageDefaults>;
