#pragma once

#include "common/CommonRunFlag.h"
#include "platform/RemoteShutdown.h"
#include "tools/CommandListExecutor.h"

#include <atomic>
#include <functional>
#include <memory>

// The handlers of the two internal tools, "%shutdown%" and
// "%send_message%". They run on whichever thread runs the tool (a pool
// thread for a menu click) and raise ECommandException kinds on failure.

// The enabled flag and the target check that both handlers share.
class TInternalCommandHandlerBase : public IInternalCommandHandler
{
public:
  explicit TInternalCommandHandlerBase(TInternalCommandType AType) : FType(AType) {}
  TInternalCommandType CommandType() const override { return FType; }
  bool CanExecute(const TCommandContext &AContext) const override { return !AContext.GetTargetHost().isEmpty(); }
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool AValue) override { FEnabled = AValue; }

protected:
  // The context's own checks, then the target's characters (a host name or
  // an address); raises ECommandValidationException. Returns the target.
  QString CheckedTarget(const TCommandContext &AContext) const;

private:
  TInternalCommandType FType;
  std::atomic<bool> FEnabled{true};
};

// What the shut-down tool asks of the computer.
struct TShutdownCommandSettings
{
  // Empty: the translated default text, shown to the computer's users.
  QString Message;
  std::uint32_t TimeoutSeconds = 30;
  // As Windows' own shutdown does with a waiting time: applications with
  // unsaved data do not hold the shutdown up for ever.
  bool ForceAppsClosed = true;
};

// Asks the target computer to shut down through the platform's remote
// shutdown, with the context's account when it has one.
class TShutdownCommandHandler : public TInternalCommandHandlerBase
{
public:
  // AResolve (may be empty): a name to its address, used where the context
  // has none; from any thread.
  explicit TShutdownCommandHandler(std::shared_ptr<platform::IRemoteShutdown> AShutdown,
                                   std::function<QString(const QString &)> AResolve = {},
                                   TShutdownCommandSettings ASettings = {});
  void Execute(const TCommandContext &AContext) override;
  static QString DefaultMessage();

private:
  std::shared_ptr<platform::IRemoteShutdown> FShutdown;
  std::function<QString(const QString &)> FResolve;
  TShutdownCommandSettings FSettings;
};

// Sends the message composed in the main window to one computer, through the
// window's send path (logged and recorded as any send); raises (any
// exception) when there is nothing to send. Called on the main thread.
using TSendToComputer = std::function<void(const QString &AComputerName)>;

// Sends the window's message to the tool's target computer only. The window
// does the sending on the main thread; a run on another thread posts it
// there and waits for the outcome, so that its error is the tool's error.
class TSendMessageCommandHandler : public TInternalCommandHandlerBase
{
public:
  // AAlive: set while ASend may be called (the window clears it as it goes);
  // cleared, runs fail instead of sending. AWaitMs: how long a run waits for
  // the main thread before it gives up (the send is then not made).
  TSendMessageCommandHandler(IRunFlagPtr AAlive, TSendToComputer ASend, int AWaitMs = 30000);
  void Execute(const TCommandContext &AContext) override;

private:
  IRunFlagPtr FAlive;
  TSendToComputer FSend;
  int FWaitMs;
};
