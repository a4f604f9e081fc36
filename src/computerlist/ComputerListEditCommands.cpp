/*
 * Builds the list's editing actions, wires each to a controller call and keeps their enabled state
 * current. Every action runs its call through Run, which turns a thrown error into a log entry and
 * an error box and then refreshes the enabled states. The controller's Changed signal and the
 * view's selection changes also refresh them. The add-computers wizard sits in a function-local
 * static set through SetAddComputersWizard; the constructor reads it once to enable its action, so
 * the wizard must be installed first. AddToMenu, AddToToolBar and AddToPopup insert the actions
 * ahead of what the window already placed.
 */
#include "computerlist/ComputerListEditCommands.h"

#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListEditDialogsUi.h"
#include "computerlist/ComputerListTreeView.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"
#include "logging/LoggingLogger.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {
// A function-local static exists before its first use and is shared by every instance of the
// commands.
TComputerListEditCommands::TAddComputersWizard &AddComputersWizard()
{
  static TComputerListEditCommands::TAddComputersWizard wizard;
  return wizard;
}
} // namespace

void TComputerListEditCommands::SetAddComputersWizard(TAddComputersWizard AWizard)
{
  AddComputersWizard() = std::move(AWizard);
}

TComputerListEditCommands::TComputerListEditCommands(TComputerListController &AController, TComputerListTreeView &AView,
                                                     QWidget *AOwner)
  : QObject(AOwner), FController(AController), FView(AView), FOwner(AOwner)
{
  // From here on the controller uses widget-based edit dialogs, and every action below reaches
  // them through the controller.
  FController.SetEditDialogs(std::make_shared<TComputerListWidgetEditDialogs>());
  auto make = [this](const QString &AName, const QString &ACaption, QStyle::StandardPixmap AIcon) {
    auto *action = new QAction(FOwner);
    action->setObjectName(AName);
    // Set again in the new language when the language changes.
    SetTranslatedText(action, "text", ACaption);
    action->setIcon(FOwner->style()->standardIcon(AIcon));
    return action;
  };
  actComputerAdd = make(u"actComputerAdd"_s, u"Add computer"_s, QStyle::SP_ComputerIcon);
  actAddMultipleComputers = make(u"actAddMultipleComputers"_s, u"Add multiple computers..."_s, QStyle::SP_ComputerIcon);
  actAddComputersFrom = make(u"actAddComputersFrom"_s, u"Add computers from..."_s, QStyle::SP_DriveNetIcon);
  actGroupCreateNew = make(u"actGroupCreateNew"_s, u"Create new group"_s, QStyle::SP_FileDialogNewFolder);
  actEdit = make(u"actEdit"_s, u"Edit"_s, QStyle::SP_FileDialogDetailedView);
  actBulkOperations = make(u"actBulkOperations"_s, u"Bulk operations..."_s, QStyle::SP_FileDialogListView);
  // Read only at construction, so a wizard installed later does not enable this action.
  actAddComputersFrom->setEnabled(static_cast<bool>(AddComputersWizard()));

  connect(actComputerAdd, &QAction::triggered, this, [this] { Run([this] { FController.AddComputer(FOwner); }); });
  connect(actAddMultipleComputers, &QAction::triggered, this,
          [this] { Run([this] { FController.BulkAddComputers(FOwner); }); });
  connect(actAddComputersFrom, &QAction::triggered, this, [this] {
    // The wizard is copied at the moment of the click and used from that copy. An empty function
    // makes the click do nothing.
    if (const TAddComputersWizard wizard = AddComputersWizard())
      Run([this, &wizard] { FController.ShowWizardDialog([this, &wizard] { return wizard(FController, FOwner); }); });
  });
  connect(actGroupCreateNew, &QAction::triggered, this, [this] { Run([this] { FController.AddGroup(FOwner); }); });
  connect(actEdit, &QAction::triggered, this, [this] { Run([this] { FController.EditSelected(FOwner); }); });
  connect(actBulkOperations, &QAction::triggered, this,
          [this] { Run([this] { FController.BulkOperations(FOwner); }); });
  connect(&FView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &AIndex) {
    // The model may be absent. Only computers open their edit dialog, so double-clicking a group
    // does nothing here.
    TComputerListItem *item = FView.ItemModel() ? FView.ItemModel()->ItemOf(AIndex) : nullptr;
    if (item && item->ItemType() == itComputer)
      Run([this, item] { FController.EditComputer(FOwner, static_cast<TComputerObject *>(item)); });
  });
  connect(&FController, &TComputerListController::Changed, this, [this] { UpdateActions(); });
  // Without a selection model, only controller changes and finished commands refresh the actions.
  if (QItemSelectionModel *selection = FView.selectionModel())
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  UpdateActions();
}

template <class F> void TComputerListEditCommands::Run(F AFunction)
{
  try {
    AFunction();
  } catch (const EComputerListError &e) {
    LogError(u"ComputerListController"_s, e.Message());
    QMessageBox::critical(FOwner, T(u"Error"_s), e.Message());
  } catch (const std::exception &e) {
    LogError(u"ComputerListController"_s, QString::fromLocal8Bit(e.what()));
    QMessageBox::critical(FOwner, T(u"Error"_s), QString::fromLocal8Bit(e.what()));
  }
  // Runs after success and after a handled error alike, since a command can change both the
  // selection and the item count.
  UpdateActions();
}

void TComputerListEditCommands::UpdateActions()
{
  // Edit needs a selection, while bulk operations need at least one item in the list.
  actEdit->setEnabled(FView.HasSelectedItems());
  actBulkOperations->setEnabled(FController.HasItems());
}

// The commands go in front of what the window already placed there.
void TComputerListEditCommands::AddToMenu(QMenu &AMenu) const
{
  // value(0) gives null for an empty menu, and inserting before null appends. An empty menu
  // therefore gets the commands at its end, without the trailing separator.
  QAction *first = AMenu.actions().value(0);
  AMenu.insertActions(first,
                      {actComputerAdd, actAddMultipleComputers, actAddComputersFrom, actGroupCreateNew, actEdit});
  AMenu.insertSeparator(first);
  // Bulk operations get their own section below the separator.
  AMenu.insertAction(first, actBulkOperations);
  if (first)
    AMenu.insertSeparator(first);
}

void TComputerListEditCommands::AddToToolBar(QToolBar &AToolBar) const
{
  // After the file commands, before the first separator.
  QAction *before = nullptr;
  // With no separator on the tool bar, before stays null and the three actions are appended at the
  // end.
  for (QAction *action : AToolBar.actions())
    if (action->isSeparator()) {
      before = action;
      break;
    }
  AToolBar.insertActions(before, {actComputerAdd, actGroupCreateNew, actEdit});
  if (before)
    AToolBar.insertSeparator(before);
}

void TComputerListEditCommands::AddToPopup(QWidget &AView) const
{
  // Inserting before the first action puts the commands at the top of the popup. "Add computers
  // from" is left out of the popup.
  QAction *first = AView.actions().value(0);
  AView.insertActions(first, {actComputerAdd, actAddMultipleComputers, actGroupCreateNew, actEdit, actBulkOperations});
}
