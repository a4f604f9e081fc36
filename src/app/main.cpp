#include "app/AppStartup.h"
#ifdef PIGEONPOST_TEST_HOOKS
#include "app/AppTestHooks.h"
#endif
#include "app/PigeonpostForm.h"
#include "app/PigeonpostApplication.h"

#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonTasks.h"
#include "delivery/SendMessageCommandLineSend.h"
#include "delivery/SendMessageLocalPresenter.h"
#include "delivery/SendMessageVariables.h"
#include "history/MessageHistoryStore.h"
#include "logging/LoggingHooks.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingManager.h"
#include "logging/LoggingWriterConsole.h"
#include "platform/StopRequests.h"
#include "platform/SystemEnvironment.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void PrintText(FILE *AStream, const QString &AText)
{
  const QByteArray bytes = (QString(AText).replace(u"\r\n"_s, u"\n"_s) + u'\n').toLocal8Bit();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AStream);
}

QString ExecutableName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

// A command-line send to its end, without a window; the result lines and
// the summary also go to standard error.
int RunCommandLineSend(const std::vector<TSendMessageJob> &AJobs, const TSentMessage &AAsTyped)
{
  auto console = std::make_shared<TConsoleLogWriter>(stderr, u"SendMessage"_s);
  GlobalLogger()->AddWriter(console);
  // A history that cannot record the send is the user's to know, too.
  auto historyConsole = std::make_shared<TConsoleLogWriter>(stderr, u"MessageHistory"_s);
  GlobalLogger()->AddWriter(historyConsole);
  TSendMessageController controller;
  ApplyGeneralOptions(controller);
  TSendMessageService service(controller);
  // Recorded as a send from the window is; a history that cannot be opened
  // is reported and the message goes out all the same.
  std::unique_ptr<TMessageHistory> history;
  try {
    history = std::make_unique<TMessageHistory>(DatabaseFile(), TMessageHistory::omRecordOnly);
    service.SetHistoryRecorder(history.get());
  } catch (const std::exception &e) {
    LogWarning(u"MessageHistory"_s, u"The message history is off: %s"_s, QString::fromUtf8(e.what()));
  }
  // SIGINT, SIGTERM or Ctrl+C stop the send in order instead of cutting it off.
  const std::unique_ptr<platform::IStopRequests> stopRequests = platform::CreateStopRequests();
  const int status = TCommandLineSend::Run(service, AJobs, stopRequests.get(), &AAsTyped);
  service.SetHistoryRecorder(nullptr);
  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(console);
  GlobalLogger()->RemoveWriter(historyConsole);
  return status;
}

// What was logged so far reaches the log files; nothing logged from here on
// does. The process then ends without running the destructors of the
// services (logger, application object) that released work may still use.
[[noreturn]] void EndWithoutWaiting(int AExitCode)
{
  if (TLogger *logger = GlobalLogger()) {
    logger->WaitUntilIdle(2000);
    logger->ClearWriters();
  }
  std::fflush(nullptr);
  std::_Exit(AExitCode);
}

int RunWindow(QApplication &AApp)
{
  // The window stores its editor and layout into the option groups when it
  // goes, before FinishProgram writes them.
  TPigeonpostForm window;
  window.show();
  QTimer::singleShot(0, &window, [] { LogInfo(u"Common"_s, u"Main window opened"_s); });
#ifdef PIGEONPOST_TEST_HOOKS
  QTimer::singleShot(0, &window, [&window] { RunWindowTestHooks(window); });
#endif
  // A request to stop (SIGTERM at log-off, Ctrl+C) closes the window as the
  // user would, so that the options are saved and the end stays bounded.
  const std::unique_ptr<platform::IStopRequests> stopRequests = platform::CreateStopRequests();
  QPointer<TPigeonpostForm> target(&window);
  stopRequests->Start([target] {
    QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [target] {
        LogInfo(u"Common"_s, u"Stop requested: closing the main window"_s);
        if (target)
          target->CloseForStopRequest();
      },
      Qt::QueuedConnection);
  });
  // The end begins with the window's close, not when the event loop is
  // left: results already queued by then are dropped.
  QObject::connect(&AApp, &QGuiApplication::lastWindowClosed, &AApp, [] { MarkProgramClosing(); });
  const int exitCode = AApp.exec();
  stopRequests->Stop();
  MarkProgramClosing();
  return exitCode;
}

int Run(int &argc, char **argv)
{
  // Without a display the program can still send from the command line.
  std::unique_ptr<QCoreApplication> app;
  if (HasDisplay())
    app = std::make_unique<TPigeonpostApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  auto *gui = qobject_cast<QApplication *>(app.get());
  // On the offscreen and minimal platforms the window can run (tests drive it),
  // but nobody can answer a message box: texts go to the console there.
  const bool canAskUser = gui && !QGuiApplication::platformName().startsWith(u"offscreen"_s) &&
                          !QGuiApplication::platformName().startsWith(u"minimal"_s);
  // Somebody reading standard output (a console window, a script, a
  // scheduled task) gets the answer and the exit status there; a message
  // box nobody answers would keep the process waiting.
  auto answerInBox = [canAskUser] { return !platform::AnswersReachAConsole() && canAskUser; };
  QCoreApplication::setOrganizationName(CompanyName());
  QCoreApplication::setApplicationName(ProductName());
  QCoreApplication::setApplicationVersion(FileVersionText());
  const QStringList args = QCoreApplication::arguments().mid(1);

  // A switch the program does not know is never guessed at; this comes
  // before anything is read or written.
  QString switchError;
  if (!CheckSwitches(args, switchError)) {
    const bool inBox = answerInBox();
    PrintText(stderr, switchError);
    PrintText(stderr, CommandLineUsageText(ExecutableName()));
    if (inBox)
      QMessageBox::warning(nullptr, ApplicationTitle(),
                           switchError + u"\n\n"_s + CommandLineUsageText(ExecutableName()));
    return TCommandLineSend::ExitRejected;
  }

  StartProgram(QCoreApplication::arguments());
  if (gui)
    InstallLocalMessagePresenter();

  int exitCode = 0;
  bool showWindow = true;
  QString value;
  if (IsUsageRequested(args)) {
    const QString usage = CommandLineUsageText(ExecutableName());
    if (answerInBox()) {
      QMessageBox::information(nullptr, ApplicationTitle(), usage);
    } else {
      PrintText(stdout, usage);
      showWindow = false;
    }
  } else if (FindSwitchValue(args, u"to"_s, value)) {
    // The results reach the console window the send was started from.
    platform::AnswersReachAConsole();
    const TDefaultComputerList list = LoadDefaultComputerList();
    QString error;
    std::vector<TSendMessageJob> jobs;
    TSentMessage asTyped;
    if (list.Error.isEmpty())
      jobs = TCommandLineSend::Prepare(
        args, RecipientLookupFor(*list.List),
        [](const QString &AText) { return TMessageVariableParser::ParseVariables(AText); }, &error, &asTyped);
    if (!list.Error.isEmpty()) {
      // Without the list, group names would be taken for computers: nothing is sent.
      PrintText(stderr, list.Error);
      exitCode = 2;
      showWindow = false;
    } else if (!jobs.empty()) {
      exitCode = RunCommandLineSend(jobs, asTyped);
      showWindow = false;
    } else {
      if (!error.isEmpty())
        PrintText(stderr, error);
      if (!gui) {
        PrintText(stderr, CommandLineUsageText(ExecutableName()));
        exitCode = TCommandLineSend::ExitRejected;
        showWindow = false;
      }
    }
  }
  if (showWindow) {
    if (gui) {
      exitCode = RunWindow(*gui);
    } else {
      PrintText(stderr, u"No display is available for the window; see -? for sending from the command line."_s);
      exitCode = 1;
    }
  }
  // Background work that is still busy once the bounded wait is over (a
  // delivery in a slow call, a check of a silent host) is released, not
  // waited for: the process ends without it.
  if (!StopProgram())
    EndWithoutWaiting(exitCode);
  return exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
  InitGlobalLogger();
  InstallLoggingHooks();
  const int exitCode = Run(argc, argv);
  TLoggingManager::ReleaseInstance();
  RemoveLoggingHooks();
  FinalizeGlobalLogger();
  return exitCode;
}
