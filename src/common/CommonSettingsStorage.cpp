/*
 * Converts settings values between text and typed values in one fixed form that ignores the
 * machine's regional settings, and builds the storage base's typed reads and writes on those
 * conversions. Each Read... fetches the raw string with an empty default and parses it; when
 * parsing yields nothing, the caller's default is returned, so a missing key and a malformed one
 * behave alike. Each Write... formats its value and passes it to the concrete storage's
 * WriteValue. The Try... reads call ValueExists first, so they can tell a missing key from a
 * present one.
 */
#include "common/CommonSettingsStorage.h"

#include "common/CommonText.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace SettingsValues {

namespace {
// The C locale without group separators in either direction: "1,5" must not
// read as 15.
const QLocale &NumberLocale()
{
  static const QLocale locale = [] {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
  }();
  return locale;
}

std::optional<double> ParseFiniteDouble(const QString &AText)
{
  bool ok = false;
  const double value = NumberLocale().toDouble(AText, &ok);
  // Infinities and NaN are rejected along with unreadable text, so no parser here returns a
  // non-finite double.
  if (!ok || !std::isfinite(value))
    return std::nullopt;
  return value;
}

const QDateTime &ClassicEpoch()
{
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  return epoch;
}
} // namespace

std::optional<int> ParseInteger(const QString &AText)
{
  const QString text = Trim(AText);
  bool ok = false;
  // Blanks are trimmed first, then "12abc", "1.0" and "3000000000" (outside 32 bits) all fail.
  const int value = text.toInt(&ok, 10);
  if (!ok)
    return std::nullopt;
  return value;
}

std::optional<bool> ParseBool(const QString &AText)
{
  // Any number other than 0 is true, so "2" gives true; "yes" or "" gives nullopt and the default.
  if (const auto value = ParseInteger(AText))
    return *value != 0;
  return std::nullopt;
}

std::optional<double> ParseFloat(const QString &AText)
{
  const QString text = Trim(AText);
  if (text.isEmpty())
    return std::nullopt;
  if (const auto value = ParseFiniteDouble(text))
    return value;
  // Written by an older version in a regional form with a decimal comma.
  if (text.count(u',') == 1 && !text.contains(u'.'))
    return ParseFiniteDouble(QString(text).replace(u',', u'.'));
  return std::nullopt;
}

QString FormatFloat(double AValue)
{
  if (!std::isfinite(AValue))
    return u"0"_s;
  // The shortest text that reads back to the same double: 0.1 is written as "0.1".
  return NumberLocale().toString(AValue, 'g', QLocale::FloatingPointShortest);
}

std::optional<QDateTime> ParseDateTime(const QString &AText)
{
  const QString text = Trim(AText);
  if (text.isEmpty())
    return std::nullopt;
  // Tried in order; the first matches what FormatDateTime writes, and the others accept
  // milliseconds, a "T", no seconds, or a bare date.
  static const QString formats[] = {u"yyyy-MM-dd HH:mm:ss"_s, u"yyyy-MM-dd HH:mm:ss.zzz"_s, u"yyyy-MM-ddTHH:mm:ss"_s,
                                    u"yyyy-MM-dd HH:mm"_s, u"yyyy-MM-dd"_s};
  for (const QString &format : formats) {
    QDateTime value = QDateTime::fromString(text, format);
    if (value.isValid())
      return value;
  }
  // The older form: days since 1899-12-30, the fraction being the time of day.
  const auto days = ParseFloat(text);
  if (!days || std::fabs(*days) > 3'000'000.0)
    return std::nullopt;
  const double whole = std::trunc(*days);
  // The magnitude of the fraction is the time of day, even for negative days: -1.25 gives whole =
  // -1 and 0.25 × 86,400,000 = 21,600,000 ms, which is 1899-12-29 06:00; 2.75 gives 1900-01-01
  // 18:00.
  const auto msecs = static_cast<qint64>(std::llround(std::fabs(*days - whole) * 86'400'000.0));
  return ClassicEpoch().addDays(static_cast<qint64>(whole)).addMSecs(msecs);
}

QString FormatDateTime(const QDateTime &AValue)
{
  // An empty value reads back as missing, so the caller's default applies on the next read.
  if (!AValue.isValid())
    return QString();
  return FormatDateTimeClassic(u"yyyy-mm-dd hh:nn:ss"_s, AValue.toLocalTime());
}

QString SingleLine(const QString &AText) { return EncodeLineBreaks(AText); }

} // namespace SettingsValues

void TSettingsStorageBase::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
  // WriteString is final, so every string written by a derived storage passes through this
  // encoding.
  WriteValue(ASection, AKey, SettingsValues::SingleLine(AValue));
}

int TSettingsStorageBase::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
  return SettingsValues::ParseInteger(ReadString(ASection, AKey, QString())).value_or(ADefault);
}

void TSettingsStorageBase::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
  WriteValue(ASection, AKey, QString::number(AValue));
}

bool TSettingsStorageBase::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
  return SettingsValues::ParseBool(ReadString(ASection, AKey, QString())).value_or(ADefault);
}

void TSettingsStorageBase::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
  WriteValue(ASection, AKey, AValue ? u"1"_s : u"0"_s);
}

double TSettingsStorageBase::ReadFloat(const QString &ASection, const QString &AKey, double ADefault) const
{
  return SettingsValues::ParseFloat(ReadString(ASection, AKey, QString())).value_or(ADefault);
}

void TSettingsStorageBase::WriteFloat(const QString &ASection, const QString &AKey, double AValue)
{
  WriteValue(ASection, AKey, SettingsValues::FormatFloat(AValue));
}

QDateTime TSettingsStorageBase::ReadDateTime(const QString &ASection, const QString &AKey,
                                             const QDateTime &ADefault) const
{
  return SettingsValues::ParseDateTime(ReadString(ASection, AKey, QString())).value_or(ADefault);
}

void TSettingsStorageBase::WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue)
{
  WriteValue(ASection, AKey, SettingsValues::FormatDateTime(AValue));
}

bool TSettingsStorageBase::TryReadString(const QString &ASection, const QString &AKey, QString &AValue) const
{
  AValue.clear();
  // ReadString alone cannot tell a missing key from a key that holds an empty string.
  if (!ValueExists(ASection, AKey))
    return false;
  AValue = ReadString(ASection, AKey, QString());
  return true;
}

bool TSettingsStorageBase::TryReadInteger(const QString &ASection, const QString &AKey, int &AValue) const
{
  AValue = 0;
  if (!ValueExists(ASection, AKey))
    return false;
  const auto value = SettingsValues::ParseInteger(ReadString(ASection, AKey, QString()));
  AValue = value.value_or(0);
  return value.has_value();
}

bool TSettingsStorageBase::TryReadBool(const QString &ASection, const QString &AKey, bool &AValue) const
{
  AValue = false;
  if (!ValueExists(ASection, AKey))
    return false;
  const auto value = SettingsValues::ParseBool(ReadString(ASection, AKey, QString()));
  AValue = value.value_or(false);
  return value.has_value();
}

bool TSettingsStorageBase::TryReadFloat(const QString &ASection, const QString &AKey, double &AValue) const
{
  AValue = 0;
  if (!ValueExists(ASection, AKey))
    return false;
  const auto value = SettingsValues::ParseFloat(ReadString(ASection, AKey, QString()));
  AValue = value.value_or(0);
  return value.has_value();
}
