/*
 * Tests the discovery framework's base behavior through a source whose run is a lambda the test
 * supplies: found computers and the completion reach the handlers on the main thread, runs end by
 * Cancel, by release of the source, at program end or through a new run, failures complete with
 * their message, and unusable names are filtered. StartDiscovery hands Body to ExecuteDiscovery,
 * which runs it away from the main thread with a cancellation token; Report and Fail feed the base
 * class, and Listen records whatever reaches the handlers. The fixture attaches a recording log
 * writer at debug level so tests can wait for the Discovery category's start and end lines.
 * Type-level checks cover progress rounding, exception messages and the source registry.
 */
#include "common/CommonTasks.h"
#include "discovery/DiscoveryBase.h"
#include "logging/LoggingLogger.h"
#include "support/RecordingLogWriter.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A source whose run is whatever the test gives it.
class TScriptedSource : public TComputerSource<TScriptedSource>
{
public:
  // Reuses the network source's id, so the registry test sees this class under sidNetwork.
  static TSourceID GetSourceID() { return sidNetwork; }
  static QString GetDisplayName() { return u"Scripted"_s; }

  std::function<void(TScriptedSource &, const ICancellationTokenPtr &)> Body;

  void StartDiscovery() override
  {
    // Body is copied before the run starts, so a test may assign a new Body for a second run while
    // the first run keeps using its own.
    auto body = Body;
    ExecuteDiscovery([this, body](const ICancellationTokenPtr &AToken) { body(*this, AToken); });
  }
  void Report(const QString &AName, const QString &AGroup = {})
  {
    // The middle argument is built from the name with a fixed prefix; the tests check only the
    // name and the group.
    DoComputerDiscovered(TDiscoveredComputer(AName, u"d-"_s + AName, AGroup));
  }
  // Calls CompleteWithError directly, with no run started; the last part of the failure test shows
  // that its completion is delivered later and not inside this call.
  void Fail(const QString &AError) { CompleteWithError(AError); }
  using TComputerSourceBase::BindToRun;
};

// Count starts at -1 so that an outcome no completion touched can be told apart from a completion
// with zero found.
struct TOutcome
{
  QStringList Names;
  QStringList Groups;
  int Completions = 0;
  std::int32_t Count = -1;
  QString Error;
  bool OffMainThread = false;
};

void Listen(TComputerSourceBase &ASource, TOutcome &AOutcome)
{
  ASource.SetOnComputerDiscovered([&AOutcome](TComputerSourceBase &, const TDiscoveredComputer &AComputer) {
    // The flag is only ever set, so a single call from another thread stays recorded for the whole
    // test.
    AOutcome.OffMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    AOutcome.Names << AComputer.Name;
    AOutcome.Groups << AComputer.GroupName;
  });
  ASource.SetOnComplete([&AOutcome](TComputerSourceBase &, std::int32_t ACount, const QString &AError) {
    AOutcome.OffMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    // Counting completions, and not just setting a flag, lets tests check that exactly one
    // arrives.
    ++AOutcome.Completions;
    AOutcome.Count = ACount;
    AOutcome.Error = AError;
  });
}

// Spins until AFlag is set, without running the event loop.
void SpinUntil(const std::atomic<bool> &AFlag)
{
  // At most 5000 sleeps of 1 ms, about five seconds, and it returns quietly at that limit, so
  // callers check the flag themselves; it does not run the event loop, which keeps queued
  // deliveries waiting.
  for (int i = 0; i < 5000 && !AFlag.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class DiscoveryFrameworkTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetLogLevel(llDebug);
    GlobalLogger()->AddWriter(FLog);
  }
  // The global logger outlives the fixture, so the writer must be removed or later tests would
  // write into it.
  void TearDown() override { GlobalLogger()->RemoveWriter(FLog); }
  bool Logged(const QString &AMessage)
  {
    // Polls for up to 5000 ms for a record in the Discovery category whose message matches
    // exactly.
    return WaitFor(
      [&] {
        for (const TLogRecord &record : FLog->Records())
          if (record.FCategory == u"Discovery"_s && record.FMessage == AMessage)
            return true;
        return false;
      },
      5000);
  }

  std::shared_ptr<TRecordingLogWriter> FLog = std::make_shared<TRecordingLogWriter>();
};

} // namespace

// Found computers arrive on the main thread in the order reported (also from
// further pool threads of the run), then one completion with the count; the
// start and end are logged.
TEST_F(DiscoveryFrameworkTest, DeliversInOrderOnTheMainThreadThenCompletes)
{
  auto source = MakeComputerSource<TScriptedSource>();
  source->Body = [](TScriptedSource &ASource, const ICancellationTokenPtr &) {
    // Fifty reports from the run's own thread, then one more from a helper thread.
    for (int i = 1; i <= 50; ++i)
      ASource.Report(u"PC%1"_s.arg(i), u"Lab"_s);
    std::atomic<bool> done{false};
    // BindToRun wraps the lambda so that its report counts toward this run; the helper is joined
    // before Body returns, so that report comes before the completion.
    std::thread helper(ASource.BindToRun([&] {
      ASource.Report(u"FROM-HELPER"_s);
      done = true;
    }));
    helper.join();
  };
  TOutcome outcome;
  Listen(*source, outcome);
  source->StartDiscovery();
  // The source reports running as soon as StartDiscovery returns, before any delivery.
  EXPECT_TRUE(source->IsRunning());
  ASSERT_TRUE(WaitFor([&] { return outcome.Completions > 0; }));
  EXPECT_FALSE(source->IsRunning());
  // 51 is the 50 numbered reports plus the helper's one.
  ASSERT_EQ(outcome.Names.size(), 51);
  for (int i = 1; i <= 50; ++i)
    EXPECT_EQ(outcome.Names[i - 1], u"PC%1"_s.arg(i));
  EXPECT_EQ(outcome.Names.last(), u"FROM-HELPER"_s);
  EXPECT_EQ(outcome.Count, 51);
  EXPECT_EQ(source->DiscoveredCount(), 51);
  EXPECT_TRUE(outcome.Error.isEmpty());
  EXPECT_FALSE(outcome.OffMainThread);
  EXPECT_TRUE(Logged(u"Starting discovery: Scripted"_s));
  EXPECT_TRUE(Logged(u"Discovery completed: Scripted, found 51 computers"_s));
}

// What the run reported before the cancel is already queued; none of it, and
// no completion, reaches the handlers. The run ends as "Cancelled" in the log.
TEST_F(DiscoveryFrameworkTest, CancelDropsWhatWasAlreadyQueued)
{
  std::atomic<bool> reported{false};
  auto source = MakeComputerSource<TScriptedSource>();
  source->Body = [&reported](TScriptedSource &ASource, const ICancellationTokenPtr &AToken) {
    ASource.Report(u"PC1"_s);
    ASource.Report(u"PC2"_s);
    reported = true;
    while (true) {
      // Cancellation ends this loop only through the exception ThrowIfCancelled raises.
      AToken->ThrowIfCancelled();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  TOutcome outcome;
  Listen(*source, outcome);
  source->StartDiscovery();
  // SpinUntil keeps the event loop idle, so both reports are still queued when Cancel is called.
  SpinUntil(reported);
  ASSERT_TRUE(reported.load());
  // Cancel makes the source stop running at once and writes the failure line with the two reports
  // counted, even though none was delivered.
  source->Cancel();
  EXPECT_FALSE(source->IsRunning());
  EXPECT_TRUE(Logged(u"Discovery failed: Scripted, found 2 computers, error: Cancelled"_s));
  // A condition that never holds makes WaitFor run the event loop for the full 200 ms, giving any
  // queued delivery the chance to show up.
  WaitFor([] { return false; }, 200);
  EXPECT_TRUE(outcome.Names.isEmpty());
  EXPECT_EQ(outcome.Completions, 0);
}

// Letting go of the source (the user's last pointer) cancels its run, and the
// run may still finish safely on its thread.
TEST_F(DiscoveryFrameworkTest, ReleasingTheSourceCancelsItsRun)
{
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  TOutcome outcome;
  {
    // The source is destroyed at the end of this block while its run is still looping on the
    // token.
    auto source = MakeComputerSource<TScriptedSource>();
    source->Body = [&](TScriptedSource &ASource, const ICancellationTokenPtr &AToken) {
      started = true;
      while (!AToken->IsCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sawCancel = true;
      // This report comes after the cancel and must not reach the handler.
      ASource.Report(u"LATE"_s);
    };
    Listen(*source, outcome);
    source->StartDiscovery();
    SpinUntil(started);
  }
  SpinUntil(sawCancel);
  EXPECT_TRUE(sawCancel.load());
  WaitFor([] { return false; }, 200);
  EXPECT_TRUE(outcome.Names.isEmpty());
  EXPECT_EQ(outcome.Completions, 0);
}

// Program end cancels a run that is under way, as the user's Cancel would.
TEST_F(DiscoveryFrameworkTest, ProgramEndCancelsARunningDiscovery)
{
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  TOutcome outcome;
  auto source = MakeComputerSource<TScriptedSource>();
  source->Body = [&](TScriptedSource &, const ICancellationTokenPtr &AToken) {
    started = true;
    while (!AToken->IsCancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sawCancel = true;
  };
  Listen(*source, outcome);
  source->StartDiscovery();
  SpinUntil(started);
  // CancelBackgroundWork returns how many pieces of work it cancelled, which includes this run.
  EXPECT_GE(CancelBackgroundWork(), 1);
  SpinUntil(sawCancel);
  EXPECT_TRUE(sawCancel.load());
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(outcome.Completions, 0);
  // Resets the shutdown state so that later tests can start background work again.
  ResetShutdownForTests();
}

// A second start cancels the first run; what the first run's thread reports
// afterwards counts for neither run and never reaches the handler.
TEST_F(DiscoveryFrameworkTest, ANewRunDropsTheOldRunsLateReports)
{
  std::atomic<bool> firstStarted{false};
  std::atomic<bool> releaseFirst{false};
  std::atomic<bool> firstDone{false};
  auto source = MakeComputerSource<TScriptedSource>();
  source->Body = [&](TScriptedSource &ASource, const ICancellationTokenPtr &) {
    firstStarted = true;
    SpinUntil(releaseFirst);
    ASource.Report(u"OLD"_s);
    firstDone = true;
  };
  TOutcome outcome;
  Listen(*source, outcome);
  source->StartDiscovery();
  SpinUntil(firstStarted);
  // The first run is still blocked in SpinUntil, so this second start happens while it is running.
  source->Body = [](TScriptedSource &ASource, const ICancellationTokenPtr &) { ASource.Report(u"NEW"_s); };
  source->StartDiscovery();
  ASSERT_TRUE(WaitFor([&] { return outcome.Completions > 0; }));
  // The first run is released only after the second run has completed, so its report of OLD comes
  // late.
  releaseFirst = true;
  SpinUntil(firstDone);
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(outcome.Names, QStringList{u"NEW"_s});
  EXPECT_EQ(outcome.Completions, 1);
  EXPECT_EQ(outcome.Count, 1);
  // OLD is not counted either, so DiscoveredCount belongs to the second run alone.
  EXPECT_EQ(source->DiscoveredCount(), 1);
}

// A failing run completes with the error's message and the count so far; the
// computers before the failure stay delivered.
TEST_F(DiscoveryFrameworkTest, FailureCompletesWithTheMessageAndTheCountSoFar)
{
  auto source = MakeComputerSource<TScriptedSource>();
  source->Body = [](TScriptedSource &ASource, const ICancellationTokenPtr &) {
    ASource.Report(u"PC1"_s);
    ASource.Report(u"PC2"_s);
    // The exception's message, built from host, text and code, becomes the completion's error as
    // checked below.
    throw EDiscoveryNetworkException(u"dc1"_s, u"refused"_s, -5);
  };
  TOutcome outcome;
  Listen(*source, outcome);
  source->StartDiscovery();
  ASSERT_TRUE(WaitFor([&] { return outcome.Completions > 0; }));
  EXPECT_EQ(outcome.Names, (QStringList{u"PC1"_s, u"PC2"_s}));
  EXPECT_EQ(outcome.Count, 2);
  EXPECT_EQ(outcome.Error, u"Network error on host \"dc1\": refused (code: -5)"_s);
  EXPECT_TRUE(Logged(u"Discovery failed: Scripted, found 2 computers, error: "
                     "Network error on host \"dc1\": refused (code: -5)"_s));

  // Settings that make a run impossible complete at once, asynchronously.
  TOutcome early;
  Listen(*source, early);
  source->Fail(u"Invalid IP range"_s);
  // No completion yet: it is queued, and the source counts as running until it is delivered.
  EXPECT_EQ(early.Completions, 0);
  EXPECT_TRUE(source->IsRunning());
  ASSERT_TRUE(WaitFor([&] { return early.Completions > 0; }));
  EXPECT_EQ(early.Count, 0);
  EXPECT_EQ(early.Error, u"Invalid IP range"_s);
  EXPECT_FALSE(source->IsRunning());
}

// Names the computer list cannot hold are skipped and counted, whatever
// source found them; names are trimmed.
TEST_F(DiscoveryFrameworkTest, NamesTheListCannotHoldAreSkippedAndCounted)
{
  auto source = MakeComputerSource<TScriptedSource>();
  source->Body = [](TScriptedSource &ASource, const ICancellationTokenPtr &) {
    // A slash is allowed in a group, as a subnet is written, but not in a name, as the next report
    // shows.
    ASource.Report(u"PC1"_s, u"10.1.0.0/16"_s);
    ASource.Report(u"bad/name"_s);
    ASource.Report(u"   "_s);
    ASource.Report(u"  PC2 "_s, u" Lab "_s);
    // A bad group skips the whole computer and not just its group, so PC3 never arrives.
    ASource.Report(u"PC3"_s, u"bad\u0001group"_s);
    // A name of 256 characters is too long and is skipped.
    ASource.Report(QString(256, u'x'));
    ASource.Report(u"PC4\u0085"_s);
    // Names a hostile peer may announce: a path step, an option, a group
    // whose text runs backwards.
    ASource.Report(u".."_s);
    ASource.Report(u"-rf"_s);
    ASource.Report(u"PC5"_s, u"\u202EPUORGKROW"_s);
  };
  TOutcome outcome;
  Listen(*source, outcome);
  source->StartDiscovery();
  ASSERT_TRUE(WaitFor([&] { return outcome.Completions > 0; }));
  EXPECT_EQ(outcome.Names, (QStringList{u"PC1"_s, u"PC2"_s}));
  EXPECT_EQ(outcome.Groups, (QStringList{u"10.1.0.0/16"_s, u"Lab"_s}));
  EXPECT_EQ(outcome.Count, 2);
  // Ten reports were made; PC1 and PC2 are delivered after trimming, and the other eight are
  // counted as skipped.
  EXPECT_EQ(source->SkippedCount(), 8);
}

TEST(DiscoveryTypesTest, ProgressPercentRoundsHalvesToEven)
{
  struct TCase
  {
    int Current, Total, Percent;
  } cases[] = {{1, 3, 33}, {2, 3, 67}, {1, 0, 0}, {5, -1, 0}, {1, 200, 0}, {3, 200, 2}, {5, 5, 100}};
  for (const TCase &c : cases)
    EXPECT_EQ(TDiscoveryProgress(c.Current, c.Total, {}).PercentComplete, c.Percent) << c.Current << "/" << c.Total;
}

TEST(DiscoveryTypesTest, ExceptionMessages)
{
  // The HRESULT is printed as 0x and eight hex digits; with no server name the "on server" part is
  // left out.
  EXPECT_EQ(EDiscoveryWMIException(u"hv1"_s, u"root\\cimv2"_s, u"denied"_s, 0x80070005u).Message(),
            u"WMI error on server \"hv1\" in namespace \"root\\cimv2\": denied (HRESULT: 0x80070005)"_s);
  EXPECT_EQ(EDiscoveryWMIException({}, u"root"_s, u"x"_s, 5).Message(),
            u"WMI error in namespace \"root\": x (HRESULT: 0x00000005)"_s);
  EDiscoveryNetworkException network(u"WSUS"_s, u"login failed"_s, 0);
  EXPECT_EQ(network.Host(), u"WSUS"_s);
  EXPECT_EQ(network.Message(), u"Network error on host \"WSUS\": login failed (code: 0)"_s);
}

TEST(DiscoveryRegistryTest, RegistersEachIdOnceInOrder)
{
  TSourceRegistry::ClearForTesting();
  TSourceRegistry::Register(TScriptedSource::Class());
  // The second registration of the same id is ignored.
  TSourceRegistry::Register(TScriptedSource::Class());
  std::vector<TComputerSourceClass> classes = TSourceRegistry::GetAvailable();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].SourceID, sidNetwork);
  EXPECT_EQ(classes[0].GetDisplayName(), u"Scripted"_s);
  TComputerSourcePtr created = classes[0].Create();
  EXPECT_EQ(created->SourceID(), sidNetwork);
  // These are the defaults a newly created source carries.
  EXPECT_EQ(created->CheckState(), cstPing);
  EXPECT_EQ(created->CheckTimeout(), 300);
  EXPECT_EQ(created->CheckTCPPort(), 139);
  TSourceRegistry::ClearForTesting();
}
