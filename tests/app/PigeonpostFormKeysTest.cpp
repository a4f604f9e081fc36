#include "app/PigeonpostForm.h"
#include "app/PigeonpostMnemonics.h"

#include "app/PigeonpostFormOptions.h"
#include "common/CommonProgramInfo.h"
#include "computerlist/ComputerListSerializers.h"
#include "delivery/SendMessageOptions.h"
#include "languages/LanguagesTranslation.h"
#include "presets/PresetsEditor.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class PigeonpostFormKeysTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TMessageDefaultsManager::GetInstance().ApplyOptions(TMessageDefaults());
    TLayoutOptionsManager::GetInstance().ApplyOptions(TLayoutOptions());
    TGeneralOptions general;
    general.CheckState = cstNone;
    general.DontShowAskWizardIfEmpty = true;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  }
  void TearDown() override { TLangChanger::Instance().SetLangFile(QString()); }
};

// The letter a text marks with a single "&", lower case; empty when none.
QString MarkedLetter(const QString &AText)
{
  for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
    if (AText.at(i) != u'&')
      continue;
    if (AText.at(i + 1) == u'&') {
      ++i;
      continue;
    }
    return AText.at(i + 1).toLower();
  }
  return {};
}

// Each menu's entries without a letter of their own or sharing one.
QStringList MnemonicFaults(QWidget *AMenu, const QString &AName, QStringList &AFaults)
{
  QStringList letters;
  for (QAction *action : AMenu->actions()) {
    if (action->isSeparator() || action->text().isEmpty())
      continue;
    const QString letter = MarkedLetter(action->text());
    if (letter.isEmpty())
      AFaults << AName + u": no letter in \""_s + action->text() + u'"';
    else if (letters.contains(letter))
      AFaults << AName + u": \""_s + letter + u"\" twice, in \""_s + action->text() + u'"';
    letters << letter;
    if (QMenu *submenu = action->menu()) {
      emit submenu->aboutToShow();
      MnemonicFaults(submenu, AName + u" > "_s + action->text(), AFaults);
    }
  }
  return AFaults;
}

} // namespace

TEST(Mnemonics, EachEntryGetsALetterOfItsOwn)
{
  const struct
  {
    QStringList Texts;
    QStringList Expected;
  } cases[] = {
    {{u"File"_s, u"Computers"_s, u"Message"_s}, {u"&File"_s, u"&Computers"_s, u"&Message"_s}},
    // A word start before any other letter; then any free letter.
    {{u"Save"_s, u"Save as..."_s, u"Search"_s}, {u"&Save"_s, u"Save &as..."_s, u"S&earch"_s}},
    // A translator's letter stays, also when it comes later in the menu.
    {{u"Exit now"_s, u"E&xit"_s}, {u"&Exit now"_s, u"E&xit"_s}},
    // The second of two marks with the same letter chooses anew.
    {{u"&Open"_s, u"&Options"_s}, {u"&Open"_s, u"O&ptions"_s}},
    // "&&" is a plain "&", not a mark and not a candidate.
    {{u"&& more"_s}, {u"&& &more"_s}},
    // No free letter left: the text stays as it is.
    {{u"A"_s, u"a"_s, u"\u00c4rger"_s}, {u"&A"_s, u"a"_s, u"&\u00c4rger"_s}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WithMnemonics(c.Texts), c.Expected) << c.Texts.join(u" | "_s).toStdString();
}

// Every menu of the window, its submenus and the menu bar, in English and in
// the shipped German, give each entry its own Alt letter.
TEST_F(PigeonpostFormKeysTest, EveryMenuHasUniqueMnemonicsInEnglishAndGerman)
{
  for (const QString &language : {QString(), QStringLiteral(PP_SOURCE_DIR "/data/languages/German.lng")}) {
    TLangChanger::Instance().SetLangFile(language);
    TPigeonpostForm form;
    QStringList faults;
    MnemonicFaults(form.menuBar(), u"menu bar"_s, faults);
    EXPECT_TRUE(faults.isEmpty()) << language.toStdString() << "\n" << faults.join(u"\n"_s).toStdString();
    const QString file = form.menuBar()->actions().first()->text();
    EXPECT_EQ(file, language.isEmpty() ? u"&File"_s : u"&Datei"_s);
  }
}

// Ctrl+Q, Ctrl+Shift+S and Ctrl+F; Ctrl+F takes the focus to the list's search box.
TEST_F(PigeonpostFormKeysTest, ShortcutsQuitSaveAsAndSearch)
{
  TPigeonpostForm form;
  EXPECT_EQ(form.actExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(form.actComputerListSaveAs->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  EXPECT_EQ(form.actFindComputer->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.mMessage->setFocus();
  QTest::keyClick(form.mMessage, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.edComputerFilter);
  // Alt+F opens the File menu rather than typing into the message.
  form.mMessage->setFocus();
  QTest::keyClick(form.mMessage, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(form.mMessage->toPlainText(), QString());
  auto *file = form.findChild<QMenu *>(u"mnuFile"_s);
  EXPECT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }, 2000));
  file->close();
}

// Tab leaves the message editors; Ctrl+Tab types a tab.
TEST_F(PigeonpostFormKeysTest, TabLeavesTheMessageEditors)
{
  TPigeonpostForm form;
  TPresetEditorDialog preset(&form, {});
  for (QWidget *window : {static_cast<QWidget *>(&form), static_cast<QWidget *>(&preset)}) {
    auto *editor = window->findChild<QPlainTextEdit *>(u"mMessage"_s);
    ASSERT_NE(editor, nullptr);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->setFocus();
    editor->setPlainText(u"a"_s);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), u"a\t"_s);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(editor->toPlainText(), u"a\t"_s);
    EXPECT_NE(QApplication::focusWidget(), editor) << window->objectName().toStdString();
    window->hide();
  }
}

// The title names the list's file and says "*" while it has unsaved changes.
TEST_F(PigeonpostFormKeysTest, TitleShowsTheFileAndUnsavedChanges)
{
  RegisterComputerListSerializers();
  QTemporaryDir dir;
  const QString path = dir.filePath(u"office.json"_s);
  TPigeonpostForm form;
  TComputerListController &list = form.ComputerListController();
  const QString program = u" - "_s + ApplicationTitle();
  EXPECT_EQ(form.windowTitle(), u"Untitled"_s + program);
  list.AddComputerObject(u"pc1"_s, QString(), nullptr);
  EXPECT_EQ(form.windowTitle(), u"Untitled*"_s + program);
  list.SaveAs(path);
  EXPECT_EQ(form.windowTitle(), u"office.json"_s + program);
  list.AddComputerObject(u"pc2"_s, QString(), nullptr);
  EXPECT_EQ(form.windowTitle(), u"office.json*"_s + program);
  list.Save(&form);
  EXPECT_EQ(form.windowTitle(), u"office.json"_s + program);
  // Opened from a file, after unsaved changes to another list.
  list.AddComputerObject(u"pc3"_s, QString(), nullptr);
  list.LoadFromFile(path);
  EXPECT_EQ(form.windowTitle(), u"office.json"_s + program);
}

// The menu's Save goes through the commands' guarded call into the
// controller (once a stack-buffer-underflow under AddressSanitizer).
TEST_F(PigeonpostFormKeysTest, SaveCommandSavesTheOpenList)
{
  RegisterComputerListSerializers();
  QTemporaryDir dir;
  const QString path = dir.filePath(u"office.json"_s);
  TPigeonpostForm form;
  TComputerListController &list = form.ComputerListController();
  list.AddComputerObject(u"pc1"_s, QString(), nullptr);
  list.SaveAs(path);
  list.AddComputerObject(u"pc2"_s, QString(), nullptr);
  form.ComputerListCommands().actComputerListSave->trigger();
  EXPECT_FALSE(list.Modified());
  EXPECT_EQ(form.windowTitle(), u"office.json - "_s + ApplicationTitle());
}
