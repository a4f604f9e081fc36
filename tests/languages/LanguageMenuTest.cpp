/*
 * Tests the language menu manager, which fills a `QMenu` with one checkable action per usable
 * language file in a folder and marks the current language. Choosing an action is expected to save
 * the language to the options file and emit `LanguageChanged`. It must also retranslate every text
 * a window registered through `SetTranslatedText`, `SetTranslatedTabText` and
 * `SetTranslatedItems`. Those registered texts are English source strings looked up in a file's
 * `[Messages]`. `[Translations]` entries keyed by window and object name override them. The
 * fixture builds a languages folder with German, French, English, a file without a native name and
 * one that cannot be read, and it initialises the settings and language managers those calls
 * depend on.
 */
#include "languages/LanguagesMenuManager.h"

#include "common/CommonIniSettingsStorage.h"
#include "common/CommonSettingsManager.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"
#include "logging/LoggingLogger.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>

#include "languages/LanguageFiles.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A window with texts given by code and one entry of a language file.
class TLangDemoWindow : public QMainWindow
{
  Q_OBJECT

public:
  // Each text is given as its English source through the translation helpers rather than set
  // directly, so a language change can redo it. Object names are what the file's `LangDemoWindow.`
  // entries refer to.
  TLangDemoWindow()
  {
    setObjectName(u"LangDemoWindow"_s);
    actSend = new QAction(this);
    actSend->setObjectName(u"actSend"_s);
    SetTranslatedText(actSend, "text", u"Send message"_s);
    // Created with an empty title; the helper call right after supplies the registered text.
    fileMenu = menuBar()->addMenu(QString());
    SetTranslatedText(fileMenu, "title", u"File"_s);
    fileMenu->addAction(actSend);
    languageMenu = fileMenu->addMenu(QString());
    SetTranslatedText(languageMenu, "title", u"Language"_s);
    tabs = new QTabWidget(this);
    log = new QLineEdit(tabs);
    log->setObjectName(u"edLog"_s);
    tabs->addTab(log, QString());
    // The tab text is registered through its page widget.
    SetTranslatedTabText(log, u"Application log"_s);
    SetTranslatedText(log, "placeholderText", u"Search string"_s);
    units = new QComboBox(this);
    units->setObjectName(u"cmbUnits"_s);
    // Three empty items exist before their source texts are registered, so the test can select the
    // third and check that the selection survives translation.
    units->addItems({QString(), QString(), QString()});
    SetTranslatedItems(units, {u"seconds"_s, u"minutes"_s, u"hours"_s});
    setCentralWidget(tabs);
  }
  QAction *actSend;
  QMenu *fileMenu;
  QMenu *languageMenu;
  QTabWidget *tabs;
  QLineEdit *log;
  QComboBox *units;
};

// Has both sections; the `cmbUnits.Items` entry is expected to override the per-word messages for
// the combo.
const QString German = uR"([Metadata]
NativeName=Deutsch
LanguageName=German
LanguageCode=de
[Translations]
LangDemoWindow.actSend.Hint=Die Nachricht senden
LangDemoWindow.cmbUnits.Items=Sek.,Min.,Std.
[Messages]
Send message=Nachricht senden
File=Datei
Language=Sprache
Application log=Anwendungsprotokoll
Search string=Suchbegriff
seconds=Sekunden
minutes=Minuten
hours=Stunden
)"_s;

// Only two messages, so the other registered texts are expected to stay in English, as with the
// language menu title.
const QString French = uR"([Metadata]
NativeName=français
LanguageCode=fr
[Messages]
Send message=Envoyer le message
File=Fichier
)"_s;

class LanguageMenu : public ::testing::Test
{
protected:
  // English.lng is present so English appears as a menu entry. Esperanto has no native name, and
  // Broken is expected to be left out.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FLanguages = FDir.filePath(u"languages/"_s);
    ASSERT_TRUE(QDir().mkpath(FLanguages));
    ASSERT_TRUE(WriteLanguageFile(FLanguages + u"German.lng"_s, German));
    ASSERT_TRUE(WriteLanguageFile(FLanguages + u"French.lng"_s, French));
    ASSERT_TRUE(
      WriteLanguageFile(FLanguages + u"English.lng"_s, u"[Metadata]\nNativeName=English\nLanguageCode=en\n"_s));
    // No native name: listed under its file name.
    ASSERT_TRUE(WriteLanguageFile(FLanguages + u"Esperanto.lng"_s, u"[Metadata]\nLanguageCode=eo\n"_s));
    // Not a language file at all: left out.
    QFile broken(FLanguages + u"Broken.lng"_s);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 25 bytes including NUL bytes, which is expected to make the file unusable as a language
    // file.
    broken.write(QByteArray("[Metadata]\nNativeName=\0\0\0", 25));
    broken.close();
    FOptionsFile = FDir.filePath(u"options.ini"_s);
    // Settings and manager are set up before any menu manager, which saves the choice through
    // them.
    TSettingsManager::GetInstance().Initialize(std::make_shared<TIniSettingsStorage>(FOptionsFile));
    TLanguageManager::GetInstance().Initialize(FLanguages);
  }
  void TearDown() override
  {
    TLanguageManager::ReleaseInstance();
    TSettingsManager::ReleaseInstance();
    TLangChanger::Instance().SetLangFile(QString());
  }
  // Appends "*" to checked actions, so one list shows both the order and the current language.
  QStringList Captions(const QMenu *AMenu) const
  {
    QStringList captions;
    for (const QAction *action : AMenu->actions())
      captions << action->text() + (action->isChecked() ? u"*"_s : QString());
    return captions;
  }

  QTemporaryDir FDir;
  QString FLanguages;
  QString FOptionsFile;
};

TEST_F(LanguageMenu, ListsTheLanguageFilesAndMarksTheCurrentOne)
{
  QMenu menu;
  // A null menu makes the constructor throw.
  EXPECT_THROW(TLanguageMenuManager(nullptr, nullptr, FLanguages, QString()), ELanguageMenuException);
  TLanguageMenuManager manager(nullptr, &menu, FLanguages, u"german"_s);
  EXPECT_EQ(Captions(&menu), (QStringList{u"Deutsch*"_s, u"English"_s, u"Esperanto"_s, u"français"_s}));
  EXPECT_EQ(manager.GetCurrentLanguageInfo().NativeName, u"Deutsch"_s);
  EXPECT_TRUE(manager.HasLanguage(u"FRENCH"_s));
  EXPECT_FALSE(manager.HasLanguage(u"Broken"_s));
  // An empty name finds English, the second entry.
  EXPECT_EQ(manager.FindMenuItemByLanguage(QString()), menu.actions().at(1));

  // An empty current language is English.
  TLanguageMenuManager english(nullptr, &menu, FLanguages, QString());
  EXPECT_EQ(Captions(&menu), (QStringList{u"Deutsch"_s, u"English*"_s, u"Esperanto"_s, u"français"_s}));

  QMenu none;
  // A folder that does not exist gives an empty menu and an empty current `FileName` instead of an
  // exception.
  TLanguageMenuManager missing(nullptr, &none, FDir.filePath(u"nowhere"_s), QString());
  EXPECT_TRUE(none.actions().isEmpty());
  EXPECT_EQ(missing.GetCurrentLanguageInfo().FileName, QString());
}

// Choosing a language in the menu saves it at once and turns every text of
// the open window into the new language; going back leaves nothing of the
// previous one behind.
TEST_F(LanguageMenu, ChoosingALanguageTranslatesTheOpenWindow)
{
  TLangDemoWindow window;
  window.show();
  auto *manager = new TLanguageMenuManager(&window, window.languageMenu, FLanguages, QString());
  QStringList changed;
  QObject::connect(manager, &TLanguageMenuManager::LanguageChanged, &window,
                   [&changed](const TLanguageInfo &AInfo) { changed << AInfo.FileName; });
  // Selects the third unit so the test can check that translating item texts keeps the selection.
  window.units->setCurrentIndex(2);
  // Without a hint entry, the tooltip follows the action's text.
  EXPECT_EQ(window.actSend->toolTip(), u"Send message"_s);

  // `trigger` runs the handler at once, so the signal, the options file and the window texts can
  // be checked right after.
  manager->FindMenuItemByLanguage(u"German"_s)->trigger();
  ASSERT_EQ(changed, QStringList{u"German"_s});
  EXPECT_EQ(TIniSettingsStorage(FOptionsFile).ReadString(u"Defaults"_s, u"DefaultLang"_s, QString()), u"German"_s);
  EXPECT_EQ(window.actSend->text(), u"Nachricht senden"_s);
  EXPECT_EQ(window.actSend->toolTip(), u"Die Nachricht senden"_s);
  EXPECT_EQ(window.fileMenu->title(), u"Datei"_s);
  EXPECT_EQ(window.languageMenu->title(), u"Sprache"_s);
  EXPECT_EQ(window.tabs->tabText(0), u"Anwendungsprotokoll"_s);
  EXPECT_EQ(window.log->placeholderText(), u"Suchbegriff"_s);
  // The file's entry wins over the messages; the selection stays.
  EXPECT_EQ(window.units->itemText(0), u"Sek."_s);
  EXPECT_EQ(window.units->currentIndex(), 2);
  EXPECT_EQ(Captions(window.languageMenu).first(), u"Deutsch*"_s);

  manager->FindMenuItemByLanguage(u"French"_s)->trigger();
  EXPECT_EQ(window.actSend->text(), u"Envoyer le message"_s);
  // The hint followed the text again rather than keeping the German one.
  EXPECT_EQ(window.actSend->toolTip(), u"Envoyer le message"_s);
  EXPECT_EQ(window.fileMenu->title(), u"Fichier"_s);
  // French has no "Language" message, so the English source comes back.
  EXPECT_EQ(window.languageMenu->title(), u"Language"_s);
  // French has no entry for the combo or its words, so the English source texts return.
  EXPECT_EQ(window.units->itemText(0), u"seconds"_s);
  EXPECT_EQ(window.units->currentIndex(), 2);

  manager->FindMenuItemByLanguage(u"English"_s)->trigger();
  EXPECT_EQ(TIniSettingsStorage(FOptionsFile).ReadString(u"Defaults"_s, u"DefaultLang"_s, QString()), u"English"_s);
  EXPECT_EQ(window.actSend->text(), u"Send message"_s);
  EXPECT_EQ(window.tabs->tabText(0), u"Application log"_s);
  // The check mark moves to English, and every change emitted `LanguageChanged` once, in order.
  EXPECT_EQ(Captions(window.languageMenu), (QStringList{u"Deutsch"_s, u"English*"_s, u"Esperanto"_s, u"français"_s}));
  EXPECT_EQ(changed, (QStringList{u"German"_s, u"French"_s, u"English"_s}));
}

TEST_F(LanguageMenu, RefusesPathNamesAndVanishedFiles)
{
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  QMenu menu;
  TLanguageMenuManager manager(nullptr, &menu, FLanguages, u"German"_s);
  for (const QString &name : {u"../languages/French"_s, u"C:French"_s, QString()})
    EXPECT_FALSE(manager.ApplyLanguage(name)) << name.toStdString();
  EXPECT_FALSE(manager.ApplyLanguage(u"Klingon"_s));
  // The French action is created before its file is removed, so triggering it must fail.
  ASSERT_TRUE(QFile::remove(FLanguages + u"French.lng"_s));
  manager.FindMenuItemByLanguage(u"French"_s)->trigger();
  EXPECT_EQ(manager.GetSelectedLanguage(), u"German"_s);
  EXPECT_EQ(Captions(&menu).first(), u"Deutsch*"_s);
  // The failed choice leaves German selected and checked and French unchecked.
  EXPECT_FALSE(manager.FindMenuItemByLanguage(u"French"_s)->isChecked());
  // Waits for pending records and removes the writer before reading it.
  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(writer);
  const std::vector<TLogRecord> records = writer->Records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const TLogRecord &ARecord) {
    return ARecord.FLevel == llWarning &&
           ARecord.FMessage == u"Invalid language filename rejected: ../languages/French"_s;
  }));
}

} // namespace

#include "LanguageMenuTest.moc"
