/*
 * Builds the window side of the tools. It creates the tools manager over the given database,
 * connects the manager's hooks to the focused computer, prompts and messages, and fills the Tools
 * menu and the popup submenu through the menu builder. Menu clicks reach the manager through the
 * builder's callbacks; the manager's OnChanged rebuilds the main menu, while the popup rebuilds
 * itself each time it opens. Import, export, reset and manage show their dialogs first, then call
 * the manager, and send failures through Report. The destructor stops the internal tools' handlers
 * from reaching the window, unregisters them and saves unsaved changes.
 */
#include "tools/CommandListUi.h"

#include "common/CommonFormat.h"
#include "common/CommonSerializers.h"
#include "computerlist/ComputerListController.h"
#include "logging/LoggingLogger.h"
#include "tools/CommandListCredentialsDialog.h"
#include "tools/CommandListHistoryDialog.h"
#include "tools/CommandListImages.h"
#include "tools/CommandListImportDialog.h"
#include "tools/CommandListManageDialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

using namespace Qt::StringLiterals;

// The shared menu builder asks for these captions; they are translated on each call, so a rebuild
// after LocalizeUI shows the new language.
QString TCommandsMenuBuilder::GetImportCaption() const { return T(u"Import tools"_s); }
QString TCommandsMenuBuilder::GetExportCaption() const { return T(u"Export tools"_s); }
QString TCommandsMenuBuilder::GetManageCaption() const { return T(u"Manage tools"_s); }
QString TCommandsMenuBuilder::GetResetCaption() const { return T(u"Reset to defaults"_s); }

TToolsUi::TToolsUi(QWidget *AWindow, TComputerListController &AController, const QString &ADatabasePath,
                   const QString &ADefaultsFolder, TProcessStarter AStarter)
  : QObject(AWindow), FWindow(AWindow), FController(AController)
{
  FImages = ToolImageList();
  RunManageDialog = &TDlgCommandTreeManager::ShowManageDialog;
  // The default prompt uses the window as parent and fills AUser and APassword in place.
  RunCredentialsPrompt = [this](const QString &AComputer, QString &AUser, QString &APassword) {
    return TDlgGetUserNameAndPassword::Execute(FWindow, AComputer, AUser, APassword);
  };
  // With no defaults folder the script path stays empty; otherwise the platform's default script
  // name is joined to the folder.
  const QString Defaults =
    ADefaultsFolder.isEmpty()
      ? QString()
      : QDir(ADefaultsFolder).filePath(QString::fromStdU16String(platform::DefaultToolsScriptName()));
  // SQLite's :memory: database keeps the tools only for the life of this object.
  FManager = std::make_unique<TCommandsManager>(ADatabasePath.isEmpty() ? u":memory:"_s : ADatabasePath, Defaults,
                                                std::move(AStarter));
  if (!FManager->Storage()->IsWritable() && !FManager->Storage()->IsReadOnly()) // read-only: the window says so
    LogWarning(u"CommandList"_s, u"Another running instance holds the tools; changes made here are not saved"_s);

  // Every tool runs against the computer focused in the list, and only then.
  FManager->OnCheckCommandEnabled = [this](const TCommand &) { return FController.HasFocusedComputer(); };
  // The context is built for whichever computer is focused at the moment the tool runs, with
  // RunCredentialsPrompt as the way to ask for a user and password.
  FManager->OnGetCommandContext = [this](TCommandContext &AContext) {
    return CommandContextForComputer(FController.GetFocusedComputer(), RunCredentialsPrompt, AContext);
  };
  // A failed run reaches the person, not only the log and the history.
  FManager->OnRunFinished = [this](bool ASuccess, const QString &AError) {
    if (!ASuccess)
      Report(AError, true);
  };
  // This keeps an open history dialog current; with none open, RefreshHistory does nothing.
  FManager->OnHistoryChanged = [this] { RefreshHistory(); };
  // Shutting a computer down is not undone: the person says yes first.
  FManager->OnConfirmRun = [this](const TCommand &ACommand, const TCommandContext &AContext) {
    // Only shutdown tools that have a target host ask first; every other tool runs without a
    // question.
    if (ACommand.InternalCommandType() != ictShutdown || AContext.GetTargetHost().isEmpty())
      return true;
    const QString Question = Format(T(u"Shut down computer %s?"_s), AContext.GetTargetHost());
    // A ConfirmShutdown hook answers in place of the message box. The box defaults to No, so
    // pressing Enter alone never shuts a machine down.
    if (ConfirmShutdown)
      return ConfirmShutdown(Question);
    return QMessageBox::question(FWindow, T(u"Tools"_s), Question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };

  FMenuBuilder.ImageList = &FImages;
  FMenuBuilder.OnItemClick = [this](TCommand &ACommand) { FManager->ItemClick(&ACommand); };
  // Mirrors the manager's check and treats a missing check as enabled.
  FMenuBuilder.OnCheckItemEnabled = [this](const TCommand &ACommand) {
    return !FManager->OnCheckCommandEnabled || FManager->OnCheckCommandEnabled(ACommand);
  };
  FMenuBuilder.OnImportClick = [this] { ImportClick(); };
  FMenuBuilder.OnExportClick = [this] { ExportClick(); };
  FMenuBuilder.OnResetToDefaultsClick = [this] { ResetToDefaultsClick(); };
  FMenuBuilder.OnManageCategoriesClick = [this] { ManageClick(); };
  // Only the main menu is rebuilt here; the popup builds itself when it is shown.
  FManager->OnChanged = [this] { RebuildMenus(); };

  FMenu = new QMenu(T(u"Tools"_s), AWindow);
  FMenu->setObjectName(u"mmTools"_s);
  FPopup = new QMenu(T(u"Tools"_s), AWindow);
  FPopup->setObjectName(u"pmTools"_s);
  // Built each time it opens: the live tools, enabled for the focused computer.
  connect(FPopup, &QMenu::aboutToShow, this, [this] { FMenuBuilder.BuildPopupMenu(FPopup, &FManager->Categories()); });
  // The history action belongs to this object and is added again after every rebuild of the Tools
  // menu.
  actExecutionHistory = new QAction(T(u"Execution history"_s), this);
  actExecutionHistory->setObjectName(u"actToolsExecutionHistory"_s);
  connect(actExecutionHistory, &QAction::triggered, this, [this] { ShowExecutionHistory(); });
  RebuildMenus();
}

TToolsUi::~TToolsUi()
{
  // The send-message handler shares FInternalAlive, so clearing the flag first keeps that handler
  // from reaching the window while it is torn down.
  FInternalAlive->SetRunning(false);
  TInternalCommandRegistry &Registry = TInternalCommandRegistry::Instance();
  // A handler is unregistered only while the registry still holds this very object for its type,
  // so a handler registered later by another owner stays registered.
  for (const IInternalCommandHandlerPtr &Handler : FInternalHandlers)
    if (Registry.GetHandler(Handler->CommandType()) == Handler)
      Registry.UnregisterHandler(Handler->CommandType());
  // A destructor must not throw, so a failed save is only logged.
  try {
    FManager->SaveIfModified();
  } catch (const std::exception &E) {
    LogError(u"CommandList"_s, u"Couldn't save tools: %s"_s, QString::fromUtf8(E.what()));
  }
}

void TToolsUi::InstallInternalCommands(TSendToComputer ASend, std::shared_ptr<platform::IRemoteShutdown> AShutdown)
{
  // An empty AShutdown is replaced by the platform's own.
  if (!AShutdown)
    AShutdown = platform::CreateRemoteShutdown();
  // Kept so that SetRemoteShutdown can reinstall both handlers with the same send path.
  FSendToComputer = ASend;
  // Replacing the vector drops this object's references to any handlers installed before; the new
  // ones are registered right after.
  FInternalHandlers = {
    std::make_shared<TShutdownCommandHandler>(std::move(AShutdown), FManager->ResolveAddress),
    std::make_shared<TSendMessageCommandHandler>(FInternalAlive, std::move(ASend)),
  };
  for (const IInternalCommandHandlerPtr &Handler : FInternalHandlers)
    TInternalCommandRegistry::Instance().RegisterHandler(Handler);
}

void TToolsUi::AddToComputerListPopup(QWidget &AView)
{
  // The separator is owned by the view and goes before the submenu, and both are appended after
  // the view's existing actions.
  auto *Separator = new QAction(&AView);
  Separator->setSeparator(true);
  AView.addAction(Separator);
  AView.addAction(FPopup->menuAction());
}

void TToolsUi::LocalizeUI()
{
  // The action's text was translated only once in the constructor, so it is set again here; the
  // rebuild redoes the menu captions.
  actExecutionHistory->setText(T(u"Execution history"_s));
  RebuildMenus();
}

void TToolsUi::RebuildMenus()
{
  // The builder refills the menu from the current categories; the separator and history action are
  // appended afterwards, so they always stay last.
  FMenuBuilder.BuildMenuItem(FMenu, &FManager->Categories());
  FMenu->addSeparator();
  FMenu->addAction(actExecutionHistory);
}

void TToolsUi::Report(const QString &AText, bool AError)
{
  // A ShowMessage hook takes every report; without one, errors use a critical box and everything
  // else an information box.
  if (ShowMessage)
    ShowMessage(AText, AError);
  else if (AError)
    QMessageBox::critical(FWindow, T(u"Tools"_s), AText);
  else
    QMessageBox::information(FWindow, T(u"Tools"_s), AText);
}

void TToolsUi::ShowExecutionHistory()
{
  // The dialog is created once and deleted when closed; FHistoryDialog is a QPointer, so it turns
  // null then and the next call creates a new dialog.
  if (!FHistoryDialog) {
    FHistoryDialog = new TCommandHistoryDialog(FWindow);
    FHistoryDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Clearing is done by the manager, not by the dialog itself.
    FHistoryDialog->OnClear = [this] { FManager->ClearExecutionHistory(); };
  }
  // The records are filled in before show, so the dialog never opens with stale records.
  RefreshHistory();
  FHistoryDialog->show();
  FHistoryDialog->raise();
}

void TToolsUi::RefreshHistory()
{
  if (FHistoryDialog)
    FHistoryDialog->ShowRecords(FManager->GetExecutionHistory());
}

void TToolsUi::ImportFile(const QString &AFileName)
{
  try {
    // The tools a file brings are shown before anything is added (an
    // imported tool runs programs on this machine), and what is added is
    // exactly what was shown: the file is read once.
    const std::unique_ptr<TCommandCategories> Loaded = FManager->ReadImportFile(AFileName);
    // PreviewLines lists what the loaded categories would add; the same Loaded object is the one
    // imported below.
    const auto Lines = TCommandsManager::PreviewLines(*Loaded);
    bool Confirmed = false;
    // A ConfirmImport hook receives the preview text in place of the dialog.
    if (ConfirmImport)
      Confirmed = ConfirmImport(TToolsImportPreviewDialog::PreviewText(Lines));
    else {
      TToolsImportPreviewDialog Dialog(FWindow, Lines);
      Confirmed = Dialog.exec() == QDialog::Accepted;
    }
    if (!Confirmed)
      return;
    const TImportStatistics Statistics = FManager->ImportCollection(*Loaded);
    Report(TCommandsManager::FormatImportSummary(Statistics), false);
  } catch (const std::exception &E) {
    // Read, preview and import errors all end up here, so nothing is added when reading the file
    // fails.
    Report(T(u"Import failed"_s) + u": "_s + QString::fromUtf8(E.what()), true);
  }
}

void TToolsUi::ExportFile(const QString &AFileName)
{
  try {
    FManager->ExportToFile(AFileName);
    Report(T(u"Export completed successfully"_s), false);
  } catch (const std::exception &E) {
    Report(T(u"Export failed"_s) + u": "_s + QString::fromUtf8(E.what()), true);
  }
}

void TToolsUi::ImportClick()
{
  // The loader's filter is used, with the entry chosen by GetDefaultFilterIndex for json selected
  // first.
  const QString Filter = TCommandsSerializerFactory::GetFileDialogFilter(smLoad);
  QFileDialog Dialog(FWindow, T(u"Import tools"_s));
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setNameFilter(FileDialogFilterToQt(Filter));
  Dialog.selectNameFilter(QtFilterForIndex(Filter, GetDefaultFilterIndex(Filter, u"json"_s)));
  Dialog.setDefaultSuffix(u"json"_s);
  // Only the first selected file is imported; a cancelled dialog or an empty selection does
  // nothing.
  if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
    ImportFile(Dialog.selectedFiles().constFirst());
}

void TToolsUi::ExportClick()
{
  const QString Filter = TCommandsSerializerFactory::GetFileDialogFilter(smSave);
  QFileDialog Dialog(FWindow, T(u"Export tools"_s));
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setNameFilter(FileDialogFilterToQt(Filter));
  Dialog.selectNameFilter(QtFilterForIndex(Filter, GetDefaultFilterIndex(Filter, u"json"_s)));
  Dialog.setDefaultSuffix(u"json"_s);
  // This is only a suggested name; setDefaultSuffix adds .json when the user types no suffix.
  Dialog.selectFile(u"tools_export"_s);
  if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
    ExportFile(Dialog.selectedFiles().constFirst());
}

void TToolsUi::ResetToDefaultsClick()
{
  // No is the default button, and any answer other than Yes leaves the tools as they are.
  if (QMessageBox::warning(FWindow, T(u"Tools"_s),
                           T(u"Do you really want to reset all categories to defaults? This will remove all custom "
                             "categories and items."_s),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  try {
    FManager->ResetToDefaults();
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
  }
}

void TToolsUi::ManageClick()
{
  // The dialog edits a working copy, so cancelling leaves the live tools untouched; the copy is
  // applied only when the dialog returns true.
  auto Working = FManager->CreateWorkingCopy();
  if (!RunManageDialog || !RunManageDialog(FWindow, *Working, &FImages))
    return;
  try {
    FManager->ApplyWorkingCopy(*Working);
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
  }
}

// Unlike the destructor, this reports a failed save to the person and returns false.
bool TToolsUi::SaveChanges()
{
  try {
    FManager->SaveIfModified();
    return true;
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
    return false;
  }
}
