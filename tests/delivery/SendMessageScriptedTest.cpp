// Sends through the scripted session interface, checked against its record.
#include "support/ScriptedSessions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {
// Holds what one send reported; CompletionLast turns false if any result followed the completion.
struct TRun
{
  std::vector<TSendMessageResult> Results;
  std::vector<TSendMessageCompletion> Completions;
  bool CompletionLast = true;
};

// Replaces both handlers with ones bound to this call's run, starts ACount jobs named APrefix0
// onward, and pumps events until a completion arrives or 60 seconds pass.
TRun Send(TSendMessageController &AController, int ACount, const QString &APrefix = u"srv"_s)
{
  TRun run;
  AController.OnItemResult = [&run](const TSendMessageResult &AResult) {
    run.CompletionLast = run.CompletionLast && run.Completions.empty();
    run.Results.push_back(AResult);
  };
  AController.OnCompleted = [&run](const TSendMessageCompletion &ACompletion) {
    run.Completions.push_back(ACompletion);
  };
  std::vector<TSendMessageJob> jobs;
  for (int i = 0; i < ACount; ++i)
    jobs.push_back({APrefix + QString::number(i), u"Title"_s, u"Text"_s, 0x40, 30, ssAllSessions});
  AController.Start(jobs);
  QElapsedTimer timer;
  timer.start();
  while (run.Completions.empty() && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return run;
}

// The largest number of sends whose [t0, t1] intervals overlap.
int PeakConcurrentSends(const std::vector<QJsonObject> &ASends)
{
  // Each send becomes a +1 at its start time and a -1 at its end time; the running sum is the
  // number of open sends. For [0,10], [5,15], [10,20] the sums run 1, 2, 1, 2, 1, 0, so the peak
  // is 2.
  std::vector<std::pair<qint64, int>> events;
  for (const auto &send : ASends) {
    events.emplace_back(send.value(u"t0"_s).toInteger(), +1);
    events.emplace_back(send.value(u"t1"_s).toInteger(), -1);
  }
  std::sort(events.begin(), events.end()); // an end at the same ms sorts before a start
  int now = 0, peak = 0;
  for (const auto &[time, delta] : events)
    peak = std::max(peak, now += delta);
  return peak;
}
} // namespace

TEST(ScriptedSend, TwentySlowServersThreeWorkers)
{
  // 500 here matches the half-second rounds the timing bounds below assume.
  TScriptedSessions sessions(500);
  TSendMessageController controller(sessions.Backend());
  controller.MaxThreads = 3;
  controller.CheckState = cstNone;
  QElapsedTimer timer;
  timer.start();
  const TRun run = Send(controller, 20);
  const qint64 elapsed = timer.elapsed();

  ASSERT_EQ(run.Completions.size(), 1u);
  EXPECT_EQ(run.Results.size(), 20u);
  EXPECT_TRUE(run.CompletionLast);
  for (const auto &result : run.Results)
    EXPECT_EQ(result.ErrorCode, srDelivered) << result.ErrorMessage.toStdString();
  const auto sends = sessions.Calls(u"send"_s);
  ASSERT_EQ(sends.size(), 20u);
  // The recorded send intervals must never overlap by more than the three workers.
  EXPECT_LE(PeakConcurrentSends(sends), 3);
  for (const auto &send : sends) {
    EXPECT_EQ(send.value(u"style"_s).toInt(), 0x40);
    EXPECT_EQ(send.value(u"timeout"_s).toInt(), 30);
    // Every send is recorded with its wait flag false.
    EXPECT_FALSE(send.value(u"wait"_s).toBool());
  }
  // ceil(20 / 3) rounds of 0.5 s; generous above for a loaded machine.
  EXPECT_GE(elapsed, 3400);
  // The upper bound only catches a send that ran far slower than three parallel rounds would.
  EXPECT_LT(elapsed, 15000);
}

TEST(ScriptedSend, FiftyRepeatedSendsNeverLoseOrDuplicate)
{
  TScriptedSessions sessions(2);
  TSendMessageController controller(sessions.Backend());
  controller.MaxThreads = 3;
  controller.CheckState = cstNone;
  for (int round = 0; round < 50; ++round) {
    const TRun run = Send(controller, 20);
    ASSERT_EQ(run.Completions.size(), 1u) << round;
    std::set<QString> names;
    for (const auto &result : run.Results)
      names.insert(result.ComputerName);
    ASSERT_EQ(run.Results.size(), 20u) << round;
    // Twenty results with twenty distinct names means none was lost or repeated.
    ASSERT_EQ(names.size(), 20u) << round;
    ASSERT_TRUE(run.CompletionLast) << round;
  }
}

TEST(ScriptedSend, UnresolvableNamesReachTheSessionInterfaceOnlyWithoutACheck)
{
  TScriptedSessions sessions(0);
  // The name list makes ghost0, the one name Send builds with the prefix ghost, unresolvable, as
  // the results below show.
  TSendMessageController controller(sessions.Backend({u"ghost0"_s}));
  controller.CheckState = cstNone;
  TRun run = Send(controller, 1, u"ghost"_s);
  ASSERT_EQ(run.Results.size(), 1u);
  // With no check the unresolvable name still opens a session, once.
  EXPECT_EQ(sessions.Calls(u"open"_s).size(), 1u);

  for (TCheckStateType check : {cstPing, cstTCPConnect}) {
    controller.CheckState = check;
    run = Send(controller, 1, u"ghost"_s);
    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].ErrorCode, srAddressNotFound);
    EXPECT_EQ(sessions.Calls(u"open"_s).size(), 1u); // no further open
  }
}

TEST(ScriptedSend, StopDuringASlowSendReportsNothingForJobsNotStarted)
{
  // With two workers and 300 ms sends, a Stop at 100 ms comes while the first pair is under way.
  TScriptedSessions sessions(300);
  TSendMessageController controller(sessions.Backend());
  controller.MaxThreads = 2;
  controller.CheckState = cstNone;
  TRun run;
  // Handlers are set directly here, so every result is collected even after the completion.
  controller.OnItemResult = [&run](const TSendMessageResult &AResult) { run.Results.push_back(AResult); };
  controller.OnCompleted = [&run](const TSendMessageCompletion &ACompletion) {
    run.Completions.push_back(ACompletion);
  };
  std::vector<TSendMessageJob> jobs;
  for (int i = 0; i < 10; ++i)
    jobs.push_back({u"srv"_s + QString::number(i), u"T"_s, u"M"_s, 0, 0, ssAllSessions});
  controller.Start(jobs);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 100)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  controller.Stop();
  while (run.Completions.empty() && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(run.Completions.size(), 1u);
  EXPECT_TRUE(run.Completions[0].Cancelled);
  // The two deliveries under way finish and are reported; the other eight never start.
  EXPECT_EQ(sessions.Calls(u"send"_s).size(), run.Results.size());
  EXPECT_EQ(run.Completions[0].SkippedCount, 10 - int(run.Results.size()));
  // Allows for a second pair that started before the stop took effect.
  EXPECT_LE(run.Results.size(), 4u);
}
