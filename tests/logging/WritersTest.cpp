/*
 * Tests two wrappers around inner log writers, with a recording writer standing in for the inner
 * one. TFilteredLogWriter drops records below a minimum level and passes the rest to each of
 * several writers. TThrottledLogWriter queues records and hands them on when a batch fills or
 * after a quiet period. The throttled tests cover the argument checks, the synchronous flush of a
 * full batch, the timer flush, what happens to queued records at Shutdown and at destruction, and
 * ordering when the caller and the timer thread both flush.
 */
#include "logging/LoggingWriterFilter.h"
#include "logging/LoggingWriterThrottled.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Counts each batch it receives and then throws, so a test can check that one failing writer does
// not stop the writers after it.
class TCountingThrowingWriter : public TLogWriter
{
public:
  using TLogWriter::Write;
  void Write(std::span<const TLogRecord>) override
  {
    ++FCalls;
    throw std::runtime_error("disk full");
  }
  // Atomic so the count can be read while another thread may be calling Write.
  std::atomic<int> FCalls{0};
};

// Builds one record per level, with category Test and the level's name as the message, so records
// can be told apart by level.
std::vector<TLogRecord> Levels(std::initializer_list<TLogLevel> ALevels)
{
  std::vector<TLogRecord> records;
  for (TLogLevel level : ALevels)
    records.emplace_back(level, u"Test"_s, LogLevelToString(level));
  return records;
}

} // namespace

TEST(FilteredWriter, PassesOnlyRecordsAtOrAboveTheMinimum)
{
  auto throwing = std::make_shared<TCountingThrowingWriter>();
  auto inner = std::make_shared<TRecordingLogWriter>();
  TFilteredLogWriter filter(std::vector<ILogWriterPtr>{throwing, inner}, llWarning);

  // Both records are below llWarning, so the filter calls no inner writer, as the throwing
  // writer's count of zero shows.
  filter.Write(Levels({llDebug, llInfo}));
  EXPECT_EQ(throwing->FCalls, 0); // nothing left: no inner call at all
  filter.Write(Levels({llDebug, llError, llInfo, llWarning, llFatal}));
  // The throwing writer does not keep the next one from its batch.
  EXPECT_EQ(throwing->FCalls, 1);
  // Debug and Info are dropped and the rest keep their input order: Error, Warning, Fatal.
  auto records = inner->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].FLevel, llError);
  EXPECT_EQ(records[1].FLevel, llWarning);
  EXPECT_EQ(records[2].FLevel, llFatal);

  // The lower minimum applies from the next Write on.
  filter.SetMinLevel(llDebug);
  filter.Write(Levels({llDebug}));
  EXPECT_EQ(inner->Records().size(), 4u);

  filter.Shutdown();
  EXPECT_TRUE(inner->ShutdownCalled());
  // After Shutdown, further writes reach no inner writer.
  filter.Write(Levels({llFatal}));
  EXPECT_EQ(inner->Records().size(), 4u);
}

TEST(ThrottledWriter, ArgumentsAreChecked)
{
  auto inner = std::make_shared<TRecordingLogWriter>();
  // Returns the text of a std::invalid_argument thrown by AMake, or an empty string when nothing
  // is thrown; any other exception leaves the lambda.
  const auto message = [](auto AMake) -> QString {
    try {
      AMake();
    } catch (const std::invalid_argument &e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  };
  // Judging by the message each bad value raises, the second argument is the batch size and the
  // third the timeout in ms.
  EXPECT_EQ(message([&] { TThrottledLogWriter(inner, 100, 99); }), u"Throttle timeout must be at least 100 ms"_s);
  EXPECT_EQ(message([&] { TThrottledLogWriter(inner, 0, 500); }), u"Batch size must be at least 1"_s);
  EXPECT_EQ(message([&] { TThrottledLogWriter(ILogWriterPtr(), 10, 500); }), u"Inner writer cannot be nil"_s);
  EXPECT_EQ(message([&] { TThrottledLogWriter(std::vector<ILogWriterPtr>{}, 10, 500); }),
            u"Inner writers cannot be nil or empty"_s);
  // A batch size of 1 and a 100 ms timeout are the smallest accepted values, so this constructs
  // without throwing.
  EXPECT_EQ(message([&] { TThrottledLogWriter(inner, 1, 100); }), u""_s);
}

TEST(ThrottledWriter, AFullBatchGoesAtOnceAndAQuietPeriodFlushesTheRest)
{
  auto inner = std::make_shared<TRecordingLogWriter>();
  // Uses a batch size of 100 and a 500 ms quiet period.
  TThrottledLogWriter writer(inner, 100, 500);
  std::vector<TLogRecord> records;
  for (int i = 0; i < 99; ++i)
    records.emplace_back(llInfo, u"Test"_s, QString::number(i));
  writer.Write(records);
  // 99 records stay below the batch size, so nothing has been handed on yet.
  EXPECT_EQ(inner->Records().size(), 0u);
  EXPECT_EQ(writer.QueuedCount(), 99);
  writer.Write(Levels({llInfo}));
  // The hundredth record hands on the batch on the calling thread.
  EXPECT_EQ(inner->Records().size(), 100u);
  // Record 42 carries the message "42", so the batch kept its order.
  EXPECT_EQ(inner->Records()[42].FMessage, u"42"_s);
  EXPECT_EQ(writer.FlushCount(), 1);
  EXPECT_EQ(writer.TotalFlushed(), 100);

  // One record alone follows one quiet period after it was written.
  const auto start = std::chrono::steady_clock::now();
  writer.Write(Levels({llError}));
  // Polls every 5 ms and gives up after 5 seconds, so a missing flush fails the check instead of
  // hanging the test.
  while (inner->Records().size() < 101 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto elapsed =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(inner->Records().size(), 101u);
  // The flush must not come before the 500 ms quiet period has passed.
  EXPECT_GE(elapsed, 500);
  // About one more wait at most; generous for a loaded machine.
  EXPECT_LT(elapsed, 3000);
  EXPECT_TRUE(writer.LastFlushTime().isValid());
}

TEST(ThrottledWriter, ShutdownAndDestructionHandOnWhatIsQueued)
{
  auto inner = std::make_shared<TRecordingLogWriter>();
  {
    // A batch size of 1000 and a 60 s timeout mean nothing flushes on its own during the test.
    TThrottledLogWriter writer(inner, 1000, 60000);
    writer.Write(Levels({llInfo, llInfo}));
    writer.Shutdown();
    EXPECT_EQ(inner->Records().size(), 2u);
    EXPECT_TRUE(inner->ShutdownCalled());
    // A write made after Shutdown is not queued.
    writer.Write(Levels({llInfo}));
    EXPECT_EQ(writer.QueuedCount(), 0);
  }
  auto second = std::make_shared<TRecordingLogWriter>();
  {
    TThrottledLogWriter writer(second, 1000, 60000);
    writer.Write(Levels({llInfo, llWarning, llError}));
  }
  EXPECT_EQ(second->Records().size(), 3u);
  EXPECT_FALSE(second->ShutdownCalled());
}

TEST(ThrottledWriter, KeepsOrderWhenBothThreadsFlush)
{
  auto inner = std::make_shared<TRecordingLogWriter>();
  {
    // A batch size of 7 makes the caller flush often, while the 100 ms timeout lets the timer
    // thread flush a partial batch during each 120 ms pause.
    TThrottledLogWriter writer(inner, 7, 100);
    for (int i = 0; i < 3000; ++i) {
      writer.Write(TLogRecord(llInfo, u"Test"_s, QString::number(i)));
      // Pauses at i = 0, 500, and so on up to 2500, six times in all.
      if (i % 500 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
  }
  // By now the writer has been destroyed, and every record must have arrived exactly once and in
  // order.
  const auto records = inner->Records();
  ASSERT_EQ(records.size(), 3000u);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(records[size_t(i)].FMessage.toInt(), i);
}
