// Splitting a tool's template into arguments, quoting them back for
// Windows, and filling the placeholders inside each argument.
#include "platform/ProcessStart.h"
#include "support/QtPrinters.h"
#include "tools/CommandListArguments.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::TCommandLineSyntax;

namespace {

// Returns the split arguments, or the single entry "<error>" when SplitCommandLine refuses the
// text, so that failures can sit in the same expected-list tables. Any partial result is replaced
// by that entry. The message goes to AError when one is given.
QStringList Split(const QString &AText, TCommandLineSyntax ASyntax, QString *AError = nullptr)
{
  QStringList Result;
  QString Error;
  if (!SplitCommandLine(AText, ASyntax, Result, Error))
    Result = QStringList{u"<error>"_s};
  if (AError)
    *AError = Error;
  return Result;
}

// Blanks and tabs separate words. Single quotes keep backslashes literal. In double quotes a
// backslash escapes a quote but stays before other characters ("e\f" stays e\f). A backslash
// outside quotes escapes a blank. Operators and substitutions stay plain words, and "" gives an
// empty argument. Adjacent quoted parts join into one word, blanks alone give no arguments, and an
// unclosed quote of either kind fails.
TEST(CommandListSplit, PosixSplitsLikeAShellWithoutExpandingAnything)
{
  const struct
  {
    QString Text;
    QStringList Expected;
  } Cases[] = {
    {u"a  b\tc"_s, {u"a"_s, u"b"_s, u"c"_s}},
    {u"'x y' \"p q\""_s, {u"x y"_s, u"p q"_s}},
    {u"-e ssh %computer_name%"_s, {u"-e"_s, u"ssh"_s, u"%computer_name%"_s}},
    {u"\"a\\\"b\" 'c\\d' \"e\\f\""_s, {u"a\"b"_s, u"c\\d"_s, u"e\\f"_s}},
    {u"x\\ y"_s, {u"x y"_s}},
    {u"$(id) `id` ; && | >out"_s, {u"$(id)"_s, u"`id`"_s, u";"_s, u"&&"_s, u"|"_s, u">out"_s}},
    {u"\"\" ''"_s, {QString(), QString()}},
    {u"pre'fix'\"ed\""_s, {u"prefixed"_s}},
    {u"   "_s, {}},
    {u"'unclosed"_s, {u"<error>"_s}},
    {u"\"unclosed"_s, {u"<error>"_s}},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Split(Case.Text, TCommandLineSyntax::Posix), Case.Expected) << Case.Text.toStdString();
}

// Backslashes are literal unless a quote follows. An even count before a quote is halved and the
// quote opens or closes a part: a, four backslashes, "b c" gives a\\b c. An odd count is halved
// and the quote is kept: three backslashes then a quote give \". Inside quotes "" is a literal
// quote. Single quotes mean nothing, and an unclosed double quote runs to the end.
TEST(CommandListSplit, WindowsFollowsCommandLineToArgvRules)
{
  const struct
  {
    QString Text;
    QStringList Expected;
  } Cases[] = {
    {u"a \"b c\" d"_s, {u"a"_s, u"b c"_s, u"d"_s}},
    {u"\\\\server\\share\\ x"_s, {u"\\\\server\\share\\"_s, u"x"_s}},
    {u"\"a\\\"b\""_s, {u"a\"b"_s}},
    {u"a\\\\\\\\\"b c\""_s, {u"a\\\\b c"_s}},
    {u"a\\\\\\\"b"_s, {u"a\\\"b"_s}},
    {u"\"a\"\"b\""_s, {u"a\"b"_s}},
    {u"/v:%computer_name% /admin"_s, {u"/v:%computer_name%"_s, u"/admin"_s}},
    {u"'single' quotes"_s, {u"'single'"_s, u"quotes"_s}},
    {u"\"open"_s, {u"open"_s}},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Split(Case.Text, TCommandLineSyntax::Windows), Case.Expected) << Case.Text.toStdString();
}

// Whatever an argument holds, the quoted command line splits back into it.
TEST(CommandListSplit, WindowsQuotingRoundTrips)
{
  // Covers the inputs the splitting rules treat specially: the empty argument, backslashes at the
  // end or before a quote, blanks and tabs, and characters that shells or cmd.exe take as
  // operators.
  const QStringList Arguments{QString(),
                              u"plain"_s,
                              u"two words"_s,
                              u"a\"b"_s,
                              u"ends\\"_s,
                              u"ends with space\\"_s,
                              u"\\\\server\\share\\"_s,
                              u"quote at end\\\""_s,
                              u"\\\"\\\\\""_s,
                              u"tab\there"_s,
                              u"x; touch /tmp/pwned"_s,
                              u"&& | < > ^ %path%"_s};
  std::vector<std::u16string> Wide;
  for (const QString &Argument : Arguments)
    Wide.push_back(Argument.toStdU16String());
  // All arguments go into one line, so a quoting mistake in one argument also shifts the ones
  // after it, and the list comparison catches that.
  const QString Line = QString::fromStdU16String(platform::BuildWindowsCommandLine(Wide));
  EXPECT_EQ(Split(Line, TCommandLineSyntax::Windows), Arguments) << Line.toStdString();
}

// Only the file name, the parameters and the directory vary in these tests; the other fields are
// fixed.
TCommand Tool(const QString &AFileName, const QString &AParameters, const QString &ADirectory = QString())
{
  return TCommand(u"Tool"_s, u"open"_s, AFileName, AParameters, ADirectory, QString());
}

TEST(CommandListPrepare, PlaceholdersAreFilledInsideTheirArgument)
{
  // The password holds a blank and a quote, which shows that a filled value stays one argument and
  // is not split again.
  TCommandContext Context = TCommandContext::Create(u"host-1.example"_s, u"Jane Doe"_s, u"pa ss\"word"_s);
  Context.ComputerIP = u"10.0.0.5"_s;
  Context.Path = u"\\\\host-1.example"_s;
  TPreparedCommand Prepared;
  QString Error;
  // %COMPUTER_NAME% is matched regardless of case, and the file name's placeholder is filled as
  // well. The single-quoted '%user_name%' becomes the one argument Jane Doe.
  ASSERT_TRUE(PrepareCommand(Tool(u"/usr/bin/%computer_name%-tool"_s,
                                  u"--host=%COMPUTER_NAME% '%user_name%' -p %user_password% %computer_ip% "
                                  u"%session_id% \"%path%\""_s,
                                  u"/tmp"_s),
                             Context, TCommandLineSyntax::Posix, Prepared, Error))
    << Error.toStdString();
  EXPECT_EQ(Prepared.Program, u"/usr/bin/host-1.example-tool"_s);
  EXPECT_EQ(Prepared.Directory, u"/tmp"_s);
  // The session id has no value (0): its placeholder stays as written.
  EXPECT_EQ(Prepared.Arguments, (QStringList{u"--host=host-1.example"_s, u"Jane Doe"_s, u"-p"_s, u"pa ss\"word"_s,
                                             u"10.0.0.5"_s, u"%session_id%"_s, u"\\\\host-1.example"_s}));
  // The password argument (index 3) is masked in the display form, and the display command line
  // holds no part of it.
  EXPECT_EQ(Prepared.DisplayArguments.value(3), u"****"_s);
  EXPECT_FALSE(Prepared.DisplayCommandLine().contains(u"pa ss"_s));
}

// A value that is not what its placeholder stands for refuses the run.
TEST(CommandListPrepare, RefusesValuesThatCouldChangeTheCommand)
{
  // Each case names the text the error must contain. Refused values hold shell operators,
  // substitutions or quotes. A leading dash is refused whether the value is the whole argument or
  // only starts it. An unclosed quote in the template is named in the error too.
  const struct
  {
    QString Parameters;
    TCommandContext Context;
    QString ErrorPart;
  } Cases[] = {
    {u"%computer_name%"_s, TCommandContext::Create(u"x; touch /tmp/pwned"_s), u"%computer_name%"_s},
    {u"%computer_name%"_s, TCommandContext::Create(u"$(id)"_s), u"%computer_name%"_s},
    {u"%computer_name%"_s, TCommandContext::Create(u"`id`"_s), u"%computer_name%"_s},
    {u"%computer_name%"_s, TCommandContext::Create(u"a\"b"_s), u"%computer_name%"_s},
    {u"%computer_name%"_s, TCommandContext::Create(u"a && b"_s), u"%computer_name%"_s},
    {u"ssh %computer_name%"_s, TCommandContext::Create(u"-oProxyCommand=touch"_s), u"%computer_name%"_s},
    {u"ssh %computer_name%"_s, TCommandContext::Create(u"-host"_s), u"\"-\""_s},
    {u"%user_name%@%computer_name%"_s, TCommandContext::Create(u"host"_s, u"-oProxyCommand=x"_s, QString()), u"-"_s},
    {u"%user_name%"_s, TCommandContext::Create(u"host"_s, u"a\"b"_s, QString()), u"%user_name%"_s},
    {u"%user_name%"_s, TCommandContext::Create(u"host"_s, u"a`id`"_s, QString()), u"%user_name%"_s},
    {u"%user_password%"_s, TCommandContext::Create(u"host"_s, u"u"_s, u"line\nbreak"_s), u"%user_password%"_s},
    {u"'%computer_name%"_s, TCommandContext::Create(u"host"_s), u"quote"_s},
  };
  for (const auto &Case : Cases) {
    TPreparedCommand Prepared;
    QString Error;
    EXPECT_FALSE(
      PrepareCommand(Tool(u"prog"_s, Case.Parameters), Case.Context, TCommandLineSyntax::Posix, Prepared, Error))
      << Case.Parameters.toStdString() << " / " << Case.Context.ToString().toStdString();
    EXPECT_TRUE(Error.contains(Case.ErrorPart)) << Error.toStdString();
    // Checked for every case: the refused password with a line break never appears in any error
    // text.
    EXPECT_FALSE(Error.contains(u"line\nbreak"_s));
  }
}

// cmd.exe parses its command line again after the program has split it:
// values for it must not hold its operators; other programs take them as they are.
TEST(CommandListPrepare, CommandInterpreterGetsNoOperatorsFromValues)
{
  // The password holds cmd.exe's & operator.
  const TCommandContext Context = TCommandContext::Create(u"host"_s, u"admin"_s, u"a&calc"_s);
  const struct
  {
    QString Program;
    TCommandLineSyntax Syntax;
    bool Runs;
  } Cases[] = {
    {u"cmd.exe"_s, TCommandLineSyntax::Windows, false},
    {u"C:\\Windows\\System32\\CMD.EXE"_s, TCommandLineSyntax::Windows, false},
    {u"tools\\connect.bat"_s, TCommandLineSyntax::Windows, false},
    {u"net.exe"_s, TCommandLineSyntax::Windows, true},
    {u"cmd.exe"_s, TCommandLineSyntax::Posix, true},
  };
  for (const auto &Case : Cases) {
    TPreparedCommand Prepared;
    QString Error;
    EXPECT_EQ(PrepareCommand(Tool(Case.Program, u"/c net use \\\\%computer_name% %user_password%"_s), Context,
                             Case.Syntax, Prepared, Error),
              Case.Runs)
      << Case.Program.toStdString();
    if (!Case.Runs) {
      // The error names the placeholder but never repeats the refused value.
      EXPECT_TRUE(Error.contains(u"%user_password%"_s)) << Error.toStdString();
      EXPECT_FALSE(Error.contains(u"calc"_s));
    }
  }
  // The template's own operators are the tool author's and stay allowed.
  TPreparedCommand Prepared;
  QString Error;
  // The & written in the template itself is accepted; only filled-in values are checked for
  // operators.
  EXPECT_TRUE(PrepareCommand(Tool(u"cmd.exe"_s, u"/k ping %computer_name% & pause"_s), Context,
                             TCommandLineSyntax::Windows, Prepared, Error))
    << Error.toStdString();
}

// Which arguments a program reads once more decides where a value with a
// blank is refused: the command of a shell, of ssh's remote side, of a
// launcher's shell; never a plain argument or a shell's positional one.
TEST(CommandListPrepare, ValuesAreCheckedWhereTheProgramReadsThemAgain)
{
  const TCommandContext Context = TCommandContext::Create(u"host"_s, u"Jane Doe"_s, QString());
  // Runs is false where the user name with its blank would land in text that something parses
  // again. That covers the remote command ssh takes after the host, sh -c or bash -lc behind sudo
  // or timeout, sudo -s, env -S, su -c, watch and powershell -Command. It is true for plain
  // arguments, env assignments, and a script's or sh -c's positional arguments.
  const struct
  {
    QString Program;
    QString Parameters;
    bool Runs;
    // Defaults to Posix, so only the Windows cases set it.
    TCommandLineSyntax Syntax = TCommandLineSyntax::Posix;
  } Cases[] = {
    {u"ssh"_s, u"-l %user_name% %computer_name% uptime"_s, true},
    {u"ssh"_s, u"-p 22 %computer_name% ls /home/%user_name%"_s, false},
    {u"sudo"_s, u"-u root id %user_name%"_s, true},
    {u"sudo"_s, u"-u root sh -c \"id %user_name%\""_s, false},
    {u"sudo"_s, u"-s id %user_name%"_s, false},
    {u"timeout"_s, u"5 bash -lc \"id %user_name%\""_s, false},
    {u"env"_s, u"-i NAME=%user_name% prog"_s, true},
    {u"env"_s, u"-vS\"prog %user_name%\""_s, false},
    {u"su"_s, u"- admin -c \"ls %user_name%\""_s, false},
    {u"/bin/sh"_s, u"./script.sh %user_name%"_s, true},
    {u"/bin/sh"_s, u"-c 'id \"$1\"' sh %user_name%"_s, true},
    {u"watch"_s, u"id %user_name%"_s, false},
    {u"powershell.exe"_s, u"-NoProfile -Command \"Get-ADUser %user_name%\""_s, false, TCommandLineSyntax::Windows},
    {u"net.exe"_s, u"user \"%user_name%\""_s, true, TCommandLineSyntax::Windows},
  };
  for (const auto &Case : Cases) {
    TPreparedCommand Prepared;
    QString Error;
    EXPECT_EQ(PrepareCommand(Tool(Case.Program, Case.Parameters), Context, Case.Syntax, Prepared, Error), Case.Runs)
      << Case.Program.toStdString() << " " << Case.Parameters.toStdString() << ": " << Error.toStdString();
    if (!Case.Runs) {
      // A refused run names the placeholder whose value caused it.
      EXPECT_TRUE(Error.contains(u"%user_name%"_s)) << Error.toStdString();
    }
  }
}

// Names match in any case. Unknown ones such as %abc1% stay as written unless soRaiseOnUnknown
// asks for an exception. A session id of 7 is filled in, and an empty context leaves %user_name%
// in place.
TEST(CommandListSubstitute, FillsKnownPlaceholdersAndKeepsTheRest)
{
  TCommandContext Context = TCommandContext::Create(u"pc1"_s, u"admin"_s, u"secret"_s);
  Context.SessionID = 7;
  EXPECT_EQ(
    TParameterSubstitutor::Substitute(u"/v:%Computer_Name% %user_password% %session_id% %abc1% %other%"_s, Context),
    u"/v:pc1 secret 7 %abc1% %other%"_s);
  EXPECT_EQ(TParameterSubstitutor::Substitute(QString(), Context), QString());
  EXPECT_EQ(TParameterSubstitutor::Substitute(u"%user_name%"_s, TCommandContext::Empty()), u"%user_name%"_s);
  EXPECT_THROW(TParameterSubstitutor::Substitute(u"%other%"_s, Context, soRaiseOnUnknown),
               EParameterSubstitutionException);
  QStringList Unknown;
  // For %foo% and %FOO% it returns false and lists "foo" only once; the known %computer_ip% is not
  // listed.
  EXPECT_FALSE(TParameterSubstitutor::ValidateTemplate(u"%foo% %computer_ip% %FOO%"_s, Unknown));
  EXPECT_EQ(Unknown, QStringList{u"foo"_s});
  // The supported names, in this exact order.
  EXPECT_EQ(TParameterSubstitutor::GetSupportedPlaceholders(),
            (QStringList{u"computer_name"_s, u"computer_ip"_s, u"user_name"_s, u"user_password"_s, u"path"_s,
                         u"session_id"_s}));
}

} // namespace
