/*
 * Tests the message send service end to end against a fake backend that sleeps, counts deliveries
 * and fails only for the name "bad". Listeners attach through Qt connections bound to a context
 * object, and WaitFor pumps the event loop until their signals have arrived. The fixture captures
 * the global logger's "SendMessage" lines so each test can check that one send is logged once,
 * however many listeners there are. Further tests plug in a recording history to check what is
 * stored per send and how each send's outcome is recorded, including sends that are stopped,
 * abandoned or have a failing recorder.
 */
#include "delivery/SendMessageCommandLineSend.h"
#include "delivery/SendMessageService.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

// Found by the test's printer (the type's namespace).
void PrintTo(const TSendOutcomeRecord &AOutcome, std::ostream *AStream);
// Prints the outcome enum as its integer, so a failed comparison shows all four counters.
void PrintTo(const TSendOutcomeRecord &AOutcome, std::ostream *AStream)
{
  *AStream << "{outcome " << int(AOutcome.Outcome) << ", delivered " << AOutcome.Delivered << ", failed "
           << AOutcome.Failed << ", total " << AOutcome.Total << "}";
}

namespace {

// Delivers to every name but "bad", after ADelayMs.
TSendMessageBackend Backend(int ADelayMs = 0, std::atomic<int> *ADelivered = nullptr)
{
  // Every pre-send check succeeds and the host always resolves to the same address, so only
  // SendMessageToServer decides each result.
  TSendMessageBackend b;
  b.ResolveHostToIP = [](const QString &) { return u"10.0.0.1"_s; };
  b.IsHostReachable = [](const QString &, int) { return true; };
  b.IsPortOpen = [](const QString &, int, int) { return true; };
  // The sleep runs before the name check, so a failing recipient takes as long as a delivered one;
  // the counter is raised only for delivered recipients.
  b.SendMessageToServer = [ADelayMs, ADelivered](const TSendMessageJob &AJob, const QString &) {
    QThread::msleep(ADelayMs);
    if (AJob.ComputerName == u"bad"_s)
      throw std::runtime_error("No active sessions");
    if (ADelivered)
      ++*ADelivered;
  };
  return b;
}

std::vector<TSendMessageJob> Jobs(const QStringList &ANames)
{
  std::vector<TSendMessageJob> jobs;
  for (const QString &name : ANames)
    jobs.push_back({name, u"Title"_s, u"Hi"_s, 0, 0, ssAllSessions});
  return jobs;
}

// One interested party of the service (the log pane, a status bar, the history...).
struct TListener
{
  // Send ids in the order Started was heard; a correct single send leaves exactly one entry.
  std::vector<std::int64_t> Started;
  std::set<QString> Results;
  int ResultCount = 0;
  std::vector<TSendMessageCompletion> Completions;
  TSendMessageReport::TCounters Counters;
  // Set once any ItemResult arrives after a Completed, so results that arrive late are caught even
  // if their count is right.
  bool ResultAfterCompletion = false;

  void Attach(TSendMessageService &AService, QObject *AContext)
  {
    // Each connection is bound to AContext, so Qt drops it when the context is destroyed and the
    // handlers stop touching this listener.
    QObject::connect(
      &AService, &TSendMessageService::Started, AContext,
      [this](std::int64_t ASendId, const std::vector<TSendMessageJob> &) { Started.push_back(ASendId); });
    QObject::connect(&AService, &TSendMessageService::ItemResult, AContext, [this](const TSendMessageResult &AResult) {
      // Completions is non-empty only once Completed has been heard, so this flags any result that
      // follows the completion.
      ResultAfterCompletion = ResultAfterCompletion || !Completions.empty();
      Results.insert(AResult.ComputerName);
      ++ResultCount;
    });
    QObject::connect(&AService, &TSendMessageService::Completed, AContext,
                     [this](const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters) {
                       Completions.push_back(ACompletion);
                       Counters = ACounters;
                     });
  }
};

// Polls ADone while letting Qt process events in 5 ms slices, so signals queued from other threads
// reach the listeners; the default timeout is 20 s.
bool WaitFor(const std::function<bool()> &ADone, int ATimeoutMs = 20000)
{
  QElapsedTimer timer;
  timer.start();
  while (!ADone() && timer.elapsed() < ATimeoutMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The predicate is checked once more after the loop, so a condition met exactly at the timeout
  // still counts as success.
  return ADone();
}

class SendServiceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    GlobalLogger()->AddWriter(FLog);
    // Waits for the logger to drain and then clears the writer, so entries from earlier tests
    // cannot appear in this test's lines.
    GlobalLogger()->WaitUntilIdle(5000);
    FLog->Clear();
  }
  void TearDown() override { GlobalLogger()->RemoveWriter(FLog); }
  QStringList Lines()
  {
    // The logger delivers records only once it is idle, so this wait has to come before the
    // records are read.
    GlobalLogger()->WaitUntilIdle(5000);
    QStringList lines;
    for (const auto &record : FLog->Records())
      if (record.FCategory == u"SendMessage"_s)
        lines << record.FMessage;
    return lines;
  }
  void ExpectBothHeardEverything(const TListener &A, const TListener &B, std::int64_t ASendId)
  {
    // The three recipients from Jobs({"a", "bad", "b"}); "bad" is the only one the fake backend
    // refuses.
    const std::set<QString> names = {u"a"_s, u"b"_s, u"bad"_s};
    for (const TListener *listener : {&A, &B}) {
      EXPECT_EQ(listener->Started, std::vector<std::int64_t>{ASendId});
      EXPECT_EQ(listener->Results, names);
      EXPECT_EQ(listener->ResultCount, 3);
      ASSERT_EQ(listener->Completions.size(), 1u);
      EXPECT_EQ(listener->Completions[0].SendId, ASendId);
      EXPECT_EQ(listener->Counters.Delivered, 2);
      EXPECT_EQ(listener->Counters.Failed, 1);
      EXPECT_FALSE(listener->ResultAfterCompletion);
    }
    // Logged once by the service however many listen: the send line, a line per recipient, the summary.
    const QStringList lines = Lines();
    // 1 send line + 3 recipient lines + 1 summary = 5; the joined lines are printed if the count
    // is wrong.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    // Recipients are listed in job order, not sorted.
    EXPECT_EQ(lines.front(), u"Sending message to: a, bad, b. Message: Title: Hi"_s);
    EXPECT_EQ(lines.filter(u"a: Message was sent successfully."_s).size(), 1);
    EXPECT_EQ(lines.filter(u"bad: Message could not be sent. No active sessions"_s).size(), 1);
    EXPECT_EQ(lines.back(), u"Message was sent to 2 of 3 recipients; 1 couldn't be reached."_s);
  }
  std::shared_ptr<TRecordingLogWriter> FLog = std::make_shared<TRecordingLogWriter>();
};

} // namespace

// The window's way: the service sends, every listener hears every result and the completion.
TEST_F(SendServiceTest, TwoListenersHearEveryResultAndTheCompletionOfAWindowSend)
{
  // The backend has no delay, so the send completes as soon as its jobs have run.
  TSendMessageController controller(Backend());
  controller.CheckState = cstNone;
  TSendMessageService service(controller);
  QObject context;
  TListener first, second;
  first.Attach(service, &context);
  second.Attach(service, &context);
  const std::int64_t sendId = service.Send(Jobs({u"a"_s, u"bad"_s, u"b"_s}));
  ASSERT_NE(sendId, 0);
  // Both listeners must hear the completion before any checks run, because the results reach them
  // through the event loop.
  ASSERT_TRUE(WaitFor([&] { return !first.Completions.empty() && !second.Completions.empty(); }));
  ExpectBothHeardEverything(first, second, sendId);
}

// The command line's way goes through the same service: its exit status is one more listener.
TEST_F(SendServiceTest, TwoListenersHearEveryResultAndTheCompletionOfACommandLineSend)
{
  TSendMessageController controller(Backend());
  controller.CheckState = cstNone;
  TSendMessageService service(controller);
  QObject context;
  TListener first, second;
  first.Attach(service, &context);
  second.Attach(service, &context);
  // Run returns only after the send has finished and gives exit status 1 here, where one recipient
  // of three failed; no WaitFor is needed.
  EXPECT_EQ(TCommandLineSend::Run(service, Jobs({u"a"_s, u"bad"_s, u"b"_s})), 1);
  ASSERT_EQ(first.Started.size(), 1u);
  // Run does not return the send id, so the id the first listener heard in Started is used
  // instead.
  ExpectBothHeardEverything(first, second, first.Started[0]);
}

TEST_F(SendServiceTest, AnEmptySendNeitherLogsNorStarts)
{
  TSendMessageController controller(Backend());
  TSendMessageService service(controller);
  QObject context;
  TListener listener;
  listener.Attach(service, &context);
  // An empty job list returns 0 in place of a send id, emits no Started signal and writes no log
  // line.
  EXPECT_EQ(service.Send({}), 0);
  EXPECT_TRUE(listener.Started.empty());
  EXPECT_TRUE(Lines().isEmpty());
}

// A send that outlives its service reports to nobody: no call into the destroyed object.
TEST_F(SendServiceTest, ASendOutlivingItsServiceIsDroppedSafely)
{
  std::atomic<int> delivered{0};
  // A 100 ms delay per job keeps the send running after the block below has destroyed the service
  // and its context.
  TSendMessageController controller(Backend(100, &delivered));
  controller.CheckState = cstNone;
  TListener listener;
  {
    TSendMessageService service(controller);
    QObject context;
    listener.Attach(service, &context);
    service.Send(Jobs({u"a"_s, u"b"_s}));
  }
  // The controller outlives the service, so the workers it started can still finish and the test
  // can wait for them.
  ASSERT_TRUE(controller.WaitForIdle(20000));
  ASSERT_TRUE(WaitFor([&] { return delivered.load() == 2; }));
  // Flushes any events that are still queued; none of them may reach the listener, because its
  // connections died with the context.
  QCoreApplication::processEvents();
  EXPECT_EQ(listener.ResultCount, 0);
  EXPECT_TRUE(listener.Completions.empty());
}

namespace {

struct TRecordingHistory : IMessageHistoryRecorder
{
  std::vector<TSentMessage> Sent;
  std::vector<std::int64_t> SendIds;
  std::map<std::int64_t, TSendOutcomeRecord> Outcomes;
  bool Throw = false;
  // The message and id are stored before the throw, so a recorder that fails still shows the
  // attempt.
  void RecordSentMessage(const TSentMessage &AMessage, std::int64_t ASendId) override
  {
    Sent.push_back(AMessage);
    SendIds.push_back(ASendId);
    if (Throw)
      throw std::runtime_error("disk full");
  }
  void RecordSendOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome) override
  {
    // Fails the test if the same send id is given an outcome twice, which enforces one outcome per
    // send.
    EXPECT_FALSE(Outcomes.contains(ASendId)) << "outcome recorded twice";
    Outcomes[ASendId] = AOutcome;
  }
};

} // namespace

// Every send reaches the history: as typed when the sender says so (the
// window, the command line), else as sent; a recorder that fails never
// stops the send.
TEST_F(SendServiceTest, EverySendIsRecordedInTheHistory)
{
  TSendMessageController controller(Backend());
  controller.CheckState = cstNone;
  TSendMessageService service(controller);
  TRecordingHistory history;
  service.SetHistoryRecorder(&history);
  QObject context;
  TListener listener;
  listener.Attach(service, &context);

  // Time must be no earlier than one second before the send.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  const TSentMessage typed{u"%date%"_s, u"Hi %username%"_s, msgtWarning, u"Lab"_s, {}};
  // A typed message is passed, so the history must store the title and text before expansion,
  // together with its "Lab" recipient text, in place of the jobs.
  ASSERT_NE(TCommandLineSend::Run(service, Jobs({u"a"_s}), nullptr, &typed), TCommandLineSend::ExitRejected);
  std::vector<TSendMessageJob> jobs = Jobs({u"a"_s, u"b"_s});
  jobs[0].MessageType = MsgStyleIconError;
  // From here on the recorder throws; the next send must still deliver to both recipients.
  history.Throw = true;
  ASSERT_NE(service.Send(jobs), 0);
  // Run's send produced one completion and this send produces the second; Counters holds the
  // second send's counts.
  ASSERT_TRUE(WaitFor([&] { return listener.Completions.size() == 2; }));
  EXPECT_EQ(listener.Counters.Delivered, 2); // the failing recorder stopped nothing

  ASSERT_EQ(history.Sent.size(), 2u);
  EXPECT_EQ(history.Sent[0].Title, u"%date%"_s);
  EXPECT_EQ(history.Sent[0].Text, u"Hi %username%"_s);
  EXPECT_EQ(history.Sent[0].Type, msgtWarning);
  EXPECT_EQ(history.Sent[0].Recipients, u"Lab"_s);
  EXPECT_GE(history.Sent[0].Time, before);
  EXPECT_EQ(history.Sent[1].Title, u"Title"_s);
  // A send without a typed message is stored as sent: its recipients joined with ", " and its type
  // taken from the first job's style.
  EXPECT_EQ(history.Sent[1].Recipients, u"a, b"_s);
  EXPECT_EQ(history.Sent[1].Type, msgtError);
}

// The command line hands the history the title and message before expansion.
TEST_F(SendServiceTest, CommandLineKeepsTheMessageAsTyped)
{
  TSentMessage typed;
  // The resolver maps each name to a list holding only that name, and the expander replaces every
  // '%' with '#', so expanded and typed text can be told apart.
  const auto jobs = TCommandLineSend::Prepare(
    {u"-to:PC1,PC2"_s, u"-title:At %time%"_s, u"-message:Hello %user%"_s, u"-type:Error"_s},
    [](const QString &AName) { return std::optional<QStringList>(QStringList{AName}); },
    [](const QString &AText) { return QString(AText).replace(u'%', u'#'); }, nullptr, &typed);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].MessageTitle, u"At #time#"_s);
  EXPECT_EQ(typed.Title, u"At %time%"_s);
  EXPECT_EQ(typed.Text, u"Hello %user%"_s);
  EXPECT_EQ(typed.Type, msgtError);
  // The recipient text is stored exactly as written after "-to:", without the comma-and-space
  // joining used for jobs.
  EXPECT_EQ(typed.Recipients, u"PC1,PC2"_s);
}

// Each send's end reaches the history once, by the id it was recorded with:
// all delivered, some failed, stopped; a send still running when the
// recorder is taken back (the window closes) ends there as cancelled.
TEST_F(SendServiceTest, EachSendsOutcomeIsRecorded)
{
  TSendMessageController controller(Backend(50));
  controller.CheckState = cstNone;
  // With one worker and a 50 ms delay per job, the five-job send is still running when Stop is
  // called.
  controller.MaxThreads = 1;
  TSendMessageService service(controller);
  TRecordingHistory history;
  service.SetHistoryRecorder(&history);
  QObject context;
  TListener listener;
  listener.Attach(service, &context);

  const std::int64_t sent = service.Send(Jobs({u"a"_s, u"b"_s}));
  ASSERT_TRUE(WaitFor([&] { return listener.Completions.size() == 1; }));
  const std::int64_t failed = service.Send(Jobs({u"a"_s, u"bad"_s, u"c"_s}));
  ASSERT_TRUE(WaitFor([&] { return listener.Completions.size() == 2; }));
  const std::int64_t stopped = service.Send(Jobs({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));
  // Six results means 2 from the first send, 3 from the second and 1 from this one, so Stop lands
  // after at least one delivery.
  ASSERT_TRUE(WaitFor([&] { return listener.ResultCount == 6; }));
  service.Stop();
  ASSERT_TRUE(WaitFor([&] { return listener.Completions.size() == 3; }));
  const int resultsBefore = listener.ResultCount;
  const std::int64_t abandoned = service.Send(Jobs({u"a"_s, u"b"_s, u"c"_s}));
  // Removing the recorder while this send has delivered one of its three jobs must record the
  // outcome as cancelled before the recorder goes.
  ASSERT_TRUE(WaitFor([&] { return listener.ResultCount == resultsBefore + 1; }));
  service.SetHistoryRecorder(nullptr);
  ASSERT_TRUE(WaitFor([&] { return listener.Completions.size() == 4; }));

  EXPECT_EQ(history.SendIds, (std::vector<std::int64_t>{sent, failed, stopped, abandoned}));
  ASSERT_EQ(history.Outcomes.size(), 4u);
  // Fields are outcome, delivered, failed and total, in the order PrintTo prints them.
  EXPECT_EQ(history.Outcomes[sent], (TSendOutcomeRecord{soSent, 2, 0, 2}));
  EXPECT_EQ(history.Outcomes[failed], (TSendOutcomeRecord{soFailed, 2, 1, 3}));
  const TSendOutcomeRecord &stop = history.Outcomes[stopped];
  EXPECT_EQ(stop.Outcome, soCancelled);
  EXPECT_EQ(stop.Total, 5);
  // Stop lands at a time that depends on the threads, so only the bounds are fixed: at least one
  // delivered and fewer than all five.
  EXPECT_GE(stop.Delivered, 1);
  EXPECT_LT(stop.Delivered, 5);
  EXPECT_EQ(stop.Failed, 0);
  EXPECT_EQ(history.Outcomes[abandoned], (TSendOutcomeRecord{soCancelled, 1, 0, 3}));
}
