#include "computerlist/ComputerListEditDialogsUi.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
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
