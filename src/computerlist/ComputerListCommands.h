#pragma once

#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QWidget;
class TComputerListController;
class TComputerListTreeView;

// The computer list's commands: the list-file commands of the File menu, the
// Computers menu and the list's context menu. Creates the actions, runs them
// on the controller and keeps them enabled as the list allows. The window
// places them in its menus and tool bar.
//
// A child of the window: its language file entries keep addressing the
// actions as "<window>.<action name>", and the list's dialogs open over the
// window. The window deletes it before the controller and the tree view.
class TComputerListCommands : public QObject
{
  Q_OBJECT

public:
  TComputerListCommands(TComputerListController &AController, TComputerListTreeView &ATree, QWidget *AWindow);

  QAction *actComputerListNew = nullptr;
  QAction *actComputerListOpen = nullptr;
  QAction *actComputerListSave = nullptr;
  QAction *actComputerListSaveAs = nullptr;
  QAction *actComputerListImport = nullptr;
  QAction *actComputerListExport = nullptr;
  QAction *actDelete = nullptr;
  QAction *actDeleteAll = nullptr;
  QAction *actComputerUpdate = nullptr;
  QAction *actCheckAll = nullptr;
  QAction *actUncheckAll = nullptr;
  QAction *actInverse = nullptr;
  QAction *actExpandAll = nullptr;
  QAction *actCollapseAll = nullptr;

  // New, Open, Save, Save as: the File menu's list commands.
  QList<QAction *> FileActions() const;
  // The whole Computers menu, in its groups.
  void FillComputersMenu(QMenu &AMenu) const;

  // Enables each action as the list's state allows. Runs by itself on the
  // list's changes and selection; the window calls it when the ticks change.
  void UpdateActions();

signals:
  // A command has run (or was cancelled): the list, its ticks or its file may have changed.
  void Executed();

private:
  TComputerListController &FController;
  TComputerListTreeView &FTree;
  QWidget *FWindow;
};
