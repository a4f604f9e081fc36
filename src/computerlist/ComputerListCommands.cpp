/*
 * Builds the computer list's actions, ties each one to a controller or tree call, and keeps their
 * enabled state in step with the controller. The constructor makes every action through one local
 * factory that sets its icon, translated caption and triggered handler. Every handler does its
 * work, then calls UpdateActions, then emits Executed, whatever the command's result. File and
 * delete commands go through a wrapper that shows a thrown std::exception in a message box.
 * FileActions and FillComputersMenu only hand out actions the constructor already created.
 */
#include "computerlist/ComputerListCommands.h"

#include "common/CommonErrors.h"
#include "common/CommonProgramInfo.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListTreeView.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QWidget>

#include <functional>

using namespace Qt::StringLiterals;

TComputerListCommands::TComputerListCommands(TComputerListController &AController, TComputerListTreeView &ATree,
                                             QWidget *AWindow)
  : QObject(AWindow), FController(AController), FTree(ATree), FWindow(AWindow)
{
  setObjectName(u"ComputerListCommands"_s);
  // Each action is a child of this object and starts with an empty text; SetTranslatedText then
  // fills in the caption.
  auto make = [this](const QString &AName, const QString &ACaption, QStyle::StandardPixmap AIcon,
                     std::function<void()> AHandler) {
    auto *action = new QAction(FWindow->style()->standardIcon(AIcon), QString(), this);
    action->setObjectName(AName);
    // Set again in the new language when the language changes.
    SetTranslatedText(action, "text", ACaption);
    // Enabled states are refreshed from the controller after the work. Executed goes out last, so
    // its listeners see the actions already updated.
    QObject::connect(action, &QAction::triggered, this, [this, AHandler] {
      AHandler();
      UpdateActions();
      emit Executed();
    });
    return action;
  };
  // The controller shows its own dialogs and questions over the window; what
  // it raises is said in a message box.
  auto guarded = [this](auto AMember) {
    return [this, AMember] {
      try {
        std::invoke(AMember, FController, FWindow);
      } catch (const std::exception &e) {
        QMessageBox::critical(FWindow, ApplicationTitle(), ExceptionMessage(e));
      }
    };
  };
  // New, Open, Save, Save as, Import, Export and Delete all run through guarded, so their failures
  // appear as message boxes over the window.
  actComputerListNew =
    make(u"actComputerListNew"_s, u"New"_s, QStyle::SP_FileIcon, guarded(&TComputerListController::ShowNewDialog));
  actComputerListOpen = make(u"actComputerListOpen"_s, u"Open"_s, QStyle::SP_DialogOpenButton,
                             guarded(&TComputerListController::ShowOpenDialog));
  actComputerListSave =
    make(u"actComputerListSave"_s, u"Save"_s, QStyle::SP_DialogSaveButton, guarded(&TComputerListController::Save));
  actComputerListSaveAs = make(u"actComputerListSaveAs"_s, u"Save as..."_s, QStyle::SP_DialogSaveButton,
                               guarded(&TComputerListController::ShowSaveDialog));
  actComputerListImport = make(u"actComputerListImport"_s, u"Import"_s, QStyle::SP_ArrowDown,
                               guarded(&TComputerListController::ShowImportDialog));
  actComputerListExport = make(u"actComputerListExport"_s, u"Export"_s, QStyle::SP_ArrowUp,
                               guarded(&TComputerListController::ShowExportDialog));
  // DeleteSelected is overloaded: a form taking the selection explicitly exists. The cast picks
  // the one that takes only the owner, so the member pointer is not ambiguous.
  actDelete =
    make(u"actDelete"_s, u"Delete"_s, QStyle::SP_TrashIcon,
         guarded(static_cast<void (TComputerListController::*)(QObject *)>(&TComputerListController::DeleteSelected)));
  // Delete all asks its own question, with No as the default. A No leaves the list untouched, but
  // UpdateActions and Executed still run.
  actDeleteAll = make(u"actDeleteAll"_s, u"Delete all"_s, QStyle::SP_DialogDiscardButton, [this] {
    if (QMessageBox::question(FWindow, ApplicationTitle(), T(u"Remove all computers and groups from the list?"_s),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
      FController.DeleteAll();
  });
  actComputerUpdate = make(u"actComputerUpdate"_s, u"Update computers"_s, QStyle::SP_BrowserReload,
                           [this] { FController.UpdateComputerList(); });
  actCheckAll =
    make(u"actCheckAll"_s, u"Check all"_s, QStyle::SP_DialogApplyButton, [this] { FController.CheckAll(); });
  actUncheckAll =
    make(u"actUncheckAll"_s, u"Uncheck all"_s, QStyle::SP_DialogCancelButton, [this] { FController.UncheckAll(); });
  actInverse = make(u"actInverse"_s, u"Inverse"_s, QStyle::SP_BrowserReload, [this] { FController.InvertChecked(); });
  // Expand and collapse act on the tree view alone; they change neither the list nor its modified
  // state.
  actExpandAll = make(u"actExpandAll"_s, u"Expand all groups"_s, QStyle::SP_ArrowDown, [this] { FTree.expandAll(); });
  actCollapseAll =
    make(u"actCollapseAll"_s, u"Collapse all groups"_s, QStyle::SP_ArrowUp, [this] { FTree.collapseAll(); });

  // With this policy the tree's right-click menu shows exactly the actions added to it. File,
  // import/export and expand/collapse commands therefore stay out of it.
  FTree.setContextMenuPolicy(Qt::ActionsContextMenu);
  FTree.addActions({actDelete, actDeleteAll, actCheckAll, actUncheckAll, actInverse, actComputerUpdate});

  QObject::connect(&FController, &TComputerListController::Changed, this, [this] { UpdateActions(); });
  // If the tree has no selection model yet, nothing is connected. Selection changes then only
  // reach Delete's state on the next refresh.
  if (QItemSelectionModel *selection = FTree.selectionModel())
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  // Sets the initial enabled states before any signal has arrived.
  UpdateActions();
}

QList<QAction *> TComputerListCommands::FileActions() const
{
  return {actComputerListNew, actComputerListOpen, actComputerListSave, actComputerListSaveAs};
}

void TComputerListCommands::FillComputersMenu(QMenu &AMenu) const
{
  AMenu.addActions({actDelete, actDeleteAll});
  AMenu.addSeparator();
  AMenu.addAction(actComputerUpdate);
  AMenu.addSeparator();
  AMenu.addActions({actCheckAll, actUncheckAll, actInverse});
  AMenu.addSeparator();
  AMenu.addActions({actCollapseAll, actExpandAll});
  AMenu.addSeparator();
  AMenu.addActions({actComputerListImport, actComputerListExport});
}

// Save needs unsaved changes, Uncheck all needs a checked item, and Delete needs a selection.
// Check all and Inverse need any item. New, Open, Save as, Import and Export are not touched here.
void TComputerListCommands::UpdateActions()
{
  const bool hasItems = FController.HasItems();
  actCheckAll->setEnabled(hasItems);
  actInverse->setEnabled(hasItems);
  actUncheckAll->setEnabled(FController.HasCheckedItems());
  actComputerListSave->setEnabled(FController.Modified());
  actDelete->setEnabled(FController.HasSelectedItems());
  for (QAction *action : {actDeleteAll, actComputerUpdate, actExpandAll, actCollapseAll})
    action->setEnabled(hasItems);
}
