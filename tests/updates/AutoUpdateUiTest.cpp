/*
 * Drives the update notice bar, the check dialog and the settings page against the manager
 * singleton, with real widgets shown on screen. SetUp gives the manager in-memory storage, a
 * temporary work folder and a plain-http loopback address that it refuses before connecting, so a
 * check ends in error almost at once. Download progress is pushed through the manager's
 * OnDownloadProgress callback, and asynchronous outcomes are awaited with WaitFor. Shoot saves PNG
 * pictures of the bar, dialog pages and settings page under the build folder.
 */
#include "fakes/MemorySettingsStorage.h"
#include "support/WaitFor.h"
#include "updates/AutoUpdateDialog.h"
#include "updates/AutoUpdateInfoBar.h"
#include "updates/AutoUpdateManager.h"
#include "updates/AutoUpdateSettingsPage.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Pictures of the bar and the dialog's pages, for a person to look at.
void Shoot(QWidget *AWidget, const QString &AName)
{
  const QString folder = QStringLiteral(PP_BINARY_DIR "/screenshots/updates");
  // mkpath succeeds when the folder already exists, and the result of saving the picture is not
  // checked.
  QDir().mkpath(folder);
  AWidget->grab().save(QDir(folder).filePath(AName + u".png"_s));
}

TReleaseInfo Release()
{
  TReleaseInfo release;
  release.Version = u"27.1"_s;
  release.ReleaseDate = QDateTime(QDate(2027, 1, 15), QTime(10, 0));
  release.InstallerURL = u"https://127.0.0.1:1/files/setup.exe"_s;
  // The markup and mixed bullet markers let the dialog test see that notes are bulleted and that
  // the tag is shown as written.
  release.Description = u"Version 27.1\n* <b>Bold</b> is shown as written\n- Faster sends\n\nVersion 26.10\nFix"_s;
  return release;
}

// Buttons are looked up by object name.
bool Shown(const TdlgCheckForUpdates &ADialog, const QString &AButton) { return ADialog.Button(AButton)->isVisible(); }
} // namespace

class AutoUpdateUiTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FManager = TAutoUpdateManager::GetInstance();
    FManager->SetStorage(std::make_shared<TMemorySettingsStorage>());
    FManager->SetWorkFolder(FWork.path());
    // Refused before any connection: no traffic leaves this process.
    TAutoUpdateOptions options;
    options.ServiceUrl = u"http://127.0.0.1:1"_s;
    FManager->ApplyOptions(options);
  }
  void TearDown() override { TAutoUpdateManager::ReleaseInstance(); }

  QTemporaryDir FWork;
  TAutoUpdateManager *FManager = nullptr;
};

TEST_F(AutoUpdateUiTest, TheNoticeBarSitsAtTheRightEndOfTheToolBarAndFollowsResizes)
{
  QMainWindow window;
  window.resize(900, 500);
  auto *toolBar = window.addToolBar(u"ToolBar1"_s);
  toolBar->addAction(u"New"_s);
  toolBar->addAction(u"Open"_s);
  window.show();
  TUpdateInfoBar bar(&window);
  QString opened;
  bool updated = false;
  bar.OnOpenUrl = [&opened](const QString &AUrl) { opened = AUrl; };
  bar.OnUpdateClick = [&updated] { updated = true; };
  EXPECT_FALSE(bar.IsVisible());
  bar.Show(u"27.1"_s);
  EXPECT_TRUE(bar.IsVisible());
  EXPECT_EQ(bar.LinkLabel()->text(), u"Pigeonpost 27.1"_s);
  // The bar's right edge meets the window's, and its top and height match the toolbar's. The 75x24
  // button sits 12 pixels right of the link label.
  EXPECT_EQ(bar.geometry().right(), window.width() - 1);
  EXPECT_EQ(bar.y(), toolBar->geometry().top());
  EXPECT_EQ(bar.height(), toolBar->height());
  EXPECT_EQ(bar.UpdateButton()->size(), QSize(75, 24));
  EXPECT_EQ(bar.UpdateButton()->x(), bar.LinkLabel()->geometry().right() + 1 + 12);
  Shoot(&window, u"notice-bar"_s);

  window.resize(1100, 520);
  // Processing events lets the resize reach the bar before its position is checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(bar.geometry().right(), window.width() - 1);

  // Clicking the link hands the release page address for this product and version to OnOpenUrl.
  QTest::mouseClick(bar.LinkLabel(), Qt::LeftButton);
  EXPECT_EQ(opened, u"https://tarnwick.example/action/releases/?product=pigeonpost&version=27.1"_s);
  // The update button fires its callback and hides the bar.
  QTest::mouseClick(bar.UpdateButton(), Qt::LeftButton);
  EXPECT_TRUE(updated);
  EXPECT_FALSE(bar.IsVisible());

  QMainWindow bare;
  bare.resize(600, 300);
  bare.show();
  TUpdateInfoBar top(&bare);
  top.Show(u"27.1"_s);
  // With no toolbar the bar sits at the top of the window with a height of 32.
  EXPECT_EQ(top.height(), 32);
  EXPECT_EQ(top.y(), 0);
}

TEST_F(AutoUpdateUiTest, EveryPageShowsItsTextsAndButtonsAndServerTextStaysPlain)
{
  TdlgCheckForUpdates dialog(nullptr);
  dialog.show();
  // Showing a release switches to the update-available page and formats the notes like
  // FormatReleaseNotes, with the tag left as plain text.
  dialog.ShowRelease(Release());
  EXPECT_EQ(dialog.State(), dsUpdateAvailable);
  EXPECT_EQ(dialog.NotesText(), u"Version 27.1\n\u2022  <b>Bold</b> is shown as written\n\u2022  Faster sends\n\n"
                                u"Version 26.10\n\u2022  Fix"_s);
  EXPECT_TRUE(Shown(dialog, u"btnUpdate"_s) && Shown(dialog, u"btnSkipVersion"_s) &&
              Shown(dialog, u"btnRemindLater"_s) && Shown(dialog, u"btnClose"_s));
  // Where new versions come through the package manager the button leads
  // to the release's page.
  EXPECT_EQ(dialog.Button(u"btnUpdate"_s)->text(),
            FManager->InstallsThroughInstaller() ? u"Download && Install"_s : u"View release"_s);
  Shoot(&dialog, u"dialog-update-available"_s);

  // Each page lists exactly the buttons it shows. The loop below checks all eight buttons both
  // ways, so a visible button left over from another page also fails.
  const struct
  {
    TDialogState State;
    const char *Name;
    QStringList Buttons;
  } pages[] = {
    {dsChecking, "checking", {u"btnCancel"_s}},
    {dsNoUpdates, "no-updates", {u"btnClose"_s}},
    {dsError, "error", {u"btnTryAgain"_s, u"btnClose"_s}},
    {dsDownloading, "downloading", {u"btnCancel"_s}},
    {dsReadyToInstall, "ready-to-install", {u"btnInstallNow"_s, u"btnInstallLater"_s, u"btnClose"_s}},
  };
  const QStringList all = {u"btnUpdate"_s,     u"btnSkipVersion"_s,  u"btnRemindLater"_s, u"btnTryAgain"_s,
                           u"btnInstallNow"_s, u"btnInstallLater"_s, u"btnCancel"_s,      u"btnClose"_s};
  for (const auto &page : pages) {
    SCOPED_TRACE(page.Name);
    dialog.ShowState(page.State);
    if (page.State == dsDownloading) {
      TDownloadProgress progress;
      progress.TotalBytes = 40 * 1048576;
      progress.DownloadedBytes = 17 * 1048576;
      progress.SpeedBytesPerSec = 3565158;
      FManager->OnDownloadProgress(progress);
      // 17 of 40 MB is 42.5 percent. The wait allows the shown value time to settle near 43 within
      // five seconds.
      EXPECT_TRUE(WaitFor([&] { return std::abs(dialog.ShownPercent() - 43) < 0.2; }, 5000));
    }
    for (const QString &button : all)
      EXPECT_EQ(Shown(dialog, button), page.Buttons.contains(button)) << button.toStdString();
    Shoot(&dialog, u"dialog-"_s + QString::fromLatin1(page.Name));
  }
  // The loop ends on the ready-to-install page, so its text is checked here.
  EXPECT_TRUE(dialog.PageText().contains(u"Ready to install"_s));
  dialog.ShowState(dsDownloading);
  TDownloadProgress unknown;
  unknown.DownloadedBytes = 3565158;
  FManager->OnDownloadProgress(unknown);
  // The locale is not forced in this file, so either decimal separator is accepted. With no total
  // size the percentage stays 0.
  EXPECT_TRUE(dialog.PageText().contains(u"3.4 MB"_s) || dialog.PageText().contains(u"3,4 MB"_s));
  EXPECT_EQ(dialog.ShownPercent(), 0);
}

TEST_F(AutoUpdateUiTest, AFastAnswerWaitsForTheCheckingPageAndEscapeCancelsACheck)
{
  {
    TdlgCheckForUpdates dialog(nullptr);
    // The refused address makes the manager fail almost at once, yet the dialog stays on the
    // checking page until 1500 ms have passed.
    dialog.SetMinDisplayMs(1500);
    dialog.show();
    dialog.StartCheck();
    ASSERT_TRUE(WaitFor([this] { return FManager->State() == ucsError; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.State(), dsChecking);
    ASSERT_TRUE(WaitFor([&] { return dialog.State() == dsError; }));
    // The error page gives the reason the address was refused.
    EXPECT_TRUE(dialog.PageText().contains(u"not an https address"_s));
    Shoot(&dialog, u"dialog-error-refused"_s);
    // Escape on a result page closes without cancelling anything.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(FManager->State(), ucsError);
  }
  {
    TdlgCheckForUpdates dialog(nullptr);
    dialog.show();
    dialog.StartCheck();
    EXPECT_EQ(FManager->State(), ucsChecking);
    // Escape during a check rejects the dialog, returns the manager to idle and clears its
    // completion callback.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(FManager->State(), ucsIdle);
    EXPECT_FALSE(FManager->OnCheckCompleted);
  }
}

TEST_F(AutoUpdateUiTest, AWaitingInstallerIsOfferedInsteadOfASpinner)
{
  TReleaseInfo release = Release();
  release.Sha256 = QString(64, u'a');
  // The installer path is never created. StartCheck then offers the waiting installer instead of
  // starting a check.
  FManager->SetReadyToInstall(FWork.filePath(u"setup.exe"_s), release);
  TdlgCheckForUpdates dialog(nullptr);
  dialog.show();
  dialog.StartCheck();
  EXPECT_EQ(dialog.State(), dsReadyToInstall);
  EXPECT_TRUE(Shown(dialog, u"btnInstallNow"_s));
  // The file is not there: nothing starts, the error is shown.
  QTest::mouseClick(dialog.Button(u"btnInstallNow"_s), Qt::LeftButton);
  // Because the file is missing, the state stays at ready to install.
  EXPECT_EQ(FManager->State(), ucsReadyToInstall);
}

TEST_F(AutoUpdateUiTest, TheSettingsPageEditsTheOptionsAndKeepsTheSkippedVersion)
{
  TAutoUpdateOptions options = FManager->Options();
  options.SkipVersion = u"26.9"_s;
  options.ServiceUrl = u"https://updates.example"_s;
  FManager->ApplyOptions(options);
  TAutoUpdateSettingsPage page;
  std::unique_ptr<QWidget> widget(page.CreateWidget(nullptr));
  widget->show();
  auto radios = widget->findChildren<QRadioButton *>();
  ASSERT_EQ(radios.size(), 4);
  // With these options the second radio button is checked, and no last check is shown as "Never".
  EXPECT_TRUE(radios[1]->isChecked());
  EXPECT_EQ(page.LastCheckText(), u"Never"_s);
  // The fourth radio button selects manual mode, which disables the frequency box and shows
  // "Manual" as the next check.
  radios[3]->click();
  EXPECT_FALSE(widget->findChild<QComboBox *>(u"cmbCheckFrequency"_s)->isEnabled());
  EXPECT_EQ(page.NextCheckText(), u"Manual"_s);
  Shoot(widget.get(), u"settings-page"_s);
  // The third radio button and frequency index 1 select notify mode with daily checks.
  radios[2]->click();
  widget->findChild<QComboBox *>(u"cmbCheckFrequency"_s)->setCurrentIndex(1);
  auto *address = widget->findChild<QLineEdit *>(u"edServiceUrl"_s);
  address->setText(u"http://updates.example"_s);
  QString error;
  // A plain-http address fails validation with a message; an https address passes.
  EXPECT_FALSE(page.Validate(error));
  EXPECT_FALSE(error.isEmpty());
  address->setText(u"https://mirror.example"_s);
  ASSERT_TRUE(page.Validate(error));
  page.Apply();
  EXPECT_EQ(FManager->Options().UpdateMode, umNotify);
  EXPECT_EQ(FManager->Options().CheckFrequency, cfDaily);
  EXPECT_EQ(FManager->Options().ServiceUrl, u"https://mirror.example"_s);
  // Applying the page leaves the skipped version untouched.
  EXPECT_EQ(FManager->Options().SkipVersion, u"26.9"_s);

  RegisterAutoUpdateSettingsPage();
  EXPECT_TRUE(TSettingsPageRegistry::GetInstance().Ids().contains(u"AutoUpdate"_s));
}

// Without a service address the page says that automatic checks are off, and
// an empty address is a valid choice; an address typed in turns them on.
TEST_F(AutoUpdateUiTest, TheSettingsPageSaysChecksAreOffWithoutAnAddress)
{
  TAutoUpdateOptions options = FManager->Options();
  options.ServiceUrl.clear();
  FManager->ApplyOptions(options);
  TAutoUpdateSettingsPage page;
  std::unique_ptr<QWidget> widget(page.CreateWidget(nullptr));
  widget->show();
  auto *note = widget->findChild<QLabel *>(u"lblNoService"_s);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  // With no address a note says automatic checks are off, the next check reads "Off", and an empty
  // address still validates.
  EXPECT_EQ(note->text(), u"Automatic update checks are off: no update service address is set."_s);
  EXPECT_EQ(page.NextCheckText(), u"Off"_s);
  QString error;
  EXPECT_TRUE(page.Validate(error)) << error.toStdString();

  // Typing an address hides the note at once, before Apply is called.
  widget->findChild<QLineEdit *>(u"edServiceUrl"_s)->setText(u"https://mirror.example"_s);
  EXPECT_FALSE(note->isVisible());
  EXPECT_NE(page.NextCheckText(), u"Off"_s);
  page.Apply();
  EXPECT_TRUE(FManager->Options().HasServiceUrl());
}
