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

// The default computer list of the options (empty when it is missing or
// cannot be read; the reason is logged).
std::unique_ptr<TComputerList> LoadDefaultComputerList();

// Names to computers through the list: a group stands for its computers
// (depth first, in tree order), a computer for its stored name.
TRecipientLookup RecipientLookupFor(const TComputerList &AList);

// Copies the general options (check, time-out, port, workers) into a controller.
void ApplyGeneralOptions(TSendMessageController &AController);

// Whether a window can be shown (a display or a Qt platform is configured).
bool HasDisplay();
