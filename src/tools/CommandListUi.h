#pragma once

#include "categorized/CategorizedItemsMenus.h"
#include "tools/CommandListEditor.h"
#include "tools/CommandListHistoryDialog.h"
#include "tools/CommandListInternalCommands.h"
#include "tools/CommandListManager.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TComputerListController;

class TCommandsMenuBuilder : public TBaseCategorizedMenuBuilder<TCommand, TCommandCategory, TCommandCategories>
{
public:
  QString GetImportCaption() const override;
  QString GetExportCaption() const override;
  QString GetManageCaption() const override;
  QString GetResetCaption() const override;
};

// The window side of tools: the "Tools" menu, the tools submenu of the
// computer list's popup menu (both run a tool against the focused
// computer), the execution history, and the import, export, reset and
// manage commands with their dialogs and messages. The main window creates
// it and plugs in its menus.
class TToolsUi : public QObject
{
  Q_OBJECT

public:
  // An empty ADatabasePath keeps the tools in memory (a window without a
  // data folder, as in tests). ADefaultsFolder: the shipped "Default"
  // folder ("" for none); the system's default tools script is taken from it.
  TToolsUi(QWidget *AWindow, TComputerListController &AController, const QString &ADatabasePath,
           const QString &ADefaultsFolder, TProcessStarter AStarter = {});
  ~TToolsUi() override;

  TCommandsManager &Manager() { return *FManager; }
  const TCategorizedImageList &ImageList() const { return FImages; }
  QMenu *ToolsMenu() const { return FMenu; }
  // The tools submenu of the computer list's popup menu.
  QMenu *ToolsPopup() const { return FPopup; }
  // Adds the tools submenu at the end of a view's popup (its actions).
  void AddToComputerListPopup(QWidget &AView);
  // The menus' own texts again, in the language now chosen.
  void LocalizeUI();
  // Registers the handlers of the two internal tools for the program: "send
  // message" sends through ASend (the window's send path), "shut down"
  // through AShutdown (empty: the platform's). Taken back when this goes.
  void InstallInternalCommands(TSendToComputer ASend, std::shared_ptr<platform::IRemoteShutdown> AShutdown = {});
  // Replaces how computers are shut down (a stand-in in tests).
  void SetRemoteShutdown(std::shared_ptr<platform::IRemoteShutdown> AShutdown)
  {
    InstallInternalCommands(FSendToComputer, std::move(AShutdown));
  }
  QAction *actExecutionHistory = nullptr;

  // Replaceable where no one can answer a dialog (tests).
  TCredentialsPrompt RunCredentialsPrompt;
  std::function<bool(QWidget *, TCommandCategories &, const TCategorizedImageList *)> RunManageDialog;
  std::function<bool(const QString &)> ConfirmImport; // the preview text; true: add
  std::function<void(const QString &, bool)> ShowMessage; // text, is an error
  std::function<bool(const QString &)> ConfirmShutdown; // the question; true: shut down

  void ImportClick();
  void ExportClick();
  void ResetToDefaultsClick();
  void ManageClick();
  void ShowExecutionHistory();
  void ImportFile(const QString &AFileName);
  void ExportFile(const QString &AFileName);
  bool SaveChanges();
  TCommandHistoryDialog *HistoryDialog() const { return FHistoryDialog; }

private:
  void RebuildMenus();
  void RefreshHistory();
  void Report(const QString &AText, bool AError);

  QWidget *FWindow;
  TComputerListController &FController;
  std::unique_ptr<TCommandsManager> FManager;
  TCommandsMenuBuilder FMenuBuilder;
  TCategorizedImageList FImages;
  QMenu *FMenu = nullptr;
  QMenu *FPopup = nullptr;
  QPointer<TCommandHistoryDialog> FHistoryDialog;
  // The internal tools' handlers registered here, and whether they may
  // still reach the window.
  std::vector<IInternalCommandHandlerPtr> FInternalHandlers;
  TSendToComputer FSendToComputer;
  IRunFlagPtr FInternalAlive = TRunFlag::Create(true);
};
