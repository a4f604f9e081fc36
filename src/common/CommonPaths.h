#pragma once

#include "common/CommonErrors.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace platform {
class ISystemEnvironment;
}

// Where the program keeps its files. Folder values end with "/"; they are
// set once at start-up (InitializePaths) and read everywhere else.

// A file name given to GetDataFilePath that could leave the data directory.
class EInvalidFileName : public EError
{
public:
  using EError::EError;
};

// A file-system failure while preparing a data file.
class EDataFileError : public EError
{
public:
  using EError::EError;
};

// The data-directory switches of the command line: "portable" and
// "systemwideconfig", each as -name or /name in any letter case.
struct TDataDirSwitches
{
  bool Portable = false;
  bool SystemWide = false;
};
bool HasCommandLineSwitch(const QStringList &AArguments, const QString &AName);
TDataDirSwitches ParseDataDirSwitches(const QStringList &AArguments);

enum TDataDirMode
{
  ddmPerUser,
  ddmPortable,
  ddmSystemWide
};

struct TAppDataDirResult
{
  QString Dir; // ends with "/"
  TDataDirMode Mode = ddmPerUser; // where Dir actually lies
  bool FellBack = false; // the requested place could not be used
  QString Problem; // why not (empty when it could)
};

// Chooses and creates the data directory. Never fails: a place that cannot
// be used gives way to the next of per-user folder, then program folder.
TAppDataDirResult GetCurrentAppDataDir(const QString &AProgramDir, const TDataDirSwitches &ASwitches,
                                       platform::ISystemEnvironment &AEnvironment);

// The folder holding the shipped "Default" and "languages" folders: the
// program folder in a build tree or a portable copy, else the installed
// share folder (<prefix>/share/pigeonpost).
QString ShippedDataDir(const QString &AProgramDir);
// The user guide installed with the program ("user-guide.html" among the
// shipped data), or empty when there is none.
QString InstalledUserGuide(const QString &AProgramDir);

struct TProgramPaths
{
  QString ProgramDir;
  QString DefaultsDir;
  QString DataDir;
  QString DatabaseFile;
  QString LanguagesDir;
  TDataDirMode DataDirMode = ddmPerUser;
};

// Sets every path value from the program folder and the command line.
TProgramPaths InitializePaths(const QString &AProgramDir, const QStringList &AArguments,
                              platform::ISystemEnvironment &AEnvironment);
TProgramPaths InitializePaths(const QString &AProgramDir, const QStringList &AArguments);
// Replaces the path values as they stand (tests, and InitializePaths itself).
void SetProgramPaths(const TProgramPaths &APaths);
TProgramPaths ProgramPaths();

QString ProgramDir();
QString DefaultsDir();
QString DataDir();
QString DatabaseFile();
QString LanguagesDir();

// The full path of a file in the data directory. Refuses names that could
// point elsewhere (EInvalidFileName); seeds a missing file from DefaultsDir,
// or creates it empty when ACreateIfMissing (EDataFileError on failure).
QString GetDataFilePath(const QString &AFileName, bool ACreateIfMissing = false);
