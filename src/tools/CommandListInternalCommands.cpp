#include "tools/CommandListInternalCommands.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/SecretProtection.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"CommandList"_s;

// A host name or an address as the tools accept them everywhere: letters,
// digits, "-", ".", "_" and the colons of an IPv6 address, never a leading
// "-" (the value reaches a command line on Linux).
bool IsHostText(const QString &AValue)
{
  return !AValue.isEmpty() && AValue.size() <= 255 && !AValue.startsWith(u'-') &&
         std::all_of(AValue.begin(), AValue.end(),
                     [](QChar C) { return C.isLetterOrNumber() || C == u'-' || C == u'.' || C == u'_' || C == u':'; });
}

bool IsAddress(const QString &AValue) { return !QHostAddress(AValue).isNull(); }

void CheckHost(const QString &AValue)
{
  if (!IsHostText(AValue))
    throw ECommandValidationException(Format(T(u"Not a valid computer name or address: %s"_s), AValue), QString(),
                                      u"TargetHost"_s);
}

} // namespace

QString TInternalCommandHandlerBase::CheckedTarget(const TCommandContext &AContext) const
{
  QString Error;
  if (!AContext.Validate(Error))
    throw ECommandValidationException(Error, QString(), u"Context"_s);
  const QString Target = AContext.GetTargetHost();
  CheckHost(Target);
  return Target;
}

// ---- shut down

TShutdownCommandHandler::TShutdownCommandHandler(std::shared_ptr<platform::IRemoteShutdown> AShutdown,
                                                 std::function<QString(const QString &)> AResolve,
                                                 TShutdownCommandSettings ASettings)
  : TInternalCommandHandlerBase(ictShutdown), FShutdown(std::move(AShutdown)), FResolve(std::move(AResolve)),
    FSettings(std::move(ASettings))
{}

QString TShutdownCommandHandler::DefaultMessage()
{
  return T(u"This computer is shutting down at the request of the administrator."_s);
}

void TShutdownCommandHandler::Execute(const TCommandContext &AContext)
{
  const QString Target = CheckedTarget(AContext);
  // The name where there is one; the address from the context (which may
  // also hold just another name), else as the name resolves.
  QString Name = AContext.ComputerName;
  QString Address;
  if (!AContext.ComputerIP.isEmpty() && !SameText(AContext.ComputerIP, Name)) {
    CheckHost(AContext.ComputerIP);
    if (IsAddress(AContext.ComputerIP))
      Address = AContext.ComputerIP;
    else if (Name.isEmpty())
      Name = AContext.ComputerIP;
  }
  if (Address.isEmpty() && IsAddress(Name))
    Address = Name;
  if (Address.isEmpty() && FResolve) {
    const QString Resolved = FResolve(Name);
    if (IsAddress(Resolved))
      Address = Resolved;
  }
  if (std::any_of(AContext.UserName.begin(), AContext.UserName.end(),
                  [](QChar C) { return C.unicode() < 0x20 || C.unicode() == 0x7F; }))
    throw ECommandValidationException(T(u"The user name holds control characters"_s), QString(), u"UserName"_s);

  platform::TRemoteShutdownRequest Request;
  Request.ComputerName = Name.toStdU16String();
  Request.Address = Address.toStdU16String();
  Request.Message = (FSettings.Message.isEmpty() ? DefaultMessage() : FSettings.Message).toStdU16String();
  Request.TimeoutSeconds = FSettings.TimeoutSeconds;
  Request.ForceAppsClosed = FSettings.ForceAppsClosed;
  Request.UserName = AContext.UserName.toStdU16String();
  Request.Password = AContext.UserPassword.toStdU16String();
  LogDebug(LogCategory, u"Shutdown: asking %s (address %s, account %s, %d s)"_s, Name, Address,
           AContext.UserName.isEmpty() ? u"(own logon)"_s : AContext.UserName, int(Request.TimeoutSeconds));
  std::u16string Error;
  const bool Done = FShutdown && FShutdown->Shutdown(Request, Error);
  platform::SecureZero(Request.Password.data(), Request.Password.size() * sizeof(char16_t));
  if (!FShutdown)
    Error = T(u"Remote shutdown is not available"_s).toStdU16String();
  if (!Done)
    throw ECommandExecutionException(
      Format(T(u"Couldn't shut down %s: %s"_s), Target, QString::fromStdU16String(Error)), QString(), Target, 0);
  LogInfo(LogCategory, u"Shutdown of %s requested (in %d s)"_s, Target, int(Request.TimeoutSeconds));
}

// ---- send message

namespace {

// The outcome of a send handed to the main thread, for the run that waits.
struct TSendOutcome
{
  std::mutex Lock;
  std::condition_variable Changed;
  bool Started = false; // the main thread is sending: no giving up now
  bool Finished = false;
  bool Abandoned = false; // the run gave up: a late closure must not send
  QString Error;

  void Finish(const QString &AError)
  {
    std::lock_guard Guard(Lock);
    if (Finished)
      return;
    Finished = true;
    Error = AError;
    Changed.notify_all();
  }
};

QString WindowGoneText() { return T(u"The main window is closed; the message was not sent"_s); }

// Finishes the outcome when the closure that holds it goes without having
// run (its owner went, the program is ending).
struct TSendGuard
{
  explicit TSendGuard(std::shared_ptr<TSendOutcome> AOutcome) : Outcome(std::move(AOutcome)) {}
  TSendGuard(const TSendGuard &) = delete;
  TSendGuard &operator=(const TSendGuard &) = delete;
  ~TSendGuard() { Outcome->Finish(WindowGoneText()); }
  std::shared_ptr<TSendOutcome> Outcome;
};

} // namespace

TSendMessageCommandHandler::TSendMessageCommandHandler(IRunFlagPtr AAlive, TSendToComputer ASend, int AWaitMs)
  : TInternalCommandHandlerBase(ictSendMessage), FAlive(std::move(AAlive)), FSend(std::move(ASend)), FWaitMs(AWaitMs)
{}

void TSendMessageCommandHandler::Execute(const TCommandContext &AContext)
{
  const QString Target = CheckedTarget(AContext);
  const auto Fail = [&](const QString &AMessage) { throw ECommandExecutionException(AMessage, QString(), Target, 0); };
  if (!FSend || !FAlive || !FAlive->IsRunning())
    Fail(WindowGoneText());

  QCoreApplication *Application = QCoreApplication::instance();
  if (!Application || QThread::currentThread() == Application->thread()) {
    try {
      FSend(Target);
    } catch (const std::exception &E) {
      Fail(CommandErrorText(E));
    }
    return;
  }

  auto Outcome = std::make_shared<TSendOutcome>();
  // At the program's end the main thread stops taking closures and waits
  // for the pool: this run then stops waiting at once.
  const TShutdownRegistration Registration = RegisterForShutdown([Outcome] { Outcome->Finish(WindowGoneText()); });
  auto Guard = std::make_shared<TSendGuard>(Outcome);
  PostToMainThread(Application, FAlive, nullptr, [Guard, Send = FSend, Target] {
    TSendOutcome &State = *Guard->Outcome;
    {
      std::lock_guard Lock(State.Lock);
      if (State.Abandoned || State.Finished)
        return;
      State.Started = true;
    }
    QString Error;
    try {
      Send(Target);
    } catch (const std::exception &E) {
      Error = CommandErrorText(E);
      if (Error.isEmpty())
        Error = T(u"The message could not be sent"_s);
    } catch (...) {
      Error = T(u"The message could not be sent"_s);
    }
    State.Finish(Error);
  });
  Guard.reset();

  std::unique_lock Lock(Outcome->Lock);
  if (!Outcome->Changed.wait_for(Lock, std::chrono::milliseconds(FWaitMs),
                                 [&] { return Outcome->Finished || Outcome->Started; })) {
    Outcome->Abandoned = true;
    Lock.unlock();
    Fail(T(u"The main window did not answer; the message was not sent"_s));
  }
  // Once started, the send itself is quick (it only starts the delivery).
  Outcome->Changed.wait(Lock, [&] { return Outcome->Finished; });
  if (!Outcome->Error.isEmpty()) {
    const QString Error = Outcome->Error;
    Lock.unlock();
    Fail(Error);
  }
}
