#include "common/CommonCancellation.h"
#include "common/CommonTasks.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

TEST(Cancellation, CallbacksRunOnceAndSurviveAThrowingNeighbour)
{
  auto source = TCancellationTokenSource::Create();
  auto token = source->GetToken();
  int calls = 0;
  token->RegisterCallback([&] { ++calls; });
  token->RegisterCallback([] { throw std::runtime_error("boom"); });
  token->RegisterCallback([&] { ++calls; });
  EXPECT_FALSE(token->IsCancelled());
  source->Cancel();
  source->Cancel();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(token->IsCancelled());
  EXPECT_THROW(token->ThrowIfCancelled(), EOperationCancelledException);

  // Registered after cancellation: runs at once.
  token->RegisterCallback([&] { ++calls; });
  EXPECT_EQ(calls, 3);
}

TEST(Cancellation, SerialManagerCancelsThePreviousOperation)
{
  ICancellationTokenPtr first, second;
  {
    TSerialOperationManager manager;
    EXPECT_FALSE(manager.HasActiveOperation());
    manager.CancelCurrent(); // nothing to do
    first = manager.StartNew();
    const auto firstId = manager.CurrentOperationId();
    second = manager.StartNew();
    EXPECT_TRUE(first->IsCancelled());
    EXPECT_FALSE(second->IsCancelled());
    EXPECT_FALSE(manager.IsCurrentOperation(firstId));
    EXPECT_TRUE(manager.IsCurrentOperation(firstId + 1));
    EXPECT_TRUE(manager.HasActiveOperation());
  }
  // The manager is gone; the task still holding the token sees it cancelled.
  EXPECT_TRUE(second->IsCancelled());
}

TEST(Cancellation, ConcurrentCancelAndRegisterRunEachCallbackExactlyOnce)
{
  for (int round = 0; round < 200; ++round) {
    auto source = TCancellationTokenSource::Create();
    std::atomic<int> calls{0};
    std::thread registrar([&] {
      for (int i = 0; i < 50; ++i)
        source->GetToken()->RegisterCallback([&] { ++calls; });
    });
    source->Cancel();
    registrar.join();
    EXPECT_EQ(calls.load(), 50);
  }
}

// Work registered for the program's end: each cancel runs once, a throwing
// one does not stop the others, a released registration never runs, and
// work registered after the end began is cancelled at once.
TEST(ShutdownRegistry, CancelsWhatIsRegisteredOnce)
{
  ResetShutdownForTests();
  int calls = 0;
  auto source = TCancellationTokenSource::Create();
  TShutdownRegistration bySource = RegisterForShutdown(source);
  TShutdownRegistration throwing = RegisterForShutdown([] { throw std::runtime_error("boom"); });
  TShutdownRegistration counted = RegisterForShutdown([&] { ++calls; });
  TShutdownRegistration released = RegisterForShutdown([&] { calls += 100; });
  released.Release();
  {
    TShutdownRegistration ended = RegisterForShutdown([&] { calls += 1000; });
  }
  // A registration does not keep a finished operation's source alive.
  std::weak_ptr<ICancellationTokenSource> gone;
  TShutdownRegistration ofGone;
  {
    auto temporary = TCancellationTokenSource::Create();
    gone = temporary;
    ofGone = RegisterForShutdown(temporary);
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(IsShuttingDown());

  EXPECT_EQ(CancelBackgroundWork(), 4);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(source->GetToken()->IsCancelled());
  EXPECT_TRUE(IsShuttingDown());
  EXPECT_EQ(CancelBackgroundWork(), 0);
  EXPECT_EQ(calls, 1);

  auto late = TCancellationTokenSource::Create();
  TShutdownRegistration lateRegistration = RegisterForShutdown(late);
  EXPECT_TRUE(late->IsCancelled());
  ResetShutdownForTests();
}

// Once the program's end has begun, nothing that background work posted to
// the main thread runs any more, not even what was queued before: a late
// result would reach a window that is closing and the log after its close.
TEST(ShutdownRegistry, MainThreadClosuresAreDroppedOnceTheEndBegan)
{
  ResetShutdownForTests();
  QObject *context = QCoreApplication::instance();
  int ran = 0;
  PostToMainThread(context, nullptr, nullptr, [&] { ran += 1; });
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);

  PostToMainThread(context, nullptr, nullptr, [&] { ran += 10; });
  CancelBackgroundWork();
  PostToMainThread(context, nullptr, nullptr, [&] { ran += 100; });
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  ResetShutdownForTests();
}
