// Sends to 1000 scripted servers (10 ms each) with 10 workers and reports
// the measured time against the ideal ceil(1000 / 10) x 10 ms.
// Target: ratio <= 1.10.
#include "support/ScriptedSessions.h"

#include "logging/LoggingLogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
  // The logger is set up before the block and finalized after it, so the application and the
  // controller are destroyed while it still exists.
  InitGlobalLogger();
  int status = 0;
  {
    QCoreApplication app(argc, argv);
    const int servers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int workers = 10;
    const int delayMs = 10;
    TScriptedSessions sessions(delayMs);
    TSendMessageController controller(sessions.Backend());
    controller.MaxThreads = workers;
    controller.CheckState = cstNone;
    int results = 0;
    bool done = false;
    // Both callbacks capture locals by reference: one counts the results, the other ends the wait
    // loop.
    controller.OnItemResult = [&](const TSendMessageResult &) { ++results; };
    controller.OnCompleted = [&](const TSendMessageCompletion &) { done = true; };
    std::vector<TSendMessageJob> jobs;
    for (int i = 0; i < servers; ++i)
      jobs.push_back({u"srv"_s + QString::number(i), u"Title"_s, u"Text"_s, 0x40, 0, ssAllSessions});
    QElapsedTimer timer;
    timer.start();
    controller.Start(jobs);
    // Runs the event loop in slices of at most 1 ms until OnCompleted sets done.
    while (!done)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    // This is ceil(servers / workers) rounds of one delay each. With 1000 servers: (1000 + 9) / 10
    // = 100 rounds × 10 ms = 1000 ms.
    const double ideal = double((servers + workers - 1) / workers) * delayMs;
    std::printf("servers %d, workers %d, delivery %d ms\n", servers, workers, delayMs);
    std::printf("results %d, elapsed %.1f ms, ideal %.1f ms, ratio %.3f (target <= 1.10)\n", results, elapsed, ideal,
                elapsed / ideal);
    // Status 1 means some servers reported no result.
    status = results == servers ? 0 : 1;
  }
  FinalizeGlobalLogger();
  return status;
}
