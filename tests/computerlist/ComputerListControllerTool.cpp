// Drives the list controller from a command line, for checks by outside
// scripts (a Python listener, Python's json module):
//   status LIST PORT        TCP status check twice; waits for a line on stdin in between
//   import LIVE FILE MODE OUT   MODE = add | replace | all; saves the result to OUT
//   open GOOD BAD           opens GOOD, then BAD; prints what the controller kept
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListSerializers.h"
#include "logging/LoggingLogger.h"
#include "support/RecordingLogWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Every prompt declines or answers empty: AskSaveChanges answers paNo, both file questions answer
// an empty name, the import mode and delete questions answer false, and messages are dropped, so a
// run without a user never blocks on a dialog.
class TNoPrompts : public IComputerListPrompts
{
public:
  TAnswer AskSaveChanges(QObject *) override { return paNo; }
  QString AskOpenFileName(QObject *, const QString &, const QString &, const QString &) override { return {}; }
  QString AskSaveFileName(QObject *, const QString &, const QString &, const QString &, const QString &) override
  {
    return {};
  }
  bool AskImportMode(QObject *, TComputerImportMode &) override { return false; }
  bool ConfirmDelete(QObject *, const QString &) override { return false; }
  void ShowError(QObject *, const QString &) override {}
  void ShowInformation(QObject *, const QString &) override {}
};

void Print(const QString &AText)
{
  // Each line is flushed right away, so a script reading the pipe sees "ready" before the tool
  // blocks on stdin.
  std::printf("%s\n", AText.toUtf8().constData());
  std::fflush(stdout);
}

void PrintStatuses(TComputerListController &AController)
{
  // The tree is walked with an explicit stack. Children are pushed in order and popped from the
  // back, so siblings print in reverse: a group holding PC1 then PC2 prints PC2 first. Groups
  // print no line of their own.
  std::vector<TComputerListItem *> stack{AController.ComputerList()};
  while (!stack.empty()) {
    TComputerListItem *item = stack.back();
    stack.pop_back();
    if (item->ItemType() == itComputer)
      Print(item->Name() + (static_cast<TComputerObject *>(item)->IsOnline() ? u" online"_s : u" offline"_s));
    else
      for (TComputerListItem *child : static_cast<TGroupObject *>(item)->Children())
        stack.push_back(child);
  }
}

void RunUpdate(TComputerListController &AController)
{
  AController.Update();
  // The wait polls every 5 ms and gives up after 30000 ms, so checks can still be pending when the
  // statuses are printed.
  QDeadlineTimer deadline(30000);
  while (AController.PendingStatusChecks() > 0 && !deadline.hasExpired())
    QThread::msleep(5);
  // No event loop runs in this tool, so events posted while waiting are delivered here, before the
  // caller prints.
  QCoreApplication::sendPostedEvents();
}

int Run(const QStringList &AArgs)
{
  // The controller gets prompts that always decline, so no call below can stop to ask a question.
  auto controller = std::make_unique<TComputerListController>(std::make_shared<TNoPrompts>(), true, false);
  const QString command = AArgs.value(1);
  // Each command needs its exact argument count; anything else falls through to the usage line.
  if (command == u"status"_s && AArgs.size() == 4) {
    controller->LoadFromFile(AArgs[2]);
    // The list is checked twice, and the outside script can change its listener while this tool
    // waits on stdin in between.
    controller->SetCheckState(cstTCPConnect);
    controller->SetCheckTCPPort(AArgs[3].toInt());
    controller->SetCheckTimeout(1000);
    RunUpdate(*controller);
    PrintStatuses(*controller);
    Print(u"ready"_s);
    std::string line;
    // Blocks until the script writes a line or closes stdin.
    std::getline(std::cin, line);
    RunUpdate(*controller);
    PrintStatuses(*controller);
    return 0;
  }
  if (command == u"import"_s && AArgs.size() == 6) {
    controller->LoadFromFile(AArgs[2]);
    const QString mode = AArgs[4];
    TComputerImportStatistics stats;
    // "replace" and "add" each set one flag; any other mode, such as "all", passes both as false.
    controller->ImportComputerList(AArgs[3], mode == u"replace"_s, mode == u"add"_s, stats);
    controller->SaveAs(AArgs[5]);
    // The summary's CR LF line ends become LF, so a script reading lines gets no stray CR.
    Print(FormatComputerImportSummary(stats).replace(u"\r\n"_s, u"\n"_s));
    return 0;
  }
  if (command == u"open"_s && AArgs.size() == 4) {
    controller->LoadFromFile(AArgs[2]);
    // The second load is expected to throw; the lines after it print what the controller kept of
    // the first file.
    try {
      controller->LoadFromFile(AArgs[3]);
      Print(u"opened the bad file?!"_s);
    } catch (const std::exception &e) {
      Print(u"error: "_s + QString::fromUtf8(e.what()));
    }
    Print(u"file: "_s + controller->FileName());
    Print(u"computers: "_s + QString::number(controller->ComputerList()->ComputerCount()));
    Print(u"modified: "_s + (controller->Modified() ? u"yes"_s : u"no"_s));
    return 0;
  }
  // An unknown command or a wrong argument count prints usage and returns 2.
  Print(u"usage: status LIST PORT | import LIVE FILE add|replace|all OUT | open GOOD BAD"_s);
  return 2;
}

} // namespace

int main(int argc, char **argv)
{
  InitGlobalLogger();
  int result = 0;
  // The writer is created outside the block so its records can still be read after
  // QCoreApplication is gone.
  auto writer = std::make_shared<TRecordingLogWriter>();
  {
    QCoreApplication app(argc, argv);
    RegisterComputerListSerializers();
    GlobalLogger()->AddWriter(writer);
    SetLogLevel(llDebug);
    // An exception escaping a command, such as a failed load in status or import, prints "failed:"
    // and exits with 1.
    try {
      result = Run(app.arguments());
    } catch (const std::exception &e) {
      Print(u"failed: "_s + QString::fromUtf8(e.what()));
      result = 1;
    }
    // Waiting up to 5000 ms lets queued records reach the writer before it is removed.
    GlobalLogger()->WaitUntilIdle(5000);
    GlobalLogger()->RemoveWriter(writer);
  }
  // The log goes to stderr once the command is done, so stdout carries only the command's own
  // lines.
  for (const TLogRecord &record : writer->Records())
    std::fprintf(stderr, "[%s] %s: %s\n", LogLevelToString(record.FLevel).toUtf8().constData(),
                 record.FCategory.toUtf8().constData(), record.FMessage.toUtf8().constData());
  FinalizeGlobalLogger();
  return result;
}
