#pragma once

#include "delivery/SendMessageHistoryRecorder.h"
#include "delivery/SendMessageTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

class TDatabaseConnection;
class TDatabaseStatement;

// A history that cannot be opened or read; the text says why (translated,
// with the database's own message).
class EMessageHistoryError : public std::runtime_error
{
public:
  explicit EMessageHistoryError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

// One sent message; its time is the local time of the send, whole seconds.
struct TMessageHistoryItem
{
  TMsgType MessageType = msgtNone;
  QString MessageText;
  QString MessageTitle;
  QString MessageAdresses;
  QDateTime MessageTime;
};

// The record of sent messages: a table of the shared database, read through a
// connection of its own, and the newest entries in memory (newest first).
// Main thread only. Database changes never throw: a failed one is rolled
// back and logged once at WARNING under "MessageHistory", and the entry stays
// in memory until the next start.
class TMessageHistory : public IMessageHistoryRecorder
{
public:
  // Rows the table keeps after a shrink, and rows read at a start.
  static constexpr int KeepRows = 1000;
  // Memory holds fewer than TrimAt entries; reaching it cuts back to TrimTo.
  static constexpr int TrimAt = 2000;
  static constexpr int TrimTo = 999;
  // How long a statement waits for a lock another connection holds.
  static constexpr int BusyTimeoutMs = 1000;
  static inline const QString TableName = QStringLiteral("message_history");

  enum TOpenMode
  {
    // Shrink the table and read the newest entries (the window).
    omLoad,
    // Only add (a command-line send): nothing is read; the table is shrunk
    // to its newest KeepRows rows before each addition.
    omRecordOnly,
  };

  // Opens (creating when missing) the database file, creates the table when
  // missing and, with omLoad, loads the entries. Raises EMessageHistoryError
  // when the file cannot be opened, holds something else under the table's
  // name, or the table cannot be read.
  explicit TMessageHistory(const QString &ADatabaseFileName, TOpenMode AMode = omLoad);
  ~TMessageHistory() override;
  TMessageHistory(const TMessageHistory &) = delete;
  TMessageHistory &operator=(const TMessageHistory &) = delete;

  const std::deque<TMessageHistoryItem> &Items() const { return FItems; }
  int Count() const { return static_cast<int>(FItems.size()); }
  const QString &DatabaseFileName() const { return FFileName; }
  // The user made the file read-only: it is read but never written, and
  // new entries live in memory only.
  bool IsReadOnly() const { return FReadOnly; }

  // Trims when needed, puts the entry first in memory and inserts its row.
  // Returns 0.
  int AddToMessageHistory(const QString &AMessageTitle, const QString &AMessageText, TMsgType AMessageType,
                          const QString &AMessageAdresses, const QDateTime &AMessageTime);
  // The two steps of an addition, for a view that must announce them: how
  // many of the oldest entries the next addition drops (0 or more), the drop
  // itself (which also shrinks the table), and the insertion.
  int PendingTrimCount() const;
  void Trim();
  void Insert(const TMessageHistoryItem &AItem);

  // Deletes every row, then empties the memory. False (AError says why,
  // memory unchanged) when the rows could not be deleted.
  bool ClearMessageHistory(QString *AError = nullptr);

  void RecordSentMessage(const TSentMessage &AMessage) override;

  // The table's statements, exactly as the file is meant to hold them.
  static QString CreateTableSql();
  static QString ShrinkTableSql();
  static QString SelectSql(int ALimit);
  // Local wall-clock time counted as if it were UTC, and back: a stored
  // time reads back as the same clock time in any time zone.
  static std::int64_t ToTimestamp(const QDateTime &ALocalTime);
  static QDateTime FromTimestamp(std::int64_t ASeconds);

private:
  void Load();
  // Begin, run, commit; on an error roll back and log; false with the reason.
  bool RunChange(const QString &AOperation, const std::function<void()> &AChange, QString *AError = nullptr);

  QString FFileName;
  TOpenMode FMode;
  bool FReadOnly = false;
  std::unique_ptr<TDatabaseConnection> FDatabase;
  std::unique_ptr<TDatabaseStatement> FInsert;
  std::deque<TMessageHistoryItem> FItems;
};
