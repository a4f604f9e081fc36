/*
 * Wraps each event delivery so that an escaping exception is logged, when a global logger exists,
 * and shown in a critical box over the active window.
 */
#include "app/PigeonpostApplication.h"

#include "common/CommonErrors.h"
#include "logging/LoggingLogger.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

TPigeonpostApplication::TPigeonpostApplication(int &AArgc, char **AArgv) : QApplication(AArgc, AArgv) {}

bool TPigeonpostApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception &e) {
    if (TLogger *logger = GlobalLogger())
      logger->HandleApplicationException(e);
    QMessageBox::critical(activeWindow(), applicationName(), ExceptionMessage(e));
  } catch (...) {
    if (TLogger *logger = GlobalLogger())
      logger->HandleUnhandledException(std::current_exception(), nullptr);
    QMessageBox::critical(activeWindow(), applicationName(), u"Unknown exception"_s);
  }
  // After a caught exception, the event counts as not handled.
  return false;
}
