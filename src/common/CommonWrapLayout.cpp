/*
 * Lays controls out left to right and starts a new line when the next one would pass the right
 * edge. heightForWidth and setGeometry share one pass, DoLayout: heightForWidth runs it with
 * AApply false to measure only, and setGeometry runs it with AApply true to place the items.
 * heightForWidth keeps the result for the last width asked, and invalidate forgets that width.
 * Items that grow horizontally split what their line has spare. A stretch that sits just before a
 * wrapping item moves to the new line with it.
 */
#include "common/CommonWrapLayout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Hidden controls take no room; a stretch does, to push what follows it to
// the end of its line.
bool Skipped(const QLayoutItem *AItem) { return AItem->isEmpty() && !const_cast<QLayoutItem *>(AItem)->spacerItem(); }

} // namespace

TWrapLayout::TWrapLayout(QWidget *AParent, int ASpacing) : QLayout(AParent), FSpacing(ASpacing) {}

TWrapLayout::~TWrapLayout()
{
  // The layout owns its items, so each one is taken out and deleted until takeAt returns null.
  while (QLayoutItem *item = takeAt(0))
    delete item;
}

void TWrapLayout::addItem(QLayoutItem *AItem) { FItems.append(AItem); }

void TWrapLayout::addSpacing(int AWidth)
{
  addItem(new QSpacerItem(AWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void TWrapLayout::addStretch() { addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

int TWrapLayout::count() const { return int(FItems.size()); }

QLayoutItem *TWrapLayout::itemAt(int AIndex) const
{
  return AIndex >= 0 && AIndex < FItems.size() ? FItems[AIndex] : nullptr;
}

QLayoutItem *TWrapLayout::takeAt(int AIndex)
{
  return AIndex >= 0 && AIndex < FItems.size() ? FItems.takeAt(AIndex) : nullptr;
}

Qt::Orientations TWrapLayout::expandingDirections() const { return Qt::Horizontal; }

bool TWrapLayout::hasHeightForWidth() const { return true; }

int TWrapLayout::heightForWidth(int AWidth) const
{
  // The cache depends on the width alone, so invalidate sets FCachedWidth to -1 to force a new
  // pass after any item changes.
  if (AWidth != FCachedWidth) {
    FCachedWidth = AWidth;
    FCachedHeight = DoLayout(QRect(0, 0, AWidth, 0), false);
  }
  return FCachedHeight;
}

void TWrapLayout::invalidate()
{
  FCachedWidth = -1;
  QLayout::invalidate();
}

// As wide as its widest control: everything else may go onto another line.
QSize TWrapLayout::minimumSize() const
{
  // expandedTo takes the larger width and the larger height separately, so the result is the
  // widest minimum width and the tallest minimum height.
  QSize size;
  for (const QLayoutItem *item : FItems)
    if (!Skipped(item))
      size = size.expandedTo(item->minimumSize());
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize TWrapLayout::sizeHint() const
{
  // The hint is the one-line width. For visible items of 50, 60 and 70 with spacing 4, it is
  // 50+4+60+4+70 = 188, plus the margins.
  int width = 0;
  int height = 0;
  for (const QLayoutItem *item : FItems) {
    if (Skipped(item))
      continue;
    width += (width ? FSpacing : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void TWrapLayout::setGeometry(const QRect &ARect)
{
  QLayout::setGeometry(ARect);
  DoLayout(ARect, true);
}

// No spacing at the start of a line nor on either side of a spacer.
int TWrapLayout::Gap(const std::vector<QLayoutItem *> &ALine, std::size_t AIndex) const
{
  if (AIndex == 0 || ALine[AIndex]->spacerItem() || ALine[AIndex - 1]->spacerItem())
    return 0;
  return FSpacing;
}

int TWrapLayout::DoLayout(const QRect &ARect, bool AApply) const
{
  const QRect area = ARect.marginsRemoved(contentsMargins());
  // The width is clamped at 0 so that a rectangle narrower than its margins never puts the right
  // edge left of the start.
  const int right = area.x() + std::max(area.width(), 0);
  std::vector<QLayoutItem *> line;
  int y = area.y();
  auto placeLine = [&] {
    if (line.empty())
      return;
    // The first pass over the line adds up the widths and gaps, counts the growing items and finds
    // the line height from the tallest size hint.
    int used = 0;
    int growing = 0;
    int height = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      QLayoutItem *item = line[i];
      used += Gap(line, i) + item->sizeHint().width();
      growing += (item->expandingDirections() & Qt::Horizontal) ? 1 : 0;
      height = std::max(height, item->sizeHint().height());
    }
    // A single control wider than the line takes the line and no more.
    const int spare = area.width() - used;
    int x = area.x();
    int shares = growing;
    int left = std::max(spare, 0);
    for (std::size_t i = 0; i < line.size(); ++i) {
      QLayoutItem *item = line[i];
      x += Gap(line, i);
      int width = item->sizeHint().width();
      if (shares && (item->expandingDirections() & Qt::Horizontal)) {
        // Because shares goes down by one after each grower, the last grower takes whatever
        // rounding left over. With 11 spare and two growers, the first gets 11/2 = 5 and the
        // second gets 6/1 = 6.
        const int share = left / shares--;
        width += share;
        left -= share;
      }
      // The upper bound never drops below the minimum width, so std::clamp always gets lo <= hi.
      // An item never shrinks below its minimum, even when that overruns the right edge.
      width = std::clamp(width, item->minimumSize().width(), std::max(right - x, item->minimumSize().width()));
      if (AApply)
        item->setGeometry(QRect(x, y + (height - item->sizeHint().height()) / 2, width, item->sizeHint().height()));
      x += width;
    }
    y += height + FSpacing;
    line.clear();
  };
  int x = area.x();
  // The room AItem takes after what the line holds.
  auto advance = [&](QLayoutItem *AItem) {
    // The item is pushed onto the line for a moment so that Gap sees the item before it, then
    // popped off again.
    line.push_back(AItem);
    const int width = Gap(line, line.size() - 1) + AItem->sizeHint().width();
    line.pop_back();
    return width;
  };
  for (QLayoutItem *item : FItems) {
    if (Skipped(item))
      continue;
    int width = advance(item);
    // A wrap needs a non-empty line, so a control wider than the whole row still gets a line to
    // itself and never leaves an empty line behind.
    if (!line.empty() && x + width > right) {
      // A stretch in front of a control that wraps goes with it, keeping it at the end of its line.
      QLayoutItem *stretch = nullptr;
      if (QSpacerItem *spacer = line.back()->spacerItem(); spacer && (spacer->expandingDirections() & Qt::Horizontal)) {
        stretch = spacer;
        line.pop_back();
      }
      placeLine();
      x = area.x();
      if (stretch) {
        line.push_back(stretch);
        x += stretch->sizeHint().width();
      }
      width = advance(item);
    }
    x += width;
    line.push_back(item);
  }
  placeLine();
  const QMargins margins = contentsMargins();
  // Drops the spacing added after the last line and measures from the top of ARect, so the top
  // margin is included, then adds the bottom margin. Two lines of height 20 with spacing 4 and no
  // margins give 48 - 4 = 44. With no visible items, only the margins are returned.
  return y - (y > area.y() ? FSpacing : 0) - ARect.y() + margins.bottom();
}
