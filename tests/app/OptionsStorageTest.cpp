// The option groups of the main window through the options file: defaults,
// clamping and a file another version wrote, as an outside reader sees them.

#include "app/PigeonpostFormOptions.h"
#include "common/CommonIniSettingsStorage.h"
#include "common/CommonWindowOptions.h"

#include "support/IniFiles.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {
// A single 1920x1080 screen whose work area leaves 40 pixels at the bottom, so window placement
// loads the same on any machine.
class TOneScreen : public IScreenGeometry
{
public:
  QSize ScreenSize() const override { return QSize(1920, 1080); }
  QRect WorkAreaNearest(const QRect &) const override { return QRect(0, 0, 1920, 1040); }
};

// Loads and saves every option group of this module, as start-up and shutdown do.
void LoadAndSaveEveryGroup(const QString &APath)
{
  // One storage serves both passes. All four groups load before any of them saves, so each save
  // writes what its load normalized, and the file is written by the single Flush at the end.
  auto storage = std::make_shared<TIniSettingsStorage>(APath);
  TGeneralOptions general;
  TLayoutOptions layout;
  TMessageDefaults message;
  TWindowOptions window;
  general.LoadFromStorage(*storage);
  layout.LoadFromStorage(*storage);
  message.LoadFromStorage(*storage);
  // 0 is the state used when the file holds none.
  window.LoadFromStorage(*storage, 0, TOneScreen());
  general.SaveToStorage(*storage);
  layout.SaveToStorage(*storage);
  message.SaveToStorage(*storage);
  window.SaveToStorage(*storage);
  ASSERT_TRUE(storage->Flush());
}

// The section that the general, layout and message groups share, as the expected contents below
// show.
const QString Defaults = u"Defaults"_s;
} // namespace

TEST(IniSettingsStorage, DefaultsFromAnEmptyFileReadBackByPython)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  // An empty file, not a missing one: every key falls back to its default, and the save writes all
  // fourteen Defaults keys and five Window keys.
  WriteBytes(path, QByteArray());
  LoadAndSaveEveryGroup(path);
  // The default 1280x720 window is centred on the 1920x1080 screen size, not the 1040-high work
  // area: (1920-1280)/2 = 320 left and (1080-720)/2 = 180 top. Every value is compared as the text
  // the outside parser reads, so booleans appear as "0" and "1".
  const nlohmann::json expected = {
    {"Defaults",
     {{"DontShowAskWizardIfEmpty", "0"},
      {"DefaultTCPPort", "139"},
      {"DefaultTimeout", "300"},
      {"DefaultCheckState", "1"},
      {"iMaxThreads", "10"},
      {"iComputerListWidth", "200"},
      {"ipnlMessageHeight", "200"},
      {"DefaultMessageTitle", ""},
      {"DefaultMessageText", ""},
      {"MessageTimeout", "10"},
      {"MessageTimeoutType", "1"},
      {"MessageTimeoutEnabled", "0"},
      {"MessageType", "0"},
      {"MessageScope", "0"}}},
    {"Window",
     {{"MainWindowTop", "180"},
      {"MainWindowLeft", "320"},
      {"MainWindowWidth", "1280"},
      {"MainWindowHeight", "720"},
      {"MainWindowState", "0"}}},
  };
  EXPECT_EQ(ReadWithConfigParser(path), expected);

  // A missing file is no failure: the defaults apply and Flush creates it.
  const QString missing = dir.filePath(u"new/options.ini"_s);
  // Only the parent folder is made. The file itself is left for Flush to create, and its contents
  // must match the empty-file case.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(u"new"_s)));
  LoadAndSaveEveryGroup(missing);
  EXPECT_EQ(ReadWithConfigParser(missing), expected);
}

TEST(IniSettingsStorage, OutOfRangeValuesAreSavedNormalized)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  // Nearly every value lies outside its range. MainWindowTop=5 is the one valid value, kept to
  // show that a good value survives beside bad ones.
  WriteBytes(path, "[Defaults]\r\n"
                   "DefaultTCPPort=0\r\nDefaultTimeout=20000\r\niMaxThreads=500\r\nDefaultCheckState=7\r\n"
                   "iComputerListWidth=-1\r\nipnlMessageHeight=99999\r\n"
                   "MessageTimeout=90\r\nMessageTimeoutType=5\r\nMessageType=4\r\nMessageScope=-2\r\n"
                   "[Window]\r\nMainWindowState=1\r\nMainWindowWidth=0\r\nMainWindowTop=5\r\n");
  LoadAndSaveEveryGroup(path);
  const nlohmann::json saved = ReadWithConfigParser(path);
  // Bounds as the expectations show: port 0 becomes 1, timeout is capped at 10000, threads at 100,
  // message height at 5000 and message timeout at 60. Ordinals out of range return to 1 for the
  // check state and to 0 for the others. Minimized state 1 is saved as 0, width 0 falls back to
  // 1280, and the missing left is filled with the centred 320.
  const struct
  {
    const char *Section, *Key, *Expected;
  } cases[] = {
    {"Defaults", "DefaultTCPPort", "1"},     {"Defaults", "DefaultTimeout", "10000"},
    {"Defaults", "iMaxThreads", "100"},      {"Defaults", "DefaultCheckState", "1"},
    {"Defaults", "iComputerListWidth", "0"}, {"Defaults", "ipnlMessageHeight", "5000"},
    {"Defaults", "MessageTimeout", "60"},    {"Defaults", "MessageTimeoutType", "0"},
    {"Defaults", "MessageType", "0"},        {"Defaults", "MessageScope", "0"},
    {"Window", "MainWindowState", "0"},      {"Window", "MainWindowWidth", "1280"},
    {"Window", "MainWindowTop", "5"},        {"Window", "MainWindowLeft", "320"},
  };
  // A key or section missing from the saved file reads as "<missing>", so a dropped key fails with
  // its name instead of throwing.
  for (const auto &c : cases)
    EXPECT_EQ(saved.value(c.Section, nlohmann::json::object()).value(c.Key, "<missing>"), c.Expected)
      << c.Section << "/" << c.Key;

  // MessageTimeout=0 reads as 1 (one value per file: the keys share a group).
  WriteBytes(path, "[Defaults]\r\nMessageTimeout=0\r\n");
  LoadAndSaveEveryGroup(path);
  EXPECT_EQ(ReadWithConfigParser(path)["Defaults"]["MessageTimeout"], "1");
}

// A file as the Windows program leaves it keeps every value across a load and
// a save: BOM, CR LF, names in other letter cases, backslashes, "%d", keys and
// sections this version does not know.
TEST(IniSettingsStorage, WindowsStyleFileKeepsEveryValue)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  // "{ENTER}" is how the file stores a line break. The literal is split after \x9F because a hex
  // escape takes every following hex digit, and "\x9Fe" would be read as one escape.
  const QByteArray original = "\xEF\xBB\xBF"
                              "[DEFAULTS]\r\n"
                              "defaulttcpport=445\r\n"
                              "DefaultTimeout=1500\r\n"
                              "DEFAULTCHECKSTATE=2\r\n"
                              "iMaxThreads=25\r\n"
                              "DefaultHostsFile=C:\\Users\\admin\\Documents\\Pigeonpost\\office.json\r\n"
                              "DefaultMessageTitle=Notice %d for %USERNAME%\r\n"
                              "DefaultMessageText=Line 1{ENTER}Gr\xC3\xBC\xC3\x9F"
                              "e 50%{ENTER}\\\\srv\\share\r\n"
                              "MessageTimeoutEnabled=1\r\n"
                              "DefaultLightStyle=Windows11 Modern Light\r\n"
                              "FutureOption=keep me\r\n"
                              "[window]\r\n"
                              "MainWindowTop=-8\r\n"
                              "mainwindowleft=1930\r\n"
                              "MainWindowWidth=1024\r\n"
                              "MainWindowHeight=700\r\n"
                              "MainWindowState=2\r\n"
                              "[AutoUpdate]\r\n"
                              "SkipVersion=3.1.4\r\n"
                              "LastCheckDate=2026-03-04 05:06:07\r\n"
                              "[MessageHistoryColumns]\r\n"
                              "Widths=120,80,300\r\n"
                              "Alignments=0,1,0\r\n"
                              "[Plugins]\r\n"
                              "Path=\\\\server\\share\\%d\\x\r\n";
  WriteBytes(path, original);
  const QString copy = dir.filePath(u"original.ini"_s);
  // A byte-for-byte copy is kept, so the same parser can read the state before the load and save
  // after the original has been rewritten.
  WriteBytes(copy, original);

  LoadAndSaveEveryGroup(path);
  {
    TIniSettingsStorage storage(path);
    // The raw storage read returns the text with "{ENTER}" as stored.
    EXPECT_EQ(storage.ReadString(Defaults, u"DefaultMessageText"_s, QString()),
              u"Line 1{ENTER}Grüße 50%{ENTER}\\\\srv\\share"_s);
    // The section is found under another letter case ("WINDOW" against the stored "[window]"). The
    // left of 1930 lies past the single 1920-pixel screen, yet it survives the load and save
    // unfitted.
    EXPECT_EQ(storage.ReadInteger(u"WINDOW"_s, u"MainWindowLeft"_s, 0), 1930);
  }

  // Compare every section and key, names folded as the program folds them.
  auto folded = [](const nlohmann::json &AFile) {
    // Section and key names are lower-cased, so DEFAULTS and Defaults compare equal. A later key
    // with the same folded name overwrites an earlier one.
    nlohmann::json result = nlohmann::json::object();
    for (const auto &[section, keys] : AFile.items()) {
      std::string s = QString::fromStdString(section).toLower().toStdString();
      for (const auto &[key, value] : keys.items())
        result[s][QString::fromStdString(key).toLower().toStdString()] = value;
    }
    return result;
  };
  const nlohmann::json before = folded(ReadWithConfigParser(copy));
  const nlohmann::json after = folded(ReadWithConfigParser(path));
  // Only the file before the save drives the loop. Keys the save added, defaults of keys the file
  // lacked, are allowed, but every original key must keep its value.
  for (const auto &[section, keys] : before.items())
    for (const auto &[key, value] : keys.items())
      EXPECT_EQ(after.value(section, nlohmann::json::object()).value(key, "<missing>"), value) << section << "/" << key;

  const QByteArray saved = ReadBytes(path);
  EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
  // Every newline must be part of a CR LF pair.
  EXPECT_EQ(saved.count("\r\n"), saved.count("\n"));
}
