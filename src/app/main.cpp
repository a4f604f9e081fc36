#include "app/PigeonpostApplication.h"
#include "delivery/SendMessageLocalPresenter.h"

#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "logging/LoggingHooks.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingManager.h"

#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
  InitGlobalLogger();
  InstallLoggingHooks();
  int exitCode = 0;
  {
    TPigeonpostApplication app(argc, argv);
    QApplication::setOrganizationName(CompanyName());
    QApplication::setApplicationName(ProductName());
    QApplication::setApplicationVersion(FileVersionText());
    // The paths come first: everything after reads or writes files in them.
    const TProgramPaths paths = InitializePaths(QCoreApplication::applicationDirPath(), QCoreApplication::arguments());
    LogInfo(u"Common"_s, u"%s starting; data directory \"%s\""_s, ApplicationTitle(), paths.DataDir);
    // Seeds the options file from the shipped defaults on the first run.
    try {
      GetDataFilePath(u"options.ini"_s, true);
    } catch (const std::exception &e) {
      LogError(u"Common"_s, u"%s"_s, QString::fromUtf8(e.what()));
    }
    TLoggingManager::GetInstance()->Initialize();

    InstallLocalMessagePresenter();
    QMainWindow window;
    window.setObjectName(u"PigeonpostForm"_s);
    window.setWindowTitle(ApplicationTitle());
    window.resize(900, 600);
    window.show();
    exitCode = app.exec();
  }
  TLoggingManager::ReleaseInstance();
  RemoveLoggingHooks();
  FinalizeGlobalLogger();
  return exitCode;
}
