// The two internal tools through the tools manager: shut down (with a
// stand-in for the platform, and on Linux Samba's net tool replaced by a
// recording script on PATH) and send message (the window's send as a
// recording callback).
#include "common/CommonErrors.h"
#include "fakes/FakeRemoteShutdown.h"
#include "support/QtPrinters.h"
#include "support/SetupSkip.h"
#include "support/WaitFor.h"
#include "tools/CommandListInternalCommands.h"
#include "tools/CommandListManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Fixture with an in-memory manager holding a shutdown item and a send-message item; each test
// registers the handlers it needs in the process-wide registry, and TearDown removes both so no
// handler outlives a test.
class InternalCommandsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FTools = std::make_unique<TCommandsManager>(u":memory:"_s, QString());
    TCommandCategory *Category = FTools->AddCategory(u"Internal"_s);
    FOff = Category->AddItem(TCommand::CreateShutdownCommand(u"Off"_s));
    FMessage = Category->AddItem(TCommand::CreateSendMessageCommand(u"Message"_s));
  }
  void TearDown() override
  {
    TInternalCommandRegistry::Instance().UnregisterHandler(ictShutdown);
    TInternalCommandRegistry::Instance().UnregisterHandler(ictSendMessage);
  }
  // Registers a shutdown handler built from the given platform shutdown, an optional name resolver
  // and settings.
  void UseShutdown(std::shared_ptr<platform::IRemoteShutdown> AShutdown,
                   std::function<QString(const QString &)> AResolve = {}, TShutdownCommandSettings ASettings = {})
  {
    TInternalCommandRegistry::Instance().RegisterHandler(
      std::make_shared<TShutdownCommandHandler>(std::move(AShutdown), std::move(AResolve), std::move(ASettings)));
  }
  // Runs a tool; the error text, empty on success.
  QString Run(const TCommand *ATool, const TCommandContext &AContext)
  {
    try {
      FTools->ExecuteCommand(ATool, AContext);
      return QString();
    } catch (const ECommandException &E) {
      return E.Message();
    }
  }
  // Create takes no address, so ComputerIP is set afterwards.
  static TCommandContext Context(const QString &AName, const QString &AIP = QString(), const QString &AUser = QString(),
                                 const QString &APassword = QString())
  {
    TCommandContext Result = TCommandContext::Create(AName, AUser, APassword);
    Result.ComputerIP = AIP;
    return Result;
  }

  std::unique_ptr<TCommandsManager> FTools;
  const TCommand *FOff = nullptr;
  const TCommand *FMessage = nullptr;
};

TEST_F(InternalCommandsTest, ShutdownAsksTheTargetWithItsAccount)
{
  auto Fake = std::make_shared<TFakeRemoteShutdown>();
  UseShutdown(Fake, [](const QString &AName) { return AName == u"pc-7"_s ? u"10.0.0.7"_s : QString(); },
              {u"Bye"_s, 45, false});
  EXPECT_EQ(Run(FOff, Context(u"pc-7"_s, QString(), u"CORP\\admin"_s, u"S3cr3t!"_s)), QString());
  // As the window gives it: the address field holds the name again.
  EXPECT_EQ(Run(FOff, Context(u"pc-8"_s, u"pc-8"_s)), QString());
  // With only an address, the request carries an empty computer name.
  EXPECT_EQ(Run(FOff, Context(QString(), u"192.168.1.20"_s)), QString());
  // A given address is used as it is, even though this resolver knows nothing of pc-9.
  EXPECT_EQ(Run(FOff, Context(u"pc-9"_s, u"10.9.9.9"_s)), QString());

  const auto Requests = Fake->Requests();
  ASSERT_EQ(Requests.size(), 4u);
  EXPECT_EQ(Requests[0].ComputerName, u"pc-7");
  EXPECT_EQ(Requests[0].Address, u"10.0.0.7");
  EXPECT_EQ(Requests[0].Message, u"Bye");
  EXPECT_EQ(Requests[0].TimeoutSeconds, 45u);
  EXPECT_FALSE(Requests[0].ForceAppsClosed);
  // The account, with its domain and backslash, reaches the platform unchanged.
  EXPECT_EQ(Requests[0].UserName, u"CORP\\admin");
  EXPECT_EQ(Requests[0].Password, u"S3cr3t!");
  EXPECT_EQ(Requests[1].ComputerName, u"pc-8");
  EXPECT_EQ(Requests[1].Address, u"");
  EXPECT_EQ(Requests[1].UserName, u"");
  EXPECT_EQ(Requests[2].ComputerName, u"");
  EXPECT_EQ(Requests[2].Address, u"192.168.1.20");
  EXPECT_EQ(Requests[3].ComputerName, u"pc-9");
  EXPECT_EQ(Requests[3].Address, u"10.9.9.9");

  // The history is newest first, so History[3] is the first run, the one with an account.
  const auto History = FTools->GetExecutionHistory();
  ASSERT_EQ(History.size(), 4u);
  EXPECT_TRUE(History[3].Success);
  EXPECT_EQ(History[3].Context.UserName, u"CORP\\admin"_s);
  // The password is not kept in the history.
  EXPECT_TRUE(History[3].Context.UserPassword.isEmpty());
}

TEST_F(InternalCommandsTest, ShutdownDefaultsAskForAForcedShutdownWithAMessage)
{
  auto Fake = std::make_shared<TFakeRemoteShutdown>();
  UseShutdown(Fake);
  EXPECT_EQ(Run(FOff, Context(u"pc"_s)), QString());
  ASSERT_EQ(Fake->Requests().size(), 1u);
  // Without settings the request carries the handler's default message, which must not be empty,
  // 30 seconds and a forced close.
  EXPECT_EQ(QString::fromStdU16String(Fake->Requests()[0].Message), TShutdownCommandHandler::DefaultMessage());
  EXPECT_FALSE(Fake->Requests()[0].Message.empty());
  EXPECT_EQ(Fake->Requests()[0].TimeoutSeconds, 30u);
  EXPECT_TRUE(Fake->Requests()[0].ForceAppsClosed);
}

// Values that are no host, or a password without its user, never reach the
// platform or the window; the run fails with the reason and is recorded so.
TEST_F(InternalCommandsTest, BadValuesAreRefusedBeforeAnythingIsAsked)
{
  auto Fake = std::make_shared<TFakeRemoteShutdown>();
  UseShutdown(Fake);
  QStringList Sent;
  // A live run flag and a callback that records each target the message would be sent to.
  TInternalCommandRegistry::Instance().RegisterHandler(std::make_shared<TSendMessageCommandHandler>(
    TRunFlag::Create(true), [&](const QString &AComputer) { Sent << AComputer; }));
  struct TCase
  {
    TCommandContext Context;
    QString Error;
    bool SendToo; // the message goes by name alone: its refusals are the target's
  };
  // The address "$(id)" is tried only for shutdown, since the message goes by name alone and "pc"
  // is valid.
  const TCase Cases[] = {
    {Context(u"x; touch /tmp/pwned"_s), u"Not a valid computer name or address: x; touch /tmp/pwned"_s, true},
    {Context(u"-S"_s), u"Not a valid computer name or address: -S"_s, true},
    {Context(QString(), u"a`id`"_s), u"Not a valid computer name or address: a`id`"_s, true},
    {Context(u"pc"_s, u"$(id)"_s), u"Not a valid computer name or address: $(id)"_s, false},
    {Context(u"pc"_s, QString(), QString(), u"secret"_s), u"Username is required when password is specified"_s, true},
    {Context(u"pc"_s, QString(), u"a\nb"_s, u"pw"_s), u"The user name holds control characters"_s, false},
    {Context(QString()), u"Computer name or IP address is required"_s, true},
  };
  // Counts every run expected to fail, so the history size can be compared with it.
  int Failures = 0;
  for (const TCase &Case : Cases) {
    EXPECT_EQ(Run(FOff, Case.Context), Case.Error);
    ++Failures;
    if (Case.SendToo) {
      EXPECT_EQ(Run(FMessage, Case.Context), Case.Error) << "send message";
      ++Failures;
    }
  }
  // Nothing reached either the platform or the send callback.
  EXPECT_TRUE(Fake->Requests().empty());
  EXPECT_TRUE(Sent.isEmpty()) << Sent.join(u' ').toStdString();
  const auto History = FTools->GetExecutionHistory();
  ASSERT_EQ(int(History.size()), Failures);
  for (const auto &Record : History)
    EXPECT_FALSE(Record.Success);
}

// The platform's text reaches whoever ran the tool, also through the
// asynchronous run of a menu click, and the history keeps it.
TEST_F(InternalCommandsTest, ThePlatformsErrorReachesTheCaller)
{
  auto Fake = std::make_shared<TFakeRemoteShutdown>();
  // The fake fails every request with this platform text.
  Fake->FailWith(u"Access is denied.");
  UseShutdown(Fake);
  // The handler puts "Couldn't shut down <target>: " before the platform's text.
  EXPECT_EQ(Run(FOff, Context(u"pc"_s)), u"Couldn't shut down pc: Access is denied."_s);
  std::vector<std::pair<bool, QString>> Outcomes;
  FTools->ExecuteCommandAsync(FOff, Context(u"pc2"_s),
                              [&](bool ASuccess, const QString &AError) { Outcomes.emplace_back(ASuccess, AError); });
  ASSERT_TRUE(WaitFor([&] { return Outcomes.size() == 1; }));
  EXPECT_FALSE(Outcomes[0].first);
  EXPECT_EQ(Outcomes[0].second, u"Couldn't shut down pc2: Access is denied."_s);
  const auto History = FTools->GetExecutionHistory();
  ASSERT_EQ(History.size(), 2u);
  // The newest entry, the asynchronous run, keeps the same text.
  EXPECT_EQ(History[0].ErrorMessage, u"Couldn't shut down pc2: Access is denied."_s);
}

TEST_F(InternalCommandsTest, SendMessageSendsToTheTargetOnTheMainThread)
{
  QStringList Sent;
  std::vector<QThread *> Threads;
  QString Refusal;
  // The flag is shared with the handler; clearing it later stands for the closed window.
  const IRunFlagPtr Alive = TRunFlag::Create(true);
  TInternalCommandRegistry::Instance().RegisterHandler(
    std::make_shared<TSendMessageCommandHandler>(Alive, [&](const QString &AComputer) {
      Threads.push_back(QThread::currentThread());
      if (!Refusal.isEmpty())
        throw EError(Refusal);
      Sent << AComputer;
    }));
  std::vector<std::pair<bool, QString>> Outcomes;
  const auto Callback = [&](bool ASuccess, const QString &AError) { Outcomes.emplace_back(ASuccess, AError); };

  FTools->ExecuteCommandAsync(FMessage, Context(u"pc-3"_s, u"pc-3"_s), Callback);
  ASSERT_TRUE(WaitFor([&] { return Outcomes.size() == 1; }));
  EXPECT_TRUE(Outcomes[0].first) << Outcomes[0].second.toStdString();
  EXPECT_EQ(Sent, QStringList{u"pc-3"_s});
  ASSERT_EQ(Threads.size(), 1u);
  // The send ran on the application's main thread even though the run was asynchronous.
  EXPECT_EQ(Threads[0], QCoreApplication::instance()->thread());

  // The window's refusal (nothing to send) is the run's error.
  Refusal = u"The message is empty"_s;
  FTools->ExecuteCommandAsync(FMessage, Context(u"pc-4"_s), Callback);
  ASSERT_TRUE(WaitFor([&] { return Outcomes.size() == 2; }));
  EXPECT_FALSE(Outcomes[1].first);
  EXPECT_EQ(Outcomes[1].second, u"The message is empty"_s);
  // The synchronous run reports the same refusal.
  EXPECT_EQ(Run(FMessage, Context(u"pc-5"_s)), u"The message is empty"_s);
  Refusal.clear();
  EXPECT_EQ(Run(FMessage, Context(u"pc-5"_s)), QString());
  EXPECT_EQ(Sent, (QStringList{u"pc-3"_s, u"pc-5"_s}));

  // The window has gone: nothing is sent.
  Alive->SetRunning(false);
  // With the flag cleared, both asynchronous and synchronous runs are refused and nothing more is
  // sent.
  FTools->ExecuteCommandAsync(FMessage, Context(u"pc-6"_s), Callback);
  ASSERT_TRUE(WaitFor([&] { return Outcomes.size() == 3; }));
  EXPECT_EQ(Outcomes[2].second, u"The main window is closed; the message was not sent"_s);
  EXPECT_EQ(Run(FMessage, Context(u"pc-6"_s)), u"The main window is closed; the message was not sent"_s);
  EXPECT_EQ(Sent.size(), 2);
  const auto History = FTools->GetExecutionHistory();
  // Six runs, newest first: History[3] is the first pc-5 run, refused as empty.
  ASSERT_EQ(History.size(), 6u);
  EXPECT_EQ(History[3].ErrorMessage, u"The message is empty"_s);
}

// A run that gave up waiting for a busy main thread reports it, and the
// send it had asked for is not made later behind the person's back.
TEST_F(InternalCommandsTest, AnUnansweredSendIsNotMadeLate)
{
  QStringList Sent;
  TSendMessageCommandHandler Handler(
    TRunFlag::Create(true), [&](const QString &AComputer) { Sent << AComputer; }, 100);
  QString Error;
  // Execute runs on another thread while the main thread sits in join, so no answer can come.
  std::thread Worker([&] {
    try {
      Handler.Execute(Context(u"pc"_s));
    } catch (const ECommandException &E) {
      Error = E.Message();
    }
  });
  Worker.join(); // the main thread takes no events meanwhile
  EXPECT_EQ(Error, u"The main window did not answer; the message was not sent"_s);
  // Processing events now would carry out any send still queued; Sent staying empty shows it was
  // dropped.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Sent.isEmpty());
}

#ifndef _WIN32

// A stand-in for Samba's net tool: records its arguments, the content and
// mode of the authentication file, and whether PASSWD reached it; answers
// as the environment says.
const char *const FakeNet = R"(#!/usr/bin/env python3
import json, os, sys
args = sys.argv[1:]
record = {"argv": args, "passwd": os.environ.get("PASSWD")}
if "-A" in args:
    path = args[args.index("-A") + 1]
    record["authMode"] = os.stat(path).st_mode & 0o777
    with open(path) as f:
        record["auth"] = f.read()
with open(os.path.join(os.environ["PP_FAKE_NET_DIR"], "calls.jsonl"), "a") as f:
    f.write(json.dumps(record) + "\n")
sys.stdout.write(os.environ.get("PP_FAKE_NET_STDOUT", ""))
sys.stderr.write(os.environ.get("PP_FAKE_NET_STDERR", ""))
sys.exit(int(os.environ.get("PP_FAKE_NET_EXIT", "0")))
)";

class NetToolTest : public InternalCommandsTest
{
protected:
  void SetUp() override
  {
    InternalCommandsTest::SetUp();
    ASSERT_TRUE(FDir.isValid());
    QFile Script(FDir.filePath(u"net"_s));
    ASSERT_TRUE(Script.open(QIODevice::WriteOnly));
    Script.write(FakeNet);
    Script.close();
    // Owner read, write and execute only.
    Script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FSavedPath = qgetenv("PATH");
    qputenv("PATH", FDir.path().toUtf8() + ':' + FSavedPath);
    qputenv("PP_FAKE_NET_DIR", FDir.path().toUtf8());
    qputenv("TMPDIR", FDir.path().toUtf8());
  }
  void TearDown() override
  {
    qputenv("PATH", FSavedPath);
    for (const char *Name :
         {"PP_FAKE_NET_DIR", "PP_FAKE_NET_EXIT", "PP_FAKE_NET_STDERR", "PP_FAKE_NET_STDOUT", "PASSWD", "TMPDIR"})
      qunsetenv(Name);
    InternalCommandsTest::TearDown();
  }
  // One JSON object per line of the record; an empty list when net never ran.
  std::vector<QJsonObject> Calls() const
  {
    QFile File(FDir.filePath(u"calls.jsonl"_s));
    std::vector<QJsonObject> Result;
    if (!File.open(QIODevice::ReadOnly))
      return Result;
    for (const QByteArray &Line : File.readAll().split('\n'))
      if (!Line.isEmpty())
        Result.push_back(QJsonDocument::fromJson(Line).object());
    return Result;
  }
  static QStringList Strings(const QJsonValue &AValue)
  {
    QStringList Result;
    for (const QJsonValue &Item : AValue.toArray())
      Result << Item.toString();
    return Result;
  }
  // What is left in the folder besides the script and the record.
  QStringList Leftovers() const { return QDir(FDir.path()).entryList(QDir::Files).filter(u"pigeonpost-auth"_s); }

  QTemporaryDir FDir;
  QByteArray FSavedPath;
};

TEST_F(NetToolTest, ArgumentListAndAPrivateAuthenticationFile)
{
  // PASSWD is set to show it does not reach net; the record's passwd must be null.
  qputenv("PASSWD", "from-the-environment");
  auto Net = platform::CreateRemoteShutdown();
  platform::TRemoteShutdownRequest Request;
  Request.ComputerName = u"pc-1";
  Request.Address = u"10.0.0.1";
  Request.Message = u"Going down; save your work";
  Request.TimeoutSeconds = 45;
  Request.UserName = u"CORP\\admin";
  // Blanks, an equals sign and $( ) in the password test that the file carries it as written.
  Request.Password = u"p@ss word=1 $(id)";
  std::u16string Error;
  ASSERT_TRUE(Net->Shutdown(Request, Error)) << QString::fromStdU16String(Error).toStdString();

  // Reset to a name only: no address, account or message, and no forced close.
  Request = {};
  Request.ComputerName = u"pc-2";
  Request.ForceAppsClosed = false;
  ASSERT_TRUE(Net->Shutdown(Request, Error)) << QString::fromStdU16String(Error).toStdString();

  const auto Recorded = Calls();
  ASSERT_EQ(Recorded.size(), 2u);
  const QStringList First = Strings(Recorded[0][u"argv"_s]);
  // Twelve fixed arguments plus the authentication file's path last, thirteen in all.
  ASSERT_EQ(First.size(), 13) << First.join(u' ').toStdString();
  EXPECT_EQ(First.mid(0, 12), (QStringList{u"rpc"_s, u"shutdown"_s, u"-I"_s, u"10.0.0.1"_s, u"-S"_s, u"pc-1"_s, u"-t"_s,
                                           u"45"_s, u"-C"_s, u"Going down; save your work"_s, u"-f"_s, u"-A"_s}));
  // The password never appears among the arguments.
  EXPECT_TRUE(First.filter(u"p@ss"_s).isEmpty());
  // "CORP\\admin" is split: the part after the backslash becomes the user name and the part before
  // it the domain.
  EXPECT_EQ(Recorded[0][u"auth"_s].toString(), u"username = admin\npassword = p@ss word=1 $(id)\ndomain = CORP\n"_s);
  // The file is readable and writable by its owner only.
  EXPECT_EQ(Recorded[0][u"authMode"_s].toInt(), 0600);
  EXPECT_TRUE(Recorded[0][u"passwd"_s].isNull());
  // The file is gone once Shutdown returns.
  EXPECT_FALSE(QFileInfo::exists(First.last()));
  // No account of its own: never a password prompt, no file.
  EXPECT_EQ(Strings(Recorded[1][u"argv"_s]),
            (QStringList{u"rpc"_s, u"shutdown"_s, u"-S"_s, u"pc-2"_s, u"-t"_s, u"30"_s, u"-N"_s}));
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(u' ').toStdString();
}

TEST_F(NetToolTest, FailuresAndRefusals)
{
  auto Net = platform::CreateRemoteShutdown();
  platform::TRemoteShutdownRequest Request;
  Request.ComputerName = u"pc-1";
  std::u16string Error;

  // The tool's last line of errors is the text the person reads; through
  // the tools manager it names the computer.
  qputenv("PP_FAKE_NET_EXIT", "255");
  qputenv("PP_FAKE_NET_STDOUT", "Shutting down...\n");
  qputenv("PP_FAKE_NET_STDERR", "Connecting to 10.0.0.1\nCould not connect to server pc-1\n\n");
  EXPECT_FALSE(Net->Shutdown(Request, Error));
  EXPECT_EQ(Error, u"Could not connect to server pc-1");
  // Through the tools manager the same text gets the "Couldn't shut down" prefix with the
  // computer's name.
  UseShutdown(platform::CreateRemoteShutdown());
  EXPECT_EQ(Run(FOff, Context(u"pc-1"_s)), u"Couldn't shut down pc-1: Could not connect to server pc-1"_s);
  // Standard error holding only blanks falls back to the last line of standard output.
  qputenv("PP_FAKE_NET_STDERR", "\n\n  \r\n");
  qputenv("PP_FAKE_NET_EXIT", "3");
  EXPECT_FALSE(Net->Shutdown(Request, Error));
  EXPECT_EQ(Error, u"Shutting down...");
  // With both outputs empty, the error names only the exit code.
  qputenv("PP_FAKE_NET_STDOUT", "");
  EXPECT_FALSE(Net->Shutdown(Request, Error));
  EXPECT_EQ(Error, u"Samba's \"net\" tool ended with exit code 3");
  // Three direct runs plus the one through the manager.
  const size_t Made = Calls().size();
  EXPECT_EQ(Made, 4u);

  // Values the authentication file cannot carry are refused before net runs.
  for (const auto &[User, Password] : {std::pair{u"admin", u"line\nbreak"}, std::pair{u"admin", u"cr\rhere"},
                                       std::pair{u"ad\nmin", u"pw"}, std::pair{u"admin", u" leading blank"}}) {
    Request.UserName = User;
    Request.Password = Password;
    EXPECT_FALSE(Net->Shutdown(Request, Error));
    EXPECT_NE(Error.find(u"line break"), std::u16string::npos) << QString::fromStdU16String(Error).toStdString();
  }
  // No refused request ran net or left an authentication file.
  EXPECT_EQ(Calls().size(), Made);
  EXPECT_TRUE(Leftovers().isEmpty());

  // No net at all: the person learns what to install.
  const QTemporaryDir Empty;
  // PATH holds only an empty folder, so net cannot be found.
  qputenv("PATH", Empty.path().toUtf8());
  Request.UserName.clear();
  Request.Password.clear();
  EXPECT_FALSE(Net->Shutdown(Request, Error));
  EXPECT_EQ(Error, u"Samba's \"net\" tool was not found; install the package samba-common-bin.");
}

// The whole way to a real peer: Samba's smbd in a network namespace this
// test creates, whose "shutdown script" records what it was asked; once
// with the computer's account, once with a wrong password.
TEST_F(InternalCommandsTest, ShutdownReachesSambaInANetworkNamespace)
{
  // Without root the test goes through PP_SKIP_UNLESS_SET_UP.
  if (!RunningAsRoot())
    PP_SKIP_UNLESS_SET_UP("network namespaces need root");
  const QString Ip = QStandardPaths::findExecutable(u"ip"_s);
  const QString Smbd = QStandardPaths::findExecutable(u"smbd"_s, {u"/usr/sbin"_s, u"/usr/bin"_s});
  const QString Smbpasswd = QStandardPaths::findExecutable(u"smbpasswd"_s, {u"/usr/bin"_s, u"/usr/sbin"_s});
  if (Ip.isEmpty() || Smbd.isEmpty() || Smbpasswd.isEmpty() || QStandardPaths::findExecutable(u"net"_s).isEmpty())
    PP_SKIP_UNLESS_SET_UP("ip, smbd, smbpasswd or net is missing (iproute2, samba, samba-common-bin)");

  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Root = Dir.path();
  // The pid keeps names and subnet apart between processes: pid 123456 gives links vps23456a and
  // vps23456b and the subnet 10.202.206.
  const qint64 Pid = QCoreApplication::applicationPid();
  const QString Ns = u"pp-shut-%1"_s.arg(Pid);
  const QString HostSide = u"vps%1a"_s.arg(Pid % 100000);
  const QString PeerSide = u"vps%1b"_s.arg(Pid % 100000);
  const QString Subnet = u"10.202.%1."_s.arg(Pid % 250);
  const auto IpRun = [&](const QStringList &AArguments) { return QProcess::execute(Ip, AArguments) == 0; };
  QProcess Server;
  // The destructor runs on every way out, including a failed ASSERT, so server, helper, link and
  // namespace are always torn down.
  struct TCleanup
  {
    std::function<void()> Fn;
    ~TCleanup() { Fn(); }
  } Cleanup{[&] {
    // smbd gets 5 seconds to end after terminate before it is killed.
    if (Server.state() != QProcess::NotRunning) {
      Server.terminate();
      if (!Server.waitForFinished(5000))
        Server.kill();
      Server.waitForFinished(2000);
    }
    // smbd starts its RPC helper on demand; it outlives smbd, so it is ended by its own pid.
    QFile PidFile(Root + u"/pid/samba-dcerpcd.pid"_s);
    if (PidFile.open(QIODevice::ReadOnly))
      if (const qint64 HelperPid = PidFile.readAll().trimmed().toLongLong(); HelperPid > 1)
        ::kill(pid_t(HelperPid), SIGTERM);
    // Deleting the host end of the veth pair removes both ends; then the namespace goes.
    IpRun({u"link"_s, u"del"_s, HostSide});
    IpRun({u"netns"_s, u"del"_s, Ns});
  }};
  // The folders smb.conf points smbd's state into, all under the temporary folder.
  for (const char *Sub : {"lock", "state", "cache", "private", "pid", "ncalrpc", "log"})
    ASSERT_TRUE(QDir(Root).mkpath(QString::fromLatin1(Sub)));
  QFile Record(Root + u"/record.sh"_s);
  ASSERT_TRUE(Record.open(QIODevice::WriteOnly));
  // The shutdown script writes each argument it gets on its own line to shutdown.txt.
  Record.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + Root.toUtf8() + "/shutdown.txt\"\n");
  Record.close();
  Record.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The script hears the force flag and the message (%t is smb.conf's own
  // clock there, so the waiting time cannot be seen).
  QFile Conf(Root + u"/smb.conf"_s);
  ASSERT_TRUE(Conf.open(QIODevice::WriteOnly));
  QString Text = u"[global]\n  workgroup = TESTGRP\n  netbios name = SHUTPEER\n  server role = standalone server\n"
                 u"  interfaces = %2\n  bind interfaces only = yes\n  smb ports = 445\n  load printers = no\n"
                 u"  disable spoolss = yes\n  lock directory = %1/lock\n  state directory = %1/state\n"
                 u"  cache directory = %1/cache\n  private dir = %1/private\n  pid directory = %1/pid\n"
                 u"  ncalrpc dir = %1/ncalrpc\n  log file = %1/log/log.%m\n"
                 u"  passdb backend = tdbsam:%1/private/passdb.tdb\n"
                 u"  shutdown script = %1/record.sh f=%f \"z=%z\"\n"_s;
  // Only %1 and %2 are replaced; %f, %z and %m stay for smbd to expand.
  Text.replace(u"%1"_s, Root).replace(u"%2"_s, PeerSide);
  Conf.write(Text.toUtf8());
  Conf.close();

  const QString Password = u"Pw 12345=x"_s;
  QProcess AddUser;
  // With -s smbpasswd reads the new password twice from standard input.
  AddUser.start(Smbpasswd, {u"-c"_s, Conf.fileName(), u"-a"_s, u"-s"_s, u"root"_s});
  AddUser.write((Password + u'\n' + Password + u'\n').toUtf8());
  AddUser.closeWriteChannel();
  ASSERT_TRUE(AddUser.waitForFinished(20000));
  ASSERT_EQ(AddUser.exitCode(), 0) << AddUser.readAllStandardError().toStdString();

  // A veth pair joins the host, at .1, to the namespace, at .2, where loopback is brought up too.
  ASSERT_TRUE(IpRun({u"netns"_s, u"add"_s, Ns}));
  ASSERT_TRUE(IpRun({u"link"_s, u"add"_s, HostSide, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, PeerSide}));
  ASSERT_TRUE(IpRun({u"link"_s, u"set"_s, PeerSide, u"netns"_s, Ns}));
  ASSERT_TRUE(IpRun({u"addr"_s, u"add"_s, Subnet + u"1/24"_s, u"dev"_s, HostSide}));
  ASSERT_TRUE(IpRun({u"link"_s, u"set"_s, HostSide, u"up"_s}));
  ASSERT_TRUE(IpRun({u"-n"_s, Ns, u"addr"_s, u"add"_s, Subnet + u"2/24"_s, u"dev"_s, PeerSide}));
  ASSERT_TRUE(IpRun({u"-n"_s, Ns, u"link"_s, u"set"_s, PeerSide, u"up"_s}));
  ASSERT_TRUE(IpRun({u"-n"_s, Ns, u"link"_s, u"set"_s, u"lo"_s, u"up"_s}));
  Server.setProcessChannelMode(QProcess::MergedChannels);
  Server.setStandardOutputFile(Root + u"/log/smbd.out"_s);
  // smbd runs in the foreground inside the namespace, its output merged into one log file.
  Server.start(Ip, {u"netns"_s, u"exec"_s, Ns, Smbd, u"-F"_s, u"-s"_s, Conf.fileName()});
  ASSERT_TRUE(Server.waitForStarted(5000));
  // Tries a connection to port 445 every 200 ms for up to 20 seconds.
  const bool Listening = WaitFor(
    [&] {
      QTcpSocket Probe;
      Probe.connectToHost(Subnet + u"2"_s, 445);
      return Probe.waitForConnected(200);
    },
    20000);
  ASSERT_TRUE(Listening) << "smbd did not start listening";

  // Settings with a message, 45 seconds and a forced close.
  UseShutdown(platform::CreateRemoteShutdown(), {}, {u"Save your work"_s, 45, true});
  EXPECT_EQ(Run(FOff, Context(u"SHUTPEER"_s, Subnet + u"2"_s, u"root"_s, Password)), QString());
  QFile Asked(Root + u"/shutdown.txt"_s);
  ASSERT_TRUE(Asked.open(QIODevice::ReadOnly)) << "the shutdown script was not run";
  const QStringList Lines = QString::fromUtf8(Asked.readAll()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(Lines.contains(u"f=-f"_s)) << Lines.join(u'|').toStdString();
  // The script must receive the message with its blanks as underscores.
  EXPECT_TRUE(Lines.contains(u"z=Save_your_work"_s)) << Lines.join(u'|').toStdString();
  Asked.close();
  // The record is removed so its absence after the next run shows the script did not run.
  Asked.remove();

  const QString Refused = Run(FOff, Context(u"SHUTPEER"_s, Subnet + u"2"_s, u"root"_s, u"wrong"_s));
  EXPECT_TRUE(Refused.startsWith(u"Couldn't shut down SHUTPEER: "_s)) << Refused.toStdString();
  // A wrong password fails with the server's logon failure text, and the shutdown script is not
  // run.
  EXPECT_TRUE(Refused.contains(u"LOGON_FAILURE"_s)) << Refused.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Asked.fileName()));
}

#endif

} // namespace
