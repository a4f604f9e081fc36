#pragma once

#include "platform/ProcessStart.h"
#include "tools/CommandListArguments.h"
#include "tools/CommandListModel.h"

#include <QDateTime>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Running tools: the executor with its two strategies (a program started
// with an argument list; an internal command through its handler), the
// registry of internal-command handlers and the in-memory history of runs.

// One run. The context is kept without the password, and the argument list
// shows it as "****": passwords never reach the history.
struct TCommandExecutionRecord
{
  QString CommandName;
  std::int32_t CommandID = 0;
  TCommandContext Context;
  QDateTime ExecutedAt;
  bool Success = false;
  QString ErrorMessage;
  std::int64_t DurationMs = 0;
  // What was started (empty for an internal command or a refused run).
  QString Program;
  QStringList Arguments;
  std::int64_t ProcessId = 0;
  // Known once the started process has ended.
  std::optional<int> ExitCode;
  // Tells the records apart (for the exit code that arrives later).
  std::uint64_t RunID = 0;
};

// What a started program was.
struct TCommandStartResult
{
  QString Program;
  QStringList DisplayArguments;
  std::int64_t ProcessId = 0;
};

// The newest run first, at most MaxSize runs; every access takes the lock.
class TCommandExecutionHistory
{
public:
  void Add(TCommandExecutionRecord ARecord);
  // Copies of the newest ALimit (all of them when ALimit is 0, below or above the count).
  std::vector<TCommandExecutionRecord> Get(int ALimit = 0) const;
  void Clear();
  int Count() const;
  int MaxSize() const;
  void SetMaxSize(int AValue);
  bool SetExitCode(std::uint64_t ARunID, int AExitCode);
  std::uint64_t NextRunID();

private:
  mutable std::mutex FLock;
  std::deque<TCommandExecutionRecord> FRecords;
  int FMaxSize = 1000;
  std::uint64_t FLastRunID = 0;
};

// A handler of an internal command (shut down, send message).
class IInternalCommandHandler
{
public:
  virtual ~IInternalCommandHandler() = default;
  virtual TInternalCommandType CommandType() const = 0;
  virtual bool CanExecute(const TCommandContext &AContext) const = 0;
  virtual void Execute(const TCommandContext &AContext) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool AValue) = 0;
};
using IInternalCommandHandlerPtr = std::shared_ptr<IInternalCommandHandler>;

// Outcome of an asynchronous run, on the main thread: success, error text.
using TCommandAsyncCallback = std::function<void(bool, const QString &)>;

class TInternalCommandRegistry
{
public:
  static TInternalCommandRegistry &Instance();

  void RegisterHandler(const IInternalCommandHandlerPtr &AHandler);
  void UnregisterHandler(TInternalCommandType AType);
  IInternalCommandHandlerPtr GetHandler(TInternalCommandType AType) const;
  bool HasHandler(TInternalCommandType AType) const { return GetHandler(AType) != nullptr; }
  void ExecuteCommand(TInternalCommandType AType, const TCommandContext &AContext);
  bool CanExecuteCommand(TInternalCommandType AType, const TCommandContext &AContext) const;
  void EnableHandler(TInternalCommandType AType);
  void DisableHandler(TInternalCommandType AType);
  bool IsHandlerEnabled(TInternalCommandType AType) const;
  std::vector<TInternalCommandType> GetRegisteredHandlers() const;
  std::vector<TInternalCommandType> GetEnabledHandlers() const;
  // Runs the handler on the pool and waits up to ATimeoutMs; a run that
  // takes longer raises ECommandTimeoutException (and goes on by itself).
  void ExecuteCommandWithTimeout(TInternalCommandType AType, const TCommandContext &AContext, int ATimeoutMs);
  // ACallback (may be empty) hears the outcome on the main thread.
  void ExecuteCommandAsync(TInternalCommandType AType, const TCommandContext &AContext,
                           TCommandAsyncCallback ACallback);

private:
  IInternalCommandHandlerPtr RunnableHandler(TInternalCommandType AType) const;

  mutable std::mutex FLock;
  std::map<TInternalCommandType, IInternalCommandHandlerPtr> FHandlers;
};

class ICommandExecutionStrategy
{
public:
  virtual ~ICommandExecutionStrategy() = default;
  virtual bool CanExecute(const TCommand *ACommand, const TCommandContext &AContext) = 0;
  // AOnExit (may be empty) hears a started process's exit code, on a thread
  // of the platform layer.
  virtual TCommandStartResult Execute(const TCommand &ACommand, const TCommandContext &AContext,
                                      std::function<void(int)> AOnExit) = 0;
  virtual QString GetLastError() const = 0;
};

// Starts a program (the platform's StartProcess, or a stand-in in tests).
using TProcessStarter =
  std::function<std::int64_t(const platform::TProcessStartRequest &, platform::TProcessExitHandler, std::u16string &)>;

// A standard tool: split, checked and filled (CommandListArguments.h), then
// started with its argument list. A start that fails raises: it is an error.
class TProcessStartStrategy : public ICommandExecutionStrategy
{
public:
  TProcessStartStrategy(TProcessStarter AStarter, platform::TCommandLineSyntax ASyntax)
    : FStarter(std::move(AStarter)), FSyntax(ASyntax)
  {}
  bool CanExecute(const TCommand *ACommand, const TCommandContext &AContext) override;
  TCommandStartResult Execute(const TCommand &ACommand, const TCommandContext &AContext,
                              std::function<void(int)> AOnExit) override;
  QString GetLastError() const override { return FLastError; }

private:
  TProcessStarter FStarter;
  platform::TCommandLineSyntax FSyntax;
  QString FLastError;
};

class TInternalCommandStrategy : public ICommandExecutionStrategy
{
public:
  bool CanExecute(const TCommand *ACommand, const TCommandContext &AContext) override;
  TCommandStartResult Execute(const TCommand &ACommand, const TCommandContext &AContext,
                              std::function<void(int)> AOnExit) override;
  QString GetLastError() const override { return FLastError; }

private:
  QString FLastError;
};

class TCommandExecutor
{
public:
  // AStarter empty: the platform's StartProcess; ASyntax: the system's own.
  explicit TCommandExecutor(TProcessStarter AStarter = {},
                            platform::TCommandLineSyntax ASyntax = platform::NativeCommandLineSyntax());

  TCommandStartResult Execute(const TCommand *ACommand, const TCommandContext &AContext,
                              std::function<void(int)> AOnExit = {});
  void ExecuteInternal(TInternalCommandType AType, const TCommandContext &AContext);
  bool CanExecute(const TCommand *ACommand) const;
  QString GetExecutionError(const TCommand *ACommand) const;
  // A preview of the command line; the password is shown as "****".
  QString ExpandCommand(const TCommand *ACommand, const TCommandContext &AContext) const;
  platform::TCommandLineSyntax Syntax() const { return FSyntax; }
  TProcessStartStrategy &ProcessStrategy() { return *FProcess; }

private:
  platform::TCommandLineSyntax FSyntax;
  std::unique_ptr<TProcessStartStrategy> FProcess;
  std::unique_ptr<TInternalCommandStrategy> FInternal;
};

// "Couldn't ..." texts that name the tool in double quotes.
QString QuotedCommandText(const QString &APrefix, const QString &AName, const QString &AMessage);
