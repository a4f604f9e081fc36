/*
 * Builds the tool-bar-height notice that a newer version exists and keeps it at the right edge of
 * its main window. The constructor finds the window's first tool bar and creates the message, link
 * and two buttons. Show fills in the version, lays the widgets out from left to right and places
 * the bar. It also installs an event filter on the window once; from then on, every resize while
 * the bar is visible moves it back to the right edge. Both buttons hide the bar before calling
 * their handler.
 */
#include "updates/AutoUpdateInfoBar.h"

#include "common/CommonProgramInfo.h"
#include "languages/LanguagesTranslation.h"
#include "updates/AutoUpdateManager.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolBar>
#include <QUrl>

using namespace Qt::StringLiterals;

TUpdateLinkLabel::TUpdateLinkLabel(QWidget *AParent) : QLabel(AParent)
{
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
  setPalette(colours);
}

// The click counts only for a left-button release inside the label, so pressing and dragging away
// cancels it.
void TUpdateLinkLabel::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QLabel::mouseReleaseEvent(AEvent);
  if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) && OnClick)
    OnClick();
}

TUpdateInfoBar::TUpdateInfoBar(QMainWindow *AParentForm) : QFrame(AParentForm), FParentForm(AParentForm)
{
  setObjectName(u"UpdateInfoBar"_s);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  // Only direct children are searched, and the first tool bar found gives the bar its height and
  // top.
  for (QObject *child : AParentForm->children())
    if (auto *toolBar = qobject_cast<QToolBar *>(child)) {
      FToolBar = toolBar;
      break;
    }
  FMessage = new QLabel(T(u"A new version is available"_s), this);
  FMessage->setTextFormat(Qt::PlainText);
  FLink = new TUpdateLinkLabel(this);
  FUpdate = new QPushButton(T(u"Update"_s), this);
  FDismiss = new QPushButton(T(u"Dismiss"_s), this);
  // The link builds the release notes address from the version last passed to Show.
  FLink->OnClick = [this] {
    const QString url = TAutoUpdateManager::ReleaseNotesUrl(FVersion);
    if (OnOpenUrl)
      OnOpenUrl(url);
    else
      QDesktopServices::openUrl(QUrl(url));
  };
  connect(FUpdate, &QPushButton::clicked, this, [this] {
    Hide();
    if (OnUpdateClick)
      OnUpdateClick();
  });
  connect(FDismiss, &QPushButton::clicked, this, [this] {
    Hide();
    if (OnDismissClick)
      OnDismissClick();
  });
  hide();
}

TUpdateInfoBar::~TUpdateInfoBar()
{
  // QPointer makes FParentForm null if the window was destroyed first, so the filter is removed
  // only from a window that still exists.
  if (FHooked && FParentForm)
    FParentForm->removeEventFilter(this);
}

int TUpdateInfoBar::Scaled(int AValue) const
{
  const int dpi = FParentForm ? FParentForm->logicalDpiX() : 96;
  // Scales 96-dpi pixels to the window's dpi, rounding half up: 75 at 144 dpi gives (10800 + 48) /
  // 96 = 113.
  return (AValue * dpi + 48) / 96;
}

void TUpdateInfoBar::Relayout()
{
  const int height = FToolBar ? FToolBar->height() : Scaled(32);
  const QSize button(Scaled(75), Scaled(24));
  FUpdate->setFixedSize(button);
  FDismiss->setFixedSize(button);
  FMessage->adjustSize();
  FLink->adjustSize();
  int x = Scaled(12);
  // Each widget is centred vertically and x advances by its width plus the gap, so the final x is
  // the bar's width, including its right margin.
  auto place = [&](QWidget *AWidget, int AGapAfter) {
    AWidget->move(x, (height - AWidget->height()) / 2);
    x += AWidget->width() + AGapAfter;
  };
  place(FMessage, Scaled(4));
  place(FLink, Scaled(12));
  place(FUpdate, Scaled(6));
  place(FDismiss, Scaled(12));
  resize(x, height);
}

void TUpdateInfoBar::PlaceAtRight()
{
  if (!FParentForm)
    return;
  const int top = FToolBar ? FToolBar->geometry().top() : 0;
  // Right-aligned with the window and level with the tool bar's top, or with the window's top when
  // there is no tool bar.
  move(FParentForm->width() - width(), top);
}

void TUpdateInfoBar::Show(const QString &AVersion)
{
  FVersion = AVersion;
  FLink->setText(ProductName() + u' ' + AVersion);
  Relayout();
  PlaceAtRight();
  if (!FHooked && FParentForm) {
    // An event filter sees the window's resizes without taking them from
    // the window's own handling.
    FParentForm->installEventFilter(this);
    FHooked = true;
  }
  show();
  raise();
}

void TUpdateInfoBar::Hide() { hide(); }

bool TUpdateInfoBar::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (AWatched == FParentForm && AEvent->type() == QEvent::Resize && isVisible())
    PlaceAtRight();
  return QFrame::eventFilter(AWatched, AEvent);
}
