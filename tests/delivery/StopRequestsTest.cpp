// The platform's catcher of stop requests, with real signals.
#include "platform/StopRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#ifndef _WIN32

namespace {
void (*Disposition(int ASignal))(int)
{
  struct sigaction current = {};
  sigaction(ASignal, nullptr, &current);
  return current.sa_handler;
}
} // namespace

TEST(StopRequests, TheFirstSignalBecomesOneCallTheNextIsLeftToTheSystem)
{
  // Whatever handling was there before comes back afterwards.
  std::signal(SIGINT, SIG_IGN);
  for (const int signal : {SIGTERM, SIGINT}) {
    auto stop = platform::CreateStopRequests();
    std::atomic<int> calls{0};
    ASSERT_TRUE(stop->Start([&] { ++calls; }));
    EXPECT_FALSE(platform::CreateStopRequests()->Start([] {})) << "one catcher per process";
    std::raise(signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(calls.load(), 1) << signal;
    // A second request would end the process at once.
    EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
    stop->Stop();
    EXPECT_EQ(Disposition(SIGINT), SIG_IGN);
    EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(calls.load(), 1);
  }
  std::signal(SIGINT, SIG_DFL);
}

TEST(StopRequests, StoppingWithoutARequestCallsNothing)
{
  auto stop = platform::CreateStopRequests();
  std::atomic<int> calls{0};
  ASSERT_TRUE(stop->Start([&] { ++calls; }));
  EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
  stop->Stop();
  EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(calls.load(), 0);
  // And it can be started again.
  EXPECT_TRUE(stop->Start([] {}));
}

#endif
