#pragma once

#include "updates/AutoUpdateInfoBar.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;

// What the main window needs of the software update: the "Check for
// updates" command, and (from Start, once the window is up) the schedule
// and the notice bar. Destroying it removes the bar and ends the update
// manager, which cancels and waits for its tasks.
class TAutoUpdateUi : public QObject
{
public:
  explicit TAutoUpdateUi(QMainWindow *AWindow);
  ~TAutoUpdateUi() override;

  QAction *CheckForUpdatesAction() const { return FCheckAction; }
  TUpdateInfoBar *InfoBar() const { return FInfoBar; }
  // Initializes the manager and attaches the notice bar (the window's
  // start-up timer).
  void Start();

private:
  QMainWindow *FWindow;
  QAction *FCheckAction = nullptr;
  // A child of the window, which may delete it first.
  QPointer<TUpdateInfoBar> FInfoBar;
};
