/*
 * Holds the tools' collection with its storage, answers look-ups by name, ID and category, and
 * runs a tool either on the calling thread or on the background pool. Both paths end in
 * RunCommand, which resolves %computer_ip% when needed, validates the tool, starts it through a
 * TCommandExecutor and adds a record to a shared history; an exit code that arrives later is
 * merged into that record. Background runs copy the tool, context, resolver, starter and syntax at
 * the call, and reach the history and the main-thread notification through TRunShared. The
 * destructor clears the run flag that is passed with every main-thread post.
 */
#include "tools/CommandListManager.h"

#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "logging/LoggingLogger.h"
#include "computerlist/ComputerListModel.h"
#include "network/NetworkResolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"CommandList"_s;

} // namespace

// What a run on the pool needs after the manager may have gone: the
// history, the callbacks' owner flag and the hooks (copied at the start).
struct TCommandsManager::TRunShared
{
  // Held by the manager and by every run, so records can still be added after the manager is
  // destroyed.
  std::shared_ptr<TCommandExecutionHistory> History;
  // Passed with each main-thread post; the manager's destructor sets it to not running.
  IRunFlagPtr Alive;
  // Main-thread notification that the history changed.
  std::function<void()> NotifyHistory;
};

namespace {

// One run, on whichever thread calls it. Returns normally on success;
// raises the tool's error (after recording it) otherwise.
void RunCommand(TCommandExecutor &AExecutor, const TCommand &ACommand, TCommandContext AContext,
                const std::function<QString(const QString &)> &AResolve,
                const std::shared_ptr<TCommandExecutionHistory> &AHistory, const IRunFlagPtr &AAlive,
                const std::function<void()> &ANotify, bool AAsync)
{
  // The record is filled step by step: program and arguments once prepared, the process ID once
  // started, and the rest in Finish on both success and failure.
  TCommandExecutionRecord Record;
  Record.CommandName = ACommand.Name();
  Record.CommandID = ACommand.ID();
  Record.RunID = AHistory->NextRunID();
  QElapsedTimer Watch;
  Watch.start();
  // A process may end before its run is recorded: its exit code waits here.
  struct TExit
  {
    // Guards Recorded and Early between this thread and the exit callback, which may run on
    // another thread.
    std::mutex Lock;
    bool Recorded = false;
    std::optional<int> Early;
  };
  // Shared so that the exit callback, which may outlive this call, still has it.
  const auto Exit = std::make_shared<TExit>();
  // Called on the success path and in the catch block. It captures the frame by reference, so it
  // must run before RunCommand returns.
  const auto Finish = [&](bool ASuccess, const QString &AError) {
    Record.Context = AContext;
    Record.ExecutedAt = QDateTime::currentDateTime();
    Record.Success = ASuccess;
    Record.ErrorMessage = AError;
    Record.DurationMs = Watch.elapsed();
    {
      std::lock_guard Lock(Exit->Lock);
      // Under the lock, an exit code that came before this point goes into the record, and a later
      // one takes the SetExitCode path in the callback instead, so the code lands in the history
      // either way.
      Record.ExitCode = Exit->Early;
      AHistory->Add(Record);
      Exit->Recorded = true;
    }
    if (ANotify)
      PostToMainThread(QCoreApplication::instance(), AAlive, nullptr, ANotify);
  };
  try {
    // %computer_ip% is the address the name resolves to, found here.
    if (!ACommand.IsInternal() && TemplateUsesPlaceholder(ACommand, u"computer_ip"_s) &&
        !AContext.ComputerName.isEmpty() &&
        (AContext.ComputerIP.isEmpty() || SameText(AContext.ComputerIP, AContext.ComputerName)) && AResolve) {
      AContext.ComputerIP = AResolve(AContext.ComputerName);
      // An empty answer fails the run with code 0 before anything starts.
      if (AContext.ComputerIP.isEmpty())
        throw ECommandExecutionException(Format(T(u"Couldn't resolve the address of %s"_s), AContext.ComputerName),
                                         ACommand.Name(), AContext.ComputerName, 0);
    }
    QString Error;
    if (!ACommand.Validate(Error))
      throw ECommandValidationException(Error, ACommand.Name(), u"Validation"_s);
    if (!AExecutor.CanExecute(&ACommand)) {
      Error = AExecutor.GetExecutionError(&ACommand);
      // Only synchronous runs log this warning; both kinds log the error in the catch block.
      if (!AAsync)
        LogWarning(LogCategory, QuotedCommandText(u"Can't execute command"_s, ACommand.Name(), Error));
      throw ECommandExecutionException(Error, ACommand.Name(), AContext.GetTargetHost(), 0);
    }
    LogDebug(LogCategory, u"Executing command: %s, target: %s"_s, ACommand.Name(), AContext.GetTargetHost());
    // What is started, as it may be shown (also when the start fails).
    TPreparedCommand Preview;
    // A failed preparation is not an error here; the record simply lacks program and arguments.
    if (!ACommand.IsInternal() && PrepareCommand(ACommand, AContext, AExecutor.Syntax(), Preview, Error)) {
      Record.Program = Preview.DisplayProgram;
      Record.Arguments = Preview.DisplayArguments;
    }
    const std::uint64_t RunID = Record.RunID;
    // The exit callback captures only copies and shared pointers, never this frame, since it may
    // fire after RunCommand has returned.
    const TCommandStartResult Started = AExecutor.Execute(
      &ACommand, AContext,
      [History = AHistory, RunID, AAlive, ANotify, Exit, Name = ACommand.Name(),
       Target = AContext.GetTargetHost()](int AExitCode) {
        // The start was logged as a success; a tool that then fails or is
        // killed (128 + the signal) must not stay that way in the log.
        // -1: the status can't be known.
        if (AExitCode != 0 && AExitCode != -1)
          LogWarning(LogCategory, u"Command \"%s\" ended with exit code %d (target: %s)"_s, Name, AExitCode, Target);
        {
          std::lock_guard Lock(Exit->Lock);
          // The record is not in the history yet, so the code is kept for Finish to copy.
          if (!Exit->Recorded) {
            Exit->Early = AExitCode;
            return;
          }
        }
        // SetExitCode's result gates the notification, so nothing is posted when it returns false.
        if (History->SetExitCode(RunID, AExitCode) && ANotify)
          PostToMainThread(QCoreApplication::instance(), AAlive, nullptr, ANotify);
      });
    // Set before Finish so that the added record carries it.
    Record.ProcessId = Started.ProcessId;
    Finish(true, QString());
    LogInfo(LogCategory,
            AAsync ? u"Command executed successfully (async): %s (duration: %d ms)"_s
                   : u"Command executed successfully: %s (duration: %d ms)"_s,
            ACommand.Name(), Record.DurationMs);
  } catch (const std::exception &E) {
    const QString Message = CommandErrorText(E);
    Finish(false, Message);
    LogError(LogCategory,
             QuotedCommandText(AAsync ? u"Couldn't execute command (async)"_s : u"Couldn't execute command"_s,
                               ACommand.Name(), Message));
    // ECommandException kinds are rethrown unchanged. Any other exception is rewrapped as an
    // ECommandExecutionException with code 0, carrying the same text.
    if (dynamic_cast<const ECommandException *>(&E))
      throw;
    throw ECommandExecutionException(Message, ACommand.Name(), AContext.GetTargetHost(), 0);
  }
}

} // namespace

// FExecutor is declared before FStarter and FSyntax, so it is built in the body: in the
// initializer list it would read them before they are set.
TCommandsManager::TCommandsManager(const QString &ADatabasePath, const QString &ADefaultDataPath,
                                   TProcessStarter AStarter, platform::TCommandLineSyntax ASyntax)
  : FStarter(std::move(AStarter)), FSyntax(ASyntax), FHistory(std::make_shared<TCommandExecutionHistory>()),
    FAlive(TRunFlag::Create(true))
{
  FExecutor = std::make_unique<TCommandExecutor>(FStarter, FSyntax);
  // The default resolver. ExecuteCommandAsync copies whatever ResolveAddress holds at the time of
  // its call.
  ResolveAddress = [](const QString &AName) { return ResolveHostToIP(AName); };
  FShared = std::make_shared<TRunShared>();
  FShared->History = FHistory;
  FShared->Alive = FAlive;
  // Captures this and reads OnHistoryChanged only when it runs, so a handler assigned later still
  // gets the notifications.
  FShared->NotifyHistory = [this] {
    if (OnHistoryChanged)
      OnHistoryChanged();
  };
  // Storage must be set before LoadFromDatabase reads through it.
  SetStorage(std::make_unique<TCommandsStorage>(ADatabasePath, ADefaultDataPath));
  LoadFromDatabase();
}

TCommandsManager::~TCommandsManager()
{
  LogDebug(LogCategory, u"Destroying CommandsManager"_s);
  // Runs already posted or still on the pool hold this flag and the history, not the manager.
  FAlive->SetRunning(false);
}

void TCommandsManager::SetProcessStarter(TProcessStarter AStarter)
{
  FStarter = std::move(AStarter);
  // The executor is rebuilt so that ExecuteCommand uses the new starter; references taken from
  // Executor() before this call refer to the destroyed one. Asynchronous runs already started keep
  // the starter they copied.
  FExecutor = std::make_unique<TCommandExecutor>(FStarter, FSyntax);
}

bool TCommandsManager::IsExtensionSupported(const QString &AExtension, TSerializerMode AMode) const
{
  return TCommandsSerializerFactory::IsExtensionSupported(AExtension, AMode);
}

std::unique_ptr<ICommandsSerializer> TCommandsManager::CreateSerializer(const QString &AFileName) const
{
  return TCommandsSerializerFactory::CreateSerializerByExtension(AFileName);
}

QString TCommandsManager::FormatImportSummary(const TImportStatistics &AStatistics)
{
  // The lines are joined with CRLF; the empty second entry leaves a blank line after the heading.
  return QStringList{T(u"Import completed successfully!"_s),
                     QString(),
                     Format(T(u"Commands added: %d"_s), AStatistics.ItemsAdded),
                     Format(T(u"Duplicate commands skipped: %d"_s), AStatistics.DuplicatesSkipped),
                     Format(T(u"Invalid commands skipped: %d"_s), AStatistics.InvalidSkipped),
                     Format(T(u"New command categories added: %d"_s), AStatistics.CategoriesAdded),
                     Format(T(u"Existing command categories used: %d"_s), AStatistics.CategoriesReused)}
    .join(u"\r\n"_s);
}

std::vector<TCommandsManager::TImportPreviewLine> TCommandsManager::PreviewLines(const TCommandCategories &ALoaded)
{
  std::vector<TImportPreviewLine> Result;
  for (const auto &Category : ALoaded.Categories())
    for (const auto &Command : Category->Items()) {
      // Invalid tools get no line.
      if (!Command->IsValid())
        continue;
      // For example, FileName "ping.exe" with Parameters "-t host" gives "ping.exe -t host"; with
      // empty Parameters the line is just "ping.exe", with no trailing space.
      QString Line = Command->FileName();
      if (!Command->Parameters().isEmpty())
        Line += u' ' + Command->Parameters();
      Result.push_back(
        {Category->Name(), Command->Name(), Line, Command->FileName(), Command->Parameters(), Command->Directory()});
    }
  return Result;
}

// Builds the result one UTF-16 unit at a time. \n, \r and \t are tested first so they get their
// short escapes rather than numeric ones.
QString VisibleText(const QString &AText)
{
  QString Result;
  Result.reserve(AText.size());
  for (const QChar C : AText) {
    const char16_t U = C.unicode();
    const QChar::Category Kind = C.category();
    if (U == u'\n')
      Result += u"\\n"_s;
    else if (U == u'\r')
      Result += u"\\r"_s;
    else if (U == u'\t')
      Result += u"\\t"_s;
    else if (U < 0x100 && Kind == QChar::Other_Control)
      Result += u"\\x"_s + QString::number(U, 16).toUpper().rightJustified(2, u'0');
    else if (Kind == QChar::Other_Control || Kind == QChar::Other_Format || Kind == QChar::Separator_Line ||
             Kind == QChar::Separator_Paragraph)
      Result += u"\\u"_s + QString::number(U, 16).toUpper().rightJustified(4, u'0');
    else
      Result += C;
  }
  return Result;
}

TCommand *TCommandsManager::FindCommandByName(const QString &AName) const
{
  // const_cast reaches the collection from this const method; the pointer returned still allows
  // the caller to change the tool.
  TCommand *Result = const_cast<TCommandsManager *>(this)->Categories().FindItemByName(AName);
  LogDebug(LogCategory, u"FindCommandByName: %s, found=%s"_s, AName, Result ? u"True"_s : u"False"_s);
  return Result;
}

TCommand *TCommandsManager::FindCommandByID(std::int32_t AID) const
{
  TCommand *Result = const_cast<TCommandsManager *>(this)->Categories().FindItemByID(AID);
  LogDebug(LogCategory, u"FindCommandByID: %d, found=%s"_s, AID, Result ? u"True"_s : u"False"_s);
  return Result;
}

std::vector<TCommand *> TCommandsManager::GetCommandsByCategory(const QString &ACategoryName) const
{
  std::vector<TCommand *> Result;
  // An unknown category name yields an empty vector, not an error.
  if (const TCommandCategory *Category =
        const_cast<TCommandsManager *>(this)->Categories().FindCategoryByName(ACategoryName))
    for (const auto &Command : Category->Items())
      Result.push_back(Command.get());
  LogDebug(LogCategory, u"GetCommandsByCategory: %s, %d commands"_s, ACategoryName, static_cast<int>(Result.size()));
  return Result;
}

std::vector<TCommand *> TCommandsManager::GetAllCommands() const
{
  std::vector<TCommand *> Result;
  for (const auto &Category : const_cast<TCommandsManager *>(this)->Categories().Categories())
    for (const auto &Command : Category->Items())
      Result.push_back(Command.get());
  LogDebug(LogCategory, u"GetAllCommands: %d commands"_s, static_cast<int>(Result.size()));
  return Result;
}

void TCommandsManager::ItemClick(const TCommand *ACommand)
{
  // A null tool is only logged: nothing runs and no callback hears of it.
  if (!ACommand) {
    LogWarning(LogCategory, u"Command click ignored: command is nil"_s);
    return;
  }
  LogDebug(LogCategory, u"Command clicked: %s"_s, ACommand->Name());
  TCommandContext Context;
  if (OnGetCommandContext) {
    LogDebug(LogCategory, u"Getting command context via OnGetCommandContext"_s);
    // False from the context callback means the user cancelled: nothing runs and nothing is
    // recorded.
    if (!OnGetCommandContext(Context)) {
      LogDebug(LogCategory, u"Command %s cancelled at the credentials prompt"_s, ACommand->Name());
      return;
    }
  } else
    LogDebug(LogCategory, u"No context callback assigned, using empty context"_s);
  // Checked after the context is known, so the confirmation sees the actual target.
  if (OnConfirmRun && !OnConfirmRun(*ACommand, Context)) {
    LogDebug(LogCategory, u"Command %s not confirmed"_s, ACommand->Name());
    return;
  }
  ExecuteCommandAsync(ACommand, Context, OnRunFinished);
}

void TCommandsManager::ExecuteCommand(const TCommand *ACommand, const TCommandContext &AContext)
{
  if (!ACommand)
    throw ECommandValidationException(T(u"Command is nil"_s), QString(), u"Command"_s);
  if (!FExecutor)
    throw ECommandException(T(u"Command executor is not initialized"_s));
  // Runs on the caller's thread with the manager's own executor and the current ResolveAddress,
  // blocking until the start returns.
  RunCommand(*FExecutor, *ACommand, AContext, ResolveAddress, FHistory, FAlive, FShared->NotifyHistory, false);
}

void TCommandsManager::ExecuteCommandByName(const QString &AName, const TCommandContext &AContext)
{
  LogDebug(LogCategory, u"ExecuteCommandByName: executing %s"_s, AName);
  const TCommand *Command = FindCommandByName(AName);
  if (!Command)
    throw ECommandNotFoundException(AName);
  ExecuteCommand(Command, AContext);
}

void TCommandsManager::ExecuteCommandByID(std::int32_t AID, const TCommandContext &AContext)
{
  LogDebug(LogCategory, u"ExecuteCommandByID: executing ID=%d"_s, AID);
  const TCommand *Command = FindCommandByID(AID);
  if (!Command)
    throw ECommandNotFoundException(AID);
  ExecuteCommand(Command, AContext);
}

void TCommandsManager::ExecuteCommandAsync(const TCommand *ACommand, const TCommandContext &AContext,
                                           TCommandAsyncCallback ACallback)
{
  // A null tool reports its failure at once on the calling thread rather than through a
  // main-thread post.
  if (!ACommand) {
    if (ACallback)
      ACallback(false, T(u"Command is nil"_s));
    return;
  }
  LogDebug(LogCategory, u"ExecuteCommandAsync: starting async execution of %s"_s, ACommand->Name());
  // The run works on copies: the tool may be edited or removed meanwhile.
  std::shared_ptr<TCommand> Command(CloneItemAs(*ACommand).release());
  // Everything the task uses is copied or shared here. FStarter and ResolveAddress are taken by
  // value, so later changes to them don't reach this run.
  RunInBackground([Command, Context = AContext, Resolve = ResolveAddress, Starter = FStarter, Syntax = FSyntax,
                   Shared = FShared, Callback = std::move(ACallback)] {
    bool Success = true;
    QString Error;
    try {
      // Each run has its own executor: strategies keep their last error.
      TCommandExecutor Executor(Starter, Syntax);
      RunCommand(Executor, *Command, Context, Resolve, Shared->History, Shared->Alive, Shared->NotifyHistory, true);
    } catch (const std::exception &E) {
      Success = false;
      Error = CommandErrorText(E);
    }
    // The outcome is posted with the Alive flag, after RunCommand has recorded the run.
    if (Callback)
      PostToMainThread(QCoreApplication::instance(), Shared->Alive, nullptr,
                       [Callback, Success, Error] { Callback(Success, Error); });
  });
}

void TCommandsManager::LogExecution(const TCommandExecutionRecord &ARecord)
{
  LogDebug(LogCategory, u"LogExecution: manual log for %s, success=%s"_s, ARecord.CommandName,
           ARecord.Success ? u"True"_s : u"False"_s);
  TCommandExecutionRecord Record = ARecord;
  // A RunID of 0 counts as unset and takes the next ID from the history; any other value is kept
  // as given.
  if (Record.RunID == 0)
    Record.RunID = FHistory->NextRunID();
  FHistory->Add(std::move(Record));
  // Notifies directly on the calling thread, whereas runs post the notification.
  if (OnHistoryChanged)
    OnHistoryChanged();
}

std::vector<TCommandExecutionRecord> TCommandsManager::GetExecutionHistory(int ALimit) const
{
  auto Result = FHistory->Get(ALimit);
  LogDebug(LogCategory, u"GetExecutionHistory: returning %d of %d records"_s, static_cast<int>(Result.size()),
           FHistory->Count());
  return Result;
}

void TCommandsManager::ClearExecutionHistory()
{
  FHistory->Clear();
  LogDebug(LogCategory, u"ClearExecutionHistory: history cleared"_s);
  if (OnHistoryChanged)
    OnHistoryChanged();
}

int TCommandsManager::GetExecutionHistoryCount() const { return FHistory->Count(); }

bool CommandContextForComputer(const TComputerObject *AComputer, const TCredentialsPrompt &APrompt,
                               TCommandContext &AContext)
{
  // Reset first, so a cancelled prompt leaves an empty context rather than stale values.
  AContext = TCommandContext::Empty();
  if (!AComputer)
    return true;
  AContext.ComputerName = AComputer->Name();
  // For example, computer "PC1" gives the path "\\PC1".
  AContext.Path = u"\\\\"_s + AComputer->Name();
  switch (AComputer->EffectiveUserConnectAs()) {
  case TUserConnectAs::Specified:
    AContext.UserName = AComputer->EffectiveUserName();
    AContext.UserPassword = AComputer->EffectiveUserPassword();
    break;
  case TUserConnectAs::Prompt: {
    QString User = AComputer->EffectiveUserName();
    QString Password;
    // User goes in holding the stored name and may come back changed. No prompt at all counts as a
    // cancel.
    if (!APrompt || !APrompt(AComputer->Name(), User, Password))
      return false;
    AContext.UserName = User;
    AContext.UserPassword = Password;
    break;
  }
  // These modes add no credentials.
  case TUserConnectAs::Inherited:
  case TUserConnectAs::Current:
    break;
  }
  return true;
}
