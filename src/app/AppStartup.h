#pragma once

#include "computerlist/ComputerListModel.h"
#include "delivery/SendMessageCommandLine.h"
#include "delivery/SendMessageController.h"

#include <QStringList>

#include <memory>

// What runs around the window or a command-line send: the program's paths,
// the options file with every option group, logging, the list formats; and
// their saving at the end.
void StartProgram(const QStringList &AArguments);
void FinishProgram();

// The end of the program is bounded: the process is gone within 2 s of the
// window's close whatever the network does. The end begins when the window
// closes (or a command-line send ends): the clock starts, every background
// work registered for shutdown is cancelled, and from then on nothing that
// background work posts to the main thread runs, so no late result reaches
// the closing window or the log. Runs once; later calls do nothing.
constexpr int ShutdownBudgetMs = 1500;
void MarkProgramClosing();
// In order: the end begins (MarkProgramClosing, if the close did not begin
// it), the options are saved (FinishProgram), the last line is logged and
// the log is closed (nothing written after it), then the application's pool
// is waited for until the budget is spent. True when every background task has ended;
// false when one still runs: the caller then ends the process without
// freeing what that task may still use (the logger, translator, caches).
bool StopProgram();

// The default computer list of the options, for a command-line send.
struct TDefaultComputerList
{
  std::unique_ptr<TComputerList> List; // never null; empty when there is no usable list
  // Why the list named in the options could not be read (missing, not a
  // file, damaged): names would be taken for computers that stand for
  // groups, so nothing may be sent. Empty when the list was read.
  QString Error;
};
TDefaultComputerList LoadDefaultComputerList();

// Names to computers through the list: a group stands for its computers
// (depth first, in tree order), a computer for its stored name.
TRecipientLookup RecipientLookupFor(const TComputerList &AList);

// Copies the general options (check, time-out, port, workers) into a controller.
void ApplyGeneralOptions(TSendMessageController &AController);

// Whether a window can be shown (a display or a Qt platform is configured).
bool HasDisplay();
