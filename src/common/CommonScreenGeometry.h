#pragma once

#include "common/CommonWindowOptions.h"

// The screens as the windowing system reports them, in Qt's device-independent
// pixels. Qt already scales those to the monitor's resolution, so a window
// placed from TWindowOptions passes 96 as its resolution.
class TQtScreenGeometry : public IScreenGeometry
{
public:
  QSize ScreenSize() const override;
  QRect WorkAreaNearest(const QRect &ARect) const override;
  QRect PrimaryWorkArea() const override;
};
