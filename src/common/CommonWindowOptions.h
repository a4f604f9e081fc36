#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonSettingsStorage.h"

#include <QRect>
#include <QSize>

#include <limits>

// Placement of the main window, kept in the section "Window" of the options
// file. The screen is reached through IScreenGeometry, so the placement
// rules run (and are tested) without a display.

class IScreenGeometry
{
public:
  virtual ~IScreenGeometry() = default;
  // Size of the primary screen, in pixels.
  virtual QSize ScreenSize() const = 0;
  // Work area (the screen less task bars) of the monitor nearest to ARect;
  // empty when there is no screen at all.
  virtual QRect WorkAreaNearest(const QRect &ARect) const = 0;
  // Work area of the primary screen.
  virtual QRect PrimaryWorkArea() const { return QRect(QPoint(0, 0), ScreenSize()); }
};

// A window's placement as the windowing system reports it.
struct TWindowPlacement
{
  QRect NormalRect; // the restored rectangle, in pixels
  bool Maximized = false;
  bool Minimized = false;
  bool RestoreMaximized = false; // minimized from the maximized state
  int Dpi = 96;
};

enum TWindowStateValue : int
{
  wsvNormal = 0,
  wsvMaximized = 2,
};

struct TWindowOptions
{
  // Stands for "no position stored".
  static constexpr int MissingPosition = std::numeric_limits<int>::min();

  int Top = 0;
  int Left = 0;
  int Width = 0; // at 96 dots per inch
  int Height = 0; // at 96 dots per inch
  int State = wsvNormal; // 0 normal, 2 maximized

  // Top, left, width, height and state, in that order in the file.
  static const TOptionTable<TWindowOptions> &OptionTable();
  // A missing size becomes two thirds of the screen, a missing position
  // centres the window on that axis, a state other than 0 or 2 becomes 0.
  void LoadFromStorage(const ISettingsStorage &AStorage, int ADefaultState, const IScreenGeometry &AScreen);
  void SaveToStorage(ISettingsStorage &AStorage) const;

  // The normal rectangle to give a window at ADpi: the size scaled from 96
  // dots per inch, then fitted whole into the nearest monitor's work area. A
  // rectangle that no screen shows any part of (its monitor is gone) is
  // centred on the primary screen instead.
  QRect RestoredRect(int ADpi, const IScreenGeometry &AScreen) const;
  bool ShowMaximized() const { return State == wsvMaximized; }
  // Takes the placement of a window that is about to close.
  void CaptureFrom(const TWindowPlacement &APlacement);

  bool operator==(const TWindowOptions &) const = default;
};

// The process-wide placement of the main window: loaded before the window is
// created, captured when it is destroyed, saved after that.
TWindowOptions GetMainWindowOptions();
void SetMainWindowOptions(const TWindowOptions &AOptions);
void LoadMainWindowOptions(const ISettingsStorage &AStorage, int ADefaultState, const IScreenGeometry &AScreen);
void SaveMainWindowOptions(ISettingsStorage &AStorage);
