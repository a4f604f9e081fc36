// Running tools: what is started (through a recording starter and for
// real), the history, failures, internal commands, passwords, and the
// injection table against real programs.
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"
#include "support/WaitFor.h"
#include "tools/CommandListManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct TStartRecord
{
  platform::TProcessStartRequest Request;
};

// Fixture that captures the global logger's output with a recording writer and builds tool
// managers on an in-memory database, optionally with a starter that records requests instead of
// running programs.
class CommandListExecutionTest : public ::testing::Test
{
protected:
  // Debug level lets debug lines be captured too; waiting for the logger before Clear drains
  // records queued by earlier tests, so only this test's lines remain.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    GlobalLogger()->AddWriter(FLog);
    GlobalLogger()->SetMinLevel(llDebug);
    GlobalLogger()->WaitUntilIdle(5000);
    FLog->Clear();
  }
  // The logger is global and outlives the test, so the level is put back to info and the writer
  // detached.
  void TearDown() override
  {
    GlobalLogger()->SetMinLevel(llInfo);
    GlobalLogger()->RemoveWriter(FLog);
  }
  // Waits for the asynchronous logger first, so lines written just before the call are included.
  QStringList LogLines()
  {
    GlobalLogger()->WaitUntilIdle(5000);
    QStringList Lines;
    for (const auto &Record : FLog->Records())
      Lines << Record.FMessage;
    return Lines;
  }
  // A starter that records the request and "starts" process 4242, which
  // ends at once with AExitCode.
  TProcessStarter Recording(int AExitCode = 0)
  {
    // AOnExit is called before returning, so the exit code is already recorded when ExecuteCommand
    // returns and history checks need no waiting.
    return [this, AExitCode](const platform::TProcessStartRequest &ARequest, platform::TProcessExitHandler AOnExit,
                             std::u16string &) {
      FStarted.push_back(ARequest);
      if (AOnExit)
        AOnExit(AExitCode);
      return std::int64_t{4242};
    };
  }
  // An empty starter makes the manager start real processes, which is what the tests calling
  // Manager() without Recording rely on; parameters are split with POSIX rules.
  std::unique_ptr<TCommandsManager> Manager(TProcessStarter AStarter = {})
  {
    return std::make_unique<TCommandsManager>(u":memory:"_s, QString(), std::move(AStarter),
                                              platform::TCommandLineSyntax::Posix);
  }

  QTemporaryDir FDir;
  std::shared_ptr<TRecordingLogWriter> FLog = std::make_shared<TRecordingLogWriter>();
  // Every request the Recording starter received, in call order.
  std::vector<platform::TProcessStartRequest> FStarted;
};

TEST_F(CommandListExecutionTest, StartsTheArgumentListAndKeepsThePasswordOutOfLogAndHistory)
{
  // The recording starter reports exit code 3, which must reach the history entry.
  auto Tools = Manager(Recording(3));
  TCommandCategory *Category = Tools->AddCategory(u"Remote"_s);
  const TCommand *Tool =
    Category->AddCommand(u"Connect"_s, u"Maximize"_s, u"xfreerdp"_s,
                         u"/v:%computer_name% /u:%user_name% /p:%user_password%"_s, u"/tmp"_s, QString());
  // The parameter string is split before substitution, so "T0p s3cret" stays inside the single
  // argument "/p:T0p s3cret" despite its blank.
  Tools->ExecuteCommand(Tool, TCommandContext::Create(u"pc-7"_s, u"admin"_s, u"T0p s3cret"_s));
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(FStarted[0].Program, u"xfreerdp");
  EXPECT_EQ(FStarted[0].Arguments, (std::vector<std::u16string>{u"/v:pc-7", u"/u:admin", u"/p:T0p s3cret"}));
  EXPECT_EQ(FStarted[0].Directory, u"/tmp");
  EXPECT_EQ(FStarted[0].ShowMode, 3);
  const auto History = Tools->GetExecutionHistory();
  ASSERT_EQ(History.size(), 1u);
  EXPECT_TRUE(History[0].Success);
  EXPECT_EQ(History[0].Program, u"xfreerdp"_s);
  // The history keeps the argument list with the password replaced by four asterisks; the context
  // keeps the user name but drops the password.
  EXPECT_EQ(History[0].Arguments, (QStringList{u"/v:pc-7"_s, u"/u:admin"_s, u"/p:****"_s}));
  EXPECT_EQ(History[0].ProcessId, 4242);
  EXPECT_EQ(History[0].ExitCode, 3);
  EXPECT_TRUE(History[0].Context.UserPassword.isEmpty());
  EXPECT_EQ(History[0].Context.UserName, u"admin"_s);
  const QStringList Lines = LogLines();
  // filter() matches substrings, so exactly one log line may carry the success text.
  EXPECT_TRUE(Lines.filter(u"Command executed successfully: Connect"_s).size() == 1) << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines.filter(u"s3cret"_s).isEmpty()) << Lines.filter(u"s3cret"_s).join(u'\n').toStdString();
  // The masked form must appear in the log at least once, so the masking is seen and not just the
  // omission of the line.
  EXPECT_TRUE(Lines.filter(u"****"_s).size() >= 1);
}

// The password in the program field or the working folder is masked
// wherever the run is shown or kept: the error of a failed start (the
// message box), the history and the log.
TEST_F(CommandListExecutionTest, APasswordInTheProgramIsMaskedEverywhere)
{
  auto Tools = Manager();
  // The program path does not exist, so the real start fails and the password inside the path must
  // be masked in the error.
  const TCommand *Tool = Tools->AddCategory(u"C"_s)->AddCommand(
    u"Vault"_s, u"open"_s, u"/nonexistent/%user_password%/bin"_s, u"%computer_name%"_s, u"/tmp"_s, QString());
  // ADD_FAILURE catches a call that returns without throwing.
  try {
    Tools->ExecuteCommand(Tool, TCommandContext::Create(u"pc"_s, u"jane"_s, u"Hunter2secret"_s));
    ADD_FAILURE() << "no error";
  } catch (const ECommandExecutionException &E) {
    // Only the start is compared because the reason appended after the colon comes from the
    // system.
    EXPECT_TRUE(E.Message().startsWith(u"Couldn't start /nonexistent/****/bin: "_s)) << E.Message().toStdString();
  }
  const auto History = Tools->GetExecutionHistory();
  ASSERT_EQ(History.size(), 1u);
  EXPECT_EQ(History[0].Program, u"/nonexistent/****/bin"_s);
  EXPECT_FALSE(History[0].ErrorMessage.contains(u"Hunter2"_s));
  const QStringList Lines = LogLines();
  EXPECT_TRUE(Lines.filter(u"Hunter2"_s).isEmpty()) << Lines.filter(u"Hunter2"_s).join(u'\n').toStdString();
}

// The password forms that keep it out of the argument list (which every
// local user can read in /proc): on standard input, or in an environment
// variable the tool names. A real process reports what it got.
TEST_F(CommandListExecutionTest, ThePasswordReachesInputOrEnvironmentNotTheArguments)
{
  auto Tools = Manager();
  const QString Out = FDir.filePath(u"out.json"_s);
  // The script writes a JSON array of its arguments after -c, all of standard input and the PW
  // variable (null when unset) into Out.
  const QString Script = u"import json,os,sys; json.dump([sys.argv[1:], sys.stdin.read(), os.environ.get('PW')], "
                         u"open('"_s +
                         Out + u"', 'w'))"_s;
  TCommandCategory *Category = Tools->AddCategory(u"C"_s);
  const TCommand *Both = Category->AddCommand(
    u"Both"_s, u"open"_s, u"python3"_s,
    u"-c \""_s + Script + u"\" %user_password:stdin% %user_name% %USER_PASSWORD:env=PW%"_s, QString(), QString());
  // Out is removed first so a file left by the previous run cannot pass; the run is real and
  // asynchronous, hence the wait for an exit code.
  const auto Run = [&](const TCommand *ATool, const QString &APassword) {
    QFile::remove(Out);
    Tools->ExecuteCommand(ATool, TCommandContext::Create(u"pc"_s, u"jane"_s, APassword));
    EXPECT_TRUE(WaitFor([&] { return Tools->GetExecutionHistory(1)[0].ExitCode.has_value(); }));
    QFile File(Out);
    EXPECT_TRUE(File.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(File.readAll()).array();
  };
  // Blanks, quotes and $( ) in the password show that neither input nor environment reinterprets
  // it.
  const QString Password = u"s3cret 'with' $(blanks)"_s;
  QJsonArray Got = Run(Both, Password);
  // Only the user name is left in the arguments: both password forms are taken out of the argument
  // list.
  EXPECT_EQ(Got[0].toArray(), QJsonArray{u"jane"_s});
  // Standard input receives the password followed by one newline.
  EXPECT_EQ(Got[1].toString(), Password + u'\n');
  EXPECT_EQ(Got[2].toString(), Password);
  // The history shows the argument list as started, without any placeholder and without the
  // password.
  EXPECT_EQ(Tools->GetExecutionHistory(1)[0].Arguments, (QStringList{u"-c"_s, Script, u"jane"_s}));
  // No password (the computer's credentials are the current user's): empty input, no variable.
  Got = Run(Both, QString());
  EXPECT_EQ(Got[1].toString(), QString());
  // With no password the variable is not set at all, so the script's lookup gives null rather than
  // an empty string.
  EXPECT_TRUE(Got[2].isNull());

  // The forms stand as arguments of their own, in the parameters only.
  for (const auto &[Program, Parameters] :
       {std::pair{u"prog"_s, u"--password=%user_password:stdin%"_s},
        std::pair{u"prog"_s, u"%user_password:env=1BAD%"_s}, std::pair{u"prog"_s, u"%user_password:file%"_s},
        std::pair{u"/opt/%user_password:stdin%"_s, QString()}}) {
    const TCommand *Wrong =
      Category->AddCommand(Program + Parameters, u"open"_s, Program, Parameters, QString(), QString());
    try {
      Tools->ExecuteCommand(Wrong, TCommandContext::Create(u"pc"_s, u"jane"_s, Password));
      ADD_FAILURE() << Parameters.toStdString();
    } catch (const ECommandExecutionException &E) {
      EXPECT_TRUE(E.Message().contains(u"must stand as an argument of its own"_s)) << E.Message().toStdString();
      // The refusal never repeats the password.
      EXPECT_FALSE(E.Message().contains(u"s3cret"_s));
    }
  }
}

// A program that cannot be started is an error: raised, logged at ERROR and
// recorded as a failure, never counted as a success.
TEST_F(CommandListExecutionTest, AFailedStartIsAnError)
{
  auto Tools = Manager();
  // A program name that is nowhere on PATH, started for real, so the start itself fails.
  const TCommand *Tool = Tools->AddCategory(u"C"_s)->AddCommand(u"Nothing"_s, u"open"_s, u"pp-no-such-program-here"_s,
                                                                u"%computer_name%"_s, QString(), QString());
  try {
    Tools->ExecuteCommand(Tool, TCommandContext::Create(u"pc"_s));
    ADD_FAILURE() << "no error";
  } catch (const ECommandExecutionException &E) {
    EXPECT_TRUE(E.Message().startsWith(u"Couldn't start pp-no-such-program-here: "_s)) << E.Message().toStdString();
    // TargetHost carries the computer the failed run was aimed at.
    EXPECT_EQ(E.TargetHost, u"pc"_s);
  }
  const auto History = Tools->GetExecutionHistory();
  ASSERT_EQ(History.size(), 1u);
  EXPECT_FALSE(History[0].Success);
  // The argument list is recorded even though nothing started.
  EXPECT_EQ(History[0].Arguments, QStringList{u"pc"_s});
  // Exactly one log line names the command in quotes with the start error.
  EXPECT_TRUE(LogLines().filter(u"Couldn't execute command \"Nothing\": Couldn't start"_s).size() == 1);
}

// A started tool that ends with a failure status, or is killed by a signal,
// leaves a warning with that status beside the start's success line; a
// clean end or an unknown status (-1) leaves none.
TEST_F(CommandListExecutionTest, AToolThatEndsBadlyIsLoggedAsAWarning)
{
  // Collects warning-level lines only, after waiting for the logger to flush.
  const auto Warnings = [this] {
    GlobalLogger()->WaitUntilIdle(5000);
    QStringList Lines;
    for (const auto &Record : FLog->Records())
      if (Record.FLevel == llWarning)
        Lines << Record.FMessage;
    return Lines;
  };
  // Exit codes 0 and -1 leave no warning; 3 and 134 each leave exactly one, with the target in its
  // text.
  const struct
  {
    int ExitCode;
    QString Warning;
  } Cases[] = {
    {0, QString()},
    {-1, QString()},
    {3, u"Command \"Tool\" ended with exit code 3 (target: pc-7)"_s},
    {134, u"Command \"Tool\" ended with exit code 134 (target: pc-7)"_s},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.ExitCode);
    FLog->Clear();
    // A new manager per case keeps one case's tools and history out of the next.
    auto Tools = Manager(Recording(Case.ExitCode));
    const TCommand *Tool = Tools->AddCategory(u"C"_s)->AddCommand(u"Tool"_s, u"open"_s, u"tool"_s, u"%computer_name%"_s,
                                                                  QString(), QString());
    Tools->ExecuteCommand(Tool, TCommandContext::Create(u"pc-7"_s));
    EXPECT_EQ(Warnings(), Case.Warning.isEmpty() ? QStringList() : QStringList{Case.Warning});
  }

  // A real process that crashes after its start was recorded.
  FLog->Clear();
  auto Tools = Manager();
  const TCommand *Crash = Tools->AddCategory(u"C"_s)->AddCommand(
    u"Crash"_s, u"open"_s, u"/bin/sh"_s, u"-c 'kill -KILL $$' %computer_name%"_s, QString(), QString());
  Tools->ExecuteCommand(Crash, TCommandContext::Create(u"pc-8"_s));
  ASSERT_TRUE(WaitFor([&] { return Tools->GetExecutionHistory(1)[0].ExitCode.has_value(); }));
  // A death by signal is recorded as 128 plus the signal number: 128 + 9 = 137.
  EXPECT_EQ(Tools->GetExecutionHistory(1)[0].ExitCode, 128 + 9);
  // The warning follows the exit asynchronously, so it is awaited on its own.
  ASSERT_TRUE(WaitFor([&] { return !Warnings().isEmpty(); }));
  EXPECT_EQ(Warnings(), QStringList{u"Command \"Crash\" ended with exit code 137 (target: pc-8)"_s});
}

// A working folder that is not there is named as the cause, not the program.
TEST_F(CommandListExecutionTest, AMissingWorkingFolderIsNamed)
{
  // Missing is never created; AFile is created empty, so it exists but is a file.
  const QString Missing = FDir.filePath(u"no-such-folder"_s);
  const QString AFile = FDir.filePath(u"a-file"_s);
  QFile File(AFile);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  const struct
  {
    QString Directory;
    QString Message;
  } Cases[] = {
    {Missing, u"Couldn't start /bin/true: the working folder "_s + Missing + u" doesn't exist"_s},
    {AFile, u"Couldn't start /bin/true: the working folder "_s + AFile + u" is not a folder"_s},
  };
  auto Tools = Manager();
  TCommandCategory *Category = Tools->AddCategory(u"C"_s);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Directory.toStdString());
    // Each tool is named after its folder's last component, so the two cases add distinct tools.
    const TCommand *Tool = Category->AddCommand(QFileInfo(Case.Directory).fileName(), u"open"_s, u"/bin/true"_s,
                                                QString(), Case.Directory, QString());
    try {
      Tools->ExecuteCommand(Tool, TCommandContext::Create(u"pc"_s));
      ADD_FAILURE() << "no error";
    } catch (const ECommandExecutionException &E) {
      // The exact text tells a missing folder from a path that is a file, and names the folder
      // instead of the program.
      EXPECT_EQ(E.Message(), Case.Message);
    }
  }
}

TEST_F(CommandListExecutionTest, InternalCommandsNeedAHandlerAndATimeLimitHolds)
{
  auto Tools = Manager(Recording());
  TCommandCategory *Category = Tools->AddCategory(u"C"_s);
  // A shutdown item while no shutdown handler is registered in the process-wide registry.
  const TCommand *Off = Category->AddItem(TCommand::CreateShutdownCommand(u"Off"_s));
  // The refusal is thrown, recorded once as a failure, and nothing reaches the starter.
  EXPECT_THROW(Tools->ExecuteCommand(Off, TCommandContext::Create(u"pc"_s)), ECommandExecutionException);
  ASSERT_EQ(Tools->GetExecutionHistoryCount(), 1);
  EXPECT_EQ(Tools->GetExecutionHistory(1)[0].ErrorMessage, u"No handler registered for internal command: %shutdown%"_s);
  EXPECT_TRUE(FStarted.empty());

  // The handler sleeps 400 ms: longer than the 50 ms limit below, well inside the 5000 ms one.
  class TSlowHandler : public IInternalCommandHandler
  {
  public:
    TInternalCommandType CommandType() const override { return ictSendMessage; }
    bool CanExecute(const TCommandContext &) const override { return true; }
    void Execute(const TCommandContext &) override { QThread::msleep(400); }
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool AValue) override { FEnabled = AValue; }
    bool FEnabled = true;
  };
  TInternalCommandRegistry &Registry = TInternalCommandRegistry::Instance();
  // The registry is a singleton, so this handler stays registered until it is unregistered below.
  Registry.RegisterHandler(std::make_shared<TSlowHandler>());
  EXPECT_THROW(Registry.ExecuteCommandWithTimeout(ictSendMessage, TCommandContext::Create(u"pc"_s), 50),
               ECommandTimeoutException);
  EXPECT_NO_THROW(Registry.ExecuteCommandWithTimeout(ictSendMessage, TCommandContext::Create(u"pc"_s), 5000));
  // A disabled handler makes ExecuteCommand throw even though it is still registered.
  Registry.DisableHandler(ictSendMessage);
  EXPECT_THROW(Registry.ExecuteCommand(ictSendMessage, TCommandContext::Create(u"pc"_s)), ECommandException);
  Registry.UnregisterHandler(ictSendMessage);
  EXPECT_FALSE(Registry.HasHandler(ictSendMessage));
  // A null handler is rejected with std::invalid_argument.
  EXPECT_THROW(Registry.RegisterHandler(nullptr), std::invalid_argument);
}

// A history record with only its name set, enough to check ordering and trimming.
TCommandExecutionRecord Named(const QString &AName)
{
  TCommandExecutionRecord Record;
  Record.CommandName = AName;
  return Record;
}

TEST_F(CommandListExecutionTest, HistoryKeepsTheNewestThousand)
{
  auto Tools = Manager(Recording());
  // The history limit is 1000 entries.
  EXPECT_EQ(Tools->MaxHistorySize(), 1000);
  for (int i = 0; i < 3; ++i)
    Tools->LogExecution(Named(u"T%1"_s.arg(i)));
  EXPECT_EQ(Tools->GetExecutionHistory(5).size(), 3u);
  // GetExecutionHistory returns newest first, so one entry is T2.
  EXPECT_EQ(Tools->GetExecutionHistory(1)[0].CommandName, u"T2"_s);
  // After T0 to T1000, 1001 entries in all, the limit of 1000 drops only T0, so the oldest left,
  // at the back, is T1.
  for (int i = 3; i < 1001; ++i)
    Tools->LogExecution(Named(u"T%1"_s.arg(i)));
  EXPECT_EQ(Tools->GetExecutionHistoryCount(), 1000);
  EXPECT_EQ(Tools->GetExecutionHistory().back().CommandName, u"T1"_s);
  Tools->ClearExecutionHistory();
  EXPECT_EQ(Tools->GetExecutionHistoryCount(), 0);
}

// %computer_ip% is the address the computer's name resolves to; a name that
// resolves to nothing refuses the run. The outcome reaches the callback.
TEST_F(CommandListExecutionTest, AsyncRunsResolveTheAddress)
{
  auto Tools = Manager(Recording());
  // The stub resolves only pc1; any other name gives an empty address.
  Tools->ResolveAddress = [](const QString &AName) { return AName == u"pc1"_s ? u"10.1.2.3"_s : QString(); };
  const TCommand *Ping = Tools->AddCategory(u"C"_s)->AddCommand(u"Ping"_s, u"open"_s, u"ping"_s,
                                                                u"-c 1 %computer_ip%"_s, QString(), QString());
  std::vector<std::pair<bool, QString>> Outcomes;
  const auto Callback = [&](bool ASuccess, const QString &AError) { Outcomes.emplace_back(ASuccess, AError); };
  // The outcome arrives through the callback, so WaitFor polls until it has been called.
  Tools->ExecuteCommandAsync(Ping, TCommandContext::Create(u"pc1"_s), Callback);
  ASSERT_TRUE(WaitFor([&] { return Outcomes.size() == 1; }));
  EXPECT_TRUE(Outcomes[0].first) << Outcomes[0].second.toStdString();
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(FStarted[0].Arguments.back(), u"10.1.2.3");
  Tools->ExecuteCommandAsync(Ping, TCommandContext::Create(u"nowhere"_s), Callback);
  ASSERT_TRUE(WaitFor([&] { return Outcomes.size() == 2; }));
  EXPECT_FALSE(Outcomes[1].first);
  EXPECT_EQ(Outcomes[1].second, u"Couldn't resolve the address of nowhere"_s);
  // An unresolved name is refused before any start, so the starter still holds one request.
  EXPECT_EQ(FStarted.size(), 1u);
  Tools->ExecuteCommandAsync(nullptr, TCommandContext::Empty(), Callback);
  // Checked without waiting: for a null command the callback has already been called when
  // ExecuteCommandAsync returns.
  EXPECT_EQ(Outcomes.back().second, u"Command is nil"_s);
}

// Hostile computer names, user names, passwords and resolved addresses
// against tools that hand them to programs which parse an argument once
// more (POSIX shells with -c, env -S, terminal emulators that re-split
// their command): each run either gets every value intact or is refused,
// and nothing the values say is ever executed. The shipped tools are part
// of the table. Real processes, started by the platform layer; stand-in
// terminals, ssh and ping (found first on PATH) re-split like the real
// ones and write down the arguments they were given.
TEST_F(CommandListExecutionTest, InjectionTable)
{
  // A marker file that a value run as a command would create; it must not exist at the end.
  const QString Pwned = u"/tmp/pwned"_s;
  QFile::remove(Pwned);
  const QString Out = FDir.filePath(u"out.json"_s);
  const QString Bin = FDir.filePath(u"bin"_s);
  ASSERT_TRUE(QDir().mkpath(Bin));
  // Writes a script into Bin and makes it executable by its owner.
  const auto Script = [&](const QString &AName, const QString &AText) {
    QFile File(Bin + u'/' + AName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(AText.toUtf8());
    File.close();
    File.setPermissions(File.permissions() | QFileDevice::ExeOwner);
  };
  // dump, ssh and ping all write their argument list to Out, so whichever program runs last can be
  // compared.
  const QString Dump = u"import json,sys; json.dump(sys.argv[1:], open('"_s + Out + u"', 'w'))"_s;
  for (const QString &Name : {u"dump"_s, u"ssh"_s, u"ping"_s})
    Script(Name, u"#!/usr/bin/python3\n"_s + Dump + u'\n');
  // Drops its own options up to "-e" or "--", then re-splits the rest as one command line.
  const QString Terminal =
    u"#!/bin/sh\nwhile [ $# -gt 0 ]; do case \"$1\" in -e|--) shift; break;; *) shift;; esac; done\n"
    u"exec /bin/sh -c \"$*\"\n"_s;
  for (const QString &Name : {u"x-terminal-emulator"_s, u"xterm"_s, u"konsole"_s, u"gnome-terminal"_s})
    Script(Name, Terminal);
  const QByteArray OldPath = qgetenv("PATH");
  qputenv("PATH", Bin.toLocal8Bit() + ':' + OldPath);
  const auto RestorePath = qScopeGuard([&] { qputenv("PATH", OldPath); });

  auto Tools = Manager();
  // The shipped Linux tool list is loaded so its "SSH session" and "Ping" tools join the table.
  Tools->Storage()->ImportFromSQL(QStringLiteral(PP_SOURCE_DIR "/data/Default/commands-linux.sql"));
  Tools->LoadFromDatabase();
  QString Address;
  // Returns the current case's address, which the loop sets before each run.
  Tools->ResolveAddress = [&](const QString &) { return Address; };

  struct TCase
  {
    QString Computer;
    QString User;
    QString Password;
    QString Address;
  };
  // What the tool's last program should be given, from the case.
  using TExpected = std::function<QStringList(const TCase &)>;
  const auto Computer = [](const TCase &C) { return QStringList{C.Computer}; };
  // For user u and computer x the program must receive "u@x" and "true" as two arguments.
  const auto UserAt = [](const TCase &C) { return QStringList{C.User + u'@' + C.Computer, u"true"_s}; };
  const auto Password = [](const TCase &C) { return QStringList{u"-p"_s, C.Password}; };
  TCommandCategory *Category = Tools->AddCategory(u"Probe"_s);
  const auto Add = [&](const QString &AProgram, const QString &AParameters) {
    return Category->AddCommand(AProgram + u' ' + AParameters, u"open"_s, AProgram, AParameters, QString(), QString());
  };
  // Twelve fixed rows; each pairs a tool with the argument list its last program must receive.
  std::vector<std::pair<const TCommand *, TExpected>> Table = {
    // The name as a positional parameter of a shell script.
    {Add(u"/bin/sh"_s, u"-c 'dump \"$1\"' sh %computer_name%"_s), Computer},
    // Values inside the script text itself: only a checked value gets there.
    {Add(u"/bin/sh"_s, u"-c \"dump '%computer_name%'\""_s), Computer},
    {Add(u"sh"_s, u"-c \"dump %user_name%@%computer_name% true\""_s), UserAt},
    {Add(u"bash"_s, u"-e -c \"dump %user_name%@%computer_name% true\""_s), UserAt},
    {Add(u"dash"_s, u"-c \"dump -p %user_password%\""_s), Password},
    {Add(u"/usr/bin/env"_s, u"-S \"dump %user_name%@%computer_name% true\""_s), UserAt},
    {Add(u"env"_s, u"LANG=C sh -c \"dump -p \\\"%user_password%\\\"\""_s), Password},
    {Add(u"xterm"_s, u"-T %computer_name% -e \"dump %user_name%@%computer_name% true\""_s), UserAt},
    {Add(u"konsole"_s, u"-e dump -p %user_password%"_s), Password},
    {Add(u"gnome-terminal"_s, u"-- dump %user_name%@%computer_name% true"_s), UserAt},
    // Straight to the program: values of any kind arrive as they are.
    {Add(u"dump"_s, u"%user_name%@%computer_name% true"_s), UserAt},
    {Add(u"dump"_s, u"-p %user_password%"_s), Password},
  };
  // The zsh row is added only where zsh is installed.
  if (!QStandardPaths::findExecutable(u"zsh"_s).isEmpty())
    Table.push_back({Add(u"zsh"_s, u"-c \"dump -p '%user_password%'\""_s), Password});
  // The shipped tools are picked by name; Ping must receive -c, 4 and the resolved address.
  for (const TCommand *Shipped : Tools->GetAllCommands())
    if (Shipped->Name() == u"SSH session"_s)
      Table.push_back({Shipped, Computer});
    else if (Shipped->Name() == u"Ping"_s)
      Table.push_back({Shipped, [](const TCase &C) { return QStringList{u"-c"_s, u"4"_s, C.Address}; }});
  // 12 fixed rows plus the 2 shipped tools give 14, or 15 with zsh; a shipped tool missing from
  // the list fails here.
  ASSERT_EQ(Table.size(), QStandardPaths::findExecutable(u"zsh"_s).isEmpty() ? 14u : 15u);

  // Each case changes one of computer, user, password or address and keeps the others plain.
  const TCase Cases[] = {
    {u"x; touch /tmp/pwned"_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"$(touch /tmp/pwned)"_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"`touch /tmp/pwned`"_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"a\"; touch /tmp/pwned; \""_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"a'; touch /tmp/pwned; '"_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"a && touch /tmp/pwned"_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"-oProxyCommand=touch"_s, u"u"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"x; touch /tmp/pwned"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"$(touch /tmp/pwned)"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"-oProxyCommand=touch\\ /tmp/pwned x"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"domain\\Jane Doe"_s, u"Opensesame1"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"jane"_s, u"x;touch /tmp/pwned"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"jane"_s, u"$(touch${IFS}/tmp/pwned)"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"jane"_s, u"a'\"`touch /tmp/pwned`\"'"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"jane"_s, u"-oProxyCommand=touch /tmp/pwned"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"jane"_s, u"Plain.Pass-1"_s, u"127.0.0.1"_s},
    {u"pc-01.example"_s, u"jane"_s, u"Opensesame1"_s, u"127.0.0.1;touch /tmp/pwned"_s},
    {u"pc-01.example"_s, u"jane"_s, u"Opensesame1"_s, u"-oProxyCommand=x"_s},
  };
  int Ran = 0;
  for (const TCase &Case : Cases)
    for (const auto &[Tool, Expected] : Table) {
      SCOPED_TRACE(QString(Tool->Name() + u" / "_s + Case.Computer + u" / "_s + Case.User + u" / "_s + Case.Password +
                           u" / "_s + Case.Address)
                     .toStdString());
      QFile::remove(Out);
      Address = Case.Address;
      const int Before = Tools->GetExecutionHistoryCount();
      bool Started = true;
      // A refusal is an accepted outcome only with one of the two refusal texts and without the
      // password in it.
      try {
        Tools->ExecuteCommand(Tool, TCommandContext::Create(Case.Computer, Case.User, Case.Password));
      } catch (const ECommandException &E) {
        Started = false;
        EXPECT_TRUE(E.Message().contains(u"can't be used in a command line"_s) || E.Message().contains(u"with \"-\""_s))
          << E.Message().toStdString();
        EXPECT_FALSE(E.Message().contains(Case.Password)) << E.Message().toStdString();
      }
      // Whether refused or started, each run adds exactly one history entry.
      ASSERT_EQ(Tools->GetExecutionHistoryCount(), Before + 1);
      if (!Started) {
        EXPECT_FALSE(Tools->GetExecutionHistory(1)[0].Success);
        continue;
      }
      // Counts runs that started, so the check at the end shows refusals did not swallow every
      // run.
      ++Ran;
      ASSERT_TRUE(WaitFor([&] { return Tools->GetExecutionHistory(1)[0].ExitCode.has_value(); }));
      // The run must end with exit code 0.
      EXPECT_EQ(Tools->GetExecutionHistory(1)[0].ExitCode, 0);
      QFile File(Out);
      if (!File.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "the program wrote nothing";
        continue;
      }
      QStringList Arguments;
      for (const QJsonValue &Argument : QJsonDocument::fromJson(File.readAll()).array())
        Arguments << Argument.toString();
      // The program got exactly the expected arguments, so every value arrived intact.
      EXPECT_EQ(Arguments, Expected(Case));
    }
  // Benign values still run everywhere.
  EXPECT_GE(Ran, 50);
  // The marker's absence shows no value was run as a command in any row.
  EXPECT_FALSE(QFile::exists(Pwned));
}

} // namespace
