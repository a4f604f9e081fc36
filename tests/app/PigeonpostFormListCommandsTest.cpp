/*
 * Drives the main window's computer-list commands the way a user reaches them: from the Computers
 * menu, the tool bar, the list's popup menu and a double-click. Each command opens a modal dialog
 * and blocks in it, so the dialog is filled from a timer queued just before the trigger. Plain
 * message boxes are closed by a polling closer, and the edit dialogs' questions go through a hook.
 * The first test ends by saving the list and reading the file back with a Python script. The
 * second runs the discovery wizard over a loopback range and waits for the status checks it
 * starts.
 */
#include "app/PigeonpostForm.h"

#include "delivery/SendMessageOptions.h"
#include "computerlist/ComputerListEditCommands.h"
#include "computerlist/ComputerListEditDialogsUi.h"
#include "computerlist/ComputerListSerializers.h"
#include "computerlist/ComputerListTreeView.h"
#include "discovery/DiscoveryWizard.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QTcpServer>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs AFill on the next modal dialog of type D once it shows.
template <class D> void OnNextDialog(std::function<void(D &)> AFill)
{
  // A zero-delay timer, because trigger() below does not return until the dialog closes; the
  // lambda then runs inside the dialog's own event loop.
  QTimer::singleShot(0, [AFill] {
    // Waits up to 5000 ms for the dialog to become the active modal widget; if none shows, AFill
    // is never called and the test's later checks fail instead.
    WaitFor([] { return qobject_cast<D *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
    if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget()))
      AFill(*dialog);
  });
}

void ClickOk(QDialogButtonBox *AButtons)
{
  QPushButton *ok = AButtons->button(QDialogButtonBox::Ok);
  // A disabled OK means the dialog rejected its input; the assertion stops this callback before
  // clicking.
  ASSERT_TRUE(ok->isEnabled());
  ok->click();
}

// Closes every plain message box (the bulk add's summary) with OK.
class TMessageBoxCloser
{
public:
  TMessageBoxCloser()
  {
    // Each 20 ms tick accepts whatever QMessageBox is modal and keeps its text, so tests can check
    // summaries that would otherwise block.
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        Texts << box->text();
        box->accept();
      }
    });
    FTimer.start(20);
  }
  QStringList Texts;

private:
  QTimer FTimer;
};

QModelIndex IndexOf(TPigeonpostForm &AForm, const QString &AName)
{
  TComputerListController &controller = AForm.ComputerListController();
  // Computers are searched first, so a group sharing a computer's name is not found this way.
  TComputerListItem *item = controller.FindComputerByName(AName);
  if (!item)
    item = controller.FindGroupByName(AName);
  return item ? controller.ItemModel()->IndexOf(item) : QModelIndex();
}

} // namespace

// A whole session through the window's commands: a group, three computers
// by pattern into it, one description edited, a bulk rename, saved; the file
// read back by Python holds exactly that tree.
TEST(PigeonpostFormListCommands, SessionThroughTheWindowSavesTheTree)
{
  TGeneralOptions general;
  general.CheckState = cstNone; // no traffic for the status checks
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  QStringList questions;
  SetEditDialogMessageHook([&questions](QWidget *, int AKind, const QString &AText) {
    questions << AText;
    return AKind == 2;
  });
  TMessageBoxCloser closer;
  TPigeonpostForm form;
  form.ComputerListController().SetCheckState(cstNone);
  auto *view = form.findChild<TComputerListTreeView *>(u"vstComputerList"_s);
  ASSERT_NE(view, nullptr);
  auto action = [&form](const QString &AName) {
    auto *found = form.findChild<QAction *>(AName);
    EXPECT_NE(found, nullptr) << AName.toStdString();
    return found;
  };
  // In the Computers menu, the tool bar and the list's popup menu.
  auto *menu = form.findChild<QMenu *>(u"mnuComputers"_s);
  ASSERT_NE(menu, nullptr);
  for (const QString &name : {u"actComputerAdd"_s, u"actAddMultipleComputers"_s, u"actAddComputersFrom"_s,
                              u"actGroupCreateNew"_s, u"actEdit"_s, u"actBulkOperations"_s})
    EXPECT_TRUE(menu->actions().contains(action(name))) << name.toStdString();
  EXPECT_TRUE(form.findChild<QToolBar *>(u"ToolBar1"_s)->actions().contains(action(u"actComputerAdd"_s)));
  EXPECT_TRUE(view->actions().contains(action(u"actBulkOperations"_s)));
  // Enabling: an empty list has nothing to edit or to operate on.
  EXPECT_TRUE(action(u"actComputerAdd"_s)->isEnabled());
  // "Add computers from..." opens the discovery wizard; cancelled, it adds nothing.
  ASSERT_TRUE(action(u"actAddComputersFrom"_s)->isEnabled());
  bool wizardShown = false;
  // The wizard is cancelled at once; the list must stay empty and Edit and Bulk operations stay
  // disabled.
  OnNextDialog<TdlgWizardComputerList>([&wizardShown](TdlgWizardComputerList &ADialog) {
    wizardShown = true;
    ADialog.btnCancel->click();
  });
  action(u"actAddComputersFrom"_s)->trigger();
  EXPECT_TRUE(wizardShown);
  EXPECT_FALSE(form.ComputerListController().HasItems());
  EXPECT_FALSE(action(u"actEdit"_s)->isEnabled());
  EXPECT_FALSE(action(u"actBulkOperations"_s)->isEnabled());

  OnNextDialog<TGroupEditDialog>([](TGroupEditDialog &ADialog) {
    EXPECT_EQ(ADialog.windowTitle(), u"Create new group"_s);
    // The surrounding spaces are dropped by the dialog: the group is found as "Lab" below.
    ADialog.edName->setText(u" Lab "_s);
    ClickOk(ADialog.Buttons);
  });
  action(u"actGroupCreateNew"_s)->trigger();
  ASSERT_TRUE(IndexOf(form, u"Lab"_s).isValid());
  EXPECT_TRUE(action(u"actBulkOperations"_s)->isEnabled());

  // The selected group is where the pattern's computers go, as the saved tree shows.
  view->setCurrentIndex(IndexOf(form, u"Lab"_s));
  OnNextDialog<TAddMultipleComputersDialog>([](TAddMultipleComputersDialog &ADialog) {
    // "pc[1-3]" expands to pc1, pc2 and pc3; the count label is read only after the preview has
    // finished.
    ADialog.edPattern->setText(u"pc[1-3]"_s);
    EXPECT_TRUE(WaitFor([&ADialog] { return !ADialog.IsPreviewPending(); }, 5000));
    EXPECT_EQ(ADialog.lblCount->text(), u"3 computer(s) will be added"_s);
    ClickOk(ADialog.Buttons);
  });
  action(u"actAddMultipleComputers"_s)->trigger();
  EXPECT_TRUE(closer.Texts.contains(u"Added 3 computer(s)."_s)) << closer.Texts.join(u";"_s).toStdString();

  // Selecting a computer enables Edit; the queued dialog handler then serves the double-click
  // below.
  view->setCurrentIndex(IndexOf(form, u"pc2"_s));
  EXPECT_TRUE(action(u"actEdit"_s)->isEnabled());
  OnNextDialog<TComputerEditDialog>([](TComputerEditDialog &ADialog) {
    EXPECT_EQ(ADialog.windowTitle(), u"Edit computer"_s);
    EXPECT_EQ(ADialog.edComputerName->text(), u"pc2"_s);
    // The trailing space is trimmed when stored, so the saved line reads "Printer room".
    ADialog.edDescription->setText(u"Printer room "_s);
    ClickOk(ADialog.Buttons);
  });
  // A double-click on a computer edits it, like the Edit command.
  emit view->doubleClicked(IndexOf(form, u"pc2"_s));

  OnNextDialog<TBulkOperationsDialog>([](TBulkOperationsDialog &ADialog) {
    ADialog.cbOperation->setCurrentIndex(6);
    ADialog.cbRenameMode->setCurrentIndex(rmAddPrefix);
    ADialog.edRenameText->setText(u"lab-"_s);
    ADialog.RefreshNow();
    // RefreshNow recomputes the selection at once; the three computers in Lab are affected, and
    // the group itself is not counted.
    EXPECT_EQ(ADialog.AffectedItems().size(), 3u);
    ClickOk(ADialog.Buttons);
  });
  action(u"actBulkOperations"_s)->trigger();
  EXPECT_EQ(questions.value(0),
            u"Are you sure you want to rename 3 computer(s)?\r\n\r\nThis action cannot be undone."_s);
  EXPECT_TRUE(form.ComputerListController().Modified());

  // Serializers are registered before SaveAs so the JSON format is available.
  RegisterComputerListSerializers();
  QTemporaryDir dir;
  const QString file = dir.filePath(u"session.json"_s);
  form.ComputerListController().SaveAs(file);
  QProcess python;
  // The script prints the tree one item per line: "G" for a group, "C" for a computer, indented
  // under its group, with " | description" when present.
  python.start(u"python3"_s, {QString::fromUtf8(PP_SOURCE_DIR) + u"/tests/support/list_tree.py"_s, file});
  ASSERT_TRUE(python.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
            u"G Lab\n  C lab-pc1\n  C lab-pc2 | Printer room\n  C lab-pc3\n"_s)
    << python.readAllStandardError().toStdString();
  // Clears the hook so later tests get the dialogs' own questions.
  SetEditDialogMessageHook(nullptr);
  form.ComputerListController().SetModified(false);
}

// "Add computers from..." through the real wizard into a new group: every
// imported computer shows once, the list is modified, and the computers get
// a status check, so that "Remove inactive computers" sees them.
TEST(PigeonpostFormListCommands, WizardImportShowsOnceAndIsChecked)
{
  // Listening on port 0 gets a free port from the system; when the scope ends the server closes,
  // so connections to that port are refused.
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(u"127.0.0.1"_s), 0));
    closedPort = probe.serverPort();
  }
  TPigeonpostForm form;
  TComputerListController &controller = form.ComputerListController();
  // A TCP-connect check against the closed port, with a 1000 ms timeout, makes every imported
  // computer come out offline.
  controller.SetCheckState(cstTCPConnect);
  controller.SetCheckTCPPort(closedPort);
  controller.SetCheckTimeout(1000);
  auto *view = form.findChild<TComputerListTreeView *>(u"vstComputerList"_s);
  ASSERT_NE(view, nullptr);
  view->grab();
  bool finished = false;
  OnNextDialog<TdlgWizardComputerList>([&finished](TdlgWizardComputerList &AWizard) {
    auto *range = AWizard.pnlSourceHost->findChild<QWidget *>(u"TIPRangeSourceFrame"_s);
    auto *start = range ? range->findChild<QLineEdit *>(u"edtStartIP"_s) : nullptr;
    auto *stop = range ? range->findChild<QLineEdit *>(u"edtStopIP"_s) : nullptr;
    auto *resolve = range ? range->findChild<QCheckBox *>(u"chkResolveNames"_s) : nullptr;
    auto *onlyLive = range ? range->findChild<QCheckBox *>(u"chkOnlyLive"_s) : nullptr;
    auto *noGroups = range ? range->findChild<QRadioButton *>(u"rbNoGroups"_s) : nullptr;
    // Any missing control means another source page is on show; rejecting the wizard lets
    // trigger() return instead of hanging.
    if (!start || !stop || !resolve || !onlyLive || !noGroups) {
      ADD_FAILURE() << "the wizard does not start on the IP range page";
      AWizard.reject();
      return;
    }
    start->setText(u"127.0.0.2"_s);
    stop->setText(u"127.0.0.4"_s);
    resolve->setChecked(false);
    onlyLive->setChecked(false);
    noGroups->setChecked(true);
    AWizard.btnNext->click();
    // The range source runs asynchronously; this waits up to 30 s for it to finish, then requires
    // exactly three found rows.
    if (!WaitFor([&] { return AWizard.CurrentSource() && !AWizard.CurrentSource()->IsRunning(); }, 30000) ||
        AWizard.tvFound->topLevelItemCount() != 3) {
      ADD_FAILURE() << "the range did not give its three addresses";
      AWizard.reject();
      return;
    }
    AWizard.btnNext->click();
    AWizard.rbNewGroup->click();
    AWizard.edtNewGroup->setText(u"Found"_s);
    AWizard.btnFinish->click();
    finished = true;
  });
  form.ComputerListEditCommands()->actAddComputersFrom->trigger();
  ASSERT_TRUE(finished);
  TComputerListItemModel &model = *controller.ItemModel();
  TGroupObject *found = controller.FindGroupByName(u"Found"_s);
  ASSERT_NE(found, nullptr);
  view->grab();
  const QModelIndex group = model.IndexOf(found);
  QStringList rows;
  // Rows are read in model order under the new group, so a duplicated import would show as an
  // extra row.
  for (int row = 0; row < model.rowCount(group); ++row)
    rows << model.ItemOf(model.index(row, 0, group))->Name();
  EXPECT_EQ(rows, (QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s, u"127.0.0.4"_s}));
  EXPECT_TRUE(controller.Modified());
  // Waits until no check is pending and both end addresses read offline, which proves the checks
  // ran on the imported computers.
  EXPECT_TRUE(WaitFor(
    [&] {
      return controller.PendingStatusChecks() == 0 && !controller.FindComputerByName(u"127.0.0.2"_s)->IsOnline() &&
             !controller.FindComputerByName(u"127.0.0.4"_s)->IsOnline();
    },
    10000));
  // Clears the modified flag the import set, once the check above has passed.
  controller.SetModified(false);
}
