// What the window keeps of the user's data: the computer list it saves on
// leaving, and its own place and size in the options file.
#include "app/PigeonpostForm.h"

#include "app/PigeonpostFormOptions.h"
#include "common/CommonSettingsManager.h"
#include "computerlist/ComputerListTestSupport.h"
#include "fakes/MemorySettingsStorage.h"
#include "support/QtPrinters.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

namespace {

class PigeonpostFormDataTest : public ::testing::Test
{
protected:
  TFakeProtectionScope Protection;
  QTemporaryDir Dir;

  void SetUp() override
  {
    TMessageDefaultsManager::GetInstance().ApplyOptions(TMessageDefaults());
    TLayoutOptionsManager::GetInstance().ApplyOptions(TLayoutOptions());
    TGeneralOptions general;
    general.CheckState = cstNone;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  }
  void TearDown() override
  {
    TComputerListManager::GetInstance()->SetDefaultHostsFile(QString());
    TSettingsManager::ReleaseInstance();
  }
};

} // namespace

// Ticking and leaving saves the list without a question. That save is the
// list as it was read: credentials (a sealed password among them) and a group
// whose name nobody could type in the program come back, with the new ticks.
TEST_F(PigeonpostFormDataTest, TickingAndLeavingKeepsEveryItemAndCredential)
{
  std::unique_ptr<TComputerList> sample = SampleList();
  sample->SetUserConnectAs(TUserConnectAs::Specified);
  sample->SetUserName(u"DOM\\root-admin"_s);
  sample->SetUserPassword(u"root password"_s);
  auto *sales = sample->AddChild(std::make_unique<TGroupObject>(u"Sales/Marketing"_s));
  sales->AddChild(std::make_unique<TComputerObject>(u"srv:1"_s))->SetUserConnectAs(TUserConnectAs::Current);
  sales->AddChild(std::make_unique<TComputerObject>(u"PC7"_s));
  const QString file = Dir.filePath(u"office.json"_s);
  TComputerListSerializerFactory::CreateSerializerByExtension(file)->SaveToFile(sample.get(), file, true);
  TComputerListManager::GetInstance()->SetDefaultHostsFile(file);

  QString expected;
  {
    TPigeonpostForm form;
    form.show();
    TComputerListController &controller = form.ComputerListController();
    ASSERT_EQ(Dump(*controller.ComputerList()), Dump(*sample));
    TComputerListItemModel &model = *controller.ItemModel();
    TGroupObject *group = controller.FindGroupByName(u"Sales/Marketing"_s);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(model.setData(model.IndexOf(group), Qt::Checked, Qt::CheckStateRole)); // a click on its box
    EXPECT_FALSE(controller.Modified());
    EXPECT_TRUE(controller.CheckedStateChanged());
    expected = Dump(*controller.ComputerList());
    EXPECT_TRUE(form.close());
  }
  TComputerList saved;
  TComputerListSerializerFactory::CreateSerializerByExtension(file)->LoadFromFile(&saved, file, true);
  EXPECT_EQ(Dump(saved), expected);
  const TGroupObject *savedSales = saved.FindGroupByName(u"Sales/Marketing"_s);
  ASSERT_NE(savedSales, nullptr);
  EXPECT_EQ(savedSales->ChildCount(), 2);
  for (const TComputerListItem *computer : savedSales->Children())
    EXPECT_TRUE(computer->Checked()) << computer->Name().toStdString();
  EXPECT_EQ(saved.UserName(), u"DOM\\root-admin"_s);
  EXPECT_EQ(saved.UserPassword(), u"root password"_s);
  EXPECT_EQ(saved.FindGroupByName(u"Office"_s)->UserPassword(), LongPassword);
}

// The window opens where it was closed, with the size it had; a place that
// no screen shows any more (a monitor that is gone) comes back centred.
TEST_F(PigeonpostFormDataTest, PlaceAndSizeAreKeptInTheOptionsFile)
{
  auto storage = std::make_shared<TMemorySettingsStorage>();
  TSettingsManager::GetInstance().Initialize(storage);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect placed(screen.left() + 40, screen.top() + 30, screen.width() / 2, screen.height() / 2);
  {
    TPigeonpostForm form;
    form.setGeometry(placed);
  }
  EXPECT_EQ(storage->ReadInteger(u"Window"_s, u"MainWindowLeft"_s, 0), placed.left());
  EXPECT_EQ(storage->ReadInteger(u"Window"_s, u"MainWindowTop"_s, 0), placed.top());
  EXPECT_EQ(storage->ReadInteger(u"Window"_s, u"MainWindowWidth"_s, 0), placed.width());
  EXPECT_EQ(storage->ReadInteger(u"Window"_s, u"MainWindowHeight"_s, 0), placed.height());
  EXPECT_EQ(storage->ReadInteger(u"Window"_s, u"MainWindowState"_s, -1), 0);
  {
    TPigeonpostForm form;
    EXPECT_EQ(form.geometry(), placed);
  }

  storage->WriteInteger(u"Window"_s, u"MainWindowLeft"_s, -90000);
  storage->WriteInteger(u"Window"_s, u"MainWindowTop"_s, 70000);
  TPigeonpostForm form;
  EXPECT_EQ(form.geometry().size(), placed.size());
  EXPECT_EQ(form.geometry().center(), screen.center());
}
