/*
 * Decides at start-up where the program's files lie and serves those paths to the rest of the
 * program. InitializePaths finds the shipped data folder, reads the data-directory switches and
 * lets GetCurrentAppDataDir choose, create and probe the data directory, falling back to other
 * folders. The result is published into one process-wide record behind a mutex; the accessors
 * return copies of it. GetDataFilePath then resolves a relative name inside the data directory,
 * refusing names that could leave it, and seeds missing files from the shipped defaults.
 */
#include "common/CommonPaths.h"

#include "common/CommonBuildInfo.h"
#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonReport.h"
#include "common/CommonText.h"
#include "platform/SystemEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <mutex>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// Guards GPaths; every reader copies the whole record under it, so a reader never sees one field
// from an old record and another from a new one.
std::mutex GPathsLock;
TProgramPaths GPaths;

QString WithSeparator(const QString &ADir)
{
  // An empty folder stays empty, so callers can still test for "unknown" with isEmpty; adding "/"
  // would turn it into the root.
  if (ADir.isEmpty())
    return ADir;
  // "C:\Data" becomes "C:/Data/", and a folder already ending in "/" is left as it is.
  QString dir = QDir::fromNativeSeparators(ADir);
  if (!dir.endsWith(u'/'))
    dir += u'/';
  return dir;
}

// Built from UTF-16, so the library converts non-ASCII names rather than going through a narrow
// local encoding.
std::filesystem::path ToFsPath(const QString &APath) { return std::filesystem::path(APath.toStdU16String()); }

// Creates the folder with all missing parents; false with the system's text on failure.
bool MakeDirectory(const QString &ADir, QString &AError)
{
  std::error_code error;
  const auto path = ToFsPath(ADir);
  // An existing folder is accepted without trying to create it.
  if (std::filesystem::is_directory(path, error))
    return true;
  std::filesystem::create_directories(path, error);
  // The folder is checked again because creation can end without an error code and still leave
  // something other than a folder; that case has no system text, so it gets its own.
  if (error || !std::filesystem::is_directory(path, error)) {
    AError = error ? QString::fromStdString(error.message()) : u"Not a directory"_s;
    return false;
  }
  return true;
}

// Whether a file can be created in the folder: permission bits say too
// little (root, read-only mounts, access lists), so try it.
bool CanWriteIn(const QString &ADir, QString &AError)
{
  // The X's are replaced by a unique suffix, and ADir ends with "/", so the probe lands inside the
  // folder; QTemporaryFile removes it when probe goes out of scope.
  QTemporaryFile probe(ADir + u".write-test-XXXXXX"_s);
  if (!probe.open()) {
    AError = probe.errorString();
    return false;
  }
  return true;
}

// Creates the folder if needed and checks that it can be written.
bool PrepareDataDir(const QString &ADir, QString &AProblem)
{
  QString error;
  if (!MakeDirectory(ADir, error)) {
    AProblem = Format(u"Couldn't create application data directory \"%s\": %s"_s, ADir, error);
    return false;
  }
  if (!CanWriteIn(ADir, error)) {
    AProblem = Format(u"Couldn't write to application data directory \"%s\": %s"_s, ADir, error);
    return false;
  }
  return true;
}

QString DataDirUnder(const std::u16string &ABase)
{
  // An unknown base folder gives an empty result, which the caller treats as "no such place";
  // otherwise the result is "<base>/<company>/<product>/".
  if (ABase.empty())
    return {};
  return WithSeparator(QString::fromStdU16String(ABase)) + CompanyName() + u'/' + ProductName() + u'/';
}

} // namespace

bool HasCommandLineSwitch(const QStringList &AArguments, const QString &AName)
{
  // Exactly one leading "-" or "/" and the name in any case: "-Portable" and "/PORTABLE" match
  // "portable", while "--portable" and "-portables" do not.
  for (const QString &argument : AArguments)
    if (argument.size() == AName.size() + 1 && (argument[0] == u'-' || argument[0] == u'/') &&
        SameText(argument.mid(1), AName))
      return true;
  return false;
}

TDataDirSwitches ParseDataDirSwitches(const QStringList &AArguments)
{
  TDataDirSwitches switches;
  switches.Portable = HasCommandLineSwitch(AArguments, u"portable"_s);
  switches.SystemWide = HasCommandLineSwitch(AArguments, u"systemwideconfig"_s);
  return switches;
}

TAppDataDirResult GetCurrentAppDataDir(const QString &AProgramDir, const TDataDirSwitches &ASwitches,
                                       platform::ISystemEnvironment &AEnvironment)
{
  // The per-user folder is worked out even when it is not requested, because it is the first
  // fallback.
  const QString programDir = WithSeparator(AProgramDir);
  const QString perUserDir = DataDirUnder(AEnvironment.UserAppDataFolder());

  TAppDataDirResult result;
  QString requested;
  // Portable takes precedence when both switches are given.
  if (ASwitches.Portable) {
    result.Mode = ddmPortable;
    requested = programDir;
  } else if (ASwitches.SystemWide) {
    result.Mode = ddmSystemWide;
    requested = DataDirUnder(AEnvironment.CommonAppDataFolder());
  } else {
    requested = perUserDir;
  }

  // An empty request skips preparation and goes straight to the fallbacks, with Mode still set to
  // the requested place.
  if (requested.isEmpty()) {
    result.Problem = ASwitches.SystemWide ? u"Couldn't retrieve system AppData directory"_s
                                          : u"Couldn't retrieve user AppData directory"_s;
  } else if (PrepareDataDir(requested, result.Problem)) {
    // Only the system-wide folder also has to pass the administrators-only check.
    if (result.Mode != ddmSystemWide) {
      result.Dir = requested;
      return result;
    }
    // The shared folder holds the tools whose commands are run for every
    // user: a folder that ordinary users can change is refused.
    const std::u16string weakness = AEnvironment.AdminOnlyWritableProblem(requested.toStdU16String());
    // An empty text from the environment means the folder was found acceptable; otherwise the text
    // says why not.
    if (weakness.empty()) {
      result.Dir = requested;
      return result;
    }
    result.Problem = Format(u"The system-wide data directory \"%s\" can be changed by users who are not "
                            u"administrators (%s)"_s,
                            requested, QString::fromStdU16String(weakness));
    Report(TReportLevel::Error, u"Common"_s, u"Refusing system-wide data directory: %s"_s, result.Problem);
  }

  // Fall back to a place this user can write: the per-user folder, then the
  // program folder.
  result.FellBack = true;
  // Per-user folder first, then the program folder. The requested place is skipped because it has
  // already failed: a portable request whose program folder fails tries only the per-user folder.
  for (const auto &[dir, mode] : {std::pair{perUserDir, ddmPerUser}, std::pair{programDir, ddmPortable}}) {
    if (dir.isEmpty() || dir == requested)
      continue;
    QString problem;
    if (PrepareDataDir(dir, problem)) {
      result.Dir = dir;
      result.Mode = mode;
      Report(TReportLevel::Warning, u"Common"_s, u"GetCurrentAppDataDir error, falling back to \"%s\": %s"_s, dir,
             result.Problem);
      return result;
    }
    // Each failure is appended after "; ", so the final report lists every place that was tried.
    result.Problem += u"; "_s + problem;
  }
  // Nothing could be prepared: a path is still returned, unchecked, so callers always get one,
  // with the per-user folder preferred when it is known.
  result.Dir = !perUserDir.isEmpty() ? perUserDir : programDir;
  result.Mode = !perUserDir.isEmpty() ? ddmPerUser : ddmPortable;
  Report(TReportLevel::Error, u"Common"_s,
         u"GetCurrentAppDataDir error, no writable data directory, using \"%s\": %s"_s, result.Dir, result.Problem);
  return result;
}

QString ShippedDataDir(const QString &AProgramDir)
{
  const QString programDir = WithSeparator(AProgramDir);
  // Looks elsewhere only where the platform allows it and the program folder holds neither
  // "Default" nor "languages"; a build tree or a portable copy with either folder keeps the
  // program folder.
  if (platform::ShippedDataMayLieApart() && !QFileInfo(programDir + u"Default"_s).isDir() &&
      !QFileInfo(programDir + u"languages"_s).isDir()) {
    // cleanPath resolves the ".." segments of the appended relative path; the result is used only
    // if it is an existing folder.
    const QString installed = WithSeparator(QDir::cleanPath(programDir + QString::fromUtf16(PIGEONPOST_BIN_TO_DATA)));
    if (QFileInfo(installed).isDir())
      return installed;
  }
  return programDir;
}

QString InstalledUserGuide(const QString &AProgramDir)
{
  // No program folder (not yet known): the working folder is no place to look.
  if (AProgramDir.isEmpty())
    return {};
  // A path is returned only when the file exists, so an empty result means there is no guide to
  // open.
  const QString guide = ShippedDataDir(AProgramDir) + u"user-guide.html"_s;
  return QFileInfo(guide).isFile() ? guide : QString();
}

TProgramPaths InitializePaths(const QString &AProgramDir, const QStringList &AArguments,
                              platform::ISystemEnvironment &AEnvironment)
{
  TProgramPaths paths;
  paths.ProgramDir = WithSeparator(AProgramDir);
  const QString shipped = ShippedDataDir(paths.ProgramDir);
  // Defaults and languages come from the shipped folder, which can differ from the program folder,
  // while the data directory is chosen separately.
  paths.DefaultsDir = shipped + u"Default/"_s;
  paths.LanguagesDir = shipped + u"languages/"_s;
  const TAppDataDirResult dataDir =
    GetCurrentAppDataDir(paths.ProgramDir, ParseDataDirSwitches(AArguments), AEnvironment);
  paths.DataDir = dataDir.Dir;
  paths.DataDirMode = dataDir.Mode;
  paths.DatabaseFile = paths.DataDir + u"database.sqlite"_s;
  // Published before returning, so every accessor sees the new paths as soon as this call ends.
  SetProgramPaths(paths);
  return paths;
}

TProgramPaths InitializePaths(const QString &AProgramDir, const QStringList &AArguments)
{
  return InitializePaths(AProgramDir, AArguments, *platform::CreateSystemEnvironment());
}

void SetProgramPaths(const TProgramPaths &APaths)
{
  std::lock_guard lock(GPathsLock);
  GPaths = APaths;
}

TProgramPaths ProgramPaths()
{
  std::lock_guard lock(GPathsLock);
  return GPaths;
}

// Each accessor copies the whole record under the lock and returns one field; two calls can see
// different records if SetProgramPaths runs in between.
QString ProgramDir() { return ProgramPaths().ProgramDir; }

QString DefaultsDir() { return ProgramPaths().DefaultsDir; }

QString DataDir() { return ProgramPaths().DataDir; }

QString DatabaseFile() { return ProgramPaths().DatabaseFile; }

QString LanguagesDir() { return ProgramPaths().LanguagesDir; }

QString GetDataFilePath(const QString &AFileName, bool ACreateIfMissing)
{
  // Any ".." anywhere is refused, even inside a name such as "a..b".
  if (AFileName.contains(u".."_s))
    throw EInvalidFileName(u"Invalid filename: path traversal sequences not allowed"_s);
  // Rooted names on any platform: "/x", "\x" and drive letters ("C:\x", "C:x").
  const bool driveLetter =
    AFileName.size() >= 2 && AFileName[1] == u':' &&
    ((AFileName[0] >= u'a' && AFileName[0] <= u'z') || (AFileName[0] >= u'A' && AFileName[0] <= u'Z'));
  // QDir::isAbsolutePath adds the current platform's own idea of a rooted path to the explicit
  // checks.
  if (AFileName.startsWith(u'/') || AFileName.startsWith(u'\\') || driveLetter || QDir::isAbsolutePath(AFileName))
    throw EInvalidFileName(u"Invalid filename: absolute paths not allowed"_s);
  // A backslash is a separator on Windows only and a colon names a drive or
  // a data stream there: refused everywhere, so a name means the same file
  // on every platform.
  if (AFileName.isEmpty() || AFileName.contains(u'\\') || AFileName.contains(u':') || AFileName.contains(QChar(0)))
    throw EInvalidFileName(Format(u"Invalid filename: \"%s\""_s, AFileName));

  // One snapshot, so DataDir and DefaultsDir come from the same record.
  const TProgramPaths paths = ProgramPaths();
  const QString target = paths.DataDir + AFileName;
  // An existing file is returned as it is and never seeded again.
  if (QFileInfo::exists(target))
    return target;

  // Names may contain subfolders: "logs/today.txt" needs "<data>/logs" created first.
  const QString targetDir = QFileInfo(target).absolutePath();
  QString error;
  if (!MakeDirectory(targetDir, error))
    throw EDataFileError(Format(u"Couldn't create directory \"%s\": %s"_s, targetDir, error));

  const QString source = paths.DefaultsDir + AFileName;
  // An empty DefaultsDir would make source relative to the working folder, so it is skipped.
  if (!paths.DefaultsDir.isEmpty() && QFileInfo(source).isFile()) {
    QFile file(source);
    // Never overwrites: a file that appeared meanwhile is kept as it is.
    if (!file.copy(target) && !QFileInfo::exists(target))
      throw EDataFileError(
        Format(u"Couldn't copy file from \"%s\" to \"%s\": %s"_s, source, target, file.errorString()));
    // The copy keeps the shipped file's permissions, which may be read-only.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
  } else if (ACreateIfMissing) {
    QFile file(target);
    // NewOnly never truncates: if another process created the file first, that file counts as
    // success; the new file is left empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(target))
      throw EDataFileError(Format(u"Couldn't create file \"%s\": %s"_s, target, file.errorString()));
  }
  // With no shipped copy and ACreateIfMissing false, the path is returned even though no file
  // exists there.
  return target;
}
