// options.ini as the program writes it: every option group, every key set to
// a value other than its default, must come back byte for byte after a load
// and a save, and the same values set in memory must write the same bytes.

#include "app/AppOptionGroups.h"
#include "common/CommonIniSettingsStorage.h"
#include "common/CommonOptionRegistry.h"
#include "app/PigeonpostFormOptions.h"
#include "appearance/AppearanceOptions.h"
#include "common/CommonPaths.h"
#include "common/CommonWindowOptions.h"
#include "computerlist/ComputerListOptions.h"
#include "delivery/SendMessageAccount.h"
#include "logging/LoggingManager.h"
#include "updates/AutoUpdateManager.h"
#include "updates/AutoUpdateTypes.h"

#include "fakes/MemorySettingsStorage.h"
#include "support/IniFiles.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class TOneScreen : public IScreenGeometry
{
public:
  QSize ScreenSize() const override { return QSize(1920, 1080); }
  QRect WorkAreaNearest(const QRect &) const override { return QRect(0, 0, 1920, 1040); }
};

QByteArray Fixture(const char *AName)
{
  const QByteArray bytes = ReadBytes(QStringLiteral(PP_SOURCE_DIR "/tests/app/data/") + QString::fromUtf8(AName));
  EXPECT_FALSE(bytes.isEmpty()) << AName;
  return bytes;
}

// The program's data folder is a fresh temporary one, so that the default
// computer list resolves the same way on every machine.
class OptionsFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FSavedPaths = ProgramPaths();
    TProgramPaths paths;
    paths.DataDir = FDataDir.path();
    paths.DefaultsDir = FDataDir.filePath(u"Default"_s);
    SetProgramPaths(paths);
    RegisterOptionGroups();
  }
  void TearDown() override
  {
    SetProgramPaths(FSavedPaths);
    TComputerListManager::ReleaseInstance();
    TGeneralOptionsManager::ReleaseInstance();
    TLayoutOptionsManager::ReleaseInstance();
    TMessageDefaultsManager::ReleaseInstance();
    TSendAccountManager::ReleaseInstance();
    TAutoUpdateManager::ReleaseInstance();
    TLoggingManager::GetInstance()->ApplyOptions(TLoggingOptions());
  }

  // The window's placement first, as the window saves it when it closes,
  // then every group the shutdown saves.
  static void SaveEveryGroup(ISettingsStorage &AStorage)
  {
    SaveMainWindowOptions(AStorage);
    TOptionGroupRegistry::GetInstance().SaveAll(AStorage);
  }
  static void LoadEveryGroup(const ISettingsStorage &AStorage)
  {
    LoadMainWindowOptions(AStorage, wsvNormal, TOneScreen());
    TOptionGroupRegistry::GetInstance().LoadAll(AStorage);
  }
  // Every option of every group away from its default.
  static void ApplyNonDefaultValues()
  {
    TWindowOptions window;
    window.Top = 40;
    window.Left = 1930;
    window.Width = 1024;
    window.Height = 700;
    window.State = wsvMaximized;
    SetMainWindowOptions(window);
    TGeneralOptionsManager::GetInstance().ApplyOptions(TGeneralOptions{true, 445, 1500, cstTCPConnect, 42});
    TLayoutOptionsManager::GetInstance().ApplyOptions(TLayoutOptions{321, 123});
    TMessageDefaultsManager::GetInstance().ApplyOptions(
      TMessageDefaults{u"Notice %d for %USERNAME%"_s, u"Line 1\r\nGrüße 50%\r\n\\\\srv\\share"_s, 30, 2, true, 3, 2});
    TComputerListOptions list;
    list.CaptionStyle = csName;
    list.DefaultHostsFile = u"\\\\fileserver\\lists\\office.json"_s;
    list.AutoUpdateEnabled = false;
    list.AutoUpdateInterval = 120000;
    list.SortOnlineFirst = false;
    TComputerListManager::GetInstance()->ApplyOptions(list);
    TSendAccount account;
    account.User = u"admin"_s;
    account.Domain = u"OFFICE"_s;
    account.SealedPassword = u"c2VhbGVkIHBhc3N3b3Jk"_s;
    TSendAccountManager::GetInstance().ApplyOptions(account);
    // A folder that cannot be made: no log file is opened by the test.
    TLoggingOptions logging;
    logging.MinLevel = llDebug;
    logging.FileEnabled = true;
    logging.FileMinLevel = llWarning;
    logging.FilePath = u"/dev/null/pigeonpost"_s;
    logging.FileFormat = lffJSON;
    logging.FilePrefix = u"pp"_s;
    logging.FileMaxSizeMB = 25;
    logging.FileMaxFiles = 7;
    TLoggingManager::GetInstance()->ApplyOptions(logging);
    TAppearanceOptions appearance;
    appearance.SetMode(amDark);
    appearance.LightStyle = u"Paper"_s;
    appearance.DarkStyle = u"Night"_s;
    TAppearanceOptionsManager::GetInstance().ApplyOptions(appearance);
    // The update manager's moments are set only by checks: they come in as a load.
    TMemorySettingsStorage updates;
    updates.WriteDateTime(u"AutoUpdate"_s, u"LastCheckDate"_s, QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    updates.WriteString(u"AutoUpdate"_s, u"LastModified"_s, u"Wed, 09 Dec 2026 08:00:00 GMT"_s);
    TAutoUpdateManager::GetInstance()->LoadFromStorage(updates);
    TAutoUpdateOptions update;
    update.UpdateMode = umNotify;
    update.CheckFrequency = cfDaily;
    update.SkipVersion = u"26.9"_s;
    update.RemindLaterUntil = QDateTime(QDate(2026, 12, 20), QTime(10, 0));
    update.ServiceUrl = u"https://mirror.example"_s;
    TAutoUpdateManager::GetInstance()->ApplyOptions(update);
  }

  QByteArray LoadAndSave(const QByteArray &ABytes)
  {
    const QString path = FDataDir.filePath(u"options.ini"_s);
    WriteBytes(path, ABytes);
    {
      TIniSettingsStorage storage(path);
      LoadEveryGroup(storage);
      SaveEveryGroup(storage);
      EXPECT_TRUE(storage.Flush());
    }
    return ReadBytes(path);
  }

  QTemporaryDir FDataDir;
  TProgramPaths FSavedPaths;
};
} // namespace

TEST_F(OptionsFileTest, AFullFileOfNonDefaultValuesReadsAndWritesBackByteForByte)
{
  const QByteArray full = Fixture("options-full.ini");
  EXPECT_EQ(LoadAndSave(full), full);
  // A second round trip from the values just loaded changes nothing either.
  EXPECT_EQ(LoadAndSave(full), full);
}

TEST_F(OptionsFileTest, TheSameValuesSetInMemoryWriteTheSameBytes)
{
  ApplyNonDefaultValues();
  const QString path = FDataDir.filePath(u"fresh.ini"_s);
  {
    TIniSettingsStorage storage(path);
    SaveEveryGroup(storage);
    ASSERT_TRUE(storage.Flush());
  }
  EXPECT_EQ(ReadBytes(path), Fixture("options-full.ini"));
}

// A file another version wrote (byte order mark, CR LF, comments, names in
// other letter cases, keys and sections this version does not know, values
// out of range) is saved as recorded: unknown parts untouched, known keys in
// place, clamped values written back clamped.
TEST_F(OptionsFileTest, AForeignFileIsSavedAsRecorded)
{
  // The file names no update service: the build's default is written.
  EXPECT_EQ(
    LoadAndSave(Fixture("options-foreign.ini")),
    Fixture("options-foreign.saved.ini").replace("https://tarnwick.example", DefaultUpdateServiceUrl().toUtf8()));
}

// The tables of the registered groups and of the window's placement name
// every key of the full file once, no key twice, and the file holds each one
// away from its default.
TEST_F(OptionsFileTest, EveryKeyIsDeclaredOnceAndTheFullFileSetsItAwayFromItsDefault)
{
  std::vector<TOptionKeyInfo> keys = TWindowOptions::OptionTable().Keys();
  for (const IOptionGroupPtr &group : TOptionGroupRegistry::GetInstance().Groups())
    for (const TOptionKeyInfo &key : group->Keys())
      keys.push_back(key);
  QStringList declared;
  for (const TOptionKeyInfo &key : keys)
    declared << (key.Section + u'/' + key.Key).toLower();
  QStringList unique = declared;
  unique.removeDuplicates();
  EXPECT_EQ(unique.size(), declared.size()) << declared.join(u' ').toStdString();

  const QString path = FDataDir.filePath(u"options.ini"_s);
  WriteBytes(path, Fixture("options-full.ini"));
  TIniSettingsStorage storage(path);
  QStringList written;
  for (const QString &section : storage.ReadSections())
    for (const QString &key : storage.ReadSectionKeys(section))
      written << (section + u'/' + key).toLower();
  written.sort();
  declared.sort();
  EXPECT_EQ(written, declared);
  for (const TOptionKeyInfo &key : keys)
    EXPECT_NE(OptionKeys::Read(storage, key, key.Default), key.Default) << key.Key.toStdString();
}
