/*
 * Answers screen questions from Qt's screen list: the primary screen's size and work area, and the
 * work area of the screen best matching a rectangle, each empty when there is no screen to ask.
 */
#include "common/CommonScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QSize TQtScreenGeometry::ScreenSize() const
{
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize();
}

QRect TQtScreenGeometry::WorkAreaNearest(const QRect &ARect) const
{
  // The monitor that shows most of the rectangle; when none shows any of it,
  // the one closest to it.
  const QScreen *best = nullptr;
  qint64 bestOverlap = 0;
  qint64 bestDistance = 0;
  for (const QScreen *screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    const QRect common = area.intersected(ARect);
    const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    // The horizontal gap between rectangle and screen, zero when their columns overlap; with a
    // screen spanning 0..1919 and a rectangle starting at 2000, dx is 81.
    const qint64 dx = std::max<qint64>({0, qint64(area.left()) - ARect.right(), qint64(ARect.left()) - area.right()});
    const qint64 dy = std::max<qint64>({0, qint64(area.top()) - ARect.bottom(), qint64(ARect.top()) - area.bottom()});
    const qint64 distance = dx * dx + dy * dy;
    // The first screen is always taken; later ones win by a larger overlap, distance decides only
    // while no screen overlaps at all, and ties keep the earlier screen.
    if (!best || overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
      best = screen;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  return best ? best->availableGeometry() : QRect();
}

QRect TQtScreenGeometry::PrimaryWorkArea() const
{
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}
