/*
 * Tests that TComputerListCommands keeps each action's enabled state in step with the controller's
 * list and the tree's selection. A controller, a tree view bound to it and the commands share one
 * window. The test compares the sorted names of the enabled actions as computers are added, all
 * items are checked and the current row moves. It also counts Executed emissions and checks the
 * tree's context menu.
 */
#include "computerlist/ComputerListCommands.h"
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListTestSupport.h"
#include "computerlist/ComputerListTreeView.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The commands keep themselves enabled as the list changes and as the
// selection moves, whichever window hosts them; each command run says so.
TEST(ComputerListCommands, EnablingFollowsTheListAndTheSelection)
{
  ComputerListTest::TFakeProtectionScope protection;
  TComputerListController controller(std::make_shared<TComputerListWidgetPrompts>(), true, false);
  QWidget window;
  auto *tree = new TComputerListTreeView(&window);
  tree->BindController(controller);
  auto *commands = new TComputerListCommands(controller, *tree, &window);
  // Object names of the enabled QAction children, sorted so that the comparison ignores the order
  // in which they were created.
  auto enabled = [&] {
    QStringList names;
    for (QAction *action : commands->findChildren<QAction *>())
      if (action->isEnabled())
        names << action->objectName();
    names.sort();
    return names;
  };
  auto sorted = [](QStringList ANames) {
    ANames.sort();
    return ANames;
  };
  // The file commands, enabled even while the list is empty.
  const QStringList always{u"actComputerListNew"_s, u"actComputerListOpen"_s, u"actComputerListSaveAs"_s,
                           u"actComputerListImport"_s, u"actComputerListExport"_s};
  EXPECT_EQ(enabled(), sorted(always));

  controller.AddComputerObject(u"PC1"_s, QString(), nullptr);
  controller.AddComputerObject(u"PC2"_s, QString(), nullptr);
  // The comparison is exact, so actUncheckAll stays disabled here until something is checked.
  EXPECT_EQ(enabled(),
            sorted(always + QStringList{u"actCheckAll"_s, u"actInverse"_s, u"actComputerListSave"_s, u"actDeleteAll"_s,
                                        u"actComputerUpdate"_s, u"actExpandAll"_s, u"actCollapseAll"_s}));

  int executed = 0;
  QObject::connect(commands, &TComputerListCommands::Executed, &window, [&executed] { ++executed; });
  commands->actCheckAll->trigger();
  EXPECT_EQ(executed, 1);
  EXPECT_TRUE(commands->actUncheckAll->isEnabled());
  // Row 0 is PC1; selecting it enables actDelete, and clearing the selection disables it again.
  tree->setCurrentIndex(tree->model()->index(0, 0));
  EXPECT_TRUE(commands->actDelete->isEnabled());
  tree->clearSelection();
  EXPECT_FALSE(commands->actDelete->isEnabled());

  // The list's context menu offers its item commands.
  EXPECT_EQ(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(tree->actions().contains(commands->actDeleteAll));

  delete commands; // as the window does, before the controller goes
  tree->setModel(nullptr);
}
