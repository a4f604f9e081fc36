/*
 * Tests for the message-sending controller and the command-line send built on it, run against
 * TFakeNetwork, a scripted backend whose four callbacks record every lookup, ping and delivery and
 * track how many deliveries overlap. TSink installs the controller's result and completion
 * handlers and waits by pumping the Qt event loop, so handlers only fill it while
 * WaitForCompletions or processEvents runs. Each test builds a fresh network and controller, sets
 * MaxThreads and CheckState before Start, and then checks the reported results against what the
 * fake recorded. The last tests drive TCommandLineSend::Run with a fake stop source and read the
 * log lines it writes through the global logger.
 */
#include "delivery/SendMessageController.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// A scripted backend: records every call and the peak number of deliveries at once.
struct TFakeNetwork
{
  // Backend callbacks run on worker threads, so every vector and map here is written under this
  // lock, and a test reading Delivered after a run takes it too.
  std::mutex Lock;
  std::vector<QString> Pinged, Delivered, Resolved;
  // The address each delivery was handed, by name.
  std::map<QString, QString> DeliveredAt;
  // Active counts deliveries in progress right now; Peak keeps the highest Active ever seen, which
  // is how tests bound the worker count.
  std::atomic<int> Active{0}, Peak{0};
  int DelayMs = 0;
  // Names listed here script outcomes: Unresolvable gets an empty address, Offline fails both ping
  // and port check, Failing throws from the delivery after it has been recorded.
  QStringList Unresolvable, Offline, Failing;

  TSendMessageBackend Backend()
  {
    TSendMessageBackend b;
    b.ResolveHostToIP = [this](const QString &AName) {
      std::lock_guard lock(Lock);
      Resolved.push_back(AName);
      // An empty QString means no address; every other name resolves to the same address, which
      // the delivery test later expects to be handed on.
      return Unresolvable.contains(AName) ? QString() : u"10.0.0.1"_s;
    };
    b.IsHostReachable = [this](const QString &AName, int) {
      std::lock_guard lock(Lock);
      Pinged.push_back(AName);
      // Only a name literally "throws" makes the check itself throw, to test an exception escaping
      // the reachability check.
      if (AName == u"throws"_s)
        throw std::runtime_error("ping exploded");
      return !Offline.contains(AName);
    };
    b.IsPortOpen = [this](const QString &AName, int, int) { return !Offline.contains(AName); };
    b.SendMessageToServer = [this](const TSendMessageJob &AJob, const QString &AAddress) {
      const int now = ++Active;
      // compare_exchange_weak reloads peak when it fails, so the loop ends once Peak is already at
      // least now or now was stored; with three overlapping calls Active goes 1, 2, 3 and Peak
      // ends at 3.
      for (int peak = Peak.load(); now > peak && !Peak.compare_exchange_weak(peak, now);) {}
      // The delay keeps deliveries overlapping long enough for Peak and Stop timing to be
      // observable; with DelayMs 0 the call returns at once.
      QThread::msleep(DelayMs);
      --Active;
      std::lock_guard lock(Lock);
      Delivered.push_back(AJob.ComputerName);
      // Records before the Failing check, so a failing name still appears in Delivered and
      // DeliveredAt.
      DeliveredAt[AJob.ComputerName] = AAddress;
      if (Failing.contains(AJob.ComputerName))
        throw std::runtime_error("No active sessions");
    };
    return b;
  }
};

// Collects what the controller hands to the main thread.
struct TSink
{
  std::vector<TSendMessageResult> Results;
  std::vector<TSendMessageCompletion> Completions;
  // Becomes false for good if any result arrives after a completion has already been recorded.
  bool CompletionAfterResults = true;

  void Attach(TSendMessageController &AController)
  {
    AController.OnItemResult = [this](const TSendMessageResult &AResult) {
      if (!Completions.empty())
        CompletionAfterResults = false;
      Results.push_back(AResult);
    };
    AController.OnCompleted = [this](const TSendMessageCompletion &ACompletion) { Completions.push_back(ACompletion); };
  }
  // Pumps events in 5 ms slices until ACount completions arrived or ATimeoutMs passed; returns
  // whether the count was reached, so a hung send fails the assertion instead of blocking.
  bool WaitForCompletions(size_t ACount, int ATimeoutMs = 20000)
  {
    QElapsedTimer timer;
    timer.start();
    while (Completions.size() < ACount && timer.elapsed() < ATimeoutMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return Completions.size() >= ACount;
  }
  // Keeps the last code per name; together with Results.size() equal to the job count, a map of
  // the same size proves each name was reported exactly once.
  std::map<QString, int> Codes() const
  {
    std::map<QString, int> codes;
    for (const auto &r : Results)
      codes[r.ComputerName] = r.ErrorCode;
    return codes;
  }
};

// Builds ACount jobs named APrefix0, APrefix1 and so on, all with the same title, text and
// options.
std::vector<TSendMessageJob> Jobs(int ACount, const QString &APrefix = u"pc"_s)
{
  std::vector<TSendMessageJob> jobs;
  for (int i = 0; i < ACount; ++i)
    jobs.push_back({APrefix + QString::number(i), u"Title"_s, u"Text"_s, 64, 0, ssAllSessions});
  return jobs;
}

} // namespace

TEST(SendMessageController, EmptyJobListDoesNothing)
{
  TFakeNetwork net;
  TSendMessageController controller(net.Backend());
  TSink sink;
  sink.Attach(controller);
  // An empty list returns 0 as the send id, never starts running, and posts no completion even
  // after events are processed.
  EXPECT_EQ(controller.Start({}), 0);
  EXPECT_FALSE(controller.IsRunning());
  QCoreApplication::processEvents();
  EXPECT_TRUE(sink.Completions.empty());
}

TEST(SendMessageController, BoundedWorkersEveryResultOnceCompletionLast)
{
  TFakeNetwork net;
  net.DelayMs = 30;
  TSendMessageController controller(net.Backend());
  TSink sink;
  sink.Attach(controller);
  controller.MaxThreads = 3;
  // cstNone skips lookup-based checks so only the 30 ms deliveries run; 20 jobs over 3 workers
  // keeps several rounds in flight.
  controller.CheckState = cstNone;
  controller.Start(Jobs(20));
  EXPECT_TRUE(controller.IsRunning());
  ASSERT_TRUE(sink.WaitForCompletions(1));
  EXPECT_FALSE(controller.IsRunning());
  EXPECT_LE(net.Peak.load(), 3);
  EXPECT_EQ(sink.Results.size(), 20u);
  EXPECT_EQ(sink.Codes().size(), 20u);
  // Every result must come before the single completion.
  EXPECT_TRUE(sink.CompletionAfterResults);
  const auto &c = sink.Completions[0];
  EXPECT_FALSE(c.Cancelled);
  EXPECT_EQ(c.JobCount, 20);
  EXPECT_EQ(c.ResultCount, 20);
  EXPECT_EQ(c.SkippedCount, 0);
}

TEST(SendMessageController, WorkerCountFollowsMaxThreadsAndJobCount)
{
  struct Case
  {
    int MaxThreads, Jobs, ExpectedPeak;
  };
  // MaxThreads of 0 or -5 still yields one worker, and 10 threads for 3 jobs uses no more than 3.
  for (const Case &c : {Case{0, 4, 1}, Case{-5, 4, 1}, Case{10, 3, 3}}) {
    TFakeNetwork net;
    net.DelayMs = 40;
    TSendMessageController controller(net.Backend());
    TSink sink;
    sink.Attach(controller);
    controller.MaxThreads = c.MaxThreads;
    controller.CheckState = cstNone;
    controller.Start(Jobs(c.Jobs));
    ASSERT_TRUE(sink.WaitForCompletions(1));
    EXPECT_LE(net.Peak.load(), c.ExpectedPeak) << c.MaxThreads;
    EXPECT_EQ(int(sink.Results.size()), c.Jobs);
  }
}

TEST(SendMessageController, CheckStatesDecideResultCodes)
{
  TFakeNetwork net;
  net.Unresolvable = {u"ghost"_s};
  net.Offline = {u"down"_s};
  net.Failing = {u"nosession"_s};
  auto job = [](const QString &AName) { return TSendMessageJob{AName, u"t"_s, u"b"_s, 0, 0, ssAllSessions}; };
  // One job per path: unresolvable, offline, delivery that throws, plain success, a dotted
  // address, and a check that throws.
  const std::vector<TSendMessageJob> jobs = {job(u"ghost"_s), job(u"down"_s),     job(u"nosession"_s),
                                             job(u"ok"_s),    job(u"10.1.2.3"_s), job(u"throws"_s)};
  {
    TSendMessageController controller(net.Backend());
    TSink sink;
    sink.Attach(controller);
    controller.CheckState = cstPing;
    controller.Start(jobs);
    ASSERT_TRUE(sink.WaitForCompletions(1));
    const auto codes = sink.Codes();
    EXPECT_EQ(codes.at(u"ghost"_s), srAddressNotFound);
    EXPECT_EQ(codes.at(u"down"_s), srNotReachable);
    EXPECT_EQ(codes.at(u"nosession"_s), srFailed);
    EXPECT_EQ(codes.at(u"ok"_s), srDelivered);
    EXPECT_EQ(codes.at(u"10.1.2.3"_s), srDelivered);
    // An exception escaping the check becomes a failed result with its text, not a lost job.
    EXPECT_EQ(codes.at(u"throws"_s), srFailed);
    for (const auto &r : sink.Results) {
      if (r.ComputerName == u"throws"_s) {
        EXPECT_EQ(r.ErrorMessage, u"ping exploded"_s);
      }
    }
    // No ping for a name without an address.
    EXPECT_EQ(std::count(net.Pinged.begin(), net.Pinged.end(), u"ghost"_s), 0);
  }
  {
    // Without a check an unresolvable name still goes to the session interface.
    net.Delivered.clear();
    TSendMessageController controller(net.Backend());
    TSink sink;
    sink.Attach(controller);
    controller.CheckState = cstNone;
    controller.Start({job(u"ghost"_s)});
    ASSERT_TRUE(sink.WaitForCompletions(1));
    // With no check the unresolvable name is handed to the delivery and, since the fake does not
    // throw for it, counts as delivered.
    EXPECT_EQ(net.Delivered, std::vector<QString>{u"ghost"_s});
    EXPECT_EQ(sink.Codes().at(u"ghost"_s), srDelivered);
  }
}

// Each name is looked up once per send whatever the check, and the delivery
// gets the address found (none for an unknown name, the name itself for a
// dotted address, which is never looked up).
TEST(SendMessageController, ANameIsResolvedOnceAndItsAddressHandedToTheDelivery)
{
  // Lookup behaviour must be the same for all three check modes.
  for (const TCheckStateType check : {cstNone, cstPing, cstTCPConnect}) {
    TFakeNetwork net;
    net.Unresolvable = {u"ghost"_s};
    TSendMessageController controller(net.Backend());
    TSink sink;
    sink.Attach(controller);
    controller.CheckState = check;
    controller.Start({{u"ghost"_s, u"t"_s, u"b"_s, 0, 0, ssAllSessions},
                      {u"pc1"_s, u"t"_s, u"b"_s, 0, 0, ssAllSessions},
                      {u"10.1.2.3"_s, u"t"_s, u"b"_s, 0, 0, ssAllSessions}});
    ASSERT_TRUE(sink.WaitForCompletions(1));
    // Workers finish in any order, so the lookups are sorted before comparing.
    std::sort(net.Resolved.begin(), net.Resolved.end());
    EXPECT_EQ(net.Resolved, (std::vector<QString>{u"ghost"_s, u"pc1"_s})) << int(check);
    EXPECT_EQ(net.DeliveredAt.at(u"pc1"_s), u"10.0.0.1"_s);
    EXPECT_EQ(net.DeliveredAt.at(u"10.1.2.3"_s), u"10.1.2.3"_s);
    // Without a check the unknown name is delivered with the empty address; with a check it is
    // stopped before delivery.
    if (check == cstNone)
      EXPECT_EQ(net.DeliveredAt.at(u"ghost"_s), u""_s);
    else
      EXPECT_FALSE(net.DeliveredAt.contains(u"ghost"_s));
  }
}

TEST(SendMessageController, StopReportsFinishedDeliveriesAndCountsTheRest)
{
  TFakeNetwork net;
  net.DelayMs = 100;
  TSendMessageController controller(net.Backend());
  TSink sink;
  sink.Attach(controller);
  controller.MaxThreads = 2;
  controller.CheckState = cstNone;
  controller.Start(Jobs(20));
  // Two workers at 100 ms each: by 150 ms the first pair is done and the second under way, leaving
  // most of the 20 jobs unstarted when Stop is called.
  QThread::msleep(150);
  controller.Stop();
  ASSERT_TRUE(sink.WaitForCompletions(1));
  const auto &c = sink.Completions[0];
  EXPECT_TRUE(c.Cancelled);
  EXPECT_EQ(c.ResultCount, int(sink.Results.size()));
  // Each job is either reported or counted as skipped, never both and never neither.
  EXPECT_EQ(c.ResultCount + c.SkippedCount, 20);
  EXPECT_GT(c.SkippedCount, 0);
  // Every delivery that ran is reported; nothing else is.
  std::lock_guard lock(net.Lock);
  EXPECT_EQ(sink.Results.size(), net.Delivered.size());
}

TEST(SendMessageController, AWorkerThatThrowsStillEndsTheSend)
{
  // A result handler whose copy fails off the main thread: the worker that
  // hands a result over throws outside the job's own error handling.
  struct TFailsOffMainThread
  {
    std::vector<TSendMessageResult> *Results;
    explicit TFailsOffMainThread(std::vector<TSendMessageResult> *AResults) : Results(AResults) {}
    // The controller copies the handler on a worker to hand a result over; this copy throws there
    // but not on the main thread, where the test assigns it.
    TFailsOffMainThread(const TFailsOffMainThread &AOther) : Results(AOther.Results)
    {
      if (QThread::currentThread() != QCoreApplication::instance()->thread())
        throw std::runtime_error("copy failed");
    }
    void operator()(const TSendMessageResult &AResult) const { Results->push_back(AResult); }
  };
  TFakeNetwork net;
  TSendMessageController controller(net.Backend());
  TSink sink;
  sink.Attach(controller);
  // Replaces only the sink's result handler; the completion handler stays attached.
  controller.OnItemResult = TFailsOffMainThread(&sink.Results);
  controller.CheckState = cstNone;
  controller.MaxThreads = 2;
  controller.Start(Jobs(5));
  ASSERT_TRUE(sink.WaitForCompletions(1, 5000)) << "the send never ended";
  EXPECT_FALSE(controller.IsRunning());
  const auto &c = sink.Completions[0];
  EXPECT_FALSE(c.Cancelled);
  EXPECT_EQ(c.JobCount, 5);
  // Although no job was cancelled, all five are counted as skipped since none of their results
  // reached the handler, and the completion still arrives.
  EXPECT_EQ(c.ResultCount, 0);
  EXPECT_EQ(c.SkippedCount, 5);
  // All worker threads have ended within a second of the completion.
  EXPECT_TRUE(controller.WaitForIdle(1000));
}

TEST(SendMessageController, SecondStartCancelsTheFirstAndCountersStayPerSend)
{
  TFakeNetwork net;
  net.DelayMs = 50;
  TSendMessageController controller(net.Backend());
  TSink sink;
  sink.Attach(controller);
  controller.MaxThreads = 2;
  controller.CheckState = cstNone;
  const auto first = controller.Start(Jobs(10, u"a"_s));
  // Starting again while the first ten jobs are running cancels that send and begins a new one
  // with its own id.
  const auto second = controller.Start(Jobs(4, u"b"_s));
  ASSERT_NE(first, second);
  ASSERT_TRUE(sink.WaitForCompletions(2));
  std::map<std::int64_t, int> perSend;
  for (const auto &r : sink.Results)
    ++perSend[r.SendId];
  for (const auto &c : sink.Completions) {
    EXPECT_EQ(c.ResultCount, perSend[c.SendId]);
    // Only the first send is marked cancelled, and each completion counts only results carrying
    // its own SendId.
    EXPECT_EQ(c.Cancelled, c.SendId == first);
  }
  EXPECT_EQ(perSend[second], 4);
}

TEST(SendMessageController, DestroyedControllerCallsNoHandler)
{
  TFakeNetwork net;
  net.DelayMs = 50;
  TSink sink;
  {
    TSendMessageController controller(net.Backend());
    sink.Attach(controller);
    controller.CheckState = cstNone;
    controller.Start(Jobs(6));
    // 80 ms into 50 ms deliveries, some are done and some still running when the controller goes
    // out of scope.
    QThread::msleep(80);
  }
  QElapsedTimer timer;
  timer.start();
  // Pumps events for 300 ms so any result or completion still queued for the destroyed controller
  // would reach the sink if it were posted.
  while (timer.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(sink.Results.empty());
  EXPECT_TRUE(sink.Completions.empty());
}

TEST(SendMessageController, RepeatedSendsNeverLoseOrDuplicateAResult)
{
  TFakeNetwork net;
  net.DelayMs = 1;
  TSendMessageController controller(net.Backend());
  controller.MaxThreads = 3;
  controller.CheckState = cstNone;
  // A fresh sink per round re-attaches the handlers; fifty rounds give races between workers and
  // the completion many chances to show.
  for (int round = 0; round < 50; ++round) {
    TSink sink;
    sink.Attach(controller);
    controller.Start(Jobs(20));
    ASSERT_TRUE(sink.WaitForCompletions(1));
    ASSERT_EQ(sink.Results.size(), 20u) << round;
    ASSERT_EQ(sink.Codes().size(), 20u) << round;
    ASSERT_TRUE(sink.CompletionAfterResults);
  }
}

#include "delivery/SendMessageCommandLineSend.h"

TEST(CommandLineSend, WaitsForTheCompletionAndReturnsTheExitStatus)
{
  TFakeNetwork net;
  net.Failing = {u"bad"_s};
  TSendMessageController controller(net.Backend());
  controller.CheckState = cstNone;
  struct Case
  {
    QString To;
    int Status;
  };
  // Exit status 0 when all are delivered, 1 when some fail, 2 when every one fails.
  for (const Case &c : {Case{u"a,b"_s, 0}, Case{u"a,bad"_s, 1}, Case{u"bad"_s, 2}}) {
    const auto jobs = TCommandLineSend::Prepare({u"-to:"_s + c.To, u"-message:Hi"_s}, nullptr, nullptr);
    EXPECT_EQ(TCommandLineSend::Run(controller, jobs), c.Status) << c.To.toStdString();
  }
  // "-to" without the colon form and with the name as a separate argument yields no jobs.
  EXPECT_TRUE(TCommandLineSend::Prepare({u"-to"_s, u"a"_s, u"-message:Hi"_s}, nullptr, nullptr).empty());
  // Running with no jobs returns ExitRejected rather than a send status.
  EXPECT_EQ(TCommandLineSend::Run(controller, {}), TCommandLineSend::ExitRejected);
}

#include "logging/LoggingLogger.h"
#include "platform/StopRequests.h"
#include "support/RecordingLogWriter.h"

#include <thread>

namespace {
// Stands in for the platform's signal catcher: the test asks for the stop
// from a thread of its own, as SIGINT or SIGTERM would.
class TFakeStopRequests : public platform::IStopRequests
{
public:
  bool Start(std::function<void()> AOnStop) override
  {
    Started = true;
    FOnStop = std::move(AOnStop);
    return true;
  }
  // Joins the requesting thread before clearing the callback, so FOnStop cannot be called after it
  // is reset.
  void Stop() override
  {
    if (FThread.joinable())
      FThread.join();
    Stopped = true;
    FOnStop = nullptr;
  }
  void RequestAfter(int AMs)
  {
    // Calls the stored callback from a thread of its own after AMs milliseconds, so Start must
    // have been called by then.
    FThread = std::thread([this, AMs] {
      QThread::msleep(AMs);
      FOnStop();
    });
  }
  bool Started = false, Stopped = false;

private:
  std::function<void()> FOnStop;
  std::thread FThread;
};
} // namespace

TEST(CommandLineSend, AStopRequestEndsTheSendInOrder)
{
  TFakeNetwork net;
  // Two workers with 300 ms deliveries: the stop at 100 ms lands while a and b are under way.
  net.DelayMs = 300;
  TSendMessageController controller(net.Backend());
  controller.CheckState = cstNone;
  controller.MaxThreads = 2;
  TFakeStopRequests stop;
  const auto jobs = TCommandLineSend::Prepare({u"-to:a,b,c,d,e,f"_s, u"-message:Hi"_s}, nullptr, nullptr);
  auto log = std::make_shared<TRecordingLogWriter>();
  // The writer is added before the run so the whole send is captured; WaitUntilIdle then lets
  // queued records reach it before it is removed.
  GlobalLogger()->AddWriter(log);
  stop.RequestAfter(100);
  EXPECT_EQ(TCommandLineSend::Run(controller, jobs, &stop), TCommandLineSend::ExitStopped);
  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(log);
  EXPECT_TRUE(stop.Started);
  EXPECT_TRUE(stop.Stopped);
  // The two deliveries under way when the request came finished and were
  // reported; no other started; the summary came last and says so.
  std::lock_guard lock(net.Lock);
  std::vector<QString> delivered = net.Delivered;
  std::sort(delivered.begin(), delivered.end());
  EXPECT_EQ(delivered, (std::vector<QString>{u"a"_s, u"b"_s}));
  // A new writer is also given the logger's recent lines: this send's start here.
  QStringList lines;
  for (const TLogRecord &record : log->Records())
    if (record.FCategory == u"SendMessage"_s)
      lines << record.FMessage;
  // The empty title leaves ": Hi" after "Message:"; cutting at the last start line drops replayed
  // lines from earlier tests.
  lines = lines.mid(lines.lastIndexOf(u"Sending message to: a, b, c, d, e, f. Message: : Hi"_s));
  ASSERT_GE(lines.size(), 4);
  // The stop note comes straight after the start line, before any delivery result.
  EXPECT_TRUE(lines.at(1).startsWith(u"Stopping:"_s)) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines.filter(u"Message was sent successfully."_s).size(), 2);
  // The summary counts the two deliveries that finished and is the last line.
  EXPECT_EQ(lines.last(), u"Sending was cancelled. Sent: 2, failed: 0."_s);
}
