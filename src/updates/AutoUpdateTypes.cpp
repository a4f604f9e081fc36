/*
 * Gives text names for the update mode and frequency enums, loads and saves the update options,
 * compares and validates version strings, and formats download progress. Options load through the
 * option table for the AutoUpdate section and key by key for any other section. Both paths then
 * clear an invalid SkipVersion and read RemindLaterUntil the same way. Saving writes each key
 * directly instead of going through the table.
 */
#include "updates/AutoUpdateTypes.h"

#include "common/CommonFormat.h"
#include "common/CommonSettingsStorage.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

#ifndef PIGEONPOST_UPDATE_SERVICE_URL
#define PIGEONPOST_UPDATE_SERVICE_URL ""
#endif

QString UpdateModeToText(TUpdateMode AMode)
{
  switch (AMode) {
  case umAutomatic:
    return u"Automatic"_s;
  case umNotify:
    return u"Notify"_s;
  case umManual:
    return u"Manual"_s;
  default:
    // Any value not listed, including out-of-range stored numbers, is named as the default mode.
    return u"Download"_s;
  }
}

QString CheckFrequencyToText(TCheckFrequency AFrequency)
{
  switch (AFrequency) {
  case cfOnStartup:
    return u"OnStartup"_s;
  case cfDaily:
    return u"Daily"_s;
  case cfMonthly:
    return u"Monthly"_s;
  default:
    // Values not listed are named as the default frequency, Weekly.
    return u"Weekly"_s;
  }
}

QString DefaultUpdateServiceUrl() { return QString::fromUtf8(PIGEONPOST_UPDATE_SERVICE_URL); }

const TOptionTable<TAutoUpdateOptions> &TAutoUpdateOptions::OptionTable()
{
  using T = TOptionTable<TAutoUpdateOptions>;
  // The mode and frequency are kept as read: an unknown number acts as the
  // default wherever it is looked at.
  static const T table(AutoUpdateSection, {
                                            T::Integer(u"UpdateMode"_s, &TAutoUpdateOptions::UpdateMode),
                                            T::Integer(u"CheckFrequency"_s, &TAutoUpdateOptions::CheckFrequency),
                                            T::String(u"SkipVersion"_s, &TAutoUpdateOptions::SkipVersion),
                                            T::String(u"ServiceURL"_s, &TAutoUpdateOptions::ServiceUrl),
                                          });
  return table;
}

namespace {
// A moment before the first day of 1900 is the stored "none" (0).
QDateTime StoredMoment(const QDateTime &AValue)
{
  return AValue.isValid() && AValue.date().year() >= 1900 ? AValue : QDateTime();
}
} // namespace

void TAutoUpdateOptions::LoadFromStorage(const ISettingsStorage &AStorage, const QString &ASection)
{
  if (ASection == AutoUpdateSection) {
    OptionTable().Load(AStorage, *this);
  } else {
    // For other sections, SetDefaults runs first so fields not read here start at their defaults.
    SetDefaults();
    UpdateMode = TUpdateMode(AStorage.ReadInteger(ASection, u"UpdateMode"_s, umDownload));
    CheckFrequency = TCheckFrequency(AStorage.ReadInteger(ASection, u"CheckFrequency"_s, cfWeekly));
    SkipVersion = AStorage.ReadString(ASection, u"SkipVersion"_s, QString());
    ServiceUrl = AStorage.ReadString(ASection, u"ServiceURL"_s, DefaultUpdateServiceUrl());
  }
  // A skipped version is compared and shown; anything but a plain version
  // cannot be one the service offered.
  if (!IsPlainVersion(SkipVersion))
    SkipVersion.clear();
  // RemindLaterUntil is not in the table, so it is read here for both paths; any stored moment
  // before 1900 becomes an invalid date, meaning no reminder.
  RemindLaterUntil = StoredMoment(AStorage.ReadDateTime(ASection, u"RemindLaterUntil"_s, QDateTime()));
}

void TAutoUpdateOptions::SaveToStorage(ISettingsStorage &AStorage, const QString &ASection) const
{
  AStorage.WriteInteger(ASection, u"UpdateMode"_s, UpdateMode);
  AStorage.WriteInteger(ASection, u"CheckFrequency"_s, CheckFrequency);
  AStorage.WriteString(ASection, u"SkipVersion"_s, SkipVersion);
  // An invalid moment is written as "0", the stored "none" that StoredMoment turns back into an
  // invalid date on load.
  if (RemindLaterUntil.isValid())
    AStorage.WriteDateTime(ASection, u"RemindLaterUntil"_s, RemindLaterUntil);
  else
    AStorage.WriteString(ASection, u"RemindLaterUntil"_s, u"0"_s);
  AStorage.WriteString(ASection, u"ServiceURL"_s, ServiceUrl);
}

// Compares part by part as base-10 integers; a missing part and a non-numeric part both count as
// 0. For example, "1.10" against "1.9" gives 1 because 10 > 9, "1.2" equals "1.2.0", and "1.2b"
// against "1.2" gives -1 because "2b" reads as 0.
int CompareVersions(const QString &A, const QString &B)
{
  const QStringList a = A.split(u'.');
  const QStringList b = B.split(u'.');
  const qsizetype count = std::max(a.size(), b.size());
  for (qsizetype i = 0; i < count; ++i) {
    auto part = [i](const QStringList &AParts) -> qint64 {
      if (i >= AParts.size())
        return 0;
      bool ok = false;
      const qint64 value = AParts[i].toLongLong(&ok, 10);
      return ok ? value : 0;
    };
    const qint64 x = part(a);
    const qint64 y = part(b);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

bool IsPlainVersion(const QString &AVersion)
{
  // The whole string must be one to four dot-separated groups of one to nine digits. For example,
  // "2.5.0.1234" matches, but "2.5.0.1.2", "v2.5" and "2." do not.
  static const QRegularExpression plain(u"\\A[0-9]{1,9}(\\.[0-9]{1,9}){0,3}\\z"_s);
  return plain.match(AVersion).hasMatch();
}

int TDownloadProgress::PercentComplete() const
{
  // An unknown or zero total gives 0 instead of dividing by zero.
  if (TotalBytes <= 0)
    return 0;
  const double percent = double(DownloadedBytes) / double(TotalBytes) * 100.0;
  // For example, 512 of 2048 bytes gives 25. The clamp keeps the result at 100 when more bytes
  // arrive than the total announced.
  return std::clamp(int(std::lround(percent)), 0, 100);
}

QString TDownloadProgress::FormatProgress() const
{
  if (TotalBytes <= 0)
    return FormatByteSize(DownloadedBytes);
  return Format(u"%s / %s"_s, FormatByteSize(DownloadedBytes), FormatByteSize(TotalBytes));
}

QString TDownloadProgress::FormatSpeed() const
{
  if (SpeedBytesPerSec <= 0)
    return QString();
  return FormatByteSize(SpeedBytesPerSec) + u"/s"_s;
}

// The thresholds are powers of 1024, and values are shown with one locale-formatted decimal. For
// example, 1536 gives "1.5 KB", and 1023 gives "1023 B". Negative sizes fall into the bytes
// branch.
QString FormatByteSize(std::int64_t ABytes)
{
  const QLocale locale;
  if (ABytes >= 1073741824)
    return locale.toString(double(ABytes) / 1073741824.0, 'f', 1) + u" GB"_s;
  if (ABytes >= 1048576)
    return locale.toString(double(ABytes) / 1048576.0, 'f', 1) + u" MB"_s;
  if (ABytes < 1024)
    return QString::number(ABytes) + u" B"_s;
  return locale.toString(double(ABytes) / 1024.0, 'f', 1) + u" KB"_s;
}
