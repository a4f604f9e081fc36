/*
 * Keeps the main window's position, size and maximized state, reading and writing them through an
 * option table in the "Window" section. Sizes are stored at 96 DPI. CaptureFrom scales a live
 * placement down to that; RestoredRect scales back up for the current DPI and fits the window onto
 * a screen. LoadFromStorage fills in what the file lacks from the screen size. One process-wide
 * copy sits behind a mutex and is always copied whole under the lock.
 */
#include "common/CommonWindowOptions.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
const QString SectionWindow = u"Window"_s;

// AValue * ANumerator / ADenominator, rounded, without overflow.
int MulDiv(int AValue, int ANumerator, int ADenominator)
{
  // A zero or negative denominator returns AValue unscaled.
  if (ADenominator <= 0)
    return AValue;
  // Computed in double and clamped to int, e.g. 800 × 144 / 96 = 1200.
  const double result = std::round(double(AValue) * ANumerator / ADenominator);
  return static_cast<int>(
    std::clamp(result, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// A DPI of 0 or less counts as 96, so scaling leaves sizes unchanged.
int NormalizedDpi(int ADpi) { return ADpi > 0 ? ADpi : 96; }

std::mutex GMainWindowLock;
TWindowOptions GMainWindowOptions;
} // namespace

const TOptionTable<TWindowOptions> &TWindowOptions::OptionTable()
{
  using T = TOptionTable<TWindowOptions>;
  static const T table(SectionWindow,
                       {
                         T::Integer(u"MainWindowTop"_s, &TWindowOptions::Top),
                         T::Integer(u"MainWindowLeft"_s, &TWindowOptions::Left),
                         T::Integer(u"MainWindowWidth"_s, &TWindowOptions::Width),
                         T::Integer(u"MainWindowHeight"_s, &TWindowOptions::Height),
                         T::Choice(u"MainWindowState"_s, &TWindowOptions::State, {wsvNormal, wsvMaximized}, wsvNormal),
                       });
  return table;
}

void TWindowOptions::LoadFromStorage(const ISettingsStorage &AStorage, int ADefaultState,
                                     const IScreenGeometry &AScreen)
{
  // Marks for what is missing, resolved against the screen below.
  Top = MissingPosition;
  Left = MissingPosition;
  Width = 0;
  Height = 0;
  State = ADefaultState;
  OptionTable().LoadOver(AStorage, *this);
  OptionTable().Clamp(*this);
  const QSize screen = AScreen.ScreenSize();
  if (Width <= 0)
    Width = screen.width() / 3 * 2;
  if (Height <= 0)
    Height = screen.height() / 3 * 2;
  // Each axis on its own: a stored Top with a missing Left centres only horizontally.
  if (Top == MissingPosition)
    Top = static_cast<int>((qint64(screen.height()) - Height) / 2);
  if (Left == MissingPosition)
    Left = static_cast<int>((qint64(screen.width()) - Width) / 2);
}

void TWindowOptions::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }

QRect TWindowOptions::RestoredRect(int ADpi, const IScreenGeometry &AScreen) const
{
  const int dpi = NormalizedDpi(ADpi);
  int width = std::max(MulDiv(Width, dpi, 96), 1);
  int height = std::max(MulDiv(Height, dpi, 96), 1);
  // Keep the arithmetic below in range whatever the file held.
  constexpr int Limit = 1 << 24;
  int left = std::clamp(Left, -Limit, Limit);
  int top = std::clamp(Top, -Limit, Limit);
  width = std::min(width, Limit);
  height = std::min(height, Limit);
  const QRect wanted(left, top, width, height);
  const QRect work = AScreen.WorkAreaNearest(wanted);
  // With no work area known, the rectangle is used as computed.
  if (work.isEmpty())
    return wanted;
  if (!work.intersects(wanted)) {
    const QRect primary = AScreen.PrimaryWorkArea().isEmpty() ? work : AScreen.PrimaryWorkArea();
    width = std::min(width, primary.width());
    height = std::min(height, primary.height());
    // A window off every work area is shrunk to fit the primary one and centred on it: 1000×700 in
    // 1920×1040 at the origin lands at 460, 170.
    return QRect(primary.left() + (primary.width() - width) / 2, primary.top() + (primary.height() - height) / 2, width,
                 height);
  }
  // Capping the size first keeps the clamp ranges below non-empty, as std::clamp requires low ≤
  // high.
  width = std::min(width, work.width());
  height = std::min(height, work.height());
  left = std::clamp(left, work.left(), work.left() + work.width() - width);
  top = std::clamp(top, work.top(), work.top() + work.height() - height);
  return QRect(left, top, width, height);
}

void TWindowOptions::CaptureFrom(const TWindowPlacement &APlacement)
{
  const int dpi = NormalizedDpi(APlacement.Dpi);
  // A window minimized from the maximized state is saved as maximized.
  State = APlacement.Maximized || (APlacement.Minimized && APlacement.RestoreMaximized) ? wsvMaximized : wsvNormal;
  Left = APlacement.NormalRect.left();
  Top = APlacement.NormalRect.top();
  // Positions are kept as they are; only sizes go back to 96 DPI, so 1500 at 144 DPI is stored as
  // 1000.
  Width = MulDiv(APlacement.NormalRect.width(), 96, dpi);
  Height = MulDiv(APlacement.NormalRect.height(), 96, dpi);
}

TWindowOptions GetMainWindowOptions()
{
  std::lock_guard lock(GMainWindowLock);
  return GMainWindowOptions;
}

void SetMainWindowOptions(const TWindowOptions &AOptions)
{
  std::lock_guard lock(GMainWindowLock);
  GMainWindowOptions = AOptions;
}

void LoadMainWindowOptions(const ISettingsStorage &AStorage, int ADefaultState, const IScreenGeometry &AScreen)
{
  TWindowOptions options;
  // Loaded into a local first, so other threads never see a half-loaded value.
  options.LoadFromStorage(AStorage, ADefaultState, AScreen);
  SetMainWindowOptions(options);
}

// The copy is taken under the lock, and the storage write happens after the lock is released.
void SaveMainWindowOptions(ISettingsStorage &AStorage) { GetMainWindowOptions().SaveToStorage(AStorage); }
