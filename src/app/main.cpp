#include "app/PigeonpostApplication.h"
#include "delivery/SendMessageLocalPresenter.h"

#include "logging/LoggingHooks.h"
#include "logging/LoggingLogger.h"

#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
  InitGlobalLogger();
  InstallLoggingHooks();
  int exitCode = 0;
  {
    TPigeonpostApplication app(argc, argv);
    QApplication::setOrganizationName(u"Tarnwick"_s);
    QApplication::setApplicationName(u"Pigeonpost"_s);
    InstallLocalMessagePresenter();
    QMainWindow window;
    window.setObjectName(u"PigeonpostForm"_s);
    window.setWindowTitle(u"Pigeonpost"_s);
    window.resize(900, 600);
    window.show();
    exitCode = app.exec();
  }
  RemoveLoggingHooks();
  FinalizeGlobalLogger();
  return exitCode;
}
