#include "common/CommonWrapLayout.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A bar of a growing box, buttons, a stretch and a last button: as narrow as
// its widest control, on one line where there is room (the box taking what
// is left), on more lines where there is not, the last button staying at the
// right end of its line, no control outside the bar.
TEST(WrapLayout, WrapsAndKeepsEveryControlInside)
{
  QWidget bar;
  auto *layout = new TWrapLayout(&bar, 4);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *search = new QLineEdit(&bar);
  search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(search);
  QList<QWidget *> controls{search};
  for (const QString &caption : {u"Debug"_s, u"Information"_s, u"Warning"_s, u"Error"_s})
    controls << new QPushButton(caption, &bar);
  for (int i = 1; i < controls.size(); ++i)
    layout->addWidget(controls[i]);
  layout->addStretch();
  auto *last = new QPushButton(u"Send message"_s, &bar);
  layout->addWidget(last);
  controls << last;

  int widest = 0;
  for (QWidget *control : controls)
    widest = std::max(widest, control->sizeHint().width());
  EXPECT_LE(layout->minimumSize().width(), widest);
  const int narrowest = layout->minimumSize().width();

  const int oneLine = layout->heightForWidth(2000);
  for (const int width : {2000, 300, narrowest}) {
    bar.resize(width, layout->heightForWidth(width));
    layout->activate();
    layout->setGeometry(bar.rect());
    for (QWidget *control : controls)
      EXPECT_TRUE(bar.rect().contains(control->geometry())) << width << " " << control->metaObject()->className();
    EXPECT_EQ(last->geometry().right(), bar.rect().right()) << width;
    if (width == 2000) {
      EXPECT_EQ(search->y(), last->y());
      EXPECT_GT(search->width(), search->sizeHint().width());
    } else
      EXPECT_GT(layout->heightForWidth(width), oneLine) << width;
  }
}
