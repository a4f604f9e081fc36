#pragma once

#include "delivery/SendMessageController.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Sending a message from the command line: -to:, -message:, -title:, -type:, -time:.

enum TSwitchValueFlag : int
{
  svAttached = 1, // -to:PC1 or -toPC1
  svSeparate = 2, // -to PC1
};

// A switch is "-" or "/" and its whole name up to the first ":" (or the end),
// in any letter case: -to:PC1 is "to", -topic:PC1 is "topic", -toPC1 is "topc1".

// Looks for a switch in the program arguments (without the program name);
// the first match wins. svAttached takes the value after the colon (empty
// without one); svSeparate also takes the next argument after a bare switch,
// unless that one is a switch itself.
bool FindSwitchValue(const QStringList &AArgs, const QString &ASwitch, QString &AValue, int AFlags = svAttached);
// "-?", "/?", "-h" or "/h" as a whole argument.
bool IsUsageRequested(const QStringList &AArgs);
// Every switch must be one the program knows, given once, and carry a value
// only if it takes one; false with the reason otherwise. Arguments that are
// no switch are not looked at.
bool CheckSwitches(const QStringList &AArgs, QString &AError);

// The longest auto-close time the window offers (60 hours); longer times and
// negative ones are clamped to 0..this.
constexpr std::uint32_t MaxAutoCloseSeconds = 60 * 3600;

struct TCommandLineMessage
{
  QString To;
  QString Title;
  QString Message;
  std::uint32_t Style = 0;
  std::uint32_t Time = 0;
};

using TExpandVariables = std::function<QString(const QString &)>;

// Parses the switches; false when -to: names nobody, a name holds a control
// character, the message is empty, or a message file could not be read
// whole (AError says why; nothing is sent then).
// ATyped receives the title and message before their variables were
// expanded (the message file's text when the message came from a file).
bool ParseCommandLine(const QStringList &AArgs, TCommandLineMessage &AMessage, const TExpandVariables &AExpand,
                      QString *AError = nullptr, TCommandLineMessage *ATyped = nullptr);

// A message file may hold at most this many bytes: a message box shows no
// more than a screenful of text.
constexpr qint64 MaxMessageFileBytes = 16 * 1024;

// Reads a message file: a regular file of at most MaxMessageFileBytes; UTF-8
// or UTF-16 by its BOM, else UTF-8, else the system's ANSI code page; text
// with NUL characters is refused. Lines are joined with CR LF, no break after
// the last. False with the reason on any failure.
bool ReadMessageFile(const QString &APath, QString &AText, QString &AError);

// Splits at commas when there is one, else at blanks; double quotes protect
// a separator; names are trimmed and empty ones dropped.
QStringList SplitRecipientNames(const QString &ATo);

// The computers a name stands for in the computer list: every computer of a
// group (depth first, in tree order) or the one computer's stored name;
// nothing when the list has no such group or computer.
using TRecipientLookup = std::function<std::optional<QStringList>(const QString &AName)>;

std::vector<TSendMessageJob> BuildJobs(const TCommandLineMessage &AMessage, const TRecipientLookup &ALookup);

QString CommandLineUsageText(const QString &AExecutableName);
