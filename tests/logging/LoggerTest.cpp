/*
 * Checks TLogger through recording writers: level filtering and counters, format errors, a writer
 * that throws, removal by exact class, records kept before the first writer, delivery on
 * destruction, the crash hooks, and how a writer added late with TLogBacklog::Recent gets the ring
 * of recent records. WaitUntilIdle sits between logging and reading a writer because records reach
 * writers on another thread. Ids start at 1 and go up by one per record, so several tests can
 * match an id against the number in its message.
 */
#include "common/CommonReport.h"
#include "logging/LoggingLogger.h"
#include "support/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// Throws on every batch, so the logger has to catch per writer. The using-declaration keeps the
// base's other Write overloads visible, since declaring an override would otherwise hide them.
class TThrowingWriter : public TLogWriter
{
public:
  using TLogWriter::Write;
  void Write(std::span<const TLogRecord>) override { throw std::runtime_error("disk full"); }
};
// Adds nothing, so it differs from TRecordingLogWriter only in its dynamic class, which is what
// exact-class removal has to tell apart.
class TDerivedRecordingWriter : public TRecordingLogWriter
{};
} // namespace

// A fresh logger drops Debug while Info passes: the dropped call leaves no record and does not
// raise the llDebug counter.
TEST(Logger, BelowMinimumLevelMakesNoRecordAndMovesNoCounter)
{
  TLogger logger;
  auto writer = std::make_shared<TRecordingLogWriter>();
  logger.AddWriter(writer);
  logger.Debug(u"Test"_s, u"hidden %d"_s, 1);
  logger.Info(u"Test"_s, u"shown"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  EXPECT_EQ(logger.GetMessageCount(llDebug), 0);
  EXPECT_EQ(logger.GetMessageCount(llInfo), 1);
  ASSERT_EQ(writer->Records().size(), 1u);
  EXPECT_EQ(writer->Records()[0].FMessage, u"shown"_s);
  logger.ResetStatistics();
  EXPECT_EQ(logger.GetTotalMessages(), 0);
}

TEST(Logger, FormatMismatchIsLoggedNotRaised)
{
  TLogger logger;
  auto writer = std::make_shared<TRecordingLogWriter>();
  logger.AddWriter(writer);
  // A string given for %d does not throw; the message keeps its format text and gets a marker
  // appended.
  logger.Info(u"Test"_s, u"%d"_s, u"text"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  ASSERT_EQ(writer->Records().size(), 1u);
  EXPECT_EQ(writer->Records()[0].FMessage, u"%d [Format error: invalid arguments]"_s);
}

TEST(Logger, AThrowingWriterDoesNotStopTheNext)
{
  TLogger logger;
  auto good = std::make_shared<TRecordingLogWriter>();
  // The throwing writer is added first, so the good one is only reached if the exception is caught
  // per writer.
  logger.AddWriters({std::make_shared<TThrowingWriter>(), good});
  logger.Warning(u"Test"_s, u"still delivered"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  EXPECT_EQ(good->Records().size(), 1u);
}

TEST(Logger, RemoveByClassMatchesTheExactClassOnly)
{
  TLogger logger;
  auto base = std::make_shared<TRecordingLogWriter>();
  auto derived = std::make_shared<TDerivedRecordingWriter>();
  logger.AddWriters({base, derived});
  // The derived writer is a TRecordingLogWriter by inheritance but stays attached and is not shut
  // down until ClearWriters.
  logger.RemoveWritersByClass<TRecordingLogWriter>();
  EXPECT_EQ(logger.WriterCount(), 1u);
  EXPECT_TRUE(base->ShutdownCalled());
  EXPECT_FALSE(derived->ShutdownCalled());
  logger.ClearWriters();
  EXPECT_TRUE(derived->ShutdownCalled());
}

TEST(Logger, RecordsBeforeTheFirstWriterAreHandedToIt)
{
  TLogger logger;
  // No writer exists yet; the logger holds the record and gives it to the first writer ahead of
  // "later".
  logger.Error(u"Common"_s, u"early failure"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  auto writer = std::make_shared<TRecordingLogWriter>();
  logger.AddWriter(writer);
  logger.Info(u"Common"_s, u"later"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  const auto records = writer->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].FMessage, u"early failure"_s);
  EXPECT_EQ(records[1].FMessage, u"later"_s);
}

// 8 threads times 5000 records is 40000, and all must reach the writer by the time the logger's
// destructor returns at the end of the inner scope. Each thread logs under its own category, so a
// counter per category checks order within a thread; interleaving between threads is left free.
TEST(Logger, DestroyingDeliversEveryRecordInOrderPerThread)
{
  constexpr int Threads = 8;
  constexpr int PerThread = 5000;
  auto writer = std::make_shared<TRecordingLogWriter>();
  {
    TLogger logger;
    logger.AddWriter(writer);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
      threads.emplace_back([&logger, t] {
        for (int i = 0; i < PerThread; ++i)
          logger.Info(u"T"_s + QString::number(t), u"%d"_s, i);
      });
    for (auto &thread : threads)
      thread.join();
  }
  const auto records = writer->Records();
  ASSERT_EQ(records.size(), size_t(Threads * PerThread));
  std::map<QString, int> next;
  for (const auto &record : records) {
    int &expected = next[record.FCategory];
    ASSERT_EQ(record.FMessage.toInt(), expected) << record.FCategory.toStdString();
    ++expected;
  }
}

// Out-of-range ints map to "UNKNOWN" text and to llDebug, both below and above the range. Runtime
// error codes without a known text name their number.
TEST(Logger, LevelsAndRuntimeErrorTexts)
{
  EXPECT_EQ(LogLevelToString(7), u"UNKNOWN"_s);
  EXPECT_EQ(LogLevelToString(llWarning), u"WARNING"_s);
  EXPECT_EQ(IntToLogLevel(9), llDebug);
  EXPECT_EQ(IntToLogLevel(-1), llDebug);
  EXPECT_EQ(IntToLogLevel(3), llError);
  EXPECT_EQ(RuntimeErrorText(216), u"Access violation"_s);
  EXPECT_EQ(RuntimeErrorText(99), u"Unknown runtime error 99"_s);
}

// Each of the four hooks adds exactly one record. A thrown int has no what(), so its type name is
// given with an address, and a null exception_ptr is reported as a nil object.
TEST(Logger, HooksLogTheExceptionClassAndText)
{
  TLogger logger;
  auto writer = std::make_shared<TRecordingLogWriter>();
  logger.AddWriter(writer);
  logger.HandleApplicationException(std::invalid_argument("bad"));
  logger.HandleUnhandledException(std::make_exception_ptr(42), nullptr);
  logger.HandleUnhandledException(nullptr, nullptr);
  logger.HandleRuntimeError(200, nullptr);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  const auto r = writer->Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].FMessage, u"Unhandled std::invalid_argument: bad"_s);
  EXPECT_EQ(r[0].FLevel, llFatal);
  EXPECT_TRUE(r[1].FMessage.startsWith(u"int: Non-exception object raised at address $"_s))
    << r[1].FMessage.toStdString();
  EXPECT_TRUE(r[2].FMessage.startsWith(u"Unknown: Nil exception object at address $"_s));
  EXPECT_EQ(r[3].FCategory, u"RuntimeError"_s);
  EXPECT_TRUE(r[3].FMessage.startsWith(u"Division by zero at address $"_s));
}

// Report's levels map one to one onto the logger's. "100% full" is passed as an argument and comes
// out unchanged, not read as a format. The global logger is shared with other tests, so the writer
// is removed and the minimum level restored before any assertion can return early.
TEST(Logger, ReportsOfTheBaseReachTheGlobalLogWordForWord)
{
  // InitGlobalLogger (the test main calls it, as the program does) installs the hook.
  TLogger *logger = GlobalLogger();
  ASSERT_NE(logger, nullptr);
  const TLogLevel saved = logger->GetMinLevel();
  logger->SetMinLevel(llDebug);
  auto writer = std::make_shared<TRecordingLogWriter>();
  logger->AddWriter(writer);
  const std::vector<std::pair<TReportLevel, TLogLevel>> levels = {{TReportLevel::Debug, llDebug},
                                                                  {TReportLevel::Info, llInfo},
                                                                  {TReportLevel::Warning, llWarning},
                                                                  {TReportLevel::Error, llError}};
  for (const auto &[level, expected] : levels)
    Report(level, u"Settings"_s, u"Couldn't save settings file %s: %s"_s, u"/x/options.ini"_s, u"100% full"_s);
  ASSERT_TRUE(logger->WaitUntilIdle(5000));
  logger->RemoveWriter(writer);
  logger->SetMinLevel(saved);
  const std::vector<TLogRecord> records = writer->Records();
  ASSERT_EQ(records.size(), levels.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(records[i].FLevel, levels[i].second);
    EXPECT_EQ(records[i].FCategory, u"Settings"_s);
    EXPECT_EQ(records[i].FMessage, u"Couldn't save settings file /x/options.ini: 100% full"_s);
  }
}

namespace {
QStringList Messages(const std::vector<TLogRecord> &ARecords)
{
  QStringList messages;
  for (const TLogRecord &record : ARecords)
    messages << record.FMessage;
  return messages;
}
} // namespace

// A writer attached late with the backlog starts with what was logged
// before it (each record once, oldest first) and goes on with what follows;
// a ring that overflowed gives the newest records only. The records logged
// before any writer existed (which the logger also keeps for the first
// writers) must not come a second time.
TEST(Logger, LateWriterGetsTheRecentRecordsOnceThenTheRest)
{
  // Capacity is the ring size, Before the number of records logged before the late writer, and
  // Expected ends with the record logged after it.
  struct TCase
  {
    const char *Name;
    size_t Capacity;
    int Before;
    bool EarlierWriter;
    QStringList Expected;
  };
  // With capacity 2 and five records 0 to 4, only 3 and 4 remain. Capacity 0 keeps nothing, so
  // only "after" arrives. In the cases with no earlier writer, the late writer is also the first
  // one, and the records held for first writers must not duplicate the ring's.
  const TCase cases[] = {
    {"no writer before", 10, 3, false, {u"0"_s, u"1"_s, u"2"_s, u"after"_s}},
    {"another writer before", 10, 3, true, {u"0"_s, u"1"_s, u"2"_s, u"after"_s}},
    {"ring overflowed", 2, 5, true, {u"3"_s, u"4"_s, u"after"_s}},
    {"ring overflowed, no writer before", 2, 5, false, {u"3"_s, u"4"_s, u"after"_s}},
    {"nothing remembered", 0, 3, true, {u"after"_s}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLogger logger(c.Capacity);
    auto earlier = std::make_shared<TRecordingLogWriter>();
    if (c.EarlierWriter)
      logger.AddWriter(earlier);
    for (int i = 0; i < c.Before; ++i)
      logger.Info(u"Test"_s, u"%d"_s, i);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    auto late = std::make_shared<TRecordingLogWriter>();
    logger.AddWriter(late, TLogBacklog::Recent);
    // Handed over without waiting for the next record.
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    // Before "after" is logged, the writer already holds everything but the last expected entry,
    // so the backlog is handed over on attach.
    EXPECT_EQ(Messages(late->Records()), c.Expected.mid(0, c.Expected.size() - 1));
    logger.Info(u"Test"_s, u"after"_s);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    EXPECT_EQ(Messages(late->Records()), c.Expected);
    const auto records = late->Records();
    // "after" is record Before+1. In the overflow case records 3 and 4 have ids 4 and 5 and
    // "after" has 6, so consecutive ids also show nothing was skipped.
    EXPECT_EQ(records.back().FId, c.Before + 1);
    for (size_t i = 1; i < records.size(); ++i)
      EXPECT_EQ(records[i].FId, records[i - 1].FId + 1);
  }
}

// Attached while another thread logs without pause, the late writer's
// records still run without a gap or a repeat from its first to the last.
TEST(Logger, LateWriterWhileLoggingMissesNothingAndRepeatsNothing)
{
  // With a ring of 100 and 20000 records the ring overflows many times. The earlier writer means
  // the late one cannot be fed from the records held for first writers.
  constexpr int Total = 20000;
  TLogger logger(100);
  logger.AddWriter(std::make_shared<TRecordingLogWriter>());
  auto late = std::make_shared<TRecordingLogWriter>();
  std::atomic<int> logged{0};
  std::thread producer([&] {
    for (int i = 1; i <= Total; ++i) {
      logger.Info(u"Test"_s, u"%d"_s, i);
      logged.store(i);
    }
  });
  while (logged.load() < Total / 2)
    std::this_thread::yield();
  logger.AddWriter(late, TLogBacklog::Recent);
  // How far the producer had come once the writer was attached: the writer
  // starts at or before that record, from the backlog or the queue (how far
  // the producer runs ahead is up to the scheduler, so nothing tighter holds).
  const int attachedBy = logged.load();
  producer.join();
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  const auto records = late->Records();
  ASSERT_FALSE(records.empty());
  EXPECT_LE(records.front().FId, attachedBy) << "the backlog came first";
  for (size_t i = 0; i < records.size(); ++i) {
    // Only the producer logs, and record i has id i, so id and message must agree all the way
    // along.
    ASSERT_EQ(records[i].FId, records.front().FId + std::int64_t(i)) << i;
    ASSERT_EQ(records[i].FMessage.toLongLong(), records[i].FId) << i;
  }
  // The run has to reach the producer's last record, so nothing after attaching was lost.
  EXPECT_EQ(records.back().FId, Total);
}

// The remembered records can also be read, from an id onwards.
TEST(Logger, RecentRecordsFromAnId)
{
  // A ring of 3 that is given five records keeps ids 3 to 5. RecentRecords(n) gives those with an
  // id above n: 1 gives 3,4,5; 3 gives 4,5; 5 and 99 give nothing.
  TLogger logger(3);
  logger.AddWriter(std::make_shared<TRecordingLogWriter>());
  EXPECT_TRUE(logger.RecentRecords().empty());
  for (int i = 1; i <= 5; ++i)
    logger.Info(u"Test"_s, u"%d"_s, i);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  EXPECT_EQ(Messages(logger.RecentRecords()), (QStringList{u"3"_s, u"4"_s, u"5"_s}));
  EXPECT_EQ(Messages(logger.RecentRecords(1)), (QStringList{u"3"_s, u"4"_s, u"5"_s}));
  EXPECT_EQ(Messages(logger.RecentRecords(3)), (QStringList{u"4"_s, u"5"_s}));
  EXPECT_TRUE(logger.RecentRecords(5).empty());
  EXPECT_TRUE(logger.RecentRecords(99).empty());
}
