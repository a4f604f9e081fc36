#include "common/CommonTasks.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonReport.h"

#include <QMetaObject>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
constexpr int MaxPoolThreads = 256;
constexpr int IdleThreadExpiryMs = 30000;

void LogEscaped(const QString &AWhere, const std::exception *AException)
{
  Report(TReportLevel::Error, u"Common"_s,
         Format(u"Unhandled exception in %s: %s"_s, AWhere,
                AException ? ExceptionMessage(*AException) : u"unknown exception"_s));
}
} // namespace

QThreadPool &ApplicationThreadPool()
{
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool();
    p->setMaxThreadCount(MaxPoolThreads);
    p->setExpiryTimeout(IdleThreadExpiryMs);
    return p;
  }();
  return *pool;
}

void RunInBackground(std::function<void()> ATask)
{
  ApplicationThreadPool().start([task = std::move(ATask)] {
    try {
      task();
    } catch (const std::exception &e) {
      LogEscaped(u"background task"_s, &e);
    } catch (...) {
      LogEscaped(u"background task"_s, nullptr);
    }
  });
}

bool WaitForBackgroundTasks(int ATimeoutMs) { return ApplicationThreadPool().waitForDone(ATimeoutMs); }

void PostToMainThread(QObject *AContext, const IRunFlagPtr &AAlive, const ICancellationTokenPtr &AToken,
                      std::function<void()> AClosure)
{
  if (!AContext)
    return;
  QMetaObject::invokeMethod(
    AContext,
    [alive = AAlive, token = AToken, closure = std::move(AClosure)] {
      if ((alive && !alive->IsRunning()) || (token && token->IsCancelled()))
        return;
      try {
        closure();
      } catch (const std::exception &e) {
        LogEscaped(u"main-thread closure"_s, &e);
      } catch (...) {
        LogEscaped(u"main-thread closure"_s, nullptr);
      }
    },
    Qt::QueuedConnection);
}
