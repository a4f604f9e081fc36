// What the base cannot hand back to a caller goes through the one report
// hook, word for word; the base itself neither logs nor translates.
#include "common/CommonCancellation.h"
#include "common/CommonReport.h"
#include "common/CommonTasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
using TReported = std::tuple<TReportLevel, QString, QString>;

// Reports can arrive from background threads, so every access to the list goes through this lock.
std::mutex GReportedLock;
std::vector<TReported> GReported; // guarded by GReportedLock

void Capture(TReportLevel ALevel, const QString &ACategory, const QString &AText)
{
  std::lock_guard lock(GReportedLock);
  GReported.emplace_back(ALevel, ACategory, AText);
}

// Returns a copy taken under the lock, so callers can inspect it while more reports come in.
std::vector<TReported> Reported()
{
  std::lock_guard lock(GReportedLock);
  return GReported;
}

class BaseReports : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Drops reports left from earlier tests before this test's hook is installed.
    GReported.clear();
    // The previous hook is kept so that TearDown can restore it.
    FPrevious = SetReportHook(&Capture);
  }
  void TearDown() override { SetReportHook(FPrevious); }

  // Waits (pumping queued calls) until ACount reports have come in.
  static bool WaitForReports(size_t ACount)
  {
    QElapsedTimer timer;
    timer.start();
    // Processing events lets closures queued to the main thread run; the loop gives up after 5000
    // ms, and the result says whether enough reports came in.
    while (Reported().size() < ACount && timer.elapsed() < 5000)
      QCoreApplication::processEvents();
    return Reported().size() >= ACount;
  }

  TReportHook FPrevious = nullptr;
};
} // namespace

TEST_F(BaseReports, EscapedExceptionsReachTheHookWordForWord)
{
  auto source = TCancellationTokenSource::Create();
  auto token = source->GetToken();
  // An exception thrown by a cancellation callback is reported at Debug level under
  // "CancellationToken", with the exception's text or "unknown exception" for a non-standard type.
  token->RegisterCallback([] { throw std::runtime_error("boom"); });
  source->Cancel();
  token->RegisterCallback([] { throw 42; }); // already cancelled: runs at once
  ASSERT_TRUE(WaitForReports(2));
  RunInBackground([] { throw std::runtime_error("disk gone"); });
  ASSERT_TRUE(WaitForReports(3));
  // An exception escaping a closure posted to the main thread is reported as an Error under
  // "Common".
  PostToMainThread(QCoreApplication::instance(), nullptr, nullptr, [] { throw 1; });
  ASSERT_TRUE(WaitForReports(4));

  const std::vector<TReported> expected = {
    {TReportLevel::Debug, u"CancellationToken"_s, u"Callback exception in SetCancelled: boom"_s},
    {TReportLevel::Debug, u"CancellationToken"_s, u"Callback exception in SetCancelled: unknown exception"_s},
    {TReportLevel::Error, u"Common"_s, u"Unhandled exception in background task: disk gone"_s},
    {TReportLevel::Error, u"Common"_s, u"Unhandled exception in main-thread closure: unknown exception"_s},
  };
  // The comparison covers order too, so the four reports must come in the order the actions were
  // taken.
  EXPECT_EQ(Reported(), expected);
}

TEST_F(BaseReports, WithoutAHookNothingIsReportedAndNothingBreaks)
{
  // With the hook cleared, the throwing first callback still does not stop the second one from
  // running.
  SetReportHook(nullptr);
  auto source = TCancellationTokenSource::Create();
  int calls = 0;
  source->GetToken()->RegisterCallback([] { throw std::runtime_error("boom"); });
  source->GetToken()->RegisterCallback([&] { ++calls; });
  source->Cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Reported().empty());
}
