/*
 * Implements the logger as many producers and one consumer: Log and its variants filter by minimum
 * level and push records into a bounded TRecordQueue, and TLogWriterThread takes whole batches,
 * numbers them, puts them into the recent ring and hands them to the attached writers. Records
 * that arrive while no writer exists wait in the thread's pending list; a writer added with a
 * backlog gets a copy of the ring, delivered on the thread before newer records. AddWriter and
 * AddWriters request a flush so held records move without a new record, and WaitUntilIdle waits
 * until the queue is empty and the last batch is done. The file also turns exception objects and
 * run-time error codes into log lines and owns the process-wide logger pointer.
 */
#include "logging/LoggingLogger.h"

#include "common/CommonErrors.h"
#include "common/CommonReport.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

using namespace Qt::StringLiterals;

namespace {

// A bounded blocking queue of records. The writer thread takes everything
// queued at once, so writers get whole batches (a file is opened once per
// batch, not once per record) and producers meet the lock only briefly.
// Records are kept by value: no allocation per record beyond its texts.
class TRecordQueue
{
public:
  // When full, waits up to ATimeoutMs for room and returns false if none came. FProducersWaiting
  // and FConsumerWaiting let each side skip the notify when nobody waits.
  bool Push(TLogRecord &&ARecord, int ATimeoutMs)
  {
    std::unique_lock lock(FMutex);
    if (FItems.size() >= TLogger::QueueCapacity) {
      ++FProducersWaiting;
      // The predicate repeats the check, so a spurious wake-up does not push past the capacity.
      const bool room = FNotFull.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                                          [&] { return FItems.size() < TLogger::QueueCapacity; });
      --FProducersWaiting;
      if (!room)
        return false;
    }
    FItems.push_back(std::move(ARecord));
    if (FConsumerWaiting)
      FNotEmpty.notify_one();
    return true;
  }

  // Moves every queued record into ABatch (emptied first); false when the
  // wait timed out or was woken with nothing queued.
  bool PopAll(std::vector<TLogRecord> &ABatch, int ATimeoutMs)
  {
    ABatch.clear();
    std::unique_lock lock(FMutex);
    // Waits only when there is nothing to do; a Wake or flush set before the call makes it return
    // at once.
    if (FItems.empty() && !FWake && !FFlush) {
      FConsumerWaiting = true;
      FNotEmpty.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                         [&] { return !FItems.empty() || FWake || FFlush; });
      FConsumerWaiting = false;
    }
    FWake = false;
    const bool flush = std::exchange(FFlush, false);
    // A Wake with nothing queued returns false, which is how the thread sees shutdown; a flush
    // returns true even with an empty batch, so Deliver still hands over pending records and
    // backlogs.
    if (FItems.empty() && !flush)
      return false;
    // The swap empties FItems under the lock; delivery happens after the lock is released, so
    // producers wait only for the swap.
    ABatch.swap(FItems);
    // A flush request counts as work until it is done, so WaitIdle covers it.
    FInFlight = ABatch.size() + (flush ? 1 : 0);
    if (FProducersWaiting > 0)
      FNotFull.notify_all();
    return true;
  }

  void Done()
  {
    std::lock_guard lock(FMutex);
    // FIdle is signalled only if nothing new arrived during delivery; otherwise the next batch's
    // Done signals it.
    FInFlight = 0;
    if (FItems.empty())
      FIdle.notify_all();
  }

  // Asks the thread to hand records kept while no writer existed to the
  // writers now attached, even if no new record arrives.
  void RequestFlush()
  {
    std::lock_guard lock(FMutex);
    FFlush = true;
    FNotEmpty.notify_all();
  }

  void Wake()
  {
    std::lock_guard lock(FMutex);
    FWake = true;
    FNotEmpty.notify_all();
  }

  bool WaitIdle(int ATimeoutMs)
  {
    std::unique_lock lock(FMutex);
    return FIdle.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                          [&] { return FItems.empty() && FInFlight == 0 && !FFlush; });
  }

private:
  std::mutex FMutex;
  std::condition_variable FNotFull;
  std::condition_variable FNotEmpty;
  std::condition_variable FIdle;
  std::vector<TLogRecord> FItems;
  size_t FInFlight = 0;
  int FProducersWaiting = 0;
  bool FConsumerWaiting = false;
  bool FWake = false;
  bool FFlush = false;
};

// Set by InitGlobalLogger and cleared by FinalizeGlobalLogger; GlobalLogger reads it with acquire.
std::atomic<TLogger *> GGlobalLogger{nullptr};

} // namespace

class TLogWriterThread
{
public:
  // FThread is declared last, so the queue, owner reference, pending list and flag all exist
  // before Execute starts.
  explicit TLogWriterThread(TLogger &AOwner) : FOwner(AOwner), FThread([this] { Execute(); }) {}

  // Wake makes a PopAll waiting on an empty queue return now rather than after the time-out; join
  // then waits for the drain loop.
  ~TLogWriterThread()
  {
    FShutdown.store(true);
    FQueue.Wake();
    FThread.join();
  }

  TRecordQueue FQueue;

private:
  void Execute()
  {
    std::vector<TLogRecord> batch;
    // Each pass waits at most QueueTimeoutMs, so the flag is seen within that time even without
    // Wake.
    while (!FShutdown.load()) {
      if (FQueue.PopAll(batch, TLogger::QueueTimeoutMs)) {
        Deliver(batch);
        batch.clear();
        FQueue.Done();
      }
    }
    // Drain: every queued record still reaches the writers.
    while (FQueue.PopAll(batch, 0)) {
      Deliver(batch);
      batch.clear();
      FQueue.Done();
    }
  }

  void Deliver(std::vector<TLogRecord> &ARecords)
  {
    std::vector<ILogWriterPtr> writers;
    std::vector<TLogger::TBacklog> backlogs;
    {
      std::lock_guard lock(FOwner.FLock);
      for (TLogRecord &record : ARecords) {
        // Ids are given here in delivery order, under the same lock as the ring; with capacity 0
        // records still get ids but the ring stays empty.
        record.FId = ++FOwner.FLastRecordId;
        if (FOwner.FRecentCapacity == 0)
          continue;
        // E.g. capacity 1000 with 1000 stored: the next record drops the oldest.
        if (FOwner.FRecent.size() >= FOwner.FRecentCapacity)
          FOwner.FRecent.pop_front();
        FOwner.FRecent.push_back(record);
      }
      // Writers and backlogs are copied under the lock; writers run after it is released, so a
      // slow writer does not block AddWriter or RemoveWriter.
      writers = FOwner.FWriters;
      backlogs.swap(FOwner.FBacklogs);
    }
    auto attached = [&writers](const ILogWriterPtr &AWriter) {
      return std::find(writers.begin(), writers.end(), AWriter) != writers.end();
    };
    // A backlog holds everything the pending records could add: its writer
    // gets the backlog and not the pending records again.
    std::vector<ILogWriterPtr> withoutBacklog = writers;
    for (const TLogger::TBacklog &backlog : backlogs) {
      std::erase(withoutBacklog, backlog.Writer);
      // A backlog whose writer was removed meanwhile is dropped unread.
      if (attached(backlog.Writer) && !backlog.Records.empty())
        HandToWriters({backlog.Writer}, backlog.Records);
    }
    // With no writer, records go to FPending, oldest dropped first: 1200 records without writers
    // leave the last 1000.
    if (writers.empty()) {
      for (const TLogRecord &record : ARecords) {
        if (FPending.size() >= TLogger::PendingCapacity)
          FPending.pop_front();
        FPending.push_back(record);
      }
      return;
    }
    if (!FPending.empty()) {
      const std::vector<TLogRecord> pending(FPending.begin(), FPending.end());
      FPending.clear();
      // Writers added through AddWriters have no backlog, so they get the held records before this
      // batch.
      HandToWriters(withoutBacklog, pending);
    }
    if (!ARecords.empty())
      HandToWriters(writers, ARecords);
  }

  // An exception from one writer is reported to debug output; the other writers and the thread go
  // on.
  static void HandToWriters(const std::vector<ILogWriterPtr> &AWriters, std::span<const TLogRecord> ARecords)
  {
    for (const auto &writer : AWriters) {
      try {
        writer->Write(ARecords);
      } catch (const std::exception &e) {
        platform::WriteDebugOutput(FormatText(u"Logger writer error: %s"_s, {ExceptionMessage(e)}).toStdU16String());
      } catch (...) {
        platform::WriteDebugOutput(u"Logger writer error: unknown exception");
      }
    }
  }

  TLogger &FOwner;
  std::deque<TLogRecord> FPending; // touched by the writer thread only
  std::atomic<bool> FShutdown{false};
  std::thread FThread;
};

TLogger::TLogger(size_t ARecentCapacity)
  : FRecentCapacity(ARecentCapacity), FWriterThread(std::make_unique<TLogWriterThread>(*this))
{}

TLogger::~TLogger()
{
  // The thread drains the queue before it ends, so every queued record is written.
  FWriterThread.reset();
  std::vector<ILogWriterPtr> writers;
  std::vector<TBacklog> backlogs;
  {
    std::lock_guard lock(FLock);
    writers.swap(FWriters);
    backlogs.swap(FBacklogs);
  }
}

QString TLogger::SafeFormat(const QString &AFormat, std::span<const TFormatArg> AArgs)
{
  try {
    return FormatText(AFormat, AArgs);
  } catch (const EFormatConversionError &) {
    return AFormat + u" [Format error: invalid arguments]"_s;
  } catch (const std::exception &e) {
    return AFormat + u" [Format error: "_s + ExceptionMessage(e) + u']';
  }
}

void TLogger::Log(TLogLevel ALevel, const QString &ACategory, const QString &AMessage)
{
  if (ALevel < GetMinLevel())
    return;
  Enqueue(TLogRecord(ALevel, ACategory, AMessage));
}

void TLogger::LogWithData(TLogLevel ALevel, const QString &ACategory, const QString &AMessage,
                          const std::vector<TLogDataPair> &AData)
{
  if (ALevel < GetMinLevel())
    return;
  TLogRecord record(ALevel, ACategory, AMessage);
  record.FData = AData;
  Enqueue(std::move(record));
}

void TLogger::Enqueue(TLogRecord &&ARecord)
{
  // The level is read before the record is moved into the queue.
  const int level = ARecord.FLevel;
  // A record that cannot be queued within the time-out is lost.
  FWriterThread->FQueue.Push(std::move(ARecord), QueueTimeoutMs);
  FTotalMessages.fetch_add(1, std::memory_order_relaxed);
  // Out-of-range levels count only in the total; the level value is the array index.
  if (level >= llDebug && level <= llFatal)
    FMessagesByLevel[size_t(level)].fetch_add(1, std::memory_order_relaxed);
}

void TLogger::AddWriter(const ILogWriterPtr &AWriter, TLogBacklog ABacklog)
{
  // A null writer or no backlog takes the plain path, where AddWriters skips a null writer.
  if (ABacklog == TLogBacklog::None || !AWriter) {
    AddWriters({AWriter});
    return;
  }
  {
    std::lock_guard lock(FLock);
    // The ring copy and the new writer enter in one locked step: each record already numbered is
    // in the copy, each later one in a later batch.
    FBacklogs.push_back({AWriter, std::vector<TLogRecord>(FRecent.begin(), FRecent.end())});
    FWriters.push_back(AWriter);
  }
  // Hands the backlog over now rather than with the next record.
  FWriterThread->FQueue.RequestFlush();
}

std::vector<TLogRecord> TLogger::RecentRecords(std::int64_t AAfterId) const
{
  std::lock_guard lock(FLock);
  // Ids are consecutive in the ring, so the first wanted one is found by arithmetic.
  auto first = FRecent.begin();
  // E.g. ring ids 101 to 200: AAfterId 150 skips 50 and returns 151 to 200; 0 or anything below
  // 101 returns all; 250 is clamped to the size and returns none.
  if (!FRecent.empty() && AAfterId >= FRecent.front().FId)
    first += std::ptrdiff_t(std::min<std::int64_t>(AAfterId - FRecent.front().FId + 1, std::int64_t(FRecent.size())));
  return std::vector<TLogRecord>(first, FRecent.end());
}

void TLogger::AddWriters(const std::vector<ILogWriterPtr> &AWriters)
{
  {
    std::lock_guard lock(FLock);
    for (const auto &writer : AWriters)
      if (writer)
        FWriters.push_back(writer);
  }
  // Lets the thread hand over records kept while no writer existed.
  FWriterThread->FQueue.RequestFlush();
}

void TLogger::RemoveWriter(const ILogWriterPtr &AWriter)
{
  bool removed = false;
  {
    std::lock_guard lock(FLock);
    auto it = std::find(FWriters.begin(), FWriters.end(), AWriter);
    if (it != FWriters.end()) {
      FWriters.erase(it);
      removed = true;
    }
  }
  // Shutdown runs outside the lock and only for a writer that was attached.
  if (removed)
    AWriter->Shutdown();
}

void TLogger::RemoveWritersByClass(const std::type_index &AClass)
{
  std::vector<ILogWriterPtr> removed;
  {
    std::lock_guard lock(FLock);
    // Walks backwards so erasing index i does not shift indices still to visit.
    for (size_t i = FWriters.size(); i-- > 0;) {
      const ILogWriter &writer = *FWriters[i];
      // typeid of a reference gives the object's dynamic class, so a subclass never matches.
      if (std::type_index(typeid(writer)) == AClass) {
        removed.push_back(FWriters[i]);
        FWriters.erase(FWriters.begin() + std::ptrdiff_t(i));
      }
    }
  }
  for (const auto &writer : removed)
    writer->Shutdown();
}

void TLogger::ClearWriters()
{
  std::vector<ILogWriterPtr> removed;
  {
    std::lock_guard lock(FLock);
    removed.swap(FWriters);
  }
  for (const auto &writer : removed)
    writer->Shutdown();
}

size_t TLogger::WriterCount() const
{
  std::lock_guard lock(FLock);
  return FWriters.size();
}

std::int64_t TLogger::GetMessageCount(TLogLevel ALevel) const
{
  // Levels outside the counted range report 0.
  return (ALevel >= llDebug && ALevel <= llFatal) ? FMessagesByLevel[size_t(ALevel)].load() : 0;
}

std::int64_t TLogger::GetTotalMessages() const { return FTotalMessages.load(); }

void TLogger::ResetStatistics()
{
  FTotalMessages.store(0);
  for (auto &count : FMessagesByLevel)
    count.store(0);
}

bool TLogger::WaitUntilIdle(int ATimeoutMs) { return FWriterThread->FQueue.WaitIdle(ATimeoutMs); }

QString ReadableTypeName(const std::type_info &AType)
{
#if defined(__GNUG__)
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free; if it fails the raw name is used.
  char *name = abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status);
  if (status == 0 && name) {
    QString result = QString::fromUtf8(name);
    std::free(name);
    return result;
  }
#endif
  return QString::fromUtf8(AType.name());
}

void TLogger::HandleApplicationException(const std::exception &AException)
{
  Log(llFatal, u"UnhandledException"_s, u"Unhandled %s: %s"_s, ReadableTypeName(typeid(AException)),
      ExceptionMessage(AException));
}

void TLogger::HandleUnhandledException(std::exception_ptr AException, const void *AAddress)
{
  QString className = u"Unknown"_s;
  QString message = u"Nil exception object"_s;
  // Rethrowing is how the type and message are read; a null pointer keeps both defaults.
  if (AException) {
    try {
      std::rethrow_exception(AException);
    } catch (const std::exception &e) {
      className = ReadableTypeName(typeid(e));
      message = ExceptionMessage(e);
    } catch (...) {
      className = u"Non-exception object"_s;
#if defined(__GNUG__)
      // For a thrown value that is no std::exception, the GNU ABI still gives its type.
      if (const std::type_info *type = abi::__cxa_current_exception_type())
        className = ReadableTypeName(*type);
#endif
      message = u"Non-exception object raised"_s;
    }
  }
  Log(llFatal, u"UnhandledException"_s, u"%s: %s at address $%p"_s, className, message, AAddress);
}

void TLogger::HandleRuntimeError(int AErrorCode, const void *AAddress)
{
  Log(llFatal, u"RuntimeError"_s, u"%s at address $%p"_s, RuntimeErrorText(AErrorCode), AAddress);
}

QString RuntimeErrorText(int AErrorCode)
{
  // Several codes share one text; any code not listed gets its number in the text.
  switch (AErrorCode) {
  case 1:
  case 203:
    return u"Out of memory"_s;
  case 2:
  case 204:
    return u"Invalid pointer operation"_s;
  case 3:
  case 200:
    return u"Division by zero"_s;
  case 4:
  case 201:
    return u"Range check error"_s;
  case 5:
    return u"Integer overflow"_s;
  case 6:
  case 207:
    return u"Invalid floating point operation"_s;
  case 202:
    return u"Stack overflow"_s;
  case 205:
    return u"Floating point overflow"_s;
  case 206:
    return u"Floating point underflow"_s;
  case 210:
    return u"Call to abstract method"_s;
  case 215:
    return u"Arithmetic overflow"_s;
  case 216:
    return u"Access violation"_s;
  case 217:
    return u"Control-C"_s;
  case 218:
    return u"Privileged instruction"_s;
  case 219:
    return u"Invalid type cast"_s;
  case 220:
    return u"Invalid variant type cast"_s;
  case 221:
    return u"Invalid variant operation"_s;
  case 222:
    return u"No variant method call dispatcher"_s;
  case 223:
    return u"Can't create variant array"_s;
  case 224:
    return u"Variant does not contain array"_s;
  case 225:
    return u"Variant array bounds error"_s;
  case 227:
    return u"Assertion failed"_s;
  case 228:
    return u"Interface not supported"_s;
  case 229:
    return u"Safecall exception"_s;
  case 231:
    return u"Exception stack corrupted"_s;
  case 232:
    return u"Threads not supported"_s;
  default:
    return FormatText(u"Unknown runtime error %d"_s, {AErrorCode});
  }
}

TLogger *GlobalLogger() { return GGlobalLogger.load(std::memory_order_acquire); }

namespace {
// What the base library reports goes to the log word for word.
void LogReport(TReportLevel ALevel, const QString &ACategory, const QString &AText)
{
  TLogger *logger = GlobalLogger();
  // Without a logger the report is dropped.
  if (!logger)
    return;
  switch (ALevel) {
  case TReportLevel::Debug:
    logger->Log(llDebug, ACategory, AText);
    break;
  case TReportLevel::Info:
    logger->Log(llInfo, ACategory, AText);
    break;
  case TReportLevel::Warning:
    logger->Log(llWarning, ACategory, AText);
    break;
  case TReportLevel::Error:
    logger->Log(llError, ACategory, AText);
    break;
  }
}
} // namespace

void InitGlobalLogger()
{
  // Creates the logger only once; later calls set the hook again and nothing more.
  if (!GGlobalLogger.load())
    GGlobalLogger.store(new TLogger());
  SetReportHook(&LogReport);
}

void FinalizeGlobalLogger()
{
  // The hook goes first so no report reaches a logger being destroyed; exchange makes GlobalLogger
  // null before the destructor drains the queue.
  SetReportHook(nullptr);
  delete GGlobalLogger.exchange(nullptr);
}

void SetLogLevel(TLogLevel ALevel)
{
  if (TLogger *logger = GlobalLogger())
    logger->SetMinLevel(ALevel);
}
