/*
 * Prepare parses the arguments into jobs, logs any error and records the message as typed. Run
 * sends the jobs through a service and blocks in a local event loop until the Completed signal of
 * that send, turning its outcome into an exit status. Stop requests arrive on a platform thread;
 * they are queued onto this thread and forwarded to the service.
 */
#include "delivery/SendMessageCommandLineSend.h"

#include "delivery/SendMessageReport.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/StopRequests.h"

#include <QEventLoop>
#include <QMetaObject>

using namespace Qt::StringLiterals;

std::vector<TSendMessageJob> TCommandLineSend::Prepare(const QStringList &AArgs, const TRecipientLookup &ALookup,
                                                       const TExpandVariables &AExpand, QString *AError,
                                                       TSentMessage *AAsTyped)
{
  TCommandLineMessage message, typed;
  QString error;
  std::vector<TSendMessageJob> jobs;
  // On failure jobs stays empty, so Run returns ExitRejected.
  if (ParseCommandLine(AArgs, message, AExpand, &error, &typed)) {
    jobs = BuildJobs(message, ALookup);
    if (jobs.empty())
      error = T(u"No computer to send to: the names given stand for empty groups"_s);
    if (AAsTyped)
      *AAsTyped = {typed.Title, typed.Message, StyleToMsgType(message.Style), message.To, {}};
  }
  if (!error.isEmpty())
    LogError(u"SendMessage"_s, error);
  if (AError)
    *AError = error;
  return jobs;
}

int TCommandLineSend::Run(TSendMessageController &AController, const std::vector<TSendMessageJob> &AJobs,
                          platform::IStopRequests *AStopRequests)
{
  TSendMessageService service(AController);
  return Run(service, AJobs, AStopRequests);
}

int TCommandLineSend::Run(TSendMessageService &AService, const std::vector<TSendMessageJob> &AJobs,
                          platform::IStopRequests *AStopRequests, const TSentMessage *AAsTyped)
{
  if (AJobs.empty())
    return ExitRejected;
  QEventLoop loop;
  int exitStatus = 2;
  // Completions of other sends on the same service carry another id and are ignored.
  std::int64_t sendId = 0;
  // The exit status is one more listener of the service, beside the log;
  // it goes with the loop.
  QObject::connect(&AService, &TSendMessageService::Completed, &loop,
                   [&](const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters) {
                     if (ACompletion.SendId != sendId)
                       return;
                     if (ACompletion.Cancelled) {
                       exitStatus = ExitStopped;
                     } else {
                       // Jobs a failing worker left behind reached nobody.
                       TSendMessageReport::TCounters counters = ACounters;
                       // Jobs skipped by a failing worker count as failed before the status is
                       // worked out.
                       counters.Failed += ACompletion.SkippedCount;
                       exitStatus = TSendMessageReport::ExitStatus(counters);
                     }
                     loop.quit();
                   });
  // The request comes on a thread of the platform's; it is handled here, in order with the results.
  QObject stopContext;
  if (AStopRequests)
    AStopRequests->Start([&stopContext, &AService] {
      QMetaObject::invokeMethod(
        &stopContext,
        [&AService] {
          LogWarning(u"SendMessage"_s, T(u"Stopping: no further computer is sent to; deliveries under way finish. "
                                         "Stop again to end at once."_s));
          AService.Stop();
        },
        Qt::QueuedConnection);
    });
  // Connected before sending, so the completion cannot be missed; the loop runs until the handler
  // quits it.
  sendId = AService.Send(AJobs, AAsTyped);
  loop.exec();
  // Ended before stopContext and the captured references go out of scope.
  if (AStopRequests)
    AStopRequests->Stop();
  return exitStatus;
}
