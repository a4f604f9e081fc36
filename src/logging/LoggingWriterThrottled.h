#pragma once

#include "logging/LoggingWriter.h"

#include <QDateTime>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

// Collects records and hands them on in batches, when a batch is full or the
// stream of records has paused for the time-out, on a thread of its own. The
// log viewer uses it so that its list is not refreshed once per record.
class TThrottledLogWriter : public TLogWriter
{
public:
  static constexpr int MinThrottleTimeoutMs = 100;

  // Raise std::invalid_argument for a missing writer, a batch size below 1
  // or a time-out below MinThrottleTimeoutMs.
  TThrottledLogWriter(const ILogWriterPtr &AInnerWriter, int ABatchSize, int AThrottleTimeoutMs);
  TThrottledLogWriter(const std::vector<ILogWriterPtr> &AInnerWriters, int ABatchSize, int AThrottleTimeoutMs);
  ~TThrottledLogWriter() override;

  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override;
  void Shutdown() override;
  // Hands on what is queued now.
  void Flush();
  void ForceFlush();

  int BatchSize() const { return FBatchSize; }
  int ThrottleTimeoutMs() const { return FThrottleTimeoutMs; }
  int QueuedCount();
  int PendingCount() { return QueuedCount(); }
  QDateTime LastFlushTime();
  std::int64_t TotalFlushed();
  int FlushCount();

private:
  static std::uint64_t TickCount();
  bool FlushDue();
  void Execute();

  std::vector<ILogWriterPtr> FInnerWriters;
  int FBatchSize;
  int FThrottleTimeoutMs;
  std::vector<TLogRecord> FBatchQueue;
  std::uint64_t FLastWriteTick = 0;
  QDateTime FLastFlushTime;
  std::mutex FQueueLock;
  std::int64_t FTotalFlushed = 0;
  int FFlushCount = 0;
  // Keeps batches in order when the writer's thread and the flush thread
  // both flush.
  std::mutex FFlushOrderLock;

  std::mutex FEventLock;
  std::condition_variable FShutdownEvent;
  bool FShutdownSignalled = false;
  std::thread FFlushThread;
};
