#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <functional>

class QMainWindow;
class QPushButton;
class QToolBar;

// A label that looks and acts like a web link; its text is always plain.
class TUpdateLinkLabel : public QLabel
{
public:
  explicit TUpdateLinkLabel(QWidget *AParent);
  std::function<void()> OnClick;

protected:
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

// The notice at the right end of the main window's tool bar that a newer
// version is available: a message, a link to the release notes and the
// buttons Update and Dismiss.
class TUpdateInfoBar : public QFrame
{
public:
  explicit TUpdateInfoBar(QMainWindow *AParentForm);
  ~TUpdateInfoBar() override;

  void Show(const QString &AVersion);
  void Hide();
  bool IsVisible() const { return isVisible(); }
  QString Version() const { return FVersion; }

  std::function<void()> OnUpdateClick;
  std::function<void()> OnDismissClick;
  // Opens the release notes page (the system's browser by default).
  std::function<void(const QString &AUrl)> OnOpenUrl;

  QLabel *MessageLabel() const { return FMessage; }
  TUpdateLinkLabel *LinkLabel() const { return FLink; }
  QPushButton *UpdateButton() const { return FUpdate; }
  QPushButton *DismissButton() const { return FDismiss; }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void Relayout();
  void PlaceAtRight();
  int Scaled(int AValue) const;

  QPointer<QMainWindow> FParentForm;
  QPointer<QToolBar> FToolBar;
  QLabel *FMessage = nullptr;
  TUpdateLinkLabel *FLink = nullptr;
  QPushButton *FUpdate = nullptr;
  QPushButton *FDismiss = nullptr;
  QString FVersion;
  bool FHooked = false;
};
