#include "delivery/SendMessageCommandLineSend.h"

#include "delivery/SendMessageReport.h"
#include "logging/LoggingLogger.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

std::vector<TSendMessageJob> TCommandLineSend::Prepare(const QStringList &AArgs, const TRecipientLookup &ALookup,
                                                       const TExpandVariables &AExpand)
{
  TCommandLineMessage message;
  QString error;
  if (!ParseCommandLine(AArgs, message, AExpand, &error)) {
    if (!error.isEmpty())
      LogError(u"SendMessage"_s, error);
    return {};
  }
  return BuildJobs(message, ALookup);
}

int TCommandLineSend::Run(TSendMessageController &AController, const std::vector<TSendMessageJob> &AJobs)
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
    const auto counters = report.HandleCompletion(ACompletion);
    if (ACompletion.SendId == sendId) {
      exitStatus = TSendMessageReport::ExitStatus(counters);
      loop.quit();
    }
  };
  sendId = AController.Start(AJobs);
  loop.exec();
  AController.OnItemResult = nullptr;
  AController.OnCompleted = nullptr;
  return exitStatus;
}
