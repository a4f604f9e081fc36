/*
 * Tests language options, language file metadata and the language manager's start-up and
 * switching. `TLanguageOptions` tests cover how the `Defaults/DefaultLang` value is read,
 * normalised, written back and turned into a file path. The fixture rebuilds the settings and
 * language manager singletons on demand to imitate a program start against a temporary folder of
 * language files. It records log output from the `LangChanger` category so tests can check
 * warnings and notices. Translations are checked through `T(u"File"_s)`, which each language file
 * translates differently.
 */
#include "languages/LanguagesManager.h"

#include "common/CommonIniSettingsStorage.h"
#include "common/CommonSettingsManager.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include "languages/LanguageFiles.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One row per stored value: the stored text, the `Language` expected after loading, and what
// saving writes back.
struct TStoredCase
{
  const char16_t *Stored;
  const char16_t *Language;
  const char16_t *WrittenBack;
};

TEST(LanguageOptions, StoredNamesLoadAndSaveBack)
{
  // The rows show that a ".lng" suffix is dropped in any case, and that English in any spelling,
  // or nothing, loads as an empty `Language` and is saved as "English".
  const TStoredCase cases[] = {
    {u"German.lng", u"German", u"German"},
    {u"German.LNG", u"German", u"German"},
    {u"english", u"", u"English"},
    {u"English.lng", u"", u"English"},
    {u"", u"", u"English"},
    // Not taken apart here: the path check comes when the file is looked for.
    {u"../../etc/passwd", u"../../etc/passwd", u"../../etc/passwd"},
  };
  QTemporaryDir dir;
  for (const TStoredCase &c : cases) {
    const QString name = QString::fromUtf16(c.Stored);
    // A new storage object per row over the same file; deleting the section first keeps one row's
    // value from leaking into the next.
    TIniSettingsStorage storage(dir.filePath(u"options.ini"_s));
    storage.DeleteSection(u"Defaults"_s);
    storage.WriteString(u"Defaults"_s, u"DefaultLang"_s, name);
    TLanguageOptions options;
    options.LoadFromStorage(storage);
    EXPECT_EQ(options.Language, QString::fromUtf16(c.Language)) << name.toStdString();
    EXPECT_TRUE(options.LastInstallerLang.isEmpty());
    options.SaveToStorage(storage);
    EXPECT_EQ(storage.ReadString(u"Defaults"_s, u"DefaultLang"_s, u"?"_s), QString::fromUtf16(c.WrittenBack))
      << name.toStdString();
    // Written only once there is one.
    EXPECT_FALSE(storage.ValueExists(u"Defaults"_s, u"LastInstallerLang"_s));
  }
  TLanguageOptions options;
  options.LastInstallerLang = u"German"_s;
  // An empty `Language` prints as nothing, while an empty `LastInstallerLang` prints as `<empty>`.
  EXPECT_EQ(options.ToString(), u"TLanguageOptions(Language=, LastInstallerLang=German)"_s);
  options.LastInstallerLang.clear();
  EXPECT_EQ(options.ToString(), u"TLanguageOptions(Language=, LastInstallerLang=<empty>)"_s);
  // An empty `Language` is shown as English.
  EXPECT_EQ(options.GetDisplayName(), u"English"_s);
}

// Each name below must make `GetLanguageFilePath` throw `ELanguageNameError` with the listed
// message. `ADD_FAILURE` records a name that got through without throwing.
TEST(LanguageOptions, FilePathRefusesNamesThatLeaveTheFolder)
{
  const QString traversal = u"Invalid language name: path traversal not allowed"_s;
  const QString control = u"Invalid language name: control characters not allowed"_s;
  const struct
  {
    QString Name;
    QString Error;
  } refused[] = {
    {u"../German"_s, traversal}, {u"..\\German"_s, traversal},  {u"sub/German"_s, traversal},
    {u"C:German"_s, traversal},  {u"/etc/German"_s, traversal}, {u"Ger\tman"_s, control},
    {u"Ger\x7Fman"_s, control},
  };
  for (const auto &c : refused) {
    TLanguageOptions options;
    options.Language = c.Name;
    try {
      options.GetLanguageFilePath(u"/opt/pp/languages/"_s);
      ADD_FAILURE() << c.Name.toStdString();
    } catch (const ELanguageNameError &e) {
      EXPECT_EQ(e.Message(), c.Error) << c.Name.toStdString();
    }
  }
  TLanguageOptions options;
  // The folder is accepted with or without a trailing slash, an empty `Language` maps to
  // English.lng, and spaces and parentheses are allowed in names.
  EXPECT_EQ(options.GetLanguageFilePath(u"/opt/pp/languages"_s), u"/opt/pp/languages/English.lng"_s);
  options.Language = u"Deutsch (Schweiz)"_s;
  EXPECT_EQ(options.GetLanguageFilePath(u"/opt/pp/languages/"_s), u"/opt/pp/languages/Deutsch (Schweiz).lng"_s);
}

TEST(LanguageInfo, ReadsMetadataWithFileNameDefaults)
{
  QTemporaryDir dir;
  const QString noNative = dir.filePath(u"Klingon.lng"_s);
  // No `NativeName` here, so the native name is expected to fall back to the file's base name.
  ASSERT_TRUE(WriteLanguageFile(noNative, u"[Metadata]\nLanguageName=Klingon\nLanguageCode=tlh\n"_s));
  TLanguageInfo info;
  ASSERT_TRUE(info.ReadFromFile(noNative));
  EXPECT_EQ(info.FileName, u"Klingon"_s);
  EXPECT_EQ(info.NativeName, u"Klingon"_s);
  EXPECT_EQ(info.LanguageCode, u"tlh"_s);
  EXPECT_FALSE(info.IsCJK());

  const QString japanese = dir.filePath(u"Japanese.lng"_s);
  ASSERT_TRUE(WriteLanguageFile(japanese, u"[Metadata]\nNativeName=日本語\nLanguageCode=ja\n"_s));
  ASSERT_TRUE(info.ReadFromFile(japanese));
  EXPECT_EQ(info.DisplayName(), u"日本語"_s);
  // `LanguageName` is absent from this file and is expected to come from the file name; code "ja"
  // makes `IsCJK` true.
  EXPECT_EQ(info.LanguageName, u"Japanese"_s);
  EXPECT_TRUE(info.IsCJK());

  // Reading fails for a file that does not exist, yet `FileName` is still set from the path.
  EXPECT_FALSE(info.ReadFromFile(dir.filePath(u"Missing.lng"_s)));
  EXPECT_EQ(info.FileName, u"Missing"_s);
  EXPECT_TRUE(TLanguageInfo::CreateEmpty().IsEmpty());
}

// A languages folder with German and French, an options file, and a fresh
// manager per test (as at each start of the program).
class LanguageManager : public ::testing::Test
{
protected:
  // English.lng is written too, so English resolves to a real file. The log writer is added after
  // the first `Start`, so that start's messages are never recorded.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FLanguages = FDir.filePath(u"languages/"_s);
    ASSERT_TRUE(QDir().mkpath(FLanguages));
    ASSERT_TRUE(WriteLanguageFile(FLanguages + u"German.lng"_s,
                                  u"[Metadata]\nNativeName=Deutsch\nLanguageCode=de\n[Messages]\nFile=Datei\n"_s));
    ASSERT_TRUE(WriteLanguageFile(FLanguages + u"French.lng"_s,
                                  u"[Metadata]\nNativeName=Français\nLanguageCode=fr\n[Messages]\nFile=Fichier\n"_s));
    ASSERT_TRUE(
      WriteLanguageFile(FLanguages + u"English.lng"_s, u"[Metadata]\nNativeName=English\nLanguageCode=en\n"_s));
    FOptionsFile = FDir.filePath(u"options.ini"_s);
    Start();
    FWriter = std::make_shared<TRecordingLogWriter>();
    GlobalLogger()->AddWriter(FWriter);
  }
  // Releasing the singletons and clearing the language file keeps one test's language from leaking
  // into the next.
  void TearDown() override
  {
    GlobalLogger()->RemoveWriter(FWriter);
    TLanguageManager::ReleaseInstance();
    TSettingsManager::ReleaseInstance();
    TLangChanger::Instance().SetLangFile(QString());
  }

  // What start-up does: the options file, the options, the folder.
  TLanguageManager &Start()
  {
    // Both singletons are released first so each call behaves like a fresh program start. Settings
    // are initialised before the manager loads its options and scans the folder.
    TLanguageManager::ReleaseInstance();
    TSettingsManager::ReleaseInstance();
    FStorage = std::make_shared<TIniSettingsStorage>(FOptionsFile);
    TSettingsManager::GetInstance().Initialize(FStorage);
    TLanguageManager &manager = TLanguageManager::GetInstance();
    manager.LoadFromStorage(*FStorage);
    manager.Initialize(FLanguages);
    return manager;
  }
  void Store(const QString &AKey, const QString &AValue)
  {
    // A separate storage object writes and flushes, so the next `Start` reads the value from disk.
    TIniSettingsStorage storage(FOptionsFile);
    storage.WriteString(u"Defaults"_s, AKey, AValue);
    ASSERT_TRUE(storage.Flush());
  }
  QString Stored(const QString &AKey) const
  {
    return TIniSettingsStorage(FOptionsFile).ReadString(u"Defaults"_s, AKey, u"<none>"_s);
  }
  bool Logged(TLogLevel ALevel, const QString &APart)
  {
    // Records may still be pending, so the writer is read only after the logger is idle or the
    // 5000 limit runs out; only `LangChanger` records count.
    GlobalLogger()->WaitUntilIdle(5000);
    const std::vector<TLogRecord> records = FWriter->Records();
    return std::any_of(records.begin(), records.end(), [&](const TLogRecord &ARecord) {
      return ARecord.FLevel == ALevel && ARecord.FCategory == u"LangChanger"_s && ARecord.FMessage.contains(APart);
    });
  }

  QTemporaryDir FDir;
  QString FLanguages;
  QString FOptionsFile;
  std::shared_ptr<TIniSettingsStorage> FStorage;
  std::shared_ptr<TRecordingLogWriter> FWriter;
};

// The stored name finds its file in any letter case, as it does on Windows.
TEST_F(LanguageManager, StoredLanguageIsLoadedAtStart)
{
  // The file is matched with or without its suffix and in any letter case.
  for (const QString &stored : {u"German.lng"_s, u"german.LNG"_s, u"GERMAN"_s}) {
    SCOPED_TRACE(stored.toStdString());
    Store(u"DefaultLang"_s, stored);
    TLanguageManager &manager = Start();
    EXPECT_EQ(T(u"File"_s), u"Datei"_s);
    EXPECT_EQ(manager.CurrentLanguageInfo().FileName, u"German"_s);
    EXPECT_EQ(manager.CurrentLanguageInfo().NativeName, u"Deutsch"_s);
    EXPECT_EQ(manager.LanguagesDir(), FLanguages);
    EXPECT_FALSE(Logged(llWarning, u"English is used instead"_s));
  }
  // Chosen in another case as well.
  TLanguageManager &manager = Start();
  // `SetLanguage` also matches names without regard to case.
  ASSERT_TRUE(manager.SetLanguage(u"french"_s));
  EXPECT_EQ(T(u"File"_s), u"Fichier"_s);
}

// A name that is not a usable language never stops the start: English is
// used, the reason logged, and the stored value left as it was.
TEST_F(LanguageManager, UnusableStoredLanguageFallsBackToEnglish)
{
  for (const QString &stored : {u"../../../../etc/German"_s, u"Klingon"_s, u"sub\\German"_s}) {
    // Each round first loads German, so a later English result proves the fallback really replaced
    // a working translation.
    Store(u"DefaultLang"_s, u"German"_s);
    Start();
    ASSERT_EQ(T(u"File"_s), u"Datei"_s);
    Store(u"DefaultLang"_s, stored);
    TLanguageManager &manager = Start();
    EXPECT_EQ(T(u"File"_s), u"File"_s) << stored.toStdString();
    EXPECT_EQ(manager.CurrentLanguageInfo().FileName, u"English"_s) << stored.toStdString();
    EXPECT_TRUE(Logged(llWarning, u"English is used instead"_s)) << stored.toStdString();
    // Saving after the fallback must write back the unusable value exactly as stored, not English.
    manager.SaveToStorage(*FStorage);
    ASSERT_TRUE(FStorage->Flush());
    EXPECT_EQ(Stored(u"DefaultLang"_s), stored);
  }
}

// The installer's language is taken over once; a language chosen later
// stays while the installer's does not change.
TEST_F(LanguageManager, InstallerLanguageIsTakenOverOnce)
{
  TLanguageManager &first = Start();
  // An empty installer language changes nothing and reports false.
  EXPECT_FALSE(first.SyncWithInstallerLanguage(QString()));
  EXPECT_TRUE(first.SyncWithInstallerLanguage(u"German"_s));
  EXPECT_EQ(T(u"File"_s), u"Datei"_s);
  EXPECT_EQ(first.GetOptions().LastInstallerLang, u"German"_s);
  EXPECT_TRUE(Logged(llInfo, u"Language synchronized with installer: German"_s));
  // A user choice after the sync; the next start must keep it.
  ASSERT_TRUE(first.SetLanguage(u"French"_s));

  TLanguageManager &second = Start();
  EXPECT_EQ(T(u"File"_s), u"Fichier"_s);
  // The installer language equals `LastInstallerLang`, so it is not taken over again and French
  // stays.
  EXPECT_FALSE(second.SyncWithInstallerLanguage(u"German"_s));
  EXPECT_EQ(T(u"File"_s), u"Fichier"_s);
  // A new installer language wins again.
  EXPECT_TRUE(second.SyncWithInstallerLanguage(u"English"_s));
  EXPECT_EQ(T(u"File"_s), u"File"_s);
  // Taking over English leaves the options at their defaults.
  EXPECT_TRUE(second.GetOptions().IsDefault());
}

TEST_F(LanguageManager, SetLanguageWritesTheOptionsAndTellsSubscribers)
{
  TLanguageManager &manager = Start();
  int calls = 0;
  int duplicateCalls = 0;
  QString seen;
  // One owner with two subscriptions. The test expects only the first callback to run, so a second
  // subscription for the same owner has no effect.
  auto owner = std::make_unique<QObject>();
  manager.Subscribe(owner.get(), [&] {
    ++calls;
    // Reading `T` inside the callback proves subscribers are told only after the new translation
    // is active.
    seen = T(u"File"_s);
  });
  manager.Subscribe(owner.get(), [&] { ++duplicateCalls; });
  int goneCalls = 0;
  auto gone = std::make_unique<QObject>();
  manager.Subscribe(gone.get(), [&] { ++goneCalls; });
  // The owner is destroyed before any change, and its callback must never run.
  gone.reset();

  ASSERT_TRUE(manager.SetLanguage(u"German"_s));
  // On disk at once, not only at the end of the run.
  EXPECT_EQ(Stored(u"DefaultLang"_s), u"German"_s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, u"Datei"_s);
  EXPECT_EQ(duplicateCalls, 0);
  EXPECT_EQ(goneCalls, 0);
  EXPECT_TRUE(Logged(llInfo, u"Language changed to: German"_s));

  ASSERT_TRUE(manager.SetLanguage(u"English"_s));
  EXPECT_EQ(Stored(u"DefaultLang"_s), u"English"_s);
  // The subscriber ran again for English, so `calls` is 2 here; after `Unsubscribe`, switching to
  // French must leave it at 2.
  EXPECT_EQ(seen, u"File"_s);

  manager.Unsubscribe(owner.get());
  ASSERT_TRUE(manager.SetLanguage(u"French"_s));
  EXPECT_EQ(calls, 2);
}

TEST_F(LanguageManager, SetLanguageRefusesMissingFilesAndPathNames)
{
  TLanguageManager &manager = Start();
  ASSERT_TRUE(manager.SetLanguage(u"German"_s));
  int calls = 0;
  QObject owner;
  manager.Subscribe(&owner, [&] { ++calls; });
  // A name without a file fails with a warning that gives the full path looked for.
  EXPECT_FALSE(manager.SetLanguage(u"Klingon"_s));
  EXPECT_TRUE(Logged(llWarning, u"Language file not found: "_s + FLanguages + u"Klingon.lng"_s));
  EXPECT_FALSE(manager.SetLanguage(u"../languages/French"_s));
  EXPECT_TRUE(Logged(llWarning, u"Invalid language filename rejected: ../languages/French"_s));
  // Neither failure may notify subscribers, change the translation, or touch the stored or
  // in-memory language.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(T(u"File"_s), u"Datei"_s);
  EXPECT_EQ(manager.GetOptions().Language, u"German"_s);
  EXPECT_EQ(Stored(u"DefaultLang"_s), u"German"_s);
}

} // namespace
