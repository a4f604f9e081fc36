/*
 * Checks how the program picks its data directory and resolves data file names under it.
 * ParseDataDirSwitches turns command-line switches into portable and system-wide flags,
 * GetCurrentAppDataDir uses those flags and a fake system environment to choose a per-user,
 * portable or system-wide folder or fall back, and InitializePaths builds the full process-wide
 * path set from the choice. GetDataFilePath refuses names that leave the data directory, seeds
 * missing files from the defaults folder and can create empty ones. The fixture builds every
 * folder inside a temporary root, captures log records to count warnings, and restores the
 * process-wide paths after each test.
 */
#include "common/CommonPaths.h"
#include "fakes/FakeSystemEnvironment.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void WriteFile(const QString &APath, const QByteArray &AContent)
{
  // Creates any missing parent folders first, so callers can write to nested paths in one call.
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(AContent);
}

QByteArray ReadFile(const QString &APath)
{
  QFile file(APath);
  // An unreadable or missing file reads as empty rather than failing the test.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program folder, a defaults folder and a per-user base, all temporary;
// keeps the process-wide paths as they were.
class PathsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FRoot.isValid());
    // The paths are process-wide, so they are saved here and put back in TearDown; without that,
    // one test's SetProgramPaths would leak into the next.
    FSaved = ProgramPaths();
    FProgramDir = FRoot.filePath(u"program"_s) + u'/';
    QDir().mkpath(FProgramDir + u"Default"_s);
    // The fake environment reports these folders as the per-user and common application-data
    // bases, so no real home folder is touched.
    FEnvironment.FUserAppData = FRoot.filePath(u"home/.local/share"_s).toStdU16String();
    FEnvironment.FCommonAppData = FRoot.filePath(u"varlib"_s).toStdU16String();
    FWriter = std::make_shared<TRecordingLogWriter>();
    // The recording writer sees every record sent to the global logger while the test runs, and
    // TearDown removes it.
    GlobalLogger()->AddWriter(FWriter);
  }
  void TearDown() override
  {
    GlobalLogger()->RemoveWriter(FWriter);
    SetProgramPaths(FSaved);
  }
  // The per-user base plus the two folder levels that GetCurrentAppDataDir is expected to append,
  // with a trailing slash as the returned directories have.
  QString PerUserDir() const { return FRoot.filePath(u"home/.local/share/Tarnwick/Pigeonpost/"_s); }
  std::vector<TLogRecord> LoggedRecords()
  {
    // Logging is asynchronous, so it waits up to 5000 ms for pending records to be written before
    // reading them.
    GlobalLogger()->WaitUntilIdle(5000);
    return FWriter->Records();
  }

  QTemporaryDir FRoot;
  TProgramPaths FSaved;
  QString FProgramDir;
  TFakeSystemEnvironment FEnvironment;
  std::shared_ptr<TRecordingLogWriter> FWriter;
};

} // namespace

// A switch counts only when it is exactly the word after one dash or one slash, in any letter
// case: a bare word, a double dash or an added ":1" does not count. Other arguments are ignored,
// and both switches can be set together.
TEST(Paths, DataDirSwitchesInAnyCaseWithDashOrSlash)
{
  const struct
  {
    QStringList Args;
    bool Portable;
    bool SystemWide;
  } cases[] = {
    {{u"-portable"_s}, true, false},         {{u"-PORTABLE"_s}, true, false},
    {{u"/portable"_s}, true, false},         {{u"/PorTable"_s}, true, false},
    {{u"portable"_s}, false, false},         {{u"--portable"_s}, false, false},
    {{u"-portable:1"_s}, false, false},      {{u"-systemwideconfig"_s}, false, true},
    {{u"/SystemWideConfig"_s}, false, true}, {{u"-to:pc1"_s, u"/SYSTEMWIDECONFIG"_s, u"-Portable"_s}, true, true},
  };
  for (const auto &c : cases) {
    const TDataDirSwitches switches = ParseDataDirSwitches(c.Args);
    EXPECT_EQ(switches.Portable, c.Portable) << c.Args.join(u' ').toStdString();
    EXPECT_EQ(switches.SystemWide, c.SystemWide) << c.Args.join(u' ').toStdString();
  }
}

TEST_F(PathsTest, GetDataFilePathRefusesNamesThatLeaveTheDataDirectory)
{
  // Sets only the program, defaults and data folders; the last two members stay empty.
  SetProgramPaths({FProgramDir, FProgramDir + u"Default/"_s, PerUserDir(), {}, {}});
  const QString traversal = u"Invalid filename: path traversal sequences not allowed"_s;
  const QString absolute = u"Invalid filename: absolute paths not allowed"_s;
  const struct
  {
    QString Name;
    // An empty Error marks a name that must be accepted.
    QString Error; // empty: accepted
  } cases[] = {
    {u"..\\x.ini"_s, traversal},
    {u"sub\\..\\x.ini"_s, traversal},
    {u"a..b"_s, traversal},
    {u"../x.ini"_s, traversal},
    {u"sub/../../x.ini"_s, traversal},
    {u".."_s, traversal},
    {u"/x.ini"_s, absolute},
    {u"/etc/passwd"_s, absolute},
    {u"\\x.ini"_s, absolute},
    {u"C:\\x.ini"_s, absolute},
    {u"c:x.ini"_s, absolute},
    {u"\\\\server\\share\\x.ini"_s, absolute},
    {u"sub\\x.ini"_s, u"Invalid filename: \"sub\\x.ini\""_s},
    {u"x.ini:stream"_s, u"Invalid filename: \"x.ini:stream\""_s},
    {u""_s, u"Invalid filename: \"\""_s},
    {u"x.ini"_s, {}},
    {u".x.ini"_s, {}},
    {u"sub/x.ini"_s, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    if (c.Error.isEmpty()) {
      EXPECT_EQ(GetDataFilePath(c.Name), PerUserDir() + c.Name);
      continue;
    }
    try {
      // Called with the second argument true, so a wrongly accepted name would also be created,
      // which the final check below would catch.
      GetDataFilePath(c.Name, true);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidFileName &e) {
      EXPECT_EQ(e.Message(), c.Error);
    }
  }
  // Nothing was created outside the data directory.
  EXPECT_FALSE(QFileInfo::exists(FRoot.filePath(u"home/.local/share/Tarnwick/x.ini"_s)));
}

// A file that is missing from the data directory is copied once from the defaults folder; later
// calls, even ones asked to create it, leave the user's copy as it is.
TEST_F(PathsTest, MissingDataFilesAreSeededFromDefaultsOnceAndNeverOverwritten)
{
  SetProgramPaths({FProgramDir, FProgramDir + u"Default/"_s, PerUserDir(), {}, {}});
  WriteFile(FProgramDir + u"Default/options.ini"_s, "[Logging]\r\nMinLevel=1\r\n");
  // The shipped default is made read-only to show that the copy given to the user still gets owner
  // write permission.
  QFile::setPermissions(FProgramDir + u"Default/options.ini"_s, QFileDevice::ReadOwner | QFileDevice::ReadOther);

  const QString path = GetDataFilePath(u"options.ini"_s);
  EXPECT_EQ(path, PerUserDir() + u"options.ini"_s);
  EXPECT_EQ(ReadFile(path), "[Logging]\r\nMinLevel=1\r\n");
  // A read-only shipped file still gives the user a copy they can save.
  EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);

  WriteFile(path, "user's own");
  // The file now exists, so asking again with create set only returns the path and does not seed
  // over it.
  EXPECT_EQ(GetDataFilePath(u"options.ini"_s, true), path);
  EXPECT_EQ(ReadFile(path), "user's own");

  // No default: created empty only when asked.
  EXPECT_FALSE(QFileInfo::exists(GetDataFilePath(u"other.json"_s, false)));
  // No default exists, so with create set an empty file is made, and its missing sub folder with
  // it.
  const QString created = GetDataFilePath(u"sub/other.json"_s, true);
  EXPECT_TRUE(QFileInfo(created).isFile());
  EXPECT_EQ(QFileInfo(created).size(), 0);
}

TEST_F(PathsTest, DataFileErrorsNameTheDirectory)
{
  WriteFile(FRoot.filePath(u"blocker"_s), "a file, not a folder");
  // The data directory lies under a regular file, so creating it must fail.
  SetProgramPaths({FProgramDir, FProgramDir + u"Default/"_s, FRoot.filePath(u"blocker/data/"_s), {}, {}});
  try {
    GetDataFilePath(u"options.ini"_s, true);
    ADD_FAILURE() << "no error";
  } catch (const EDataFileError &e) {
    // The message names the directory it could not create, without the trailing slash.
    EXPECT_TRUE(e.Message().startsWith(u"Couldn't create directory \""_s + FRoot.filePath(u"blocker/data"_s)))
      << e.Message().toStdString();
  }
}

TEST_F(PathsTest, DataDirectoryPerUserPortableAndSystemWide)
{
  // With no switches the per-user folder is chosen and created.
  TAppDataDirResult perUser = GetCurrentAppDataDir(FProgramDir, {}, FEnvironment);
  EXPECT_EQ(perUser.Dir, PerUserDir());
  EXPECT_EQ(perUser.Mode, ddmPerUser);
  EXPECT_FALSE(perUser.FellBack);
  EXPECT_TRUE(QFileInfo(PerUserDir()).isDir());

  // Both flags set: portable wins and the program folder is used.
  TAppDataDirResult portable = GetCurrentAppDataDir(FProgramDir, {true, true}, FEnvironment);
  EXPECT_EQ(portable.Dir, FProgramDir);
  EXPECT_EQ(portable.Mode, ddmPortable);

  // System-wide only: the common base with the same two folder levels appended.
  TAppDataDirResult systemWide = GetCurrentAppDataDir(FProgramDir, {false, true}, FEnvironment);
  EXPECT_EQ(systemWide.Dir, FRoot.filePath(u"varlib/Tarnwick/Pigeonpost/"_s));
  EXPECT_EQ(systemWide.Mode, ddmSystemWide);
  EXPECT_FALSE(systemWide.FellBack);

  // With "-portable" the data directory is the program folder and the database file lies in it;
  // the defaults and languages folders sit beside the program. InitializePaths also sets the
  // process-wide DataDir(), which TearDown restores.
  const TProgramPaths paths = InitializePaths(FProgramDir, {u"-portable"_s}, FEnvironment);
  EXPECT_EQ(paths.DataDir, FProgramDir);
  EXPECT_EQ(paths.DatabaseFile, FProgramDir + u"database.sqlite"_s);
  EXPECT_EQ(paths.DefaultsDir, FProgramDir + u"Default/"_s);
  EXPECT_EQ(paths.LanguagesDir, FProgramDir + u"languages/"_s);
  EXPECT_EQ(DataDir(), FProgramDir);
}

// Each of the four unusable setups below falls back and logs one warning in the "Common" category,
// which is why the count at the end is 4.
TEST_F(PathsTest, UnusableDataDirectoryFallsBackToAWritableOneWithAWarning)
{
  WriteFile(FRoot.filePath(u"blocker"_s), "a file, not a folder");
  // Per-user base cannot hold folders: the program folder is used.
  FEnvironment.FUserAppData = FRoot.filePath(u"blocker"_s).toStdU16String();
  TAppDataDirResult result = GetCurrentAppDataDir(FProgramDir, {}, FEnvironment);
  EXPECT_EQ(result.Dir, FProgramDir);
  EXPECT_TRUE(result.FellBack);
  EXPECT_TRUE(result.Problem.startsWith(u"Couldn't create application data directory"_s))
    << result.Problem.toStdString();

  // No per-user folder known at all.
  FEnvironment.FUserAppData.clear();
  result = GetCurrentAppDataDir(FProgramDir, {}, FEnvironment);
  EXPECT_EQ(result.Dir, FProgramDir);
  EXPECT_EQ(result.Problem, u"Couldn't retrieve user AppData directory"_s);

  // Portable mode in a folder that cannot be written: the per-user folder.
  FEnvironment.FUserAppData = FRoot.filePath(u"home/.local/share"_s).toStdU16String();
  // Portable mode under a regular file cannot be written, so the per-user folder is used and the
  // mode reports per-user.
  result = GetCurrentAppDataDir(FRoot.filePath(u"blocker/program"_s), {true, false}, FEnvironment);
  EXPECT_EQ(result.Dir, PerUserDir());
  EXPECT_EQ(result.Mode, ddmPerUser);

  // A system-wide folder that cannot be created: the per-user folder.
  FEnvironment.FCommonAppData = FRoot.filePath(u"blocker"_s).toStdU16String();
  result = GetCurrentAppDataDir(FProgramDir, {false, true}, FEnvironment);
  EXPECT_EQ(result.Dir, PerUserDir());

  int warnings = 0;
  for (const TLogRecord &record : LoggedRecords())
    if (record.FLevel == llWarning && record.FCategory == u"Common"_s &&
        record.FMessage.startsWith(u"GetCurrentAppDataDir error, falling back to \""_s))
      ++warnings;
  EXPECT_EQ(warnings, 4);
}

// Turns on the fake environment's real permission and owner check for the shared folder, so a
// folder that group or other users can write is refused with an error record, and the per-user
// folder is used instead.
TEST_F(PathsTest, SystemWideFolderThatUsersCanChangeIsRefused)
{
  FEnvironment.FRealSharedFolderCheck = true;
  const QString shared = FRoot.filePath(u"varlib/Tarnwick/Pigeonpost"_s);
  QDir().mkpath(shared);
  chmod(QFile::encodeName(shared).constData(), 0777);
  TAppDataDirResult result = GetCurrentAppDataDir(FProgramDir, {false, true}, FEnvironment);
  EXPECT_EQ(result.Dir, PerUserDir());
  EXPECT_EQ(result.Mode, ddmPerUser);
  EXPECT_TRUE(result.Problem.contains(u"writable by its group or by everyone"_s)) << result.Problem.toStdString();
  bool refused = false;
  for (const TLogRecord &record : LoggedRecords())
    refused |= record.FLevel == llError && record.FMessage.startsWith(u"Refusing system-wide data directory"_s);
  EXPECT_TRUE(refused);

  // The remaining checks change ownership, which needs root; without root the test stops here and
  // is reported as skipped.
  if (geteuid() != 0)
    GTEST_SKIP() << "a folder owned by root needs root";
  // Mode 0755 on a folder owned by root passes the check and the shared folder is used.
  chmod(QFile::encodeName(shared).constData(), 0755);
  result = GetCurrentAppDataDir(FProgramDir, {false, true}, FEnvironment);
  EXPECT_EQ(result.Dir, shared + u'/') << result.Problem.toStdString();
  // Owned by an ordinary user: refused as well.
  ASSERT_EQ(chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
  result = GetCurrentAppDataDir(FProgramDir, {false, true}, FEnvironment);
  EXPECT_EQ(result.Dir, PerUserDir());
  EXPECT_TRUE(result.Problem.contains(u"owned by user id 65534"_s)) << result.Problem.toStdString();
}

// ShippedDataDir returns the program folder itself, unless the program sits in a bin folder whose
// prefix has a share folder of the expected name with a Default folder inside; then that share
// folder is returned.
TEST_F(PathsTest, ShippedDataBesideTheProgramOrInTheInstalledShareFolder)
{
  // Build tree and portable copies: beside the executable.
  EXPECT_EQ(ShippedDataDir(FProgramDir), FProgramDir);
  // Installed: <prefix>/bin/pigeonpost with <prefix>/share/pigeonpost.
  const QString prefix = FRoot.filePath(u"usr"_s);
  QDir().mkpath(prefix + u"/bin"_s);
  QDir().mkpath(prefix + u"/share/pigeonpost/Default"_s);
  EXPECT_EQ(ShippedDataDir(prefix + u"/bin"_s), prefix + u"/share/pigeonpost/"_s);
}
