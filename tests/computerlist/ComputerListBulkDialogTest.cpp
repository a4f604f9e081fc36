#include "computerlist/ComputerListEditDialogsUi.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct TGate
{
  std::atomic<bool> Open{false};
  std::atomic<int> Calls{0};
  std::atomic<bool> OnMainThread{false};
};

TBulkLookups GatedLookups(std::shared_ptr<TGate> AGate, std::thread::id AMain)
{
  TBulkLookups lookups;
  lookups.AddressToName = [](const QString &) { return QString(); };
  lookups.HostToIP = [](const QString &AName) { return AName == u"pc1"_s ? u"10.0.0.1"_s : QString(); };
  lookups.MACAddress = [AGate, AMain](const QString &) {
    ++AGate->Calls;
    if (std::this_thread::get_id() == AMain)
      AGate->OnMainThread = true;
    while (!AGate->Open)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return u"00:11:22:33:44:55"_s;
  };
  return lookups;
}

} // namespace

// A "{mac}" template is previewed off the GUI thread: the dialog stays
// responsive with OK disabled, the result arrives, and a dialog closed while
// the look-ups still run leaves nothing behind.
TEST(BulkOperationsDialog, MacTemplatePreviewRunsInTheBackground)
{
  TComputerList list;
  list.AddChild(std::make_unique<TComputerObject>(u"pc1"_s));
  list.AddChild(std::make_unique<TComputerObject>(u"pc2"_s));
  auto gate = std::make_shared<TGate>();
  const TBatchRunner batch = [](const std::function<void()> &AWork) { AWork(); };
  {
    TBulkOperationsDialog dialog(nullptr, &list, batch, GatedLookups(gate, std::this_thread::get_id()));
    dialog.cbOperation->setCurrentIndex(8);
    dialog.edDescriptionText->setText(u"{mac}"_s);
    dialog.RefreshNow();
    EXPECT_TRUE(dialog.IsPreviewRunning());
    EXPECT_FALSE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return gate->Calls.load() >= 1; }, 5000));
    gate->Open = true;
    ASSERT_TRUE(WaitFor(
      [&] {
        QApplication::processEvents();
        return !dialog.IsPreviewRunning();
      },
      10000));
    // pc2 has no address, so no MAC: its empty description stays as it is.
    ASSERT_EQ(dialog.AffectedItems().size(), 1u);
    EXPECT_EQ(dialog.AffectedItems()[0].NewValue, u"00:11:22:33:44:55"_s);
    EXPECT_TRUE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.tvPreview->topLevelItemCount(), 1);
  }
  EXPECT_FALSE(gate->OnMainThread.load());

  // Closed while a look-up blocks: the late results are dropped.
  gate->Open = false;
  gate->Calls = 0;
  {
    TBulkOperationsDialog dialog(nullptr, &list, batch, GatedLookups(gate, std::this_thread::get_id()));
    dialog.cbOperation->setCurrentIndex(8);
    dialog.edDescriptionText->setText(u"{mac}"_s);
    dialog.RefreshNow();
    ASSERT_TRUE(WaitFor([&] { return gate->Calls.load() >= 1; }, 5000));
  }
  gate->Open = true;
  QThread::msleep(100);
  QApplication::processEvents();
  EXPECT_EQ(list.GetChild(0)->Description(), QString());
}

// Yes applies exactly the set the question named: typing the preview has
// not caught up with is refreshed before the question (OK stays disabled
// meanwhile), and a refresh while the question is open changes nothing.
TEST(BulkOperationsDialog, YesAppliesExactlyTheSetTheQuestionNamed)
{
  const TBatchRunner batch = [](const std::function<void()> &AWork) { AWork(); };
  auto names = [](const TComputerList &AList) {
    QStringList result;
    for (int i = 0; i < AList.ChildCount(); ++i)
      result << AList.GetChild(i)->Name() + u"="_s + AList.GetChild(i)->Description();
    return result;
  };
  // Lets the 300 ms typing timer fire while the question is open.
  auto letTimersRun = [] {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
  };

  {
    TComputerList list;
    for (const QString &name : {u"pc1"_s, u"pc10"_s, u"pc11"_s, u"pc2"_s})
      list.AddChild(std::make_unique<TComputerObject>(name));
    TBulkOperationsDialog dialog(nullptr, &list, batch, TBulkLookups{});
    dialog.cbOperation->setCurrentIndex(3);
    dialog.edRemovePattern->setText(u"pc1"_s);
    dialog.RefreshNow();
    ASSERT_EQ(dialog.AffectedItems().size(), 1u);
    dialog.edRemovePattern->setText(u"pc1*"_s);
    EXPECT_FALSE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QString question;
    SetEditDialogMessageHook([&](QWidget *, int, const QString &AText) {
      question = AText;
      letTimersRun();
      return true;
    });
    dialog.accept();
    EXPECT_EQ(
      question,
      u"Are you sure you want to remove 3 computer(s) matching \"pc1*\"?\r\n\r\nThis action cannot be undone."_s);
    EXPECT_EQ(names(list), QStringList{u"pc2="_s});
  }
  {
    TComputerList list;
    list.AddChild(std::make_unique<TComputerObject>(u"pc1"_s, u"old"_s));
    list.AddChild(std::make_unique<TComputerObject>(u"pc2"_s));
    list.AddChild(std::make_unique<TComputerObject>(u"pc3"_s));
    TBulkOperationsDialog dialog(nullptr, &list, batch, TBulkLookups{});
    dialog.cbOperation->setCurrentIndex(8);
    dialog.edDescriptionText->setText(u"A"_s);
    dialog.RefreshNow();
    ASSERT_EQ(dialog.AffectedItems().size(), 3u);
    QString question;
    SetEditDialogMessageHook([&](QWidget *, int, const QString &AText) {
      question = AText;
      // A change that lands while the question is open (its refresh runs).
      dialog.cbOnlyEmpty->setChecked(true);
      letTimersRun();
      return true;
    });
    dialog.accept();
    EXPECT_EQ(
      question,
      u"Are you sure you want to update descriptions for 3 computer(s)?\r\n\r\nThis action cannot be undone."_s);
    EXPECT_EQ(names(list), (QStringList{u"pc1=A"_s, u"pc2=A"_s, u"pc3=A"_s}));
  }
  SetEditDialogMessageHook(nullptr);
}

// The name pattern is expanded off the GUI thread: OK waits for the result
// of the pattern as typed, never an older one.
TEST(AddMultipleComputersDialog, PreviewArrivesFromThePoolForTheLatestPattern)
{
  TAddMultipleComputersDialog dialog(nullptr);
  QPushButton *ok = dialog.Buttons->button(QDialogButtonBox::Ok);
  dialog.edPattern->setText(u"pc[1-3]"_s);
  ASSERT_TRUE(WaitFor(
    [&] {
      QApplication::processEvents();
      return !dialog.IsPreviewPending();
    },
    5000));
  EXPECT_EQ(dialog.Names(), (QStringList{u"pc1"_s, u"pc2"_s, u"pc3"_s}));
  EXPECT_TRUE(ok->isEnabled());

  dialog.edGroupName->setText(u"Lab"_s);
  dialog.edPattern->setText(u"{,,,,,,,,,}"_s.repeated(9) + u"srv[1-2]"_s);
  EXPECT_TRUE(dialog.IsPreviewPending());
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(dialog.Names().isEmpty());
  dialog.accept(); // too early: nothing of the older pattern is taken
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(WaitFor(
    [&] {
      QApplication::processEvents();
      return !dialog.IsPreviewPending();
    },
    5000));
  EXPECT_EQ(dialog.GroupName(), u"Lab"_s);
  EXPECT_EQ(dialog.Names().size(), MaxPatternNames);
  EXPECT_EQ(dialog.lblCount->text(), u"10000 computers (limit reached)"_s);
  EXPECT_EQ(dialog.tvPreview->topLevelItemCount(), 1);
  EXPECT_TRUE(ok->isEnabled());
}

// The preview's columns are those of the operation shown: no "New" column is
// left over from a renaming after going back to a removal.
TEST(BulkOperationsDialog, PreviewColumnsFollowTheOperation)
{
  TComputerList list;
  list.AddChild(std::make_unique<TComputerObject>(u"pc1"_s));
  TBulkOperationsDialog dialog(
    nullptr, &list, [](const std::function<void()> &AWork) { AWork(); }, TBulkLookups{});
  for (int operation : {5, 0, 6, 1}) {
    dialog.cbOperation->setCurrentIndex(operation);
    dialog.RefreshNow();
    EXPECT_EQ(dialog.tvPreview->columnCount(), operation >= 5 ? 3 : 2) << operation;
  }
}

// A long pattern error wraps in the dialog: it keeps its width with OK and
// Cancel on the screen, and takes its size back once the pattern is right.
TEST(AddMultipleComputersDialog, LongPatternErrorKeepsTheDialogOnScreen)
{
  TAddMultipleComputersDialog dialog(nullptr);
  dialog.show();
  QApplication::processEvents();
  const int width = dialog.width();
  auto settle = [&](const QString &APattern) {
    dialog.edPattern->setText(APattern);
    EXPECT_TRUE(WaitFor(
      [&] {
        QApplication::processEvents();
        return !dialog.IsPreviewPending();
      },
      5000));
    QApplication::processEvents();
  };
  settle(u"pc["_s + u"abcdefghij"_s.repeated(40) + u"-9]"_s);
  ASSERT_TRUE(dialog.lblCount->text().contains(u"abcdefghij"_s));
  ASSERT_FALSE(dialog.lblCount->text().isEmpty());
  EXPECT_LE(dialog.width(), width);
  QPushButton *cancel = dialog.Buttons->button(QDialogButtonBox::Cancel);
  EXPECT_TRUE(dialog.rect().contains(QRect(cancel->mapTo(&dialog, QPoint()), cancel->size())));
  settle(u"pc[1-3]"_s);
  EXPECT_EQ(dialog.width(), width);
}
