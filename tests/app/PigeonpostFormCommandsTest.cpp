#include "app/PigeonpostAbout.h"
#include "app/PigeonpostForm.h"

#include "app/PigeonpostFormOptions.h"
#include "appearance/AppearanceManager.h"
#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "computerlist/ComputerListEditCommands.h"
#include "computerlist/ComputerListEditDialogsUi.h"
#include "computerlist/ComputerListTreeView.h"
#include "delivery/SendMessageOptions.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesTranslation.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class PigeonpostFormCommandsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TMessageDefaultsManager::GetInstance().ApplyOptions(TMessageDefaults());
    TLayoutOptionsManager::GetInstance().ApplyOptions(TLayoutOptions());
    TGeneralOptions general;
    general.CheckState = cstNone;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  }
};

QStringList ActionNames(const QList<QAction *> &AActions)
{
  QStringList names;
  for (QAction *action : AActions)
    if (!action->isSeparator())
      names << action->objectName();
  return names;
}

QMenu *Menu(TPigeonpostForm &AForm, const QString &AName) { return AForm.findChild<QMenu *>(AName); }

// Delivery that succeeds at once, counted.
TSendMessageBackend CountingBackend(std::shared_ptr<std::atomic<int>> ASent)
{
  TSendMessageBackend backend;
  backend.ResolveHostToIP = [](const QString &) { return u"127.0.0.1"_s; };
  backend.IsHostReachable = [](const QString &, int) { return true; };
  backend.IsPortOpen = [](const QString &, int, int) { return true; };
  backend.SendMessageToServer = [ASent](const TSendMessageJob &, const QString &) {
    ++*ASent;
    return TSendMessageResult{};
  };
  return backend;
}

} // namespace

// Every command of the window is in its menu, in the order users look for it.
TEST_F(PigeonpostFormCommandsTest, MenusHoldEveryCommand)
{
  TPigeonpostForm form;
  QStringList titles;
  for (QAction *menu : form.menuBar()->actions())
    titles << menu->text().remove(u'&');
  EXPECT_EQ(titles,
            (QStringList{u"File"_s, u"Computers"_s, u"Message"_s, u"Presets"_s, u"Tools"_s, u"View"_s, u"Help"_s}));
  const QStringList file = ActionNames(Menu(form, u"mnuFile"_s)->actions());
  for (const QString &name : {u"actComputerListNew"_s, u"actComputerListOpen"_s, u"actComputerListSave"_s,
                              u"actComputerListSaveAs"_s, u"actPreferences"_s, u"actExit"_s})
    EXPECT_TRUE(file.contains(name)) << name.toStdString();
  EXPECT_NE(Menu(form, u"miLanguage"_s), nullptr);
  const QStringList message = ActionNames(Menu(form, u"mnuMessage"_s)->actions());
  for (const QString &name :
       {u"actNewMessage"_s, u"actMessagePreview"_s, u"actMessageSend"_s, u"actAddToPresets"_s, u"actPresetsManage"_s})
    EXPECT_TRUE(message.contains(name)) << name.toStdString();
  EXPECT_EQ(ActionNames(Menu(form, u"mnuHelp"_s)->actions()),
            (QStringList{u"actHelp"_s, u"actHome"_s, u"actSupport"_s, u"actFeedback"_s, u"actCheckForUpdates"_s,
                         u"actAbout"_s}));
  EXPECT_EQ(ActionNames(Menu(form, u"miAppearance"_s)->actions()),
            (QStringList{u"actAppearanceAutomatic"_s, u"actAppearanceDark"_s, u"actAppearanceLight"_s}));
  // The list's popup menu ends with the Tools submenu; the send button's
  // menu offers the other message commands.
  const QStringList popup = ActionNames(form.vstComputerList->actions());
  EXPECT_TRUE(popup.contains(u"actTools"_s));
  EXPECT_EQ(form.actTools->menu(), form.ToolsPopupMenu());
  EXPECT_EQ(ActionNames(form.btnSend->menu()->actions()),
            (QStringList{u"actMessagePreview"_s, u"actNewMessage"_s, u"actAddToPresets"_s}));
}

// At the window's first size nothing of the tool bar hides behind its
// overflow arrow.
TEST_F(PigeonpostFormCommandsTest, ToolBarShowsEveryCommandAtTheFirstSize)
{
  TPigeonpostForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto *toolBar = form.findChild<QToolBar *>(u"ToolBar1"_s);
  ASSERT_NE(toolBar, nullptr);
  QStringList hidden;
  int buttons = 0;
  for (QAction *action : toolBar->actions()) {
    if (action->isSeparator() || !action->isVisible())
      continue;
    ++buttons;
    QWidget *button = toolBar->widgetForAction(action);
    if (!button || !button->isVisible())
      hidden << action->objectName();
  }
  EXPECT_GE(buttons, 20);
  EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u", "_s).toStdString() << " at " << form.width();
  for (const QString &name : {u"actComputerListNew"_s, u"actComputerAdd"_s, u"actMessageSend"_s, u"actComputerUpdate"_s,
                              u"actAddToPresets"_s, u"actPreferences"_s, u"actAbout"_s})
    EXPECT_TRUE(ActionNames(toolBar->actions()).contains(name)) << name.toStdString();
}

// The keys of desktop programs: Ctrl+N/O/S on the list file, Del in the
// list, Ctrl+Enter sends, F5 updates the computers, F1 helps.
TEST_F(PigeonpostFormCommandsTest, KeyboardShortcuts)
{
  auto sent = std::make_shared<std::atomic<int>>(0);
  TPigeonpostForm form(CountingBackend(sent));
  EXPECT_EQ(form.actComputerListNew->shortcut(), QKeySequence(u"Ctrl+N"_s));
  EXPECT_EQ(form.actComputerListOpen->shortcut(), QKeySequence(u"Ctrl+O"_s));
  EXPECT_EQ(form.actComputerListSave->shortcut(), QKeySequence(u"Ctrl+S"_s));
  EXPECT_EQ(form.actDelete->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(form.actDelete->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_EQ(form.actComputerUpdate->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(form.actHelp->shortcut(), QKeySequence(Qt::Key_F1));

  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.ComputerListController().AddComputerObject(u"PC1"_s, QString(), nullptr);
  form.actCheckAll->trigger();
  form.mMessage->setPlainText(u"Hello"_s);
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form, 2000))
    QApplication::setActiveWindow(&form);
  // Del while typing edits the text; it never deletes computers.
  form.vstComputerList->setCurrentIndex(form.ComputerListController().ItemModel()->index(0, 0));
  form.mMessage->setFocus();
  form.mMessage->moveCursor(QTextCursor::Start);
  QTest::keyClick(form.mMessage, Qt::Key_Delete);
  EXPECT_EQ(form.mMessage->toPlainText(), u"ello"_s);
  EXPECT_TRUE(form.ComputerListController().HasItems());
  // Ctrl+Enter in the message sends it.
  QTest::keyClick(form.mMessage, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(WaitFor([&] { return *sent == 1 && !form.IsSending(); }, 10000));
  EXPECT_EQ(form.mMessage->toPlainText(), u"ello"_s) << "no line break typed";
}

// The menus show the names of the keys in the chosen language.
TEST_F(PigeonpostFormCommandsTest, ShortcutKeyNamesAreTranslated)
{
  TPigeonpostForm form;
  TLangChanger::Instance().SetLangFile(QStringLiteral(PP_SOURCE_DIR "/data/languages/German.lng"));
  EXPECT_EQ(form.actComputerListNew->shortcut().toString(QKeySequence::NativeText), u"Strg+N"_s);
  EXPECT_EQ(form.actDelete->shortcut().toString(QKeySequence::NativeText), u"Entf"_s);
  EXPECT_EQ(form.actMessageSend->shortcut().toString(QKeySequence::NativeText), u"Strg+Eingabe"_s);
  TLangChanger::Instance().SetLangFile(QString());
  EXPECT_EQ(form.actComputerListNew->shortcut().toString(QKeySequence::NativeText), u"Ctrl+N"_s);
}

// An empty list at start offers to add computers; Yes opens the add dialog
// (the discovery wizard once it is there). Not asked when switched off or
// when the list has computers.
TEST_F(PigeonpostFormCommandsTest, EmptyListAtStartOffersToAddComputers)
{
  const struct
  {
    bool SwitchedOff;
    bool HasComputer;
    bool Asked;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const auto &c : cases) {
    TGeneralOptions general = TGeneralOptionsManager::GetInstance().GetOptions();
    general.DontShowAskWizardIfEmpty = c.SwitchedOff;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
    TPigeonpostForm form;
    if (c.HasComputer)
      form.ComputerListController().AddComputerObject(u"PC1"_s, QString(), nullptr);
    QStringList questions;
    bool dialogShown = false;
    // The add dialog opens inside the start-up handler; it is answered from
    // within its own event loop.
    // Added by hand here: the discovery wizard, which "Yes" opens where it is
    // available, has tests of its own.
    form.ComputerListEditCommands()->actAddComputersFrom->setEnabled(false);
    form.AskAddComputers = [&questions, &dialogShown](QWidget *, const QString &AText) {
      questions << AText;
      QTimer::singleShot(0, [&dialogShown] {
        WaitFor([] { return qobject_cast<TComputerEditDialog *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        if (auto *dialog = qobject_cast<TComputerEditDialog *>(QApplication::activeModalWidget())) {
          dialogShown = true;
          dialog->edComputerName->setText(u"PC-07"_s);
          dialog->Buttons->button(QDialogButtonBox::Ok)->click();
        }
      });
      return true;
    };
    QTest::qWait(400);
    EXPECT_EQ(questions.size(), c.Asked ? 1 : 0) << c.SwitchedOff << c.HasComputer;
    if (c.Asked) {
      EXPECT_EQ(questions.value(0), u"Computer list is empty. Add computers from another source?"_s);
      EXPECT_TRUE(dialogShown);
      EXPECT_NE(form.ComputerListController().FindComputerByName(u"PC-07"_s), nullptr);
    }
    form.ComputerListController().SetModified(false);
  }
  TGeneralOptionsManager::GetInstance().ApplyOptions(TGeneralOptions());
}

// Help opens the vendor's pages with the desktop's handler; each command its own page.
TEST_F(PigeonpostFormCommandsTest, HelpCommandsOpenTheirPages)
{
  TPigeonpostForm form;
  QStringList opened;
  form.OpenWebLink = [&opened](const QString &AUrl) { opened << AUrl; };
  for (QAction *action : {form.actHelp, form.actHome, form.actSupport, form.actFeedback})
    action->trigger();
  EXPECT_EQ(opened, (QStringList{VendorWebLink(vlHelp), VendorWebLink(vlHome), VendorWebLink(vlSupport),
                                 VendorWebLink(vlFeedback)}));
  EXPECT_TRUE(opened.value(0).contains(u"/action/help/"_s));
  EXPECT_TRUE(opened.value(1).contains(u"/action/home/"_s));
}

// Help (F1) opens the user guide installed with the program when there is
// one, so that it works with no web site to reach; else the vendor's page.
TEST_F(PigeonpostFormCommandsTest, HelpOpensTheInstalledUserGuide)
{
  QTemporaryDir programDir;
  ASSERT_TRUE(programDir.isValid());
  const TProgramPaths saved = ProgramPaths();
  TProgramPaths paths = saved;
  paths.ProgramDir = programDir.path() + u'/';
  SetProgramPaths(paths);
  TPigeonpostForm form;
  QStringList opened;
  form.OpenWebLink = [&opened](const QString &AUrl) { opened << AUrl; };
  form.actHelp->trigger();
  QFile guide(programDir.filePath(u"user-guide.html"_s));
  ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
  guide.close();
  form.actHelp->trigger();
  SetProgramPaths(saved);
  EXPECT_EQ(opened, (QStringList{VendorWebLink(vlHelp), QUrl::fromLocalFile(guide.fileName()).toString()}));
}

// Preferences and the update check are plugged in by their features and can
// be replaced; after the preferences the send options are read again.
TEST_F(PigeonpostFormCommandsTest, PreferencesAndUpdatesArePlugInPoints)
{
  TPigeonpostForm form;
  EXPECT_TRUE(form.actPreferences->isEnabled());
  EXPECT_TRUE(form.actCheckForUpdates->isEnabled());
  int checks = 0;
  form.SetCheckForUpdatesHandler([&checks](QWidget *) { ++checks; });
  form.actCheckForUpdates->trigger();
  EXPECT_EQ(checks, 1);
  form.SetPreferencesHandler([](QWidget *) {
    TGeneralOptions general = TGeneralOptionsManager::GetInstance().GetOptions();
    general.MaxThreads = 7;
    general.TCPPort = 4445;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  });
  ASSERT_TRUE(form.actPreferences->isEnabled());
  form.actPreferences->trigger();
  EXPECT_EQ(form.ComputerListController().CheckTCPPort(), 4445);
}

// Tools act on the computer under the list's cursor: none on a group.
TEST_F(PigeonpostFormCommandsTest, ToolsNeedAFocusedComputer)
{
  TPigeonpostForm form;
  TComputerListController &list = form.ComputerListController();
  auto *group = list.AddGroupObject(u"Lab"_s, QString(), nullptr);
  list.AddComputerObject(u"PC1"_s, QString(), group);
  EXPECT_FALSE(form.actTools->isEnabled());
  form.vstComputerList->expandAll();
  form.vstComputerList->setCurrentIndex(list.ItemModel()->IndexOf(list.FindComputerByName(u"PC1"_s)));
  EXPECT_TRUE(form.actTools->isEnabled());
  ASSERT_NE(form.FocusedComputer(), nullptr);
  EXPECT_EQ(form.FocusedComputer()->Name(), u"PC1"_s);
  form.vstComputerList->setCurrentIndex(list.ItemModel()->IndexOf(group));
  EXPECT_FALSE(form.actTools->isEnabled());
  EXPECT_EQ(form.FocusedComputer(), nullptr);
  list.SetModified(false);
}

TEST(PigeonpostAbout, ArchitectureAndBuildDateTexts)
{
  const std::pair<const char *, const char *> cases[] = {{"x86_64", "64-bit"}, {"i386", "32-bit"},
                                                         {"i686", "32-bit"},   {"arm64", "ARM64"},
                                                         {"arm", "ARM"},       {"riscv64", "riscv64"}};
  for (const auto &[arch, text] : cases)
    EXPECT_EQ(ProcessorArchitectureText(QString::fromLatin1(arch)), QString::fromLatin1(text)) << arch;
  EXPECT_EQ(BuildDateText("Dec 14 2026"), u"2026-12-14"_s);
  EXPECT_EQ(BuildDateText("Feb  3 2027"), u"2027-02-03"_s);
  EXPECT_EQ(BuildDateText("??? ?? ????"), u"??? ?? ????"_s);
}

// The about box: name, version, build, the system and the licence; the
// window's title is set again afterwards.
TEST_F(PigeonpostFormCommandsTest, AboutBoxShowsVersionSystemAndLicence)
{
  TPigeonpostForm form;
  QStringList seen;
  QTimer::singleShot(0, [&seen] {
    WaitFor([] { return qobject_cast<TAboutDialog *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
    if (auto *about = qobject_cast<TAboutDialog *>(QApplication::activeModalWidget())) {
      seen << about->windowTitle() << about->lblVersion->text() << about->lblBuilt->text()
           << about->mSystemInfo->toPlainText() << about->lblLicence->text();
      about->reject();
    }
  });
  const QString title = form.windowTitle();
  form.setWindowTitle(u"changed"_s);
  form.actAbout->trigger();
  ASSERT_EQ(seen.size(), 5);
  EXPECT_EQ(seen[0], u"About "_s + ProductName());
  EXPECT_EQ(seen[1], u"Version "_s + FileVersionText() + (ReleaseFlag().isEmpty() ? QString() : u' ' + ReleaseFlag()));
  EXPECT_EQ(seen[2], u"Built on "_s + BuildDateText());
  EXPECT_TRUE(seen[3].contains(u"Operating system: "_s)) << seen[3].toStdString();
  EXPECT_TRUE(seen[3].contains(ProcessorArchitectureText(QSysInfo::currentCpuArchitecture())));
  EXPECT_TRUE(seen[4].contains(u"GPL-3.0-or-later"_s));
  EXPECT_EQ(form.windowTitle(), title);
}

// Every standard icon of the window stays visible on the dark theme.
TEST_F(PigeonpostFormCommandsTest, WindowIconsStayLegibleOnTheDarkTheme)
{
  TPigeonpostForm form;
  form.Appearance()->SetMode(amDark);
  QStringList invisible;
  for (QAction *action : form.findChildren<QAction *>()) {
    if (action->icon().isNull())
      continue;
    if (IsDarkGlyph(action->icon().pixmap(16, 16).toImage()))
      invisible << action->objectName();
  }
  EXPECT_TRUE(invisible.isEmpty()) << invisible.join(u", "_s).toStdString();
  EXPECT_FALSE(form.windowIcon().isNull());
  form.Appearance()->SetMode(amAutomatic);
}
