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
