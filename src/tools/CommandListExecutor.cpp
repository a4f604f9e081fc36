/*
 * Runs tools and keeps a history of the runs. TCommandExecutor picks one of two strategies for
 * each command. TProcessStartStrategy turns a standard command into program, arguments, input and
 * environment through PrepareCommand and hands them to the starter. TInternalCommandStrategy
 * passes internal commands to the process-wide TInternalCommandRegistry, which maps each internal
 * kind to one handler. The executor asks CanExecute before Execute and uses the strategy's last
 * error for its exception. The history keeps records newest first under a lock, removes passwords
 * before storing them, and issues run IDs so an exit code can be attached later.
 */
#include "tools/CommandListExecutor.h"

#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"CommandList"_s;

QString BoolText(bool AValue) { return AValue ? u"True"_s : u"False"_s; }

// The command module's own exceptions supply their message; any other exception falls back to
// what(), read as UTF-8.
QString ExceptionText(const std::exception &AError)
{
  if (const auto *Own = dynamic_cast<const ECommandException *>(&AError))
    return Own->Message();
  return QString::fromUtf8(AError.what());
}

} // namespace

// Joins the prefix, the quoted name and the message: ("Run", "Ping", "failed") gives Run "Ping":
// failed.
QString QuotedCommandText(const QString &APrefix, const QString &AName, const QString &AMessage)
{
  return APrefix + u" \""_s + AName + u"\": "_s + AMessage;
}

// ---- history

void TCommandExecutionHistory::Add(TCommandExecutionRecord ARecord)
{
  // The password is cleared before the record is stored, so the history never holds one.
  ARecord.Context.UserPassword.clear();
  std::lock_guard Lock(FLock);
  // Newest records go at the front, and once the list exceeds the limit the oldest are dropped
  // from the back; with a limit of 3, a fourth Add removes the first record added.
  FRecords.push_front(std::move(ARecord));
  while (static_cast<int>(FRecords.size()) > FMaxSize)
    FRecords.pop_back();
}

std::vector<TCommandExecutionRecord> TCommandExecutionHistory::Get(int ALimit) const
{
  std::lock_guard Lock(FLock);
  const int Count = static_cast<int>(FRecords.size());
  // A limit of zero, a negative limit or one above the count returns every record; with 10
  // records, Get(3) returns the three newest.
  const int Take = ALimit <= 0 || ALimit > Count ? Count : ALimit;
  return {FRecords.begin(), FRecords.begin() + Take};
}

void TCommandExecutionHistory::Clear()
{
  std::lock_guard Lock(FLock);
  FRecords.clear();
}

int TCommandExecutionHistory::Count() const
{
  std::lock_guard Lock(FLock);
  return static_cast<int>(FRecords.size());
}

int TCommandExecutionHistory::MaxSize() const
{
  std::lock_guard Lock(FLock);
  return FMaxSize;
}

void TCommandExecutionHistory::SetMaxSize(int AValue)
{
  std::lock_guard Lock(FLock);
  // Limits below 1 become 1, and shrinking the limit drops the oldest records at once.
  FMaxSize = std::max(1, AValue);
  while (static_cast<int>(FRecords.size()) > FMaxSize)
    FRecords.pop_back();
}

bool TCommandExecutionHistory::SetExitCode(std::uint64_t ARunID, int AExitCode)
{
  std::lock_guard Lock(FLock);
  // Searches from the newest record; returns false when the run has already fallen out of the
  // history.
  for (TCommandExecutionRecord &Record : FRecords)
    if (Record.RunID == ARunID) {
      Record.ExitCode = AExitCode;
      return true;
    }
  return false;
}

std::uint64_t TCommandExecutionHistory::NextRunID()
{
  std::lock_guard Lock(FLock);
  // IDs start at 1 and increase under the lock, so concurrent callers each get a different one.
  return ++FLastRunID;
}

// ---- internal commands

TInternalCommandRegistry &TInternalCommandRegistry::Instance()
{
  // A function-local static: created on first use and shared by all callers.
  static TInternalCommandRegistry Registry;
  return Registry;
}

void TInternalCommandRegistry::RegisterHandler(const IInternalCommandHandlerPtr &AHandler)
{
  // A null handler is refused before locking; registering a second handler for the same kind
  // replaces the first.
  if (!AHandler)
    throw std::invalid_argument("Handler cannot be nil");
  std::lock_guard Lock(FLock);
  FHandlers[AHandler->CommandType()] = AHandler;
}

void TInternalCommandRegistry::UnregisterHandler(TInternalCommandType AType)
{
  std::lock_guard Lock(FLock);
  FHandlers.erase(AType);
}

IInternalCommandHandlerPtr TInternalCommandRegistry::GetHandler(TInternalCommandType AType) const
{
  std::lock_guard Lock(FLock);
  const auto It = FHandlers.find(AType);
  // Null for a kind with no registered handler.
  return It == FHandlers.end() ? nullptr : It->second;
}

// Turns a missing or disabled handler into an ECommandException naming the kind's marker; the
// three executing paths below all go through this check.
IInternalCommandHandlerPtr TInternalCommandRegistry::RunnableHandler(TInternalCommandType AType) const
{
  const IInternalCommandHandlerPtr Handler = GetHandler(AType);
  if (!Handler)
    throw ECommandException(
      Format(T(u"No handler registered for internal command: %s"_s), InternalCommandMarker(AType)));
  if (!Handler->Enabled())
    throw ECommandException(Format(T(u"Handler for internal command is disabled: %s"_s), InternalCommandMarker(AType)));
  return Handler;
}

void TInternalCommandRegistry::ExecuteCommand(TInternalCommandType AType, const TCommandContext &AContext)
{
  RunnableHandler(AType)->Execute(AContext);
}

bool TInternalCommandRegistry::CanExecuteCommand(TInternalCommandType AType, const TCommandContext &AContext) const
{
  const IInternalCommandHandlerPtr Handler = GetHandler(AType);
  // Unlike the executing paths, answers false instead of throwing, and also asks the handler
  // itself whether it can run this context.
  return Handler && Handler->Enabled() && Handler->CanExecute(AContext);
}

void TInternalCommandRegistry::EnableHandler(TInternalCommandType AType)
{
  // An unknown kind is ignored without an error.
  if (const auto Handler = GetHandler(AType))
    Handler->SetEnabled(true);
}

void TInternalCommandRegistry::DisableHandler(TInternalCommandType AType)
{
  if (const auto Handler = GetHandler(AType))
    Handler->SetEnabled(false);
}

bool TInternalCommandRegistry::IsHandlerEnabled(TInternalCommandType AType) const
{
  const auto Handler = GetHandler(AType);
  return Handler && Handler->Enabled();
}

std::vector<TInternalCommandType> TInternalCommandRegistry::GetRegisteredHandlers() const
{
  std::lock_guard Lock(FLock);
  std::vector<TInternalCommandType> Result;
  for (const auto &[Type, Handler] : FHandlers)
    Result.push_back(Type);
  return Result;
}

std::vector<TInternalCommandType> TInternalCommandRegistry::GetEnabledHandlers() const
{
  std::lock_guard Lock(FLock);
  std::vector<TInternalCommandType> Result;
  for (const auto &[Type, Handler] : FHandlers)
    if (Handler->Enabled())
      Result.push_back(Type);
  return Result;
}

void TInternalCommandRegistry::ExecuteCommandWithTimeout(TInternalCommandType AType, const TCommandContext &AContext,
                                                         int ATimeoutMs)
{
  const IInternalCommandHandlerPtr Handler = RunnableHandler(AType);
  struct TState
  {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
  };
  // The state is held by shared pointer, so the background task can still write to it after a
  // timeout has made this call return.
  auto State = std::make_shared<TState>();
  // The context is copied into the task, because the caller's object may be gone by the time a
  // late task finishes.
  RunInBackground([Handler, Context = AContext, State] {
    std::exception_ptr Error;
    try {
      Handler->Execute(Context);
    } catch (...) {
      // The exception is captured here and rethrown on the waiting thread.
      Error = std::current_exception();
    }
    std::lock_guard Lock(State->Lock);
    State->Finished = true;
    State->Error = Error;
    State->Done.notify_all();
  });
  std::unique_lock Lock(State->Lock);
  // The predicate covers spurious wakeups and a task that finishes before the wait starts; on
  // timeout the handler keeps running in the background and its outcome is discarded.
  if (!State->Done.wait_for(Lock, std::chrono::milliseconds(ATimeoutMs), [&] { return State->Finished; }))
    throw ECommandTimeoutException(
      Format(T(u"Command execution timed out after %d ms: %s"_s), ATimeoutMs, InternalCommandMarker(AType)), QString(),
      AContext.GetTargetHost(), 0);
  // A handler failure within the time limit reaches the caller as the original exception.
  if (State->Error)
    std::rethrow_exception(State->Error);
}

void TInternalCommandRegistry::ExecuteCommandAsync(TInternalCommandType AType, const TCommandContext &AContext,
                                                   TCommandAsyncCallback ACallback)
{
  IInternalCommandHandlerPtr Handler;
  try {
    Handler = RunnableHandler(AType);
  } catch (const ECommandException &E) {
    if (ACallback)
      ACallback(false, E.Message());
    return;
  }
  RunInBackground([Handler, Context = AContext, Callback = std::move(ACallback)] {
    bool Success = true;
    QString Error;
    try {
      Handler->Execute(Context);
    } catch (const std::exception &E) {
      Success = false;
      Error = ExceptionText(E);
    }
    if (Callback)
      PostToMainThread(QCoreApplication::instance(), nullptr, nullptr,
                       [Callback, Success, Error] { Callback(Success, Error); });
  });
}

// ---- strategies

bool TProcessStartStrategy::CanExecute(const TCommand *ACommand, const TCommandContext &)
{
  // The checks run in order and the first failure sets the error; an empty FLastError means the
  // command may run.
  if (!ACommand)
    FLastError = T(u"Command is nil"_s);
  else if (!ACommand->IsValid())
    FLastError = T(u"Command is not valid"_s);
  else if (ACommand->IsInternal())
    FLastError = T(u"Internal command cannot be executed with ShellExecute strategy"_s);
  else
    FLastError.clear();
  LogDebug(LogCategory, u"ProcessStartStrategy.CanExecute: result=%s, error=%s"_s, BoolText(FLastError.isEmpty()),
           FLastError);
  return FLastError.isEmpty();
}

TCommandStartResult TProcessStartStrategy::Execute(const TCommand &ACommand, const TCommandContext &AContext,
                                                   std::function<void(int)> AOnExit)
{
  TPreparedCommand Prepared;
  QString Error;
  // A template that cannot be split or a refused value stops the start before any process is
  // created.
  if (!PrepareCommand(ACommand, AContext, FSyntax, Prepared, Error)) {
    FLastError = Error;
    throw ECommandExecutionException(Error, ACommand.Name(), AContext.GetTargetHost(), 0);
  }
  platform::TProcessStartRequest Request;
  Request.Program = Prepared.Program.toStdU16String();
  for (const QString &Argument : Prepared.Arguments)
    Request.Arguments.push_back(Argument.toStdU16String());
  Request.Directory = Prepared.Directory.toStdU16String();
  Request.Input = Prepared.Input.toStdU16String();
  for (const auto &[Name, Value] : Prepared.Environment)
    Request.Environment.emplace_back(Name.toStdU16String(), Value.toStdU16String());
  // The operation is compared after trimming and lowering; a verb outside the known list becomes
  // an empty verb.
  const QString Operation = AsciiLower(Trim(ACommand.Operation()));
  Request.Verb = ShellOperationVerbs().contains(Operation) ? Operation.toStdU16String() : std::u16string();
  Request.ShowMode = ACommand.ShowMode();

  std::u16string SystemError;
  // A positive value is the started process's number, which is logged and returned; zero or less
  // is a failure, with SystemError filled by the starter.
  const std::int64_t Started = FStarter(Request, std::move(AOnExit), SystemError);
  if (Started <= 0) {
    // The system gives the same "not found" for a missing working folder as
    // for a missing program: name the folder when it is the cause.
    const QFileInfo Folder(Prepared.Directory);
    // The system text is replaced only when a folder is given and it is not a directory.
    if (!Prepared.Directory.isEmpty() && !Folder.isDir())
      SystemError = (Folder.exists() ? Format(T(u"the working folder %s is not a folder"_s), Prepared.DisplayDirectory)
                                     : Format(T(u"the working folder %s doesn't exist"_s), Prepared.DisplayDirectory))
                      .toStdU16String();
    // Only display forms appear in messages and logs, so the password is shown masked.
    FLastError = Format(T(u"Couldn't start %s: %s"_s), Prepared.DisplayProgram, QString::fromStdU16String(SystemError));
    LogDebug(LogCategory, u"ProcessStartStrategy.Execute: start failed: %s"_s, FLastError);
    throw ECommandExecutionException(FLastError, ACommand.Name(), AContext.GetTargetHost(), 0);
  }
  LogDebug(LogCategory, u"ProcessStartStrategy.Execute: started process %d: %s"_s, Started,
           Prepared.DisplayCommandLine());
  // The caller receives the display forms, not the real arguments.
  return {Prepared.DisplayProgram, Prepared.DisplayArguments, Started};
}

bool TInternalCommandStrategy::CanExecute(const TCommand *ACommand, const TCommandContext &AContext)
{
  if (!ACommand)
    FLastError = T(u"Command is nil"_s);
  else if (!ACommand->IsInternal())
    FLastError = T(u"Not an internal command"_s);
  else if (AContext.GetTargetHost().isEmpty())
    FLastError = T(u"Computer name or IP address is required"_s);
  else if (!TInternalCommandRegistry::Instance().CanExecuteCommand(ACommand->InternalCommandType(), AContext))
    FLastError = Format(T(u"No handler registered for internal command: %s"_s),
                        InternalCommandMarker(ACommand->InternalCommandType()));
  else
    FLastError.clear();
  // ACommand may be null here, so the marker is left empty in that case.
  LogDebug(LogCategory, u"InternalCommandStrategy.CanExecute: type=%s, result=%s, error=%s"_s,
           ACommand ? InternalCommandMarker(ACommand->InternalCommandType()) : QString(),
           BoolText(FLastError.isEmpty()), FLastError);
  return FLastError.isEmpty();
}

TCommandStartResult TInternalCommandStrategy::Execute(const TCommand &ACommand, const TCommandContext &AContext,
                                                      std::function<void(int)>)
{
  const QString Marker = InternalCommandMarker(ACommand.InternalCommandType());
  LogDebug(LogCategory, u"InternalCommandStrategy.Execute: %s on %s"_s, Marker, AContext.GetTargetHost());
  try {
    // The error is kept for GetLastError and the exception is then rethrown unchanged.
    TInternalCommandRegistry::Instance().ExecuteCommand(ACommand.InternalCommandType(), AContext);
  } catch (const std::exception &E) {
    FLastError = ExceptionText(E);
    LogDebug(LogCategory, u"InternalCommandStrategy.Execute: %s failed: %s"_s, Marker, FLastError);
    throw;
  }
  LogDebug(LogCategory, u"Internal command executed successfully: %s"_s, Marker);
  // Internal commands report no program, arguments or process.
  return {};
}

// ---- executor

TCommandExecutor::TCommandExecutor(TProcessStarter AStarter, platform::TCommandLineSyntax ASyntax) : FSyntax(ASyntax)
{
  // A null starter falls back to the platform's StartProcess.
  if (!AStarter)
    AStarter = &platform::StartProcess;
  FProcess = std::make_unique<TProcessStartStrategy>(std::move(AStarter), ASyntax);
  FInternal = std::make_unique<TInternalCommandStrategy>();
  LogDebug(LogCategory, u"TCommandExecutor created"_s);
}

TCommandStartResult TCommandExecutor::Execute(const TCommand *ACommand, const TCommandContext &AContext,
                                              std::function<void(int)> AOnExit)
{
  if (!ACommand)
    throw ECommandValidationException(T(u"Command cannot be nil"_s), QString(), u"Command"_s);
  LogDebug(LogCategory, u"Execute: %s, internal=%s"_s, ACommand->Name(), BoolText(ACommand->IsInternal()));
  // Internal commands go to the registry strategy and all others to process start; CanExecute is
  // asked first so its error reaches the caller.
  ICommandExecutionStrategy &Strategy = ACommand->IsInternal() ? static_cast<ICommandExecutionStrategy &>(*FInternal)
                                                               : static_cast<ICommandExecutionStrategy &>(*FProcess);
  if (!Strategy.CanExecute(ACommand, AContext)) {
    QString Error = Strategy.GetLastError();
    // A strategy that refuses without a message gets the executor's generic reason instead.
    if (Error.isEmpty())
      Error = GetExecutionError(ACommand);
    throw ECommandExecutionException(Error, ACommand->Name(), AContext.GetTargetHost(), 0);
  }
  return Strategy.Execute(*ACommand, AContext, std::move(AOnExit));
}

void TCommandExecutor::ExecuteInternal(TInternalCommandType AType, const TCommandContext &AContext)
{
  LogDebug(LogCategory, u"ExecuteInternal: %s on %s"_s, InternalCommandMarker(AType), AContext.GetTargetHost());
  // The host is checked here because this path bypasses TInternalCommandStrategy::CanExecute.
  if (AContext.GetTargetHost().isEmpty())
    throw ECommandValidationException(T(u"Computer name or IP address is required"_s), QString(), u"TargetHost"_s);
  TInternalCommandRegistry::Instance().ExecuteCommand(AType, AContext);
}

bool TCommandExecutor::CanExecute(const TCommand *ACommand) const
{
  // Checks only that the command exists and is valid; the strategies' own conditions are not
  // asked.
  const bool Result = ACommand && ACommand->IsValid();
  LogDebug(LogCategory, u"CanExecute: result=%s"_s, BoolText(Result));
  return Result;
}

QString TCommandExecutor::GetExecutionError(const TCommand *ACommand) const
{
  if (!ACommand)
    return T(u"Command is nil"_s);
  if (!ACommand->IsValid())
    return T(u"Command is not valid"_s);
  return T(u"<Unknown reason>"_s);
}

QString TCommandExecutor::ExpandCommand(const TCommand *ACommand, const TCommandContext &AContext) const
{
  if (!ACommand)
    return QString();
  // An internal command is shown as its stored file name.
  if (ACommand->IsInternal())
    return ACommand->FileName();
  TPreparedCommand Prepared;
  QString Error;
  // On success, returns the display line with the password masked.
  if (PrepareCommand(*ACommand, AContext, FSyntax, Prepared, Error)) {
    LogDebug(LogCategory, u"ExpandCommand: %s"_s, Prepared.DisplayCommandLine());
    return Prepared.DisplayCommandLine();
  }
  // Not runnable as it stands: the template with its placeholders.
  QString Result = Trim(ACommand->FileName());
  // The parameters are appended after one space, untrimmed, and only when they are not blank.
  if (!Trim(ACommand->Parameters()).isEmpty())
    Result += u' ' + ACommand->Parameters();
  LogDebug(LogCategory, u"ExpandCommand: %s (%s)"_s, Result, Error);
  return Result;
}
