/*
 * Turns levels and records into the forms the writers and the viewer use: one escaped text line, a
 * CSV row and a JSON object. Records made without a time stamp take the current local time through
 * a per-thread cache of the zone offset. Extra key/value data is an ordered list that the
 * accessors search with SameText. ToString and ToJSONString append that data after the message,
 * while ToCSV leaves it out.
 */
#include "logging/LoggingRecord.h"

#include "common/CommonText.h"

#include <nlohmann/json.hpp>

#include <limits>

using namespace Qt::StringLiterals;

QString LogLevelToString(int ALevel)
{
  switch (ALevel) {
  case llDebug:
    return u"DEBUG"_s;
  case llInfo:
    return u"INFO"_s;
  case llWarning:
    return u"WARNING"_s;
  case llError:
    return u"ERROR"_s;
  case llFatal:
    return u"FATAL"_s;
  default:
    return u"UNKNOWN"_s;
  }
}

// A value outside llDebug..llFatal, such as 7 or -1, becomes llDebug, the lowest level, so a
// record never holds a level without a name.
TLogLevel IntToLogLevel(int AValue)
{
  return (AValue < llDebug || AValue > llFatal) ? llDebug : static_cast<TLogLevel>(AValue);
}

namespace {
// The local time of a new record. QDateTime::currentDateTime asks the C
// library for the zone on every call, and glibc then checks /etc/localtime
// on disk each time; the offset only changes with a zone or daylight-saving
// change, so each thread looks it up once per second. The stamp carries the
// offset itself, so it shows the same local date and time.
QDateTime CurrentLocalTimestamp()
{
  // min() never equals a real second, so the first call on each thread always looks the offset up.
  thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
  thread_local int cachedOffset = 0;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Floor division keeps times before the epoch in their own second: -1 ms gives (-1 - 999) / 1000
  // = -1, not 0, which would share a key with the first 999 ms after the epoch.
  const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
  if (second != cachedSecond) {
    // Looked up only when the second changes, so a zone or daylight-saving change shows from the
    // first record of the next second.
    cachedOffset = QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc();
    cachedSecond = second;
  }
  return QDateTime::fromMSecsSinceEpoch(now, Qt::OffsetFromUTC, cachedOffset);
}
} // namespace

TLogRecord::TLogRecord(TLogLevel ALevel, const QString &ACategory, const QString &AMessage)
  : TLogRecord(CurrentLocalTimestamp(), ALevel, ACategory, AMessage)
{}

TLogRecord::TLogRecord(const QDateTime &ATimestamp, TLogLevel ALevel, const QString &ACategory, const QString &AMessage)
  : FTimestamp(ATimestamp), FLevel(ALevel), FCategory(ACategory), FMessage(AMessage)
{}

std::unique_ptr<TLogRecord> TLogRecord::Clone() const { return std::make_unique<TLogRecord>(*this); }

std::vector<TLogRecord> TLogRecord::CloneArray(const std::vector<TLogRecord> &ARecords) { return ARecords; }

bool NeedsLogLineEscape(const QString &AText)
{
  for (const QChar c : AText) {
    const char16_t u = c.unicode();
    // Tab is the only C0 control left alone; DEL, 0x85 and the two Unicode separators also count.
    if ((u < 0x20 && u != u'\t') || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029)
      return true;
  }
  return false;
}

QString EscapeLogLineText(const QString &AText)
{
  if (!NeedsLogLineEscape(AText))
    return AText;
  QString result;
  result.reserve(AText.size() + 8);
  for (const QChar c : AText) {
    const char16_t u = c.unicode();
    if (u == u'\r')
      result += u"\\r"_s;
    else if (u == u'\n')
      result += u"\\n"_s;
    else if ((u < 0x20 && u != u'\t') || u == 0x7F || u == 0x85)
      result += u"\\x"_s + QString::number(u, 16).toUpper().rightJustified(2, u'0');
    else if (u == 0x2028 || u == 0x2029)
      result += u"\\u"_s + QString::number(u, 16).toUpper();
    else
      result += c;
  }
  return result;
}

QString TLogRecord::TimestampToString() const
{
  // Local time, always with ":" between hours, minutes and seconds.
  return FTimestamp.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

QString TLogRecord::ToString() const
{
  // Only the category, the message and the data can hold control characters. The time stamp and
  // the level name are written as they are, giving a line like "[<time>] [WARNING] [Net] Timed out
  // {host=a, tries=3}".
  QString text = u'[' + TimestampToString() + u"] ["_s + LogLevelToString(FLevel) + u"] ["_s +
                 EscapeLogLineText(FCategory) + u"] "_s + EscapeLogLineText(FMessage);
  if (!FData.empty()) {
    text += u" {"_s;
    for (size_t i = 0; i < FData.size(); ++i) {
      if (i > 0)
        text += u", "_s;
      text += EscapeLogLineText(FData[i].first) + u'=' + EscapeLogLineText(FData[i].second);
    }
    text += u'}';
  }
  return text;
}

QString TLogRecord::CSVHeader() { return u"Timestamp,Level,Category,Message"_s; }

QString TLogRecord::ToCSV() const
{
  // Every cell is quoted whatever its content. The CSV row carries only the four header columns
  // and never FData.
  const auto cell = [](const QString &AText) { return CsvCell(AText, TCsvQuoting::Always); };
  return cell(TimestampToString()) + u',' + cell(LogLevelToString(FLevel)) + u',' + cell(FCategory) + u',' +
         cell(FMessage);
}

QString TLogRecord::ToJSONString() const
{
  // ordered_json keeps insertion order, so the keys always come out as timestamp, level, category,
  // message, data. If AddData added a key twice, the later value overwrites the earlier one under
  // "data".
  nlohmann::ordered_json object;
  object["timestamp"] = TimestampToString().toStdString();
  object["level"] = LogLevelToString(FLevel).toStdString();
  object["category"] = FCategory.toStdString();
  object["message"] = FMessage.toStdString();
  if (!FData.empty()) {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    for (const auto &[key, value] : FData)
      data[key.toStdString()] = value.toStdString();
    object["data"] = std::move(data);
  }
  // Invalid UTF-16 (a lone surrogate) becomes U+FFFD rather than failing the record.
  return QString::fromStdString(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Appends even when the key is already present, so a key can occur twice. SetData instead replaces
// the first SameText match, or appends when there is none.
void TLogRecord::AddData(const QString &AKey, const QString &AValue) { FData.emplace_back(AKey, AValue); }

void TLogRecord::SetData(const QString &AKey, const QString &AValue)
{
  for (auto &pair : FData)
    if (SameText(pair.first, AKey)) {
      pair.second = AValue;
      return;
    }
  AddData(AKey, AValue);
}

// A missing key and a key with an empty value both give an empty string; HasData tells them apart.
QString TLogRecord::GetData(const QString &AKey) const
{
  for (const auto &pair : FData)
    if (SameText(pair.first, AKey))
      return pair.second;
  return {};
}

bool TLogRecord::HasData(const QString &AKey) const
{
  for (const auto &pair : FData)
    if (SameText(pair.first, AKey))
      return true;
  return false;
}

void TLogRecord::ClearData() { FData.clear(); }
