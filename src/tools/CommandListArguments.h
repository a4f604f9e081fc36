#pragma once

#include "platform/ProcessStart.h"
#include "tools/CommandListModel.h"

#include <QString>
#include <QStringList>

// From a tool's template to the program and its argument list. The template
// is split into arguments first and the placeholders are filled inside each
// argument, so a value can never become a second argument, a shell command
// or an option; the values themselves are checked before they are used.

enum TSubstituteOption
{
  soLeaveUnknown = 0x1,
  soRaiseOnUnknown = 0x2
};
using TSubstituteOptions = int;

class TParameterSubstitutor
{
public:
  // Fills "%name%" placeholders (any letter case) with the context's
  // non-empty values; an unknown one stays (or raises with soRaiseOnUnknown).
  // A display form: the result is never handed to a shell.
  static QString Substitute(const QString &ATemplate, const TCommandContext &AContext, TSubstituteOptions AOptions = 0);
  static bool ValidateTemplate(const QString &ATemplate, QStringList &AUnknownPlaceholders);
  static QStringList GetSupportedPlaceholders() { return SupportedPlaceholderNames(); }
};

// Splits a command line into arguments without a shell. Posix: blanks
// separate; single quotes keep everything literally; inside double quotes a
// backslash escapes only " \ $ and `; outside quotes it escapes any
// character; "$", "`", ";", "&" and the like are ordinary characters.
// Windows: the rules of CommandLineToArgvW for the arguments after the
// program. False with AError for an unclosed quote.
bool SplitCommandLine(const QString &AText, platform::TCommandLineSyntax ASyntax, QStringList &AArguments,
                      QString &AError);

// Whether a context value may go into a command line; otherwise AError
// names the placeholder and why.
bool ValidatePlaceholderValue(const QString &APlaceholder, const QString &AValue, QString &AError);

// What is started for a tool.
struct TPreparedCommand
{
  QString Program;
  QStringList Arguments;
  QString Directory;
  // Program, arguments and directory as they may be shown and kept: the
  // password as "****".
  QString DisplayProgram;
  QStringList DisplayArguments;
  QString DisplayDirectory;
  // For the program's standard input (empty: none).
  QString Input;
  // Variables added to the program's environment (name, value).
  QList<std::pair<QString, QString>> Environment;
  QString DisplayCommandLine() const;
};

// The forms of the password that keep it out of the argument list, which
// every local user can read: each stands as an argument of its own in a
// tool's parameters and is taken out of the list. "%user_password:stdin%"
// writes the password and a line break to the program's standard input;
// "%user_password:env=NAME%" puts it into the environment variable NAME.
inline constexpr char16_t PasswordInputForm[] = u"%user_password:stdin%";
inline constexpr char16_t PasswordEnvironmentForm[] = u"%user_password:env=NAME%";

// Whether the password goes into the argument list (or the program or
// working directory): "%user_password%" in any of the three.
bool PasswordInArguments(const QString &AFileName, const QString &AParameters, const QString &ADirectory);

// Splits, checks and fills a standard tool's program, parameters and
// directory for AContext. False with AError (translated) when the template
// cannot be split or a value is refused: the tool must not run then.
bool PrepareCommand(const TCommand &ACommand, const TCommandContext &AContext, platform::TCommandLineSyntax ASyntax,
                    TPreparedCommand &AResult, QString &AError);

// Whether a template (file name, parameters or directory) uses the placeholder (any case).
bool TemplateUsesPlaceholder(const TCommand &ACommand, const QString &APlaceholder);
