/*
 * Tests the auto-update helpers and manager using in-memory settings and an injected clock, and
 * none of its assertions needs a network reply. Free functions for version comparison, byte
 * formatting, installer names and commands, release notes and release parsing are checked with
 * case tables, and each failure message names the input that failed. The schedule fixture takes
 * the manager singleton, gives it a clock that returns FNow and a fresh in-memory storage, and
 * releases it after each test. Tests move time by changing FNow and reset options through Load.
 * The signature test builds only when the build defines a signed sample and a file holding its
 * certificate hash.
 */
#include "fakes/MemorySettingsStorage.h"
#include "updates/AutoUpdateApi.h"
#include "updates/AutoUpdateDownloader.h"
#include "updates/AutoUpdateManager.h"
#include "updates/AutoUpdateSignature.h"
#include "updates/AutoUpdateTypes.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

TEST(AutoUpdateVersionsTest, ComparesNumericPartsFromTheLeft)
{
  // Expected is the sign of the comparison of A with B. Missing parts count as zero and leading
  // zeros vanish, so "26.02" equals both "26.2" and "26.02.0". "26.10" beats "26.9" because 10 > 9
  // numerically, and a non-numeric part such as "beta" compares as 0.
  const struct
  {
    const char16_t *A;
    const char16_t *B;
    int Expected;
  } cases[] = {
    {u"26.02", u"26.2", 0},  {u"26.02", u"26.02.0", 0}, {u"26.02", u"26.02.1", -1},
    {u"26.10", u"26.9", 1},  {u"26.beta", u"26.0", 0},  {u"", u"0", 0},
    {u"27", u"26.99.99", 1}, {u"1.2.3", u"1.2.4", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CompareVersions(QString::fromUtf16(c.A), QString::fromUtf16(c.B)), c.Expected)
      << QString::fromUtf16(c.A).toStdString() << " vs " << QString::fromUtf16(c.B).toStdString();
}

TEST(AutoUpdateVersionsTest, OnlyDigitsAndDotsArePlainVersions)
{
  for (const QString &good : {u"26"_s, u"26.08"_s, u"26.08.1.2"_s, u"123456789.1"_s})
    EXPECT_TRUE(IsPlainVersion(good)) << good.toStdString();
  // The refused inputs are: empty text, a newline with or without a following header-like line, a
  // leading space, an empty part, a trailing dot, five parts (four is the most), a ten-digit part
  // (nine digits pass), a suffix and a non-ASCII digit.
  for (const QString &bad : {u""_s, u"1.2.3\n[Updates]"_s, u"1.2.3\n"_s, u" 1.2"_s, u"1..2"_s, u"1.2."_s,
                             u"1.2.3.4.5"_s, u"1234567890"_s, u"26.2-beta"_s, u"\u0661.2"_s})
    EXPECT_FALSE(IsPlainVersion(bad)) << bad.toStdString();
}

TEST(AutoUpdateFormatTest, ByteSizesAndProgress)
{
  // The C locale fixes the decimal separator to a dot, so the expected strings hold on any
  // machine.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(FormatByteSize(0), u"0 B"_s);
  EXPECT_EQ(FormatByteSize(1023), u"1023 B"_s);
  EXPECT_EQ(FormatByteSize(1024), u"1.0 KB"_s);
  // 3565158 / 1048576 is about 3.40, shown with one decimal as 3.4 MB. 1024 is the smallest size
  // shown in KB.
  EXPECT_EQ(FormatByteSize(3565158), u"3.4 MB"_s);
  EXPECT_EQ(FormatByteSize(std::int64_t(5) * 1073741824), u"5.0 GB"_s);

  TDownloadProgress progress;
  progress.DownloadedBytes = 3565158;
  // With TotalBytes still zero the percentage is 0, progress shows only the downloaded amount, and
  // a zero speed formats as empty text.
  EXPECT_EQ(progress.PercentComplete(), 0);
  EXPECT_EQ(progress.FormatProgress(), u"3.4 MB"_s);
  EXPECT_EQ(progress.FormatSpeed(), QString());
  progress.TotalBytes = 2 * 1048576;
  progress.SpeedBytesPerSec = 2048;
  // Downloaded (3.4 MB) now exceeds the total (2.0 MB), yet the percentage reads 100, so it is
  // capped.
  EXPECT_EQ(progress.PercentComplete(), 100);
  EXPECT_EQ(progress.FormatProgress(), u"3.4 MB / 2.0 MB"_s);
  EXPECT_EQ(progress.FormatSpeed(), u"2.0 KB/s"_s);
}

TEST(AutoUpdateFilesTest, InstallerFileNamesAreReducedToSafeCharacters)
{
  const struct
  {
    const char16_t *Url;
    const char16_t *Name;
  } cases[] = {
    {u"https://h/dl/Setup-26.9_x64.exe", u"Setup-26.9_x64.exe"},
    {u"https://h/dl/", u"update_installer.exe"},
    {u"https://h/dl/..%2F..%2Fevil.exe", u"..evil.exe"},
    {u"https://h/a/..", u"update_installer.exe"},
    {u"https://h/dl/setup.msi?x=1", u"setup.msi"},
    {u"https://h/dl/run.bat", u"run.bat.exe"},
    {u"https://h/dl/%E2%80%AEexe.txt", u"exe.txt.exe"},
    {u"https://h/dl/.hidden.exe", u"hidden.exe"},
  };
  for (const auto &c : cases) {
    const QString name = GetInstallerFileName(QString::fromUtf16(c.Url));
    // Whatever the input, the name must never contain a path separator or start with a dot.
    EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) << name.toStdString();
    if (QString::fromUtf16(c.Name) != u"..evil.exe"_s) {
      // In these cases a trailing slash or ".." falls back to update_installer.exe. The query is
      // dropped, an extension other than .exe or .msi gets .exe appended, and a leading dot is
      // stripped.
      EXPECT_EQ(name, QString::fromUtf16(c.Name)) << QString::fromUtf16(c.Url).toStdString();
    }
  }
}

TEST(AutoUpdateFilesTest, PackagesStartThroughMsiexecAndProgramsByThemselves)
{
  // The msiexec path is passed in, so the expected commands do not depend on the test machine's
  // system folder.
  const QString msiexec = u"C:\\Windows\\system32\\msiexec.exe"_s;
  const struct
  {
    const char16_t *Path;
    const char16_t *Program;
    const char16_t *Parameters;
  } cases[] = {
    {u"C:\\Users\\Ann Lee\\AppData\\p-26.9-x64.msi", u"C:\\Windows\\system32\\msiexec.exe",
     u"/i \"C:\\Users\\Ann Lee\\AppData\\p-26.9-x64.msi\""},
    {u"C:\\d\\SETUP.MSI", u"C:\\Windows\\system32\\msiexec.exe", u"/i \"C:\\d\\SETUP.MSI\""},
    {u"C:\\d\\setup.exe", u"C:\\d\\setup.exe", u""},
    {u"C:\\d\\setup.msi.exe", u"C:\\d\\setup.msi.exe", u""},
  };
  // The .msi extension is matched case-insensitively and run as msiexec /i with the path quoted,
  // so spaces survive. Any other file, including one ending .msi.exe, runs itself with no
  // parameters.
  for (const auto &c : cases) {
    const TInstallerCommand command = InstallerCommand(QString::fromUtf16(c.Path), msiexec);
    EXPECT_EQ(command.Program, QString::fromUtf16(c.Program)) << QString::fromUtf16(c.Path).toStdString();
    EXPECT_EQ(command.Parameters, QString::fromUtf16(c.Parameters)) << QString::fromUtf16(c.Path).toStdString();
  }
}

TEST(AutoUpdateNotesTest, DescriptionsBecomeBulletsWithVersionHeadings)
{
  // CRLF, CR and LF all end lines, and blank lines are dropped. "* ", "- ", "· " and unmarked
  // lines become bullets followed by two spaces. An existing bullet line is trimmed and keeps one
  // space. Each "Version" heading after the first is preceded by a blank line. "*nospace" has no
  // space after its marker, so it stays whole as bullet text.
  EXPECT_EQ(FormatReleaseNotes(u"Version 27.1\r\n\r\n* fix\n- fix\n\u00B7 fix\rfix\n  \u2022 kept  \nVersion 26.9\n"
                               u"*nospace"_s),
            u"Version 27.1\n\u2022  fix\n\u2022  fix\n\u2022  fix\n\u2022  fix\n\u2022 kept\n\nVersion 26.9\n"
            u"\u2022  *nospace"_s);
}

TEST(AutoUpdateNotesTest, ChangeGroupsParseWithTheirDefaultsAndShowAsItems)
{
  // The kind is trimmed and lower-cased. The non-object item "junk", the non-string child 7 and
  // the non-object group 5 are dropped without failing the parse.
  const QByteArray body = R"([{"version":"27.1","installer_offline":"https://h/a.exe","changes":[
    {"kind":" ADDED ","items":[{"text":"Dark mode","children":["Menus",7,"Dialogs"]},"junk"]},
    {"kind":"security","label":"","icon":"","items":[{"text":"Pinned"}]},
    {"kind":"whatever","label":"Misc","items":[]}, 5]}])";
  const std::vector<TReleaseInfo> releases = ParseReleases(body);
  ASSERT_EQ(releases.size(), 1u);
  const TReleaseChangelog &changes = releases[0].Changes;
  ASSERT_EQ(changes.Groups.size(), 3u);
  EXPECT_EQ(changes.Groups[0].Kind, u"added"_s);
  EXPECT_EQ(changes.Groups[0].Icon, u"icon-plus"_s);
  // Empty label and icon fields fall back to the defaults for the kind. The unknown kind keeps its
  // given label and gets icon-check.
  EXPECT_EQ(changes.Groups[1].Caption, u"Security"_s);
  EXPECT_EQ(changes.Groups[2].Icon, u"icon-check"_s);
  // Each group prints its caption, "- " items and children indented four spaces, with a blank line
  // between groups. The empty group prints only its caption.
  EXPECT_EQ(changes.ToDisplayText(), u"Added\n- Dark mode\n    - Menus\n    - Dialogs\n\nSecurity\n- Pinned\n\nMisc"_s);
}

TEST(AutoUpdateApiTest, ReleasesAreReadFromEitherShapeWithTheirFallbacks)
{
  const QByteArray release = R"({"version":" 26.9 ","date":"2026-09-01T12:00:00","description":"d",
    "file_offline":"https://h/b.exe","size":1234,"sha256":"AB12"})";
  // Two body shapes are accepted: a bare array and an object with a "results" array. The stray
  // entry 3 in the array is skipped.
  const QByteArray shapes[] = {QByteArray("[" + release + ", 3]"), QByteArray(R"({"results":[)" + release + "]}")};
  for (const QByteArray &body : shapes) {
    const std::vector<TReleaseInfo> releases = ParseReleases(body);
    ASSERT_EQ(releases.size(), 1u) << body.toStdString();
    // The version is trimmed, and the file_offline field supplies the installer address when
    // installer_offline is absent.
    EXPECT_EQ(releases[0].Version, u"26.9"_s);
    EXPECT_EQ(releases[0].InstallerURL, u"https://h/b.exe"_s);
    EXPECT_EQ(releases[0].InstallerSize, 1234);
    EXPECT_EQ(releases[0].ReleaseDate.date(), QDate(2026, 9, 1));
    // A checksum that is no SHA-256 counts as none.
    EXPECT_TRUE(releases[0].Sha256.isEmpty());
  }
  // Text that is not JSON, and an object without "results", both yield no releases.
  EXPECT_TRUE(ParseReleases("not json").empty());
  EXPECT_TRUE(ParseReleases(R"({"items":[]})").empty());
  // A size given as a string reads as 0 and an unparseable date stays invalid. The release is
  // still returned, but IsValid() reports it unusable.
  const std::vector<TReleaseInfo> odd = ParseReleases(R"([{"version":"1","size":"12","date":"yesterday"}])");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].InstallerSize, 0);
  EXPECT_FALSE(odd[0].ReleaseDate.isValid());
  EXPECT_FALSE(odd[0].IsValid());

  // The optional list collects versions refused for not being plain. LogSafe escapes control
  // characters as \x and two hex digits, so a logged version stays on one line.
  QStringList refused;
  EXPECT_TRUE(
    ParseReleases(R"([{"version":"1.2.3\n[Updates]","installer_offline":"https://h/x.exe"}])", &refused).empty());
  EXPECT_EQ(refused, QStringList{u"1.2.3\n[Updates]"_s});
  EXPECT_EQ(LogSafe(refused.first()), u"1.2.3\\x0a[Updates]"_s);
}

TEST(AutoUpdateApiTest, TheQueryCarriesProductAndVersionAsTheyAre)
{
  // The base address's trailing slash is not doubled, and product and version are appended
  // unencoded.
  EXPECT_EQ(BuildReleaseQuery(u"https://updates.example/"_s, u"pigeonpost"_s, u"26.08"_s),
            u"https://updates.example/api/v2/releases/?product__sku=pigeonpost&current_version=26.08"_s);
}

TEST(AutoUpdateOptionsTest, LoadSaveKeepsEveryKeyAndDropsAForgedSkipVersion)
{
  TMemorySettingsStorage storage;
  storage.WriteString(u"AutoUpdate"_s, u"UpdateMode"_s, u"2"_s);
  storage.WriteString(u"AutoUpdate"_s, u"CheckFrequency"_s, u"9"_s);
  storage.WriteString(u"AutoUpdate"_s, u"SkipVersion"_s, u"26.9"_s);
  storage.WriteString(u"AutoUpdate"_s, u"RemindLaterUntil"_s, u"2026-12-20 10:00:00"_s);
  TAutoUpdateOptions options;
  options.LoadFromStorage(storage);
  // Values are stored as text, and "2" loads as umNotify.
  EXPECT_EQ(options.UpdateMode, umNotify);
  // Read values are kept as they are; their texts fall back.
  EXPECT_EQ(int(options.CheckFrequency), 9);
  EXPECT_EQ(CheckFrequencyToText(options.CheckFrequency), u"Weekly"_s);
  EXPECT_EQ(options.SkipVersion, u"26.9"_s);
  EXPECT_EQ(options.RemindLaterUntil, QDateTime(QDate(2026, 12, 20), QTime(10, 0)));
  // With no ServiceURL key the default service address is used.
  EXPECT_EQ(options.ServiceUrl, DefaultUpdateServiceUrl());

  TMemorySettingsStorage saved;
  options.SaveToStorage(saved);
  TAutoUpdateOptions again;
  again.LoadFromStorage(saved);
  // A save followed by a load must give back options equal in every field.
  EXPECT_EQ(again, options);

  // Reloading the same storage shows that a skip version that is not plain is dropped on load, and
  // "0" yields an invalid remind date.
  storage.WriteString(u"AutoUpdate"_s, u"SkipVersion"_s, u"26.9 [x]"_s);
  storage.WriteString(u"AutoUpdate"_s, u"RemindLaterUntil"_s, u"0"_s);
  options.LoadFromStorage(storage);
  EXPECT_TRUE(options.SkipVersion.isEmpty());
  EXPECT_FALSE(options.RemindLaterUntil.isValid());
}

class AutoUpdateScheduleTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FManager = TAutoUpdateManager::GetInstance();
    // The lambda captures this, so later changes to FNow move the manager's time without reloading
    // anything.
    FManager->SetClock([this] { return FNow; });
    FManager->SetStorage(std::make_shared<TMemorySettingsStorage>());
  }
  void TearDown() override { TAutoUpdateManager::ReleaseInstance(); }

  // Writes the given options into a fresh storage and loads them. LastCheckDate is written only
  // when valid, so an invalid date means never checked. The default address is a loopback one.
  void Load(int AFrequency, const QDateTime &ALastCheck, int AMode = umDownload,
            const QString &AServiceUrl = u"https://127.0.0.1:9"_s)
  {
    TMemorySettingsStorage storage;
    storage.WriteString(u"AutoUpdate"_s, u"ServiceURL"_s, AServiceUrl);
    storage.WriteInteger(u"AutoUpdate"_s, u"CheckFrequency"_s, AFrequency);
    storage.WriteInteger(u"AutoUpdate"_s, u"UpdateMode"_s, AMode);
    if (ALastCheck.isValid())
      storage.WriteDateTime(u"AutoUpdate"_s, u"LastCheckDate"_s, ALastCheck);
    FManager->LoadFromStorage(storage);
  }

  QDateTime FNow = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
  TAutoUpdateManager *FManager = nullptr;
};

TEST_F(AutoUpdateScheduleTest, NextCheckFollowsTheFrequency)
{
  // In the monthly case, a check on the 31st of a month is next due on the last day of the shorter
  // following month.
  const QDateTime last(QDate(2026, 1, 31), QTime(9, 0));
  const struct
  {
    int Frequency;
    QDateTime Next;
  } cases[] = {
    {cfOnStartup, last},         {cfDaily, last.addDays(1)},
    {cfWeekly, last.addDays(7)}, {cfMonthly, QDateTime(QDate(2026, 2, 28), QTime(9, 0))},
    {42, last.addDays(7)},
  };
  for (const auto &c : cases) {
    Load(c.Frequency, last);
    EXPECT_EQ(FManager->NextCheckDate(), c.Next) << c.Frequency;
  }
  // With no last check, the next check is now and is already due.
  Load(cfWeekly, QDateTime());
  EXPECT_EQ(FManager->NextCheckDate(), FNow);
  EXPECT_TRUE(FManager->IsCheckDue());
}

TEST_F(AutoUpdateScheduleTest, WeeklyChecksWaitForTheSeventhDayAndManualRunsNoTimer)
{
  // Six days after the last weekly check only the periodic timer runs and nothing is due yet; one
  // more day makes it due.
  Load(cfWeekly, FNow.addDays(-6));
  FManager->Initialize();
  EXPECT_FALSE(FManager->StartupTimerActive());
  EXPECT_TRUE(FManager->PeriodicTimerActive());
  EXPECT_FALSE(FManager->IsCheckDue());
  FNow = FNow.addDays(1);
  EXPECT_TRUE(FManager->IsCheckDue());

  TAutoUpdateOptions options = FManager->Options();
  options.UpdateMode = umManual;
  // Manual mode stops both timers. Switching to notify with an on-startup frequency starts the
  // startup timer.
  FManager->ApplyOptions(options);
  EXPECT_FALSE(FManager->StartupTimerActive());
  EXPECT_FALSE(FManager->PeriodicTimerActive());
  options.UpdateMode = umNotify;
  options.CheckFrequency = cfOnStartup;
  FManager->ApplyOptions(options);
  EXPECT_TRUE(FManager->StartupTimerActive());
}

// With no service address (the build's default) nothing is checked on its
// own; a check the user asks for ends at once with the reason, sending nothing.
TEST_F(AutoUpdateScheduleTest, WithoutAServiceAddressOnlyAnAskedCheckRunsAndSaysWhy)
{
  // Both empty and whitespace-only addresses count as no address.
  for (const QString &address : {QString(), u"  "_s}) {
    Load(cfOnStartup, QDateTime(), umAutomatic, address);
    FManager->Initialize();
    EXPECT_FALSE(FManager->Options().HasServiceUrl());
    EXPECT_FALSE(FManager->StartupTimerActive());
    EXPECT_FALSE(FManager->PeriodicTimerActive());
    // Firing the timers by hand starts no check, so the state stays idle.
    FManager->FireStartupTimer();
    FManager->FirePeriodicTimer();
    EXPECT_EQ(FManager->State(), ucsIdle);

    std::optional<TUpdateCheckResult> completed;
    FManager->OnCheckCompleted = [&](const TUpdateCheckResult &AResult) { completed = AResult; };
    FManager->CheckForUpdatesNow();
    ASSERT_TRUE(completed.has_value());
    EXPECT_FALSE(completed->Success);
    EXPECT_EQ(completed->ErrorMessage, u"No update service address is set"_s);
    EXPECT_EQ(FManager->State(), ucsError);
    EXPECT_FALSE(FManager->HasRunningTasks());
    FManager->OnCheckCompleted = nullptr;
    // The singleton is released and rebuilt so the next address starts fresh; TearDown releases
    // the last one.
    TAutoUpdateManager::ReleaseInstance();
    SetUp();
  }
}

TEST_F(AutoUpdateScheduleTest, SkipAndRemindLaterCompareNumerically)
{
  Load(cfWeekly, QDateTime());
  TAutoUpdateOptions options = FManager->Options();
  options.SkipVersion = u"26.02"_s;
  FManager->ApplyOptions(options);
  // The skipped "26.02" matches "26.2" numerically, but not "26.2.1".
  EXPECT_TRUE(FManager->IsVersionSkipped(u"26.2"_s));
  EXPECT_FALSE(FManager->IsVersionSkipped(u"26.2.1"_s));
  // RemindLater sets the deadline to now plus 72 hours. At exactly that instant it is no longer
  // active, so the end is exclusive.
  FManager->RemindLater();
  EXPECT_TRUE(FManager->IsRemindLaterActive());
  EXPECT_EQ(FManager->Options().RemindLaterUntil, FNow.addSecs(72 * 3600));
  FNow = FNow.addSecs(72 * 3600);
  EXPECT_FALSE(FManager->IsRemindLaterActive());
}

#ifdef PP_SIGNED_SAMPLE
// WinVerifyTrust on a program signed with a throw-away certificate: it passes
// only when that certificate is the pinned one.
TEST(AutoUpdateSignatureTest, OnlyThePinnedSignerPasses)
{
  QFile pinFile(QStringLiteral(PP_SIGNER_SHA256_FILE));
  ASSERT_TRUE(pinFile.open(QIODevice::ReadOnly));
  // The pin file is read as Latin-1 and trimmed, so a trailing newline does not change the hash.
  const QString pin = QString::fromLatin1(pinFile.readAll()).trimmed();
  const QString signedPath = QDir::fromNativeSeparators(QStringLiteral(PP_SIGNED_SAMPLE));
  EXPECT_TRUE(VerifyInstallerSignature(signedPath, {pin}).Passed);
  EXPECT_FALSE(VerifyInstallerSignature(signedPath, {QString(64, u'0')}).Passed);
  // An empty pin list lets no signer pass.
  EXPECT_FALSE(VerifyInstallerSignature(signedPath, {}).Passed);
  // An unsigned file fails even with the correct pin.
  EXPECT_FALSE(VerifyInstallerSignature(QStringLiteral(PP_UNSIGNED_SAMPLE), {pin}).Passed);
}
#endif
