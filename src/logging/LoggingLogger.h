#pragma once

#include "common/CommonFormat.h"
#include "logging/LoggingRecord.h"
#include "logging/LoggingWriter.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <typeindex>
#include <vector>

class TLogWriterThread;

// What a writer attached later is given first.
enum class TLogBacklog
{
  None, // only the records logged from now on
  Recent // first the records the logger still remembers, oldest first
};

// The application log: any thread logs; one background thread hands the
// records to the writers in the order they were queued.
class TLogger
{
public:
  static constexpr size_t QueueCapacity = 10000;
  static constexpr int QueueTimeoutMs = 1000;
  // Records that arrive while no writer is attached are kept (up to this
  // many, the oldest dropped first) and handed to the next writers, so that
  // start-up failures are never lost.
  static constexpr size_t PendingCapacity = 1000;
  // How many of the latest records the logger remembers for views opened
  // later (the oldest dropped first).
  static constexpr size_t RecentCapacity = 1000;

  explicit TLogger(size_t ARecentCapacity = RecentCapacity);
  ~TLogger();
  TLogger(const TLogger &) = delete;
  TLogger &operator=(const TLogger &) = delete;

  void Log(TLogLevel ALevel, const QString &ACategory, const QString &AMessage);
  void LogWithData(TLogLevel ALevel, const QString &ACategory, const QString &AMessage,
                   const std::vector<TLogDataPair> &AData);
  template <class A0, class... A>
  void Log(TLogLevel ALevel, const QString &ACategory, const QString &AFormat, const A0 &AArg0, const A &...AArgs)
  {
    if (ALevel < GetMinLevel())
      return;
    const TFormatArg args[] = {TFormatArg(AArg0), TFormatArg(AArgs)...};
    Log(ALevel, ACategory, SafeFormat(AFormat, args));
  }

  template <class... A> void Debug(const QString &ACategory, const QString &AText, const A &...AArgs)
  {
    Log(llDebug, ACategory, AText, AArgs...);
  }
  template <class... A> void Info(const QString &ACategory, const QString &AText, const A &...AArgs)
  {
    Log(llInfo, ACategory, AText, AArgs...);
  }
  template <class... A> void Warning(const QString &ACategory, const QString &AText, const A &...AArgs)
  {
    Log(llWarning, ACategory, AText, AArgs...);
  }
  template <class... A> void Error(const QString &ACategory, const QString &AText, const A &...AArgs)
  {
    Log(llError, ACategory, AText, AArgs...);
  }
  template <class... A> void Fatal(const QString &ACategory, const QString &AText, const A &...AArgs)
  {
    Log(llFatal, ACategory, AText, AArgs...);
  }

  // A writer attached with TLogBacklog::Recent gets the remembered records
  // (on the writer thread, before anything newer) and then every later
  // record: each record once, in order, none missing in between.
  void AddWriter(const ILogWriterPtr &AWriter, TLogBacklog ABacklog = TLogBacklog::None);
  void AddWriters(const std::vector<ILogWriterPtr> &AWriters);
  void RemoveWriter(const ILogWriterPtr &AWriter);
  // Removes writers whose object is of exactly this class (not a subclass).
  void RemoveWritersByClass(const std::type_index &AClass);
  template <class W> void RemoveWritersByClass() { RemoveWritersByClass(std::type_index(typeid(W))); }
  void ClearWriters();
  size_t WriterCount() const;

  TLogLevel GetMinLevel() const { return static_cast<TLogLevel>(FMinLevel.load(std::memory_order_relaxed)); }
  void SetMinLevel(TLogLevel ALevel) { FMinLevel.exchange(ALevel); }

  // The remembered records with an id above AAfterId, oldest first. Ids
  // count up from 1 in the order the records reach the writers.
  std::vector<TLogRecord> RecentRecords(std::int64_t AAfterId = 0) const;

  std::int64_t GetMessageCount(TLogLevel ALevel) const;
  std::int64_t GetTotalMessages() const;
  void ResetStatistics();

  // Waits until every record queued so far has reached the writers.
  bool WaitUntilIdle(int ATimeoutMs);

  // The exception hooks' entry points.
  void HandleApplicationException(const std::exception &AException);
  void HandleUnhandledException(std::exception_ptr AException, const void *AAddress);
  void HandleRuntimeError(int AErrorCode, const void *AAddress);

  // Formats and, on a mismatch, falls back to the format text with a note.
  static QString SafeFormat(const QString &AFormat, std::span<const TFormatArg> AArgs);

private:
  friend class TLogWriterThread;
  void Enqueue(TLogRecord &&ARecord);

  struct TBacklog
  {
    ILogWriterPtr Writer;
    std::vector<TLogRecord> Records;
  };

  // FLock guards the writers, the backlogs still to hand over, the ring of
  // recent records and the last id: a record enters the ring and is handed
  // to the writers of that moment in one step, so a writer attached with a
  // backlog finds each record either in its backlog or in a later batch.
  std::vector<ILogWriterPtr> FWriters;
  std::vector<TBacklog> FBacklogs;
  std::deque<TLogRecord> FRecent;
  size_t FRecentCapacity;
  std::int64_t FLastRecordId = 0;
  mutable std::mutex FLock;
  std::unique_ptr<TLogWriterThread> FWriterThread;
  std::atomic<int> FMinLevel{llInfo};
  // Counted without a lock: every log call passes here.
  std::atomic<std::int64_t> FTotalMessages{0};
  std::array<std::atomic<std::int64_t>, 5> FMessagesByLevel{};
};

// The process-wide logger; null before the logging module starts and after it ends.
TLogger *GlobalLogger();
// Creates the process-wide logger (at program start) and destroys it (last at program end).
void InitGlobalLogger();
void FinalizeGlobalLogger();

void SetLogLevel(TLogLevel ALevel);

template <class... A> void LogDebug(const QString &ACategory, const QString &AText, const A &...AArgs)
{
  if (TLogger *logger = GlobalLogger())
    logger->Log(llDebug, ACategory, AText, AArgs...);
}
template <class... A> void LogInfo(const QString &ACategory, const QString &AText, const A &...AArgs)
{
  if (TLogger *logger = GlobalLogger())
    logger->Log(llInfo, ACategory, AText, AArgs...);
}
template <class... A> void LogWarning(const QString &ACategory, const QString &AText, const A &...AArgs)
{
  if (TLogger *logger = GlobalLogger())
    logger->Log(llWarning, ACategory, AText, AArgs...);
}
template <class... A> void LogError(const QString &ACategory, const QString &AText, const A &...AArgs)
{
  if (TLogger *logger = GlobalLogger())
    logger->Log(llError, ACategory, AText, AArgs...);
}

// The text of a run-time error code as the exception hooks log it.
QString RuntimeErrorText(int AErrorCode);
// A readable class name of a C++ type (demangled where the compiler mangles).
QString ReadableTypeName(const std::type_info &AType);
