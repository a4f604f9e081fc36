// A whole session through the real window, as a user has it on the first
// start: an empty data folder, the question about the empty list, adding
// computers, a preset, ticks, a send against the scripted session stand-in,
// the log and the history, a tool, help, German, the dark theme, About, Preferences, and closing.
// Every step leaves a screenshot in <build>/screenshots/session (session-xcb
// on a real X server). Run both offscreen and on a real X server (xvfb-run)
// by CTest.
//
// Each step is a function of TSession, so the steps of features that join
// the window later (tools, preferences) are added the same way.

#include "app/AppStartup.h"
#include "app/PigeonpostAbout.h"
#include "app/PigeonpostForm.h"

#include "appearance/AppearanceManager.h"
#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "computerlist/ComputerListEditCommands.h"
#include "computerlist/ComputerListEditDialogsUi.h"
#include "computerlist/ComputerListTreeView.h"
#include "discovery/DiscoveryWizard.h"
#include "history/MessageHistoryFrame.h"
#include "languages/LanguagesMenuManager.h"
#include "logging/LoggingViewerFrame.h"
#include "preferences/PreferencesDialog.h"
#include "presets/PresetsUi.h"
#include "delivery/SendMessageOptions.h"
#include "platform/ProcessStart.h"
#include "tools/CommandListUi.h"
#include "support/ScriptedSessions.h"
#include "support/WaitFor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The offscreen and the X server run may run side by side: each has its own folder.
QString ScreenshotDir()
{
  const QString platform = QGuiApplication::platformName();
  const QString dir = QStringLiteral(PP_BINARY_DIR) + u"/screenshots/session"_s +
                      (platform == u"offscreen"_s ? QString() : u'-' + platform);
  QDir().mkpath(dir);
  return dir;
}

// The shown modal window of type D: the active modal window, or else any
// shown modal top-level of that type (one opened from inside another's
// handler may not be the active modal window yet on a real X server).
template <class D> D *ShownModal()
{
  if (auto *active = qobject_cast<D *>(QApplication::activeModalWidget()); active && active->isVisible())
    return active;
  for (QWidget *window : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<D *>(window); dialog && dialog->isVisible() && dialog->isModal())
      return dialog;
  return nullptr;
}

// The class names of the shown modal windows, for a failure message.
std::string ShownModals()
{
  std::string names;
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->isModal())
      names += std::string(names.empty() ? "" : ", ") + window->metaObject()->className();
  return names.empty() ? "none" : names;
}

// Runs AAct on the next modal window of type D once it shows. Polled by a
// timer rather than waited for: the window may open inside another event
// loop (a dialog that the start-up handler opens), which a waiting loop
// below it would never see. When none shows in time, the modal windows that
// did show are named and rejected, so the session fails instead of hanging.
template <class D> void OnNextModal(std::function<void(D &)> AAct)
{
  auto *timer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(30000);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, AAct] {
    D *dialog = ShownModal<D>();
    if (!dialog) {
      if (deadline->hasExpired()) {
        timer->stop();
        timer->deleteLater();
        ADD_FAILURE() << "no " << D::staticMetaObject.className() << " showed; modal windows: " << ShownModals();
        for (QWidget *window : QApplication::topLevelWidgets())
          if (auto *other = qobject_cast<QDialog *>(window); other && other->isVisible() && other->isModal())
            other->reject();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    // Laid out and painted for the screenshot.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, 5000));
    QTest::qWait(150);
    AAct(*dialog);
  });
  timer->start(20);
}

QString RunPython(const QString &AScript, const QStringList &AArguments)
{
  QProcess python;
  python.start(u"python3"_s, QStringList{u"-c"_s, AScript} + AArguments);
  if (!python.waitForFinished(20000))
    return u"python3 did not finish"_s;
  return QString::fromUtf8(python.readAllStandardOutput()) + QString::fromUtf8(python.readAllStandardError());
}

class TSession
{
public:
  TSession()
  {
    FOldPath = qgetenv("PATH");
    FOldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", FHome.path().toUtf8());
    // The desktop's link handler is a stand-in that writes down what it was given.
    const QString bin = FHome.filePath(u"bin"_s);
    QDir().mkpath(bin);
    QFile opener(bin + u"/xdg-open"_s);
    if (opener.open(QIODevice::WriteOnly)) {
      opener.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + LinksFile().toUtf8() + "'\n"));
      opener.close();
      opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", bin.toUtf8() + ':' + FOldPath);
  }
  ~TSession()
  {
    qputenv("PATH", FOldPath);
    FOldDataHome.isNull() ? void(qunsetenv("XDG_DATA_HOME")) : void(qputenv("XDG_DATA_HOME", FOldDataHome));
  }

  QString DataDir() const { return FHome.filePath(CompanyName() + u'/' + ProductName()); }
  QString LinksFile() const { return FHome.filePath(u"links.txt"_s); }

  // A numbered picture of AWidget (a window, a dialog, a menu).
  void Shot(QWidget *AWidget, const QString &AName)
  {
    QTest::qWait(60);
    const QString file = ScreenshotDir() + u"/%1-%2.png"_s.arg(++FShot, 2, 10, QChar(u'0')).arg(AName);
    EXPECT_TRUE(AWidget->grab().save(file)) << file.toStdString();
  }

  // Each menu of the menu bar, opened and pictured.
  void ShotMenus(TPigeonpostForm &AWindow, const QString &ASuffix)
  {
    for (QAction *entry : AWindow.menuBar()->actions()) {
      QMenu *menu = entry->menu();
      if (!menu)
        continue;
      emit menu->aboutToShow();
      menu->popup(AWindow.mapToGlobal(AWindow.menuBar()->actionGeometry(entry).bottomLeft()));
      EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
      Shot(menu, u"menu-"_s + menu->objectName() + u'-' + ASuffix);
      menu->hide();
    }
  }

private:
  QTemporaryDir FHome;
  QByteArray FOldPath;
  QByteArray FOldDataHome;
  int FShot = 0;
};

void Activate(QWidget &AWindow)
{
  AWindow.activateWindow();
  if (!QTest::qWaitForWindowActive(&AWindow, 2000))
    QApplication::setActiveWindow(&AWindow);
}

// Adds AAddress through the wizard's IP range source: a range of that one
// address, no name lookups (nothing leaves the machine), no groups.
void AddThroughTheWizard(TSession &ASession, TdlgWizardComputerList &AWizard, const QString &AAddress)
{
  // Found by name as the user finds them by their labels: the range page
  // is the one on show.
  auto *range = AWizard.pnlSourceHost->findChild<QWidget *>(u"TIPRangeSourceFrame"_s);
  auto *start = range ? range->findChild<QLineEdit *>(u"edtStartIP"_s) : nullptr;
  auto *stop = range ? range->findChild<QLineEdit *>(u"edtStopIP"_s) : nullptr;
  auto *resolve = range ? range->findChild<QCheckBox *>(u"chkResolveNames"_s) : nullptr;
  auto *onlyLive = range ? range->findChild<QCheckBox *>(u"chkOnlyLive"_s) : nullptr;
  auto *noGroups = range ? range->findChild<QRadioButton *>(u"rbNoGroups"_s) : nullptr;
  if (!range || !range->isVisible() || !start || !stop || !resolve || !onlyLive || !noGroups) {
    ADD_FAILURE() << "the wizard does not start on the IP range page";
    AWizard.reject();
    return;
  }
  start->setText(AAddress);
  stop->setText(AAddress);
  resolve->setChecked(false);
  onlyLive->setChecked(false);
  noGroups->setChecked(true);
  ASession.Shot(&AWizard, u"wizard-range"_s);
  AWizard.btnNext->click();
  if (!WaitFor([&] { return AWizard.CurrentSource() && !AWizard.CurrentSource()->IsRunning(); }, 30000) ||
      AWizard.tvFound->topLevelItemCount() != 1) {
    ADD_FAILURE() << "the range did not give the one address";
    AWizard.reject();
    return;
  }
  ASession.Shot(&AWizard, u"wizard-found"_s);
  AWizard.btnNext->click();
  ASession.Shot(&AWizard, u"wizard-finish"_s);
  AWizard.btnFinish->click();
}

} // namespace

TEST(PigeonpostFormSession, FirstStartToCloseThroughTheWindow)
{
  TSession session;
  TScriptedSessions sessions(0);
  ASSERT_FALSE(QFileInfo::exists(session.DataDir())) << "the data folder starts empty";
  StartProgram({u"pigeonpost"_s});
  ASSERT_TRUE(QFileInfo(session.DataDir() + u"/options.ini"_s).isFile());

  auto window = std::make_unique<TPigeonpostForm>(sessions.Backend());
  TPigeonpostForm &form = *window;
  // Where somebody can see it the window asks itself, and "Yes" opens the
  // discovery wizard. Offscreen it does not ask: the test asks in its place,
  // and without the wizard "Yes" opens the add dialog.
  const bool display = QGuiApplication::platformName() != u"offscreen"_s;
  if (!display) {
    form.ComputerListEditCommands()->actAddComputersFrom->setEnabled(false);
    form.AskAddComputers = [](QWidget *AParent, const QString &AQuestion) {
      return QMessageBox::warning(AParent, ApplicationTitle(), AQuestion, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes) == QMessageBox::Yes;
    };
  }
  ASSERT_EQ(form.ComputerListEditCommands()->actAddComputersFrom->isEnabled(), display);

  // 1. The first start: the list is empty, the window asks; Yes opens the
  // wizard (which finds 127.0.0.2 in a range of one address) or the add dialog.
  QString question;
  int questions = 0;
  OnNextModal<QMessageBox>([&](QMessageBox &ABox) {
    question = ABox.text();
    ++questions;
    session.Shot(&ABox, u"empty-list-question"_s);
    if (display)
      OnNextModal<TdlgWizardComputerList>(
        [&](TdlgWizardComputerList &AWizard) { AddThroughTheWizard(session, AWizard, u"127.0.0.2"_s); });
    else
      OnNextModal<TComputerEditDialog>([&](TComputerEditDialog &ADialog) {
        QTest::keyClicks(ADialog.edComputerName, u"127.0.0.2"_s);
        QTest::keyClicks(ADialog.edDescription, u"Front desk"_s);
        session.Shot(&ADialog, u"add-computer"_s);
        ADialog.Buttons->button(QDialogButtonBox::Ok)->click();
      });
    ABox.button(QMessageBox::Yes)->click();
  });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Activate(form);
  session.Shot(&form, u"window-first-start"_s);
  ASSERT_TRUE(WaitFor([&] { return form.ComputerListController().HasItems(); }, 15000)) << "no computer added";
  EXPECT_EQ(question, u"Computer list is empty. Add computers from another source?"_s);
  EXPECT_EQ(questions, 1);

  // 2. A second computer with the tool bar's "Add computer" button.
  auto *toolBar = form.findChild<QToolBar *>(u"ToolBar1"_s);
  QWidget *addButton = toolBar->widgetForAction(form.ComputerListEditCommands()->actComputerAdd);
  ASSERT_NE(addButton, nullptr);
  OnNextModal<TComputerEditDialog>([&](TComputerEditDialog &ADialog) {
    QTest::keyClicks(ADialog.edComputerName, u"127.0.0.3"_s);
    ADialog.Buttons->button(QDialogButtonBox::Ok)->click();
  });
  QTest::mouseClick(addButton, Qt::LeftButton);
  ASSERT_NE(form.ComputerListController().FindComputerByName(u"127.0.0.3"_s), nullptr);
  session.Shot(&form, u"two-computers"_s);

  // 3. A preset from the presets button's menu fills the editor.
  QTimer::singleShot(0, [&] {
    WaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 5000);
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!popup) {
      ADD_FAILURE() << "the presets menu did not open";
      return;
    }
    QTest::qWait(100);
    session.Shot(popup, u"presets-menu"_s);
    QAction *chosen = nullptr;
    for (QAction *category : popup->actions())
      if (category->menu())
        for (QAction *preset : category->menu()->actions())
          if (preset->text() == u"Log off for maintenance"_s)
            chosen = preset;
    popup->close();
    if (chosen)
      chosen->trigger();
    else
      ADD_FAILURE() << "the shipped preset is not in the menu";
  });
  QTest::mouseClick(form.btnPresets, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.edTitle->text() == u"Maintenance"_s; }, 5000));
  EXPECT_TRUE(form.mMessage->toPlainText().startsWith(u"Please log off"_s));
  session.Shot(&form, u"preset-chosen"_s);

  // 4. Both ticked (a click on each box), sent with Ctrl+Enter.
  QAbstractItemModel *model = form.vstComputerList->model();
  for (int row = 0; row < model->rowCount(); ++row)
    ASSERT_TRUE(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(form.edTo->text(), u"127.0.0.2, 127.0.0.3"_s);
  ASSERT_TRUE(form.actMessageSend->isEnabled());
  Activate(form);
  form.mMessage->setFocus();
  QTest::keyClick(form.mMessage, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return form.SentSuccessCount() == 2 && !form.IsSending(); }, 20000))
    << form.LogView->PlainText().toStdString();

  // 5. The result in the log pane and in the history.
  ASSERT_TRUE(WaitFor([&] { return form.LogView->PlainText().contains(u"recipients"_s); }, 10000));
  const QString log = form.LogView->PlainText();
  EXPECT_TRUE(log.contains(u"127.0.0.2: Message was sent successfully."_s)) << log.toStdString();
  EXPECT_TRUE(log.contains(u"Message was sent to all 2 recipients."_s)) << log.toStdString();
  form.pcInfo->setCurrentIndex(0);
  session.Shot(&form, u"sent-log"_s);
  form.pcInfo->setCurrentWidget(form.MessageHistoryFrame());
  auto *history = form.MessageHistoryFrame()->findChild<QAbstractItemView *>();
  ASSERT_NE(history, nullptr);
  ASSERT_TRUE(WaitFor([&] { return history->model() && history->model()->rowCount() == 1; }, 5000));
  session.Shot(&form, u"sent-history"_s);

  // 5b. A shipped tool from the list's Tools submenu, for the computer under
  // the cursor; the program it would start is recorded instead of started.
  std::vector<platform::TProcessStartRequest> started;
  form.Tools()->Manager().SetProcessStarter(
    [&](const platform::TProcessStartRequest &ARequest, platform::TProcessExitHandler AOnExit, std::u16string &) {
      started.push_back(ARequest);
      if (AOnExit)
        AOnExit(0);
      return std::int64_t{4242};
    });
  TComputerListController &listController = form.ComputerListController();
  form.vstComputerList->setCurrentIndex(
    listController.ItemModel()->IndexOf(listController.FindComputerByName(u"127.0.0.2"_s)));
  QAction *ping = nullptr;
  QMenu *toolsPopup = form.ToolsPopupMenu();
  ASSERT_NE(toolsPopup, nullptr);
  emit toolsPopup->aboutToShow();
  for (QAction *category : toolsPopup->actions())
    if (category->menu() && category->text() == u"Network"_s) {
      emit category->menu()->aboutToShow();
      for (QAction *entry : category->menu()->actions())
        if (entry->text() == u"Ping"_s)
          ping = entry;
    }
  ASSERT_NE(ping, nullptr);
  ASSERT_TRUE(ping->isEnabled());
  ping->trigger();
  ASSERT_TRUE(WaitFor([&] { return form.Tools()->Manager().GetExecutionHistoryCount() == 1; }, 10000));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Program, u"x-terminal-emulator");
  EXPECT_EQ(started[0].Arguments, (std::vector<std::u16string>{u"-e", u"ping", u"-c", u"4", u"127.0.0.2"}));
  form.Tools()->actExecutionHistory->trigger();
  if (QWidget *historyDialog = form.Tools()->HistoryDialog()) {
    QTest::qWait(150);
    session.Shot(historyDialog, u"tool-history"_s);
    historyDialog->close();
  }

  // 6. Help > Homepage goes to the desktop's link handler.
  session.ShotMenus(form, u"light"_s);
  form.actHome->trigger();
  ASSERT_TRUE(WaitFor([&] { return QFileInfo(session.LinksFile()).size() > 0; }, 10000));
  {
    QFile links(session.LinksFile());
    ASSERT_TRUE(links.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(links.readAll()).trimmed(), VendorWebLink(vlHome));
  }

  // 7. German from File > Language, then the dark theme from View > Appearance.
  auto *languages = form.findChild<TLanguageMenuManager *>();
  ASSERT_NE(languages, nullptr);
  ASSERT_TRUE(languages->HasLanguage(u"German"_s)) << LanguagesDir().toStdString();
  languages->FindMenuItemByLanguage(u"German"_s)->trigger();
  EXPECT_EQ(form.menuBar()->actions().first()->text().remove(u'&'), u"Datei"_s);
  EXPECT_EQ(form.findChild<QMenu *>(u"mnuView"_s)->title().remove(u'&'), u"Ansicht"_s);
  EXPECT_EQ(form.btnPresets->text(), u"Vorlagen"_s);
  // The menus built from the presets and the tools carry their commands in German too.
  auto menuTexts = [](QMenu *AMenu) {
    QStringList texts;
    for (QAction *entry : AMenu->actions())
      if (!entry->menu() && !entry->isSeparator())
        texts << entry->text().remove(u'&'); // without the Alt letters
    return texts.join(u" | "_s).toStdString();
  };
  EXPECT_EQ(menuTexts(form.Presets()->PresetsMenu()),
            "Vorlagen importieren | Vorlagen exportieren | Auf Standard zurücksetzen | Vorlagen verwalten | "
            "Nachricht zu den Vorlagen hinzufügen");
  EXPECT_EQ(menuTexts(form.Tools()->ToolsMenu()),
            "Werkzeuge importieren | Werkzeuge exportieren | "
            "Auf Standard zurücksetzen | Werkzeuge verwalten | Ausführungsverlauf");
  session.Shot(&form, u"german"_s);
  form.Appearance()->actAppearanceDark->trigger();
  EXPECT_TRUE(TAppearanceManager::IsDark());
  EXPECT_TRUE(WaitFor([&] { return form.palette().color(QPalette::Window).lightness() < 80; }, 2000));
  session.Shot(&form, u"german-dark"_s);
  session.ShotMenus(form, u"dark"_s);

  // 8. About, in German and dark.
  QString aboutTitle;
  OnNextModal<TAboutDialog>([&](TAboutDialog &ADialog) {
    aboutTitle = ADialog.windowTitle();
    session.Shot(&ADialog, u"about-dark"_s);
    ADialog.reject();
  });
  form.actAbout->trigger();
  EXPECT_EQ(aboutTitle, u"Über "_s + ProductName());
  form.Appearance()->actAppearanceLight->trigger();
  OnNextModal<TAboutDialog>([&](TAboutDialog &ADialog) {
    session.Shot(&ADialog, u"about-light"_s);
    ADialog.reject();
  });
  form.actAbout->trigger();
  form.Appearance()->actAppearanceDark->trigger();

  // 8b. File > Preferences: every page looked at, the worker count changed; OK
  // applies it to the running program and writes it to options.ini.
  QStringList pageTitles;
  OnNextModal<TdlgOptions>([&](TdlgOptions &ADialog) {
    for (int i = 0; i < ADialog.PageCount(); ++i) {
      ADialog.SelectPage(i);
      QTest::qWait(50);
      pageTitles << ADialog.Page(i)->Title();
      session.Shot(&ADialog, u"preferences-%1"_s.arg(i));
    }
    ADialog.SelectPage(ADialog.FindPage(u"General"_s));
    auto *threads = ADialog.findChild<QLineEdit *>(u"edThreads"_s);
    ASSERT_NE(threads, nullptr);
    threads->setText(u"7"_s);
    ADialog.OKBtn->click();
  });
  form.actPreferences->trigger();
  EXPECT_GE(pageTitles.size(), 5) << pageTitles.join(u", "_s).toStdString();
  EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions().MaxThreads, 7);

  // 9. File > Exit: the unsaved list is offered for saving (in German); No closes.
  QString saveQuestion;
  OnNextModal<QMessageBox>([&](QMessageBox &ABox) {
    saveQuestion = ABox.text();
    session.Shot(&ABox, u"close-save-question"_s);
    ABox.button(QMessageBox::No)->click();
  });
  form.actExit->trigger();
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }, 5000));
  EXPECT_EQ(saveQuestion.toStdString(), "Die Computerliste wurde geändert. Änderungen speichern?");
  window.reset();
  FinishProgram();

  // The stand-in delivered the preset to both computers' sessions.
  const std::vector<QJsonObject> sends = sessions.Calls(u"send"_s);
  QStringList servers;
  for (const QJsonObject &send : sends) {
    servers << send.value(u"server"_s).toString();
    EXPECT_EQ(send.value(u"title"_s).toString(), u"Maintenance"_s);
    EXPECT_TRUE(send.value(u"ok"_s).toBool());
  }
  servers.sort();
  EXPECT_EQ(servers, (QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}));

  // The database holds the one message as typed; options.ini the language and the theme.
  const QString check = RunPython(uR"(import configparser, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute("SELECT title, adresses, type FROM message_history"):
    print("history", *row, sep="|")
ini = configparser.ConfigParser(interpolation=None, strict=False)
ini.optionxform = str
ini.read(sys.argv[2], encoding="utf-8-sig")
d = ini["Defaults"]
print("ini", d.get("DefaultLang"), d.get("DefaultAutoMode"), d.get("DefaultDarkMode"), sep="|")
)"_s,
                                  {session.DataDir() + u"/database.sqlite"_s, session.DataDir() + u"/options.ini"_s});
  EXPECT_EQ(check, u"history|Maintenance|127.0.0.2, 127.0.0.3|1\nini|German|0|1\n"_s);
}
