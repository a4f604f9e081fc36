#pragma once

#include "common/CommonOptionTable.h"
#include "updates/AutoUpdateChangelog.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// The records shared by the update check, the downloader, the manager and
// the windows that show them.

inline const QString AutoUpdateLogCategory = QStringLiteral("AutoUpdate");
inline const QString AutoUpdateSection = QStringLiteral("AutoUpdate");

// Ordinals are stored in the options file; a stored number outside the
// members is kept (hence the fixed underlying type) and acts as the default.
enum TUpdateMode : int
{
  umAutomatic,
  umDownload,
  umNotify,
  umManual
};

enum TCheckFrequency : int
{
  cfOnStartup,
  cfDaily,
  cfWeekly,
  cfMonthly
};

enum TUpdateCheckState
{
  ucsIdle,
  ucsChecking,
  ucsDownloading,
  ucsReadyToInstall,
  ucsError
};

// Log texts (not translated); a value outside the enumeration gives
// "Download" and "Weekly".
QString UpdateModeToText(TUpdateMode AMode);
QString CheckFrequencyToText(TCheckFrequency AFrequency);

// The address of the release service when the options name none.
QString DefaultUpdateServiceUrl();

struct TAutoUpdateOptions
{
  TUpdateMode UpdateMode = umDownload;
  TCheckFrequency CheckFrequency = cfWeekly;
  QString SkipVersion;
  // No automatic announcement before this moment; invalid = none.
  QDateTime RemindLaterUntil;
  // The release service's base address (https only); empty when there is
  // none, and then nothing is checked on its own.
  QString ServiceUrl = DefaultUpdateServiceUrl();
  bool HasServiceUrl() const { return !ServiceUrl.trimmed().isEmpty(); }

  void SetDefaults() { *this = TAutoUpdateOptions(); }
  // The keys that are plain numbers and texts; the moment is read apart.
  static const TOptionTable<TAutoUpdateOptions> &OptionTable();
  void LoadFromStorage(const class ISettingsStorage &AStorage, const QString &ASection = AutoUpdateSection);
  void SaveToStorage(class ISettingsStorage &AStorage, const QString &ASection = AutoUpdateSection) const;
  bool operator==(const TAutoUpdateOptions &) const = default;
};

// -1, 0 or 1: numeric parts compared from the left; a missing or
// non-numeric part counts as 0 (26.02 equals 26.2 and 26.02.0).
int CompareVersions(const QString &A, const QString &B);

// A version text from outside is used only when it is one to four runs of
// at most nine digits separated by dots: it ends up in the options file, the
// log and file names.
bool IsPlainVersion(const QString &AVersion);

struct TReleaseInfo
{
  QString Version;
  QDateTime ReleaseDate; // invalid when absent or unreadable
  QString Description;
  TReleaseChangelog Changes;
  QString InstallerURL;
  std::int64_t InstallerSize = 0;
  QString Sha256;

  void Clear() { *this = TReleaseInfo(); }
  bool IsValid() const { return !Version.isEmpty() && !InstallerURL.isEmpty(); }
  bool IsNewerThan(const QString &ACurrentVersion) const { return CompareVersions(ACurrentVersion, Version) < 0; }
};

struct TUpdateCheckResult
{
  bool Success = false;
  bool HasUpdate = false;
  bool NotModified = false;
  TReleaseInfo Release;
  QString ErrorMessage;
  QString LastModified;

  void Clear() { *this = TUpdateCheckResult(); }
};

struct TDownloadProgress
{
  std::int64_t TotalBytes = 0;
  std::int64_t DownloadedBytes = 0;
  std::int64_t SpeedBytesPerSec = 0;
  QDateTime StartTime;

  int PercentComplete() const;
  QString FormatProgress() const;
  QString FormatSpeed() const;
};

QString FormatByteSize(std::int64_t ABytes);
