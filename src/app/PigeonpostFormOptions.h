#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonOptionsManager.h"
#include "common/CommonSettingsStorage.h"
#include "delivery/SendMessageOptions.h"

#include <QString>

// The main window's own option groups, kept in the section "Defaults" of the
// options file beside the general options. Each record's table names its
// keys, ranges and choices; a load clamps.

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

using TLayoutOptionsManager = TOptionsManager<TLayoutOptions>;
using TMessageDefaultsManager = TOptionsManager<TMessageDefaults>;
