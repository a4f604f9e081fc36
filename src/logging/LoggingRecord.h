#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum TLogLevel : int
{
  llDebug = 0,
  llInfo = 1,
  llWarning = 2,
  llError = 3,
  llFatal = 4
};

QString LogLevelToString(int ALevel);
TLogLevel IntToLogLevel(int AValue);

using TLogDataPair = std::pair<QString, QString>;

// A field of a one-line text record: line breaks and other control
// characters but the tab (and the Unicode line and paragraph separators) are
// written as escapes ("\r", "\n", "\x1B", "\u2028"), so that no name or
// message can end the line and forge another record.
QString EscapeLogLineText(const QString &AText);
bool NeedsLogLineEscape(const QString &AText);

// One log entry. A writer that keeps a record keeps its own copy (Clone).
class TLogRecord
{
public:
  TLogRecord() = default;
  TLogRecord(TLogLevel ALevel, const QString &ACategory, const QString &AMessage);
  TLogRecord(const QDateTime &ATimestamp, TLogLevel ALevel, const QString &ACategory, const QString &AMessage);

  std::unique_ptr<TLogRecord> Clone() const;
  static std::vector<TLogRecord> CloneArray(const std::vector<TLogRecord> &ARecords);

  QString ToString() const;
  static QString CSVHeader();
  QString ToCSV() const;
  QString ToJSONString() const;
  QString TimestampToString() const;

  void AddData(const QString &AKey, const QString &AValue);
  void SetData(const QString &AKey, const QString &AValue);
  QString GetData(const QString &AKey) const;
  bool HasData(const QString &AKey) const;
  void ClearData();

  // Given by the logger when the record reaches its writers (1, 2, ...);
  // 0 for a record that has not passed through a logger.
  std::int64_t FId = 0;
  QDateTime FTimestamp;
  TLogLevel FLevel = llInfo;
  QString FCategory;
  QString FMessage;
  std::vector<TLogDataPair> FData;
};
