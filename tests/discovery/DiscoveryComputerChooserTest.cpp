// The computer dialog's browse button and the chooser behind it, fed by the
// network source over a scripted platform (no browser, as on Linux).
#include "computerlist/ComputerListEditDialogsUi.h"
#include "discovery/DiscoveryComputerChooser.h"
#include "discovery/DiscoveryNetwork.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

class TNoBrowser final : public platform::INetworkBrowser
{
public:
  bool IsAvailable() const override { return false; }
  std::uint32_t Enumerate(std::uint32_t, const std::string &, std::vector<platform::TBrowsedServer> &,
                          const std::function<bool()> &) override
  {
    return 0;
  }
};

class ComputerChooserTest : public ::testing::Test
{
protected:
  // The probe reports AFound, then fails with AError when it is not empty.
  void ScriptProbe(std::vector<TWsdComputer> AFound, std::string AError = {})
  {
    TComputerSourceNetwork::SetPlatformForTesting(
      [] { return std::make_unique<TNoBrowser>(); },
      [AFound, AError](const TWsdOptions &, const std::function<void(const TWsdComputer &)> &AOnFound,
                       const std::function<bool()> &) {
        for (const TWsdComputer &computer : AFound)
          AOnFound(computer);
        if (!AError.empty())
          throw std::runtime_error(AError);
      },
      [](const QString &, int) { return QString(); });
  }
  void TearDown() override
  {
    TComputerSourceNetwork::SetPlatformForTesting(nullptr, nullptr, nullptr);
    SetComputerBrowser(nullptr);
  }
  QStringList Rows(const TdlgSelectComputer &AChooser)
  {
    QStringList rows;
    for (int i = 0; i < AChooser.tvComputers->topLevelItemCount(); ++i)
      rows << AChooser.tvComputers->topLevelItem(i)->text(0) + u'|' + AChooser.tvComputers->topLevelItem(i)->text(1);
    return rows;
  }
};

} // namespace

// The names the probe finds are listed once each; OK needs a choice and
// hands back the chosen name.
TEST_F(ComputerChooserTest, ListsWhatTheNetworkSourceFindsAndReturnsTheChoice)
{
  ScriptProbe({{u"WIN7"_s, u"WORKGROUP"_s, false, u"127.0.0.7"_s, u"urn:uuid:1"_s},
               {u"DC1"_s, u"CORP"_s, true, u"127.0.0.8"_s, u"urn:uuid:2"_s},
               {u"win7"_s, u"WORKGROUP"_s, false, u"127.0.0.9"_s, u"urn:uuid:3"_s}});
  TdlgSelectComputer chooser(nullptr, MakeComputerSource<TComputerSourceNetwork>());
  ASSERT_TRUE(WaitFor([&] { return !chooser.IsRunning(); }));
  EXPECT_EQ(Rows(chooser), (QStringList{u"DC1|CORP"_s, u"WIN7|WORKGROUP"_s}));
  EXPECT_EQ(chooser.lblStatus->text(), u"Computers found: 2"_s);
  QPushButton *ok = chooser.Buttons->button(QDialogButtonBox::Ok);
  EXPECT_FALSE(ok->isEnabled());
  chooser.tvComputers->setCurrentItem(chooser.tvComputers->topLevelItem(1));
  ASSERT_TRUE(ok->isEnabled());
  ok->click();
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(chooser.SelectedName(), u"WIN7"_s);
}

// A failed search says why in the chooser itself and keeps what came before.
TEST_F(ComputerChooserTest, AFailedSearchShowsItsError)
{
  ScriptProbe({{u"WIN7"_s, QString(), false, u"127.0.0.7"_s, u"urn:uuid:1"_s}}, "no usable network interface");
  TdlgSelectComputer chooser(nullptr, MakeComputerSource<TComputerSourceNetwork>());
  ASSERT_TRUE(WaitFor([&] { return !chooser.IsRunning(); }));
  EXPECT_EQ(Rows(chooser), QStringList{u"WIN7|"_s});
  EXPECT_TRUE(chooser.lblStatus->text().contains(u"no usable network interface"_s))
    << chooser.lblStatus->text().toStdString();
}

// The computer dialog has the browse button only with a browser; a chosen
// name replaces the field, no choice leaves it.
TEST_F(ComputerChooserTest, TheComputerDialogsBrowseButtonFillsTheName)
{
  {
    TComputerEditDialog dialog(nullptr, {}, false);
    EXPECT_EQ(dialog.actBrowse, nullptr);
  }
  QString answer = u"WIN7"_s;
  int asked = 0;
  SetComputerBrowser([&](QWidget *) {
    ++asked;
    return answer;
  });
  TComputerEditDialog dialog(nullptr, {}, false);
  ASSERT_NE(dialog.actBrowse, nullptr);
  dialog.edComputerName->setText(u"old"_s);
  dialog.actBrowse->trigger();
  EXPECT_EQ(dialog.edComputerName->text(), u"WIN7"_s);
  answer.clear();
  dialog.actBrowse->trigger();
  EXPECT_EQ(dialog.edComputerName->text(), u"WIN7"_s);
  EXPECT_EQ(asked, 2);
}
