/*
 * Checks TQtScreenGeometry against the primary screen that Qt reports, and checks that a stored
 * window rectangle lying far off every screen is restored inside the primary work area, centred,
 * at its size bounded by that area.
 */
#include "common/CommonScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

TEST(ScreenGeometry, PlacesAWindowOnTheScreen)
{
  const TQtScreenGeometry screens;
  const QScreen *primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(screens.ScreenSize(), primary->size());
  // A rectangle that lies off every screen gets the primary screen's work area.
  EXPECT_EQ(screens.WorkAreaNearest(QRect(100000, -50000, 300, 200)), primary->availableGeometry());

  // A window stored far off any screen comes back centred on the primary one.
  EXPECT_EQ(screens.PrimaryWorkArea(), primary->availableGeometry());
  TWindowOptions options{-90000, 90000, 400, 300, 0};
  const QRect rect = options.RestoredRect(96, screens);
  EXPECT_TRUE(primary->availableGeometry().contains(rect));
  EXPECT_EQ(rect.size(), QSize(400, 300).boundedTo(primary->availableGeometry().size()));
  // Centring may be off by one pixel after integer rounding.
  EXPECT_LE((rect.center() - primary->availableGeometry().center()).manhattanLength(), 1);
}
