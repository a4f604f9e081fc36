/*
 * Queues records from callers and hands them to every inner writer in batches. A batch goes out at
 * once when a Write fills the queue to the batch size, or from a background thread that wakes once
 * per time-out and flushes when the queue has been idle that long. Flush swaps the whole queue out
 * under FQueueLock and writes outside it, so callers keep queuing while inner writers work, and
 * FFlushOrderLock keeps two flushes from interleaving. The destructor stops the thread before a
 * last flush, and Shutdown flushes before stopping this writer and its inner writers.
 */
#include "logging/LoggingWriterThrottled.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "platform/DebugOutput.h"

#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Runs in the initializer of the first member, so a bad argument throws before the flush thread is
// started; the writers are returned unchanged.
std::vector<ILogWriterPtr> CheckedWriters(const std::vector<ILogWriterPtr> &AWriters, int ABatchSize,
                                          int AThrottleTimeoutMs)
{
  if (AWriters.empty())
    throw std::invalid_argument(u"Inner writers cannot be nil or empty"_s.toStdString());
  for (const auto &writer : AWriters)
    if (!writer)
      throw std::invalid_argument(u"Inner writer cannot be nil"_s.toStdString());
  if (ABatchSize < 1)
    throw std::invalid_argument(u"Batch size must be at least 1"_s.toStdString());
  if (AThrottleTimeoutMs < TThrottledLogWriter::MinThrottleTimeoutMs)
    throw std::invalid_argument(
      Format(u"Throttle timeout must be at least %d ms"_s, TThrottledLogWriter::MinThrottleTimeoutMs).toStdString());
  return AWriters;
}
} // namespace

// Wraps the single writer in a one-element vector, rejecting a null writer first with the same
// message the vector check uses.
TThrottledLogWriter::TThrottledLogWriter(const ILogWriterPtr &AInnerWriter, int ABatchSize, int AThrottleTimeoutMs)
  : TThrottledLogWriter(
      [&] {
        if (!AInnerWriter)
          throw std::invalid_argument(u"Inner writer cannot be nil"_s.toStdString());
        return std::vector<ILogWriterPtr>{AInnerWriter};
      }(),
      ABatchSize, AThrottleTimeoutMs)
{}

TThrottledLogWriter::TThrottledLogWriter(const std::vector<ILogWriterPtr> &AInnerWriters, int ABatchSize,
                                         int AThrottleTimeoutMs)
  : FInnerWriters(CheckedWriters(AInnerWriters, ABatchSize, AThrottleTimeoutMs)), FBatchSize(ABatchSize),
    FThrottleTimeoutMs(AThrottleTimeoutMs)
{
  // Started in the body, after every member the thread reads has been initialised.
  FFlushThread = std::thread([this] { Execute(); });
}

TThrottledLogWriter::~TThrottledLogWriter()
{
  {
    std::lock_guard lock(FEventLock);
    // Set under FEventLock so the flush thread's predicate cannot miss it between its check and
    // its wait.
    FShutdownSignalled = true;
  }
  FShutdownEvent.notify_all();
  // Joining first means no background flush can run during or after the final one; records still
  // queued are then written unless Shutdown already stopped the writer.
  if (FFlushThread.joinable())
    FFlushThread.join();
  if (!FStopped.load()) {
    try {
      Flush();
    } catch (...) {
      platform::WriteDebugOutput(u"TThrottledLogWriter: Flush failed in destructor");
    }
  }
}

std::uint64_t TThrottledLogWriter::TickCount()
{
  // Milliseconds of the steady clock, so a wall-clock change cannot make the unsigned idle time in
  // FlushDue wrap around.
  return std::uint64_t(
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void TThrottledLogWriter::Write(std::span<const TLogRecord> ARecords)
{
  if (ARecords.empty() || FStopped.load())
    return;
  bool full = false;
  {
    std::lock_guard lock(FQueueLock);
    // The records are copied, so the caller's span need not outlive the call; refreshing
    // FLastWriteTick on every write means a steady stream is flushed only by size.
    FBatchQueue.insert(FBatchQueue.end(), ARecords.begin(), ARecords.end());
    FLastWriteTick = TickCount();
    full = FBatchQueue.size() >= size_t(FBatchSize);
  }
  // Called after FQueueLock is released, because Flush takes that non-recursive mutex itself.
  if (full)
    Flush();
}

void TThrottledLogWriter::Flush()
{
  // Held across the swap and the writes, so two flushers hand batches on in the order they left
  // the queue.
  std::lock_guard order(FFlushOrderLock);
  std::vector<TLogRecord> batch;
  {
    std::lock_guard lock(FQueueLock);
    if (FBatchQueue.empty())
      return;
    // Leaves the queue empty and the batch owning the records, so inner writers run without
    // FQueueLock held.
    batch.swap(FBatchQueue);
    FLastFlushTime = QDateTime::currentDateTime();
  }
  // A failing inner writer is reported to debug output, and the remaining writers still get the
  // batch.
  for (const auto &writer : FInnerWriters) {
    try {
      writer->Write(batch);
    } catch (const std::exception &e) {
      platform::WriteDebugOutput(
        QString(u"TThrottledLogWriter: Writer failed: "_s + ExceptionMessage(e)).toStdU16String());
    } catch (...) {
      platform::WriteDebugOutput(u"TThrottledLogWriter: Writer failed: unknown exception");
    }
  }
  std::lock_guard lock(FQueueLock);
  FTotalFlushed += std::int64_t(batch.size());
  ++FFlushCount;
}

void TThrottledLogWriter::ForceFlush()
{
  {
    std::lock_guard lock(FQueueLock);
    FLastWriteTick = 0;
  }
  Flush();
}

bool TThrottledLogWriter::FlushDue()
{
  std::lock_guard lock(FQueueLock);
  // With batch size 50 and time-out 500: 50 queued gives true; 3 queued with the last write 600 ms
  // ago gives true; 200 ms ago gives false.
  if (FBatchQueue.size() >= size_t(FBatchSize))
    return true;
  if (FBatchQueue.empty())
    return false;
  return TickCount() - FLastWriteTick >= std::uint64_t(FThrottleTimeoutMs);
}

void TThrottledLogWriter::Execute()
{
  std::unique_lock lock(FEventLock);
  while (true) {
    // Returns true only once shutdown is signalled; an expired wait returns false and leads to a
    // flush check.
    if (FShutdownEvent.wait_for(lock, std::chrono::milliseconds(FThrottleTimeoutMs),
                                [this] { return FShutdownSignalled; }))
      return;
    // Released while flushing so the destructor can set the flag without waiting for inner
    // writers.
    lock.unlock();
    try {
      if (FlushDue())
        Flush();
    } catch (...) {
      platform::WriteDebugOutput(u"TThrottledLogWriter: Flush failed");
    }
    lock.lock();
  }
}

void TThrottledLogWriter::Shutdown()
{
  if (FStopped.load())
    return;
  try {
    // Flushes while Write still accepts records; a flush error is swallowed so the inner writers
    // are still shut down.
    Flush();
  } catch (...) {}
  TLogWriter::Shutdown();
  for (const auto &writer : FInnerWriters)
    writer->Shutdown();
}

int TThrottledLogWriter::QueuedCount()
{
  std::lock_guard lock(FQueueLock);
  return int(FBatchQueue.size());
}

QDateTime TThrottledLogWriter::LastFlushTime()
{
  std::lock_guard lock(FQueueLock);
  return FLastFlushTime;
}

std::int64_t TThrottledLogWriter::TotalFlushed()
{
  std::lock_guard lock(FQueueLock);
  return FTotalFlushed;
}

int TThrottledLogWriter::FlushCount()
{
  std::lock_guard lock(FQueueLock);
  return FFlushCount;
}
