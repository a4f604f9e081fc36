#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;
class TdlgOptions;

// The main window's "Preferences..." command: registers the program's own
// settings pages and opens the dialog modally over the window. What the
// dialog applies reaches the running program through the option managers'
// change notifications, so the window needs no step of its own afterwards.
class TPreferencesUi : public QObject
{
  Q_OBJECT

public:
  explicit TPreferencesUi(QWidget *AWindow);

  // Runs the dialog; true when it was confirmed.
  bool Execute();

  // Called with the dialog once it is built, before it is shown (tests drive it from here).
  std::function<void(TdlgOptions &)> OnDialogCreated;

private:
  QWidget *FWindow;
};
