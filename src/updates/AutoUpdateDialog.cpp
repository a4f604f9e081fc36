/*
 * Builds the "Software Update" dialog: a stack of pages for checking, release found, up to date,
 * error, downloading and ready to install, plus one button row whose visible buttons ShowState
 * picks for each page. On construction the dialog installs its handlers in the update manager's
 * callbacks and clears them again in done and in the destructor. A check result is held back until
 * a minimum display timer has run out, and download progress is eased toward its target by a fast
 * animation timer. Two small widgets draw the checking spinner and the progress bar.
 */
#include "updates/AutoUpdateDialog.h"

#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "updates/AutoUpdateManager.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// One cycle of the frame counter; paintEvent doubles the angle, so the arc makes two turns every
// 180 frames.
constexpr int SpinnerFrames = 180;

QLabel *PlainLabel(const QString &AText, QWidget *AParent, bool AWrap = false)
{
  auto *label = new QLabel(AText, AParent);
  // Texts from the release service are never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(AWrap);
  return label;
}

// Adds ADelta to each channel, clamped to 0..255, and drops alpha: (250, 100, 0) with +30 gives
// (255, 130, 30).
QColor Adjusted(const QColor &AColour, int ADelta)
{
  auto channel = [ADelta](int AValue) { return std::clamp(AValue + ADelta, 0, 255); };
  return QColor(channel(AColour.red()), channel(AColour.green()), channel(AColour.blue()));
}
} // namespace

TUpdateSpinner::TUpdateSpinner(QWidget *AParent) : QWidget(AParent)
{
  setFixedSize(100, 100);
  // Integer division gives 16 ms, so the spinner actually ticks slightly faster than 60 times per
  // second.
  FTimer.setInterval(1000 / 60);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    FFrame = (FFrame + 1) % SpinnerFrames;
    update();
  });
}

void TUpdateSpinner::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 12 px inset keeps the 6 px pen inside the fixed 100 by 100 widget.
  const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
  QPen track(palette().color(QPalette::Mid), 6);
  painter.setPen(track);
  painter.drawEllipse(area);
  QPen arc(palette().color(QPalette::Highlight), 6, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(arc);
  // Qt arc angles are in sixteenths of a degree: each frame moves 5760 / 180 * 2 = 64 units, 4
  // degrees, and the negative sign makes it turn clockwise; the arc drawn spans 100 degrees.
  const int start = -FFrame * 360 * 16 / SpinnerFrames * 2;
  painter.drawArc(area, start, 100 * 16);
}

TUpdateProgressBar::TUpdateProgressBar(QWidget *AParent) : QWidget(AParent) { setFixedSize(360, 6); }

void TUpdateProgressBar::SetPercent(double APercent)
{
  // Out-of-range values are pinned, so 120 shows as 100 and -5 as 0.
  FPercent = std::clamp(APercent, 0.0, 100.0);
  update();
}

void TUpdateProgressBar::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The corner radius is capped at half the height: 3 px for the fixed 6 px bar.
  const double radius = std::min(4.0, height() / 2.0);
  const QColor window = palette().color(QPalette::Window);
  // Luminance of the window colour with Rec. 709 weights; below 0.5 counts as a dark palette,
  // which changes the alphas and gradient shifts below.
  const bool dark = 0.2126 * window.redF() + 0.7152 * window.greenF() + 0.0722 * window.blueF() < 0.5;
  QColor track = palette().color(QPalette::Button);
  track.setAlpha(dark ? 80 : 120);
  painter.setPen(Qt::NoPen);
  painter.setBrush(track);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  if (FPercent > 0) {
    // The fill is at least two radii wide so a small value still draws a whole rounded cap: 1 % of
    // 360 px is 3.6 px, raised to 6.
    const double width = std::max(double(this->width()) * FPercent / 100.0, 2 * radius);
    const QRectF fill(0, 0, width, height());
    const QColor highlight = palette().color(QPalette::Highlight);
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, Adjusted(highlight, dark ? 40 : 30));
    gradient.setColorAt(1, Adjusted(highlight, dark ? -20 : -30));
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, radius, radius);
    // A white gloss fading from the top edge to the vertical centre lies over the colour fill.
    QLinearGradient gloss(fill.topLeft(), QPointF(fill.left(), fill.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(gloss);
    painter.drawRoundedRect(fill, radius, radius);
  }
  QColor border = palette().color(QPalette::Shadow);
  border.setAlpha(dark ? 60 : 80);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(border, 1));
  // The half-pixel inset puts the 1 px border on pixel centres so it is drawn crisp.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (dark) {
    painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }
}

TdlgCheckForUpdates::TdlgCheckForUpdates(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(u"dlgCheckForUpdates"_s);
  setWindowTitle(T(u"Software Update"_s));
  setFixedSize(480, 320);
  LogInfo(AutoUpdateLogCategory, T(u"Check for updates dialog opened"_s));

  auto *layout = new QVBoxLayout(this);
  auto *header = new QHBoxLayout();
  FIcon = new QLabel(this);
  FIcon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(48, 48));
  header->addWidget(FIcon);
  auto *titles = new QVBoxLayout();
  auto *title = PlainLabel(T(u"Software Update"_s), this);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  titles->addWidget(title);
  FSubtitle = PlainLabel(QString(), this);
  titles->addWidget(FSubtitle);
  header->addLayout(titles, 1);
  layout->addLayout(header);

  // Pages are appended in creation order and ShowState addresses them by index 0 to 5, so the
  // order checking, available, no updates, error, downloading, ready must not change.
  FPages = new QStackedWidget(this);
  layout->addWidget(FPages, 1);
  // Adds a centred 32 px standard icon to a page; it relies on MakePage having given the page a
  // layout.
  auto pageIcon = [this](QWidget *APage, QStyle::StandardPixmap AIcon) {
    auto *icon = new QLabel(APage);
    icon->setPixmap(style()->standardIcon(AIcon).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    APage->layout()->addWidget(icon);
  };
  // Checking.
  QWidget *checking = MakePage(u"pgChecking"_s);
  FSpinner = new TUpdateSpinner(checking);
  checking->layout()->addWidget(FSpinner);
  checking->layout()->setAlignment(FSpinner, Qt::AlignHCenter);
  checking->layout()->addWidget(PlainLabel(T(u"Checking for updates..."_s), checking));
  // Update available.
  QWidget *available = MakePage(u"pgUpdateAvailable"_s);
  FVersions = PlainLabel(QString(), available);
  FReleaseDate = PlainLabel(QString(), available);
  available->layout()->addWidget(FVersions);
  available->layout()->addWidget(FReleaseDate);
  available->layout()->addWidget(PlainLabel(T(u"What's new"_s), available));
  FNotes = new QPlainTextEdit(available);
  FNotes->setReadOnly(true);
  FNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  available->layout()->addWidget(FNotes);
  // No updates.
  QWidget *upToDate = MakePage(u"pgNoUpdates"_s);
  pageIcon(upToDate, QStyle::SP_DialogApplyButton);
  upToDate->layout()->addWidget(PlainLabel(T(u"You're up to date!"_s), upToDate));
  FUpToDate = PlainLabel(QString(), upToDate, true);
  upToDate->layout()->addWidget(FUpToDate);
  // Error.
  QWidget *error = MakePage(u"pgError"_s);
  pageIcon(error, QStyle::SP_MessageBoxWarning);
  error->layout()->addWidget(PlainLabel(T(u"Couldn't check for updates"_s), error));
  FErrorText = PlainLabel(T(u"Check your internet connection and try again."_s), error, true);
  error->layout()->addWidget(FErrorText);
  // Downloading.
  QWidget *downloading = MakePage(u"pgDownloading"_s);
  pageIcon(downloading, QStyle::SP_ArrowDown);
  downloading->layout()->addWidget(PlainLabel(T(u"Downloading update..."_s), downloading));
  FProgressBar = new TUpdateProgressBar(downloading);
  downloading->layout()->addWidget(FProgressBar);
  downloading->layout()->setAlignment(FProgressBar, Qt::AlignHCenter);
  FProgressLine = PlainLabel(QString(), downloading);
  FSpeedLine = PlainLabel(QString(), downloading);
  downloading->layout()->addWidget(FProgressLine);
  downloading->layout()->addWidget(FSpeedLine);
  // Ready to install.
  QWidget *ready = MakePage(u"pgReadyToInstall"_s);
  pageIcon(ready, QStyle::SP_DialogYesButton);
  ready->layout()->addWidget(PlainLabel(T(u"Ready to install"_s), ready));
  FReadyText = PlainLabel(T(u"The update has been downloaded. Click \"Install Now\" to close the application and "
                            u"start the installer."_s),
                          ready, true);
  ready->layout()->addWidget(FReadyText);

  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  // Auto-default is off so that only the button ShowState marks as default answers the Enter key.
  auto button = [&](QPushButton *&AButton, const QString &AName, const QString &AText) {
    AButton = new QPushButton(AText, this);
    AButton->setObjectName(AName);
    AButton->setAutoDefault(false);
    buttons->addWidget(AButton);
  };
  // Read once: both the button's caption and what its click does follow this value for the
  // dialog's lifetime.
  const bool installer = TAutoUpdateManager::GetInstance()->InstallsThroughInstaller();
  // Where the package manager installs new versions, the button leads to
  // the release's page instead of downloading an installer.
  button(btnUpdate, u"btnUpdate"_s, installer ? T(u"Download && Install"_s) : T(u"View release"_s));
  button(btnSkipVersion, u"btnSkipVersion"_s, T(u"Skip version"_s));
  button(btnRemindLater, u"btnRemindLater"_s, T(u"Remind later"_s));
  button(btnTryAgain, u"btnTryAgain"_s, T(u"Try again"_s));
  button(btnInstallNow, u"btnInstallNow"_s, T(u"Install now"_s));
  button(btnInstallLater, u"btnInstallLater"_s, T(u"Later"_s));
  button(btnCancel, u"btnCancel"_s, T(u"Cancel"_s));
  button(btnClose, u"btnClose"_s, T(u"Close"_s));
  layout->addLayout(buttons);

  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  connect(btnUpdate, &QPushButton::clicked, this, [this, manager, installer] {
    // Without an installer the click only opens the release page; the dialog stays on its page.
    if (!installer) {
      LogInfo(AutoUpdateLogCategory, T(u"User opened the release page of version %s"_s), FReleaseInfo.Version);
      QDesktopServices::openUrl(QUrl(TAutoUpdateManager::ReleaseNotesUrl(FReleaseInfo.Version)));
      return;
    }
    LogInfo(AutoUpdateLogCategory, T(u"User initiated download of update"_s));
    // Leaving display-only mode lets the manager's check callbacks, ignored until now, reach the
    // pages again.
    FDisplayOnly = false;
    // The page switches before the download starts, so the bar is reset to zero before the first
    // progress callback.
    ShowState(dsDownloading);
    manager->DownloadUpdate();
  });
  connect(btnSkipVersion, &QPushButton::clicked, this, [this, manager] {
    LogInfo(AutoUpdateLogCategory, T(u"User chose to skip version: %s"_s), FReleaseInfo.Version);
    manager->SkipCurrentVersion();
    done(QDialog::Accepted);
  });
  connect(btnRemindLater, &QPushButton::clicked, this, [this, manager] {
    LogInfo(AutoUpdateLogCategory, T(u"User chose to be reminded later"_s));
    manager->RemindLater();
    done(QDialog::Accepted);
  });
  connect(btnTryAgain, &QPushButton::clicked, this, [this] {
    LogInfo(AutoUpdateLogCategory, T(u"User requested retry of update check"_s));
    StartCheck();
  });
  connect(btnInstallNow, &QPushButton::clicked, this, [this, manager] {
    LogInfo(AutoUpdateLogCategory, T(u"User initiated immediate installation"_s));
    // The error page appears only when the install fails and the manager reports an error state;
    // any other failure leaves the current page.
    if (!manager->InstallUpdate() && manager->State() == ucsError) {
      FLastError = manager->LastError();
      ShowState(dsError);
    }
  });
  connect(btnInstallLater, &QPushButton::clicked, this, [this] {
    LogInfo(AutoUpdateLogCategory, T(u"User chose to install later"_s));
    done(QDialog::Accepted);
  });
  // Cancel goes through reject, which logs when a check or download is running; done then cancels
  // it.
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

  // Once StartCheck starts this timer, a result arriving earlier waits in FPendingResult until the
  // timer fires.
  FMinDisplayTimer.setSingleShot(true);
  FMinDisplayTimer.setInterval(5000);
  connect(&FMinDisplayTimer, &QTimer::timeout, this, [this] {
    FMinDisplayTimer.stop();
    if (FHasPendingResult)
      ShowPendingResult();
  });
  // About 60 animation steps per second.
  FProgressAnimTimer.setInterval(16);
  connect(&FProgressAnimTimer, &QTimer::timeout, this, [this] { AnimateProgress(); });
  Hook();
  // FState is set without ShowState, so no page is prepared here; the caller picks the first page
  // with StartCheck or ShowRelease.
  FState = dsChecking;
}

TdlgCheckForUpdates::~TdlgCheckForUpdates()
{
  // Unhook returns at once if done already ran it.
  Unhook();
  LogInfo(AutoUpdateLogCategory, T(u"Check for updates dialog closed"_s));
}

QWidget *TdlgCheckForUpdates::MakePage(const QString &AObjectName)
{
  // Parenting to FPages and appending makes a page's index its creation order.
  auto *page = new QWidget(FPages);
  page->setObjectName(AObjectName);
  auto *layout = new QVBoxLayout(page);
  layout->setAlignment(Qt::AlignTop);
  FPages->addWidget(page);
  return page;
}

void TdlgCheckForUpdates::Hook()
{
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  // Assigning replaces whatever handlers the manager held; each lambda captures this, which is why
  // Unhook must clear them before the dialog is destroyed.
  manager->OnCheckStarted = [this] {
    if (!FDisplayOnly)
      ShowState(dsChecking);
  };
  manager->OnCheckCompleted = [this](const TUpdateCheckResult &AResult) { OnCheckCompleted(AResult); };
  manager->OnDownloadProgress = [this](const TDownloadProgress &AProgress) { OnDownloadProgress(AProgress); };
  manager->OnDownloadCompleted = [this](const QString &AFilePath, bool ASuccess, const QString &AError) {
    OnDownloadCompleted(AFilePath, ASuccess, AError);
  };
  FHooked = true;
}

void TdlgCheckForUpdates::Unhook()
{
  // The flag makes a second call, from the destructor after done, return at once.
  if (!FHooked)
    return;
  FHooked = false;
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  manager->OnCheckStarted = nullptr;
  manager->OnCheckCompleted = nullptr;
  manager->OnDownloadProgress = nullptr;
  manager->OnDownloadCompleted = nullptr;
}

void TdlgCheckForUpdates::ShowState(TDialogState AState)
{
  FState = AState;
  // The spinner runs only on the checking page and the progress animation only on the downloading
  // page.
  if (AState != dsChecking)
    FSpinner->Stop();
  if (AState != dsDownloading)
    FProgressAnimTimer.stop();
  // The running program's version, used on the available and up-to-date pages.
  const QString version = FileVersionText();
  switch (AState) {
  case dsChecking:
    FPages->setCurrentIndex(0);
    FSpinner->Start();
    FSubtitle->setText(T(u"Checking for available updates"_s));
    break;
  case dsUpdateAvailable:
    FPages->setCurrentIndex(1);
    FSubtitle->setText(T(u"A new version is available"_s));
    // Shows, for example, "1.2.0  →  1.3.0".
    FVersions->setText(version + u"  \u2192  "_s + FReleaseInfo.Version);
    // An invalid release date leaves the date line empty.
    FReleaseDate->setText(
      FReleaseInfo.ReleaseDate.isValid()
        ? Format(T(u"Released %s"_s), QLocale().toString(FReleaseInfo.ReleaseDate.date(), QLocale::ShortFormat))
        : QString());
    // The structured change list wins; the free description is formatted only when the release has
    // no change groups.
    FNotes->setPlainText(FReleaseInfo.Changes.IsEmpty() ? FormatReleaseNotes(FReleaseInfo.Description)
                                                        : FReleaseInfo.Changes.ToDisplayText());
    break;
  case dsNoUpdates:
    FPages->setCurrentIndex(2);
    FSubtitle->setText(T(u"Your software is up to date"_s));
    FUpToDate->setText(Format(T(u"Version %s is the latest version available."_s), version));
    break;
  case dsError:
    FPages->setCurrentIndex(3);
    FSubtitle->setText(T(u"Update check failed"_s));
    FErrorText->setText(FLastError);
    break;
  case dsDownloading:
    FPages->setCurrentIndex(4);
    FSubtitle->setText(T(u"Downloading update"_s));
    // Resetting both values makes a new download start the bar at zero instead of easing down from
    // an earlier value.
    FDownloadPercent = 0;
    FTargetPercent = 0;
    FProgressBar->SetPercent(0);
    FProgressLine->clear();
    FSpeedLine->clear();
    break;
  case dsReadyToInstall:
    FPages->setCurrentIndex(5);
    FSubtitle->setText(T(u"Ready to install"_s));
    break;
  }
  // All buttons are hidden first and then the state's own set is shown; Close shows by default and
  // is hidden only while checking or downloading, where Cancel takes its place.
  for (QPushButton *button :
       {btnUpdate, btnSkipVersion, btnRemindLater, btnTryAgain, btnInstallNow, btnInstallLater, btnCancel})
    button->hide();
  btnClose->show();
  btnClose->setDefault(false);
  switch (AState) {
  case dsChecking:
  case dsDownloading:
    btnClose->hide();
    btnCancel->show();
    break;
  case dsUpdateAvailable:
    btnUpdate->show();
    btnSkipVersion->show();
    btnRemindLater->show();
    btnUpdate->setDefault(true);
    break;
  case dsReadyToInstall:
    btnInstallNow->show();
    btnInstallLater->show();
    btnInstallNow->setDefault(true);
    break;
  case dsError:
    btnTryAgain->show();
    break;
  case dsNoUpdates:
    break;
  }
}

void TdlgCheckForUpdates::StartCheck()
{
  // Drops a result kept from an earlier check, so a retry cannot show a stale result when its
  // timer fires.
  FHasPendingResult = false;
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  // An installer that waits is offered again instead of a check that the
  // manager would refuse.
  if (manager->State() == ucsReadyToInstall) {
    FReleaseInfo = manager->LatestRelease();
    ShowState(dsReadyToInstall);
    return;
  }
  // The timer starts before the check, so even an instant answer is held until the interval (5000
  // ms by default) has passed.
  FMinDisplayTimer.start();
  ShowState(dsChecking);
  manager->CheckForUpdatesNow();
}

void TdlgCheckForUpdates::ShowRelease(const TReleaseInfo &ARelease)
{
  // In display-only mode the manager's check callbacks are ignored, so a check running elsewhere
  // cannot replace the release shown.
  FDisplayOnly = true;
  FReleaseInfo = ARelease;
  ShowState(dsUpdateAvailable);
}

void TdlgCheckForUpdates::OnCheckCompleted(const TUpdateCheckResult &AResult)
{
  if (FDisplayOnly)
    return;
  FPendingResult = AResult;
  FHasPendingResult = true;
  // A result that comes after the timer has ended is shown at once; otherwise the timer's handler
  // shows it.
  if (!FMinDisplayTimer.isActive())
    ShowPendingResult();
}

void TdlgCheckForUpdates::ShowPendingResult()
{
  FHasPendingResult = false;
  // Success with an update leads to the release page, success without one to the up-to-date page,
  // and failure to the error page with the result's message.
  if (FPendingResult.Success && FPendingResult.HasUpdate) {
    FReleaseInfo = FPendingResult.Release;
    ShowState(dsUpdateAvailable);
  } else if (FPendingResult.Success) {
    ShowState(dsNoUpdates);
  } else {
    FLastError = FPendingResult.ErrorMessage;
    ShowState(dsError);
  }
}

void TdlgCheckForUpdates::OnDownloadProgress(const TDownloadProgress &AProgress)
{
  // Progress from a download started elsewhere switches the page; ShowState resets the bar only on
  // that first call, since FState is then downloading.
  if (FState != dsDownloading)
    ShowState(dsDownloading);
  // With an unknown total the bar stays at 0 and only the byte count is shown.
  if (AProgress.TotalBytes <= 0) {
    FTargetPercent = 0;
    FProgressLine->setText(FormatByteSize(AProgress.DownloadedBytes));
  } else {
    FTargetPercent = AProgress.PercentComplete();
    FProgressLine->setText(Format(u"%s (%d%%)"_s, AProgress.FormatProgress(), AProgress.PercentComplete()));
  }
  // Restarted on each report because AnimateProgress stops the timer once it has caught up.
  if (!FProgressAnimTimer.isActive())
    FProgressAnimTimer.start();
  FSpeedLine->setText(AProgress.FormatSpeed());
}

void TdlgCheckForUpdates::AnimateProgress()
{
  // Each tick closes 15 % of the gap: from 0 toward 50 the bar shows 7.5, 13.9, 19.3 and so on,
  // snapping to the target and stopping once within 0.1.
  if (std::fabs(FTargetPercent - FDownloadPercent) < 0.1) {
    FDownloadPercent = FTargetPercent;
    FProgressAnimTimer.stop();
  } else {
    FDownloadPercent += (FTargetPercent - FDownloadPercent) * 0.15;
  }
  FProgressBar->SetPercent(FDownloadPercent);
}

// The file path is not used here; success leads to the ready page, failure to the error page with
// the given message.
void TdlgCheckForUpdates::OnDownloadCompleted(const QString &, bool ASuccess, const QString &AError)
{
  if (ASuccess) {
    ShowState(dsReadyToInstall);
  } else {
    FLastError = AError;
    ShowState(dsError);
  }
}

void TdlgCheckForUpdates::reject()
{
  if (FState == dsChecking || FState == dsDownloading)
    LogInfo(AutoUpdateLogCategory, T(u"User cancelled update operation"_s));
  done(QDialog::Rejected);
}

// Every way of closing ends here: callbacks are unhooked first so none arrives while closing,
// timers and any pending result are dropped, and a check or download still running is cancelled
// through the manager before the base class closes the dialog.
void TdlgCheckForUpdates::done(int AResult)
{
  Unhook();
  FMinDisplayTimer.stop();
  FProgressAnimTimer.stop();
  FHasPendingResult = false;
  if (FState == dsChecking || FState == dsDownloading)
    TAutoUpdateManager::GetInstance()->CancelOperation();
  QDialog::done(AResult);
}

QString TdlgCheckForUpdates::NotesText() const { return FNotes->toPlainText(); }

QString TdlgCheckForUpdates::PageText() const
{
  QStringList texts;
  // Collects the non-empty texts of the current page's labels, in findChildren order, one per
  // line.
  for (const QLabel *label : FPages->currentWidget()->findChildren<QLabel *>())
    if (!label->text().isEmpty())
      texts << label->text();
  return texts.join(u'\n');
}

double TdlgCheckForUpdates::ShownPercent() const { return FProgressBar->Percent(); }

QPushButton *TdlgCheckForUpdates::Button(const QString &AObjectName) const
{
  // Looks a button up by the object name set in the constructor, such as "btnTryAgain".
  return findChild<QPushButton *>(AObjectName);
}

void ShowCheckForUpdatesDialog(QWidget *AParent)
{
  // The dialog lives on the stack: exec blocks until done, and the destructor unhooks the
  // callbacks as the function returns.
  TdlgCheckForUpdates dialog(AParent);
  dialog.StartCheck();
  dialog.exec();
}

void ShowUpdateDetailsDialog(QWidget *AParent, const TReleaseInfo &ARelease)
{
  TdlgCheckForUpdates dialog(AParent);
  // ShowRelease runs before exec, so the dialog opens in display-only mode on the release page
  // without a check.
  dialog.ShowRelease(ARelease);
  dialog.exec();
}
