#pragma once

#include "delivery/SendMessageHistoryRecorder.h"
#include "delivery/SendMessageTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
  TMessageHistoryItem() = default;
  TMessageHistoryItem(TMsgType AType, QString AText, QString ATitle, QString AAdresses, QDateTime ATime)
    : MessageType(AType), MessageText(std::move(AText)), MessageTitle(std::move(ATitle)),
      MessageAdresses(std::move(AAdresses)), MessageTime(std::move(ATime))
  {}

  TMsgType MessageType = msgtNone;
  QString MessageText;
  QString MessageTitle;
  QString MessageAdresses;
  QDateTime MessageTime;
  // How the send ended; kept beside the documented table (see TMessageHistory).
  TSendOutcomeRecord Outcome;
  // The send this entry records, while this program may still report its
  // end (0 for entries read from the file).
  std::int64_t SendId = 0;
};

// The record of sent messages: a table of the shared database, read through a
// connection of its own, and the newest entries in memory (newest first).
// Main thread only. Database changes never throw: a failed one is rolled
// back and logged once at WARNING under "MessageHistory", and the entry stays
// in memory until the next start.
//
// The outcome of each send lives in a table of its own, keyed by the
// history row's id, so that the history table keeps exactly the text other
// readers expect. The outcome table is added when missing (by any program
// that opens the history); rows of an older version have no outcome. An
// outcome whose history row is gone (deleted by an older version) is
// dropped at the next shrink, clear or start.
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
  static inline const QString OutcomeTableName = QStringLiteral("message_history_outcome");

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
  // Records the end of the send of an entry added with that SendId; returns
  // the entry's row in memory, or -1 when no entry has that id any more.
  int SetOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome);
  // Whether the file has the outcome table (it could not be added when the
  // file was read-only or locked; outcomes then stay in memory).
  bool KeepsOutcomes() const { return FInsertOutcome != nullptr; }
  // The two steps of an addition, for a view that must announce them: how
  // many of the oldest entries the next addition drops (0 or more), the drop
  // itself (which also shrinks the table), and the insertion.
  int PendingTrimCount() const;
  void Trim();
  void Insert(const TMessageHistoryItem &AItem);

  // Deletes every row, then empties the memory. False (AError says why,
  // memory unchanged) when the rows could not be deleted.
  bool ClearMessageHistory(QString *AError = nullptr);

  void RecordSentMessage(const TSentMessage &AMessage, std::int64_t ASendId) override;
  void RecordSendOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome) override;
  // The entry for a message whose send has just started.
  static TMessageHistoryItem ItemOf(const TSentMessage &AMessage, std::int64_t ASendId);

  // The table's statements, exactly as the file is meant to hold them.
  static QString CreateTableSql();
  static QString ShrinkTableSql();
  static QString SelectSql(int ALimit);
  static QString CreateOutcomeTableSql();
  // Outcomes whose history row is gone.
  static QString ShrinkOutcomeTableSql();
  // The documented columns with each row's outcome (NULL when it has none).
  static QString SelectWithOutcomeSql(int ALimit);
  // Local wall-clock time counted as if it were UTC, and back: a stored
  // time reads back as the same clock time in any time zone.
  static std::int64_t ToTimestamp(const QDateTime &ALocalTime);
  static QDateTime FromTimestamp(std::int64_t ASeconds);

private:
  void Load();
  // Begin, run, commit; on an error roll back and log; false with the reason.
  bool RunChange(const QString &AOperation, const std::function<void()> &AChange, QString *AError = nullptr);
  void ShrinkTable();

  QString FFileName;
  TOpenMode FMode;
  bool FReadOnly = false;
  std::unique_ptr<TDatabaseConnection> FDatabase;
  std::unique_ptr<TDatabaseStatement> FInsert;
  std::unique_ptr<TDatabaseStatement> FInsertOutcome;
  std::deque<TMessageHistoryItem> FItems;
  // Table row ids of entries whose send has not ended yet, by send id.
  std::map<std::int64_t, std::int64_t> FPendingRows;
};
