#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <utility>

class QAction;
class QMenu;
class QToolBar;
class QWidget;
class TComputerListController;
class TComputerListTreeView;

// The list's editing commands (add, add by pattern, add from other sources,
// new group, edit, bulk operations) as actions with their enabling rules.
// The main window places them in its Computers menu, its tool bar and the
// list's popup menu; a double-click on a computer edits it.
class TComputerListEditCommands : public QObject
{
  Q_OBJECT

public:
  TComputerListEditCommands(TComputerListController &AController, TComputerListTreeView &AView, QWidget *AOwner);

  // The add-computers wizard sits above the computer list; the program
  // installs it here before the commands are made. It answers whether it
  // ended with success and the names it added.
  using TAddComputersWizard =
    std::function<std::pair<bool, QStringList>(TComputerListController &AController, QWidget *AOwner)>;
  static void SetAddComputersWizard(TAddComputersWizard AWizard);

  QAction *actComputerAdd = nullptr;
  QAction *actAddMultipleComputers = nullptr;
  // Disabled while no wizard is installed.
  QAction *actAddComputersFrom = nullptr;
  QAction *actGroupCreateNew = nullptr;
  QAction *actEdit = nullptr;
  QAction *actBulkOperations = nullptr;

  void AddToMenu(QMenu &AMenu) const;
  void AddToToolBar(QToolBar &AToolBar) const;
  void AddToPopup(QWidget &AView) const;
  void UpdateActions();

private:
  // Runs a command; an error the controller raised reaches the person.
  template <class F> void Run(F AFunction);

  TComputerListController &FController;
  TComputerListTreeView &FView;
  QWidget *FOwner;
};
