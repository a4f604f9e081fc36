#pragma once

#include "categorized/CategorizedItemsManager.h"
#include "common/CommonRunFlag.h"
#include "tools/CommandListExecutor.h"
#include "tools/CommandListSerializers.h"
#include "tools/CommandListStorage.h"

// The program's tools: the live collection with its tables and files, the
// look-ups, and running a tool with the history of runs.
class TCommandsManager
  : public TBaseCategorizedManager<TCommand, TCommandCategory, TCommandCategories, TCommandsStorage>
{
public:
  // Opens the tools' tables in ADatabasePath (the default script seeds a
  // new database) and loads them. AStarter empty: the platform's StartProcess.
  TCommandsManager(const QString &ADatabasePath, const QString &ADefaultDataPath, TProcessStarter AStarter = {},
                   platform::TCommandLineSyntax ASyntax = platform::NativeCommandLineSyntax());
  ~TCommandsManager() override;

  bool IsExtensionSupported(const QString &AExtension, TSerializerMode AMode) const override;
  std::unique_ptr<ICommandsSerializer> CreateSerializer(const QString &AFileName) const override;
  static QString FormatImportSummary(const TImportStatistics &AStatistics);

  // One line per tool a file would add: category, name, the command line,
  // and program, parameters and working directory on their own.
  struct TImportPreviewLine
  {
    QString Category;
    QString Name;
    QString CommandLine;
    QString Program;
    QString Parameters;
    QString Directory;
  };
  // The lines of a collection read with ReadImportFile; the import of that
  // same collection (ImportCollection) adds exactly these tools.
  static std::vector<TImportPreviewLine> PreviewLines(const TCommandCategories &ALoaded);
  // Reads the file as an import would (nothing changes); raises as the import does.
  std::vector<TImportPreviewLine> PreviewImport(const QString &AFileName) const
  {
    return PreviewLines(*ReadImportFile(AFileName));
  }

  TCommand *FindCommandByName(const QString &AName) const;
  TCommand *FindCommandByID(std::int32_t AID) const;
  std::vector<TCommand *> GetCommandsByCategory(const QString &ACategoryName) const;
  std::vector<TCommand *> GetAllCommands() const;

  // Whether a tool's menu entry is enabled (enabled when unset).
  std::function<bool(const TCommand &)> OnCheckCommandEnabled;
  // The target of a click; false when the user cancelled (a credentials prompt).
  std::function<bool(TCommandContext &)> OnGetCommandContext;
  // A computer name to its IPv4 address ("" when unknown); from any thread.
  std::function<QString(const QString &)> ResolveAddress;
  // The history changed (a run, an exit code); on the main thread.
  std::function<void()> OnHistoryChanged;
  // A run from a menu ended (success flag, error text); on the main thread.
  TCommandAsyncCallback OnRunFinished;
  // Asked before a menu click runs a tool for its target (a question for
  // the tools that act on the computer itself); false: nothing runs and
  // nothing is recorded. Unset: every tool runs.
  std::function<bool(const TCommand &, const TCommandContext &)> OnConfirmRun;

  // A menu click: the context from OnGetCommandContext, then an asynchronous run.
  void ItemClick(const TCommand *ACommand);
  // Runs on the calling thread; raises ECommandException kinds on failure.
  void ExecuteCommand(const TCommand *ACommand, const TCommandContext &AContext);
  void ExecuteCommandByName(const QString &AName, const TCommandContext &AContext);
  void ExecuteCommandByID(std::int32_t AID, const TCommandContext &AContext);
  // Runs on the pool; ACallback (may be empty) hears the outcome on the main thread.
  void ExecuteCommandAsync(const TCommand *ACommand, const TCommandContext &AContext, TCommandAsyncCallback ACallback);

  void LogExecution(const TCommandExecutionRecord &ARecord);
  std::vector<TCommandExecutionRecord> GetExecutionHistory(int ALimit = 0) const;
  void ClearExecutionHistory();
  int GetExecutionHistoryCount() const;
  int MaxHistorySize() const { return FHistory->MaxSize(); }
  void SetMaxHistorySize(int AValue) { FHistory->SetMaxSize(AValue); }
  TCommandExecutor &Executor() { return *FExecutor; }
  // Replaces how programs are started (a stand-in in tests); empty: the platform's.
  void SetProcessStarter(TProcessStarter AStarter);

private:
  struct TRunShared;
  std::shared_ptr<TRunShared> Shared() const { return FShared; }

  std::unique_ptr<TCommandExecutor> FExecutor;
  TProcessStarter FStarter;
  platform::TCommandLineSyntax FSyntax;
  std::shared_ptr<TCommandExecutionHistory> FHistory;
  std::shared_ptr<TRunShared> FShared;
  IRunFlagPtr FAlive;
};

class TComputerObject;

// A name or command line as it may be shown where it must not deceive:
// line breaks, other control characters and the invisible formatting
// characters (bidirectional overrides, zero-width marks) appear as escapes
// ("\n", "\x1B", "\u202E").
QString VisibleText(const QString &AText);

// Asks for the user name and password of a computer whose credentials are
// prompted each time (computer name, user name in and out, password out);
// false when the user cancelled.
using TCredentialsPrompt = std::function<bool(const QString &, QString &, QString &)>;

// The target of a tool for a computer of the list: its name, the user name
// and password its connect-as mode gives (asked through APrompt for
// Prompt), "\\" + name as path. The address is left to the run, which
// resolves it when a tool uses %computer_ip%. No computer: an empty
// context. False when the prompt was cancelled.
bool CommandContextForComputer(const TComputerObject *AComputer, const TCredentialsPrompt &APrompt,
                               TCommandContext &AContext);
