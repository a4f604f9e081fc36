#include "delivery/SendMessageCommandLineSend.h"

#include "delivery/SendMessageReport.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/StopRequests.h"

#include <QEventLoop>
#include <QMetaObject>

using namespace Qt::StringLiterals;

std::vector<TSendMessageJob> TCommandLineSend::Prepare(const QStringList &AArgs, const TRecipientLookup &ALookup,
                                                       const TExpandVariables &AExpand, QString *AError)
{
  TCommandLineMessage message;
  QString error;
  std::vector<TSendMessageJob> jobs;
  if (ParseCommandLine(AArgs, message, AExpand, &error)) {
    jobs = BuildJobs(message, ALookup);
    if (jobs.empty())
      error = T(u"No computer to send to: the names given stand for empty groups"_s);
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
  if (AJobs.empty())
    return ExitRejected;
  TSendMessageReport report;
  QStringList names;
  for (const auto &job : AJobs)
    names << job.ComputerName;
  TSendMessageReport::LogSendLine(names, AJobs.front().MessageTitle, AJobs.front().MessageBody);

  QEventLoop loop;
  int exitStatus = 2;
  std::int64_t sendId = 0;
  AController.OnItemResult = [&report](const TSendMessageResult &AResult) { report.HandleResult(AResult); };
  AController.OnCompleted = [&](const TSendMessageCompletion &ACompletion) {
    auto counters = report.HandleCompletion(ACompletion);
    if (ACompletion.SendId != sendId)
      return;
    if (ACompletion.Cancelled) {
      exitStatus = ExitStopped;
    } else {
      // Jobs a failing worker left behind reached nobody.
      counters.Failed += ACompletion.SkippedCount;
      exitStatus = TSendMessageReport::ExitStatus(counters);
    }
    loop.quit();
  };
  // The request comes on a thread of the platform's; it is handled here, in order with the results.
  QObject stopContext;
  if (AStopRequests)
    AStopRequests->Start([&stopContext, &AController] {
      QMetaObject::invokeMethod(
        &stopContext,
        [&AController] {
          LogWarning(u"SendMessage"_s,
                     T(u"Stopping: no further computer is sent to; deliveries under way finish. "
                       "Stop again to end at once."_s));
          AController.Stop();
        },
        Qt::QueuedConnection);
    });
  sendId = AController.Start(AJobs);
  loop.exec();
  if (AStopRequests)
    AStopRequests->Stop();
  AController.OnItemResult = nullptr;
  AController.OnCompleted = nullptr;
  return exitStatus;
}
