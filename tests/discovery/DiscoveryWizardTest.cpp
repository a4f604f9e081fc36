/*
 * Drives the computer-list discovery wizard through its import-from, search and finish cards,
 * using a scripted source registered first so it sits at index 0 of the source box.
 * ImportWizardNodes, ProposeNewGroupName and the found tree are tested directly against the
 * controller too. SetUp refills the source registry and resets the scripted source's static
 * script, and errors are collected through the wizard's error presenter. Runs report from a
 * background worker, so tests wait with WaitFor for the current source to stop before reading the
 * tree.
 */
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListModel.h"
#include "discovery/DiscoveryIPRangeFrame.h"
#include "discovery/DiscoverySourceFrame.h"
#include "discovery/DiscoverySources.h"
#include "discovery/DiscoveryWizard.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTreeWidget>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A source that reports what the test scripts, with a pause between reports.
class TScriptedSource : public TComputerSource<TScriptedSource>
{
public:
  static TSourceID GetSourceID() { return sidNetwork; }
  static QString GetDisplayName() { return u"Scripted"_s; }

  // Script shared by every instance through statics: each test sets it before the run starts and
  // SetUp resets it. Reported is atomic since the worker counts up while the test thread reads it.
  static inline std::vector<TDiscoveredComputer> Found;
  static inline QString Error;
  static inline int PauseMs = 0;
  static inline std::atomic<int> Reported{0};

  // Copies the script before starting so the worker never reads the statics a test may change
  // meanwhile. The token is checked before each report, so a stopped run ends before the next
  // computer. After the last computer the scripted error, if any, is thrown and ends the run with
  // that message.
  void StartDiscovery() override
  {
    const auto found = Found;
    const QString error = Error;
    const int pause = PauseMs;
    ExecuteDiscovery([this, found, error, pause](const ICancellationTokenPtr &AToken) {
      for (const TDiscoveredComputer &computer : found) {
        AToken->ThrowIfCancelled();
        DoComputerDiscovered(computer);
        ++Reported;
        if (pause > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      }
      if (!error.isEmpty())
        throw EDiscoveryException(error);
    });
  }
};

// The description is "about " plus the name, which the found tree shows in brackets after the
// name.
TDiscoveredComputer Found(const QString &AName, const QString &AGroup)
{
  return TDiscoveredComputer(AName, u"about "_s + AName, AGroup);
}

class DiscoveryWizardTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Scripted source goes in ahead of the real sources and frames, which puts it at index 0 of
    // the source box.
    TSourceRegistry::ClearForTesting();
    TSourceRegistry::Register(TScriptedSource::Class());
    RegisterDiscoverySources();
    RegisterDiscoverySourceFrames();
    TScriptedSource::Found.clear();
    TScriptedSource::Error.clear();
    TScriptedSource::PauseMs = 0;
    TScriptedSource::Reported = 0;
    // cstNone makes the IP range source take every address as answering, which the range test
    // relies on.
    Controller.SetCheckState(cstNone);
  }
  void TearDown() override { TSourceRegistry::ClearForTesting(); }

  std::unique_ptr<TdlgWizardComputerList> Open()
  {
    auto wizard = std::make_unique<TdlgWizardComputerList>(Controller);
    // Errors land in Errors instead of a message box, so tests can count them.
    wizard->SetErrorPresenter([this](const QString &AError) { Errors << AError; });
    wizard->show();
    return wizard;
  }
  // Chooses the scripted source and runs it to its end.
  void RunScripted(TdlgWizardComputerList &AWizard)
  {
    AWizard.cbSource->setCurrentIndex(0);
    AWizard.btnNext->click();
    ASSERT_EQ(AWizard.CurrentCard(), TdlgWizardComputerList::wcSearch);
    // Needs both a current source and a stopped run; being ASSERTs inside a helper, a failure only
    // leaves the helper and the caller goes on.
    ASSERT_TRUE(WaitFor([&] { return AWizard.CurrentSource() && !AWizard.CurrentSource()->IsRunning(); }));
  }
  // Flattens the found tree two levels deep: each top-level text, then its children indented by
  // two spaces.
  QStringList TreeTexts(const TdlgWizardComputerList &AWizard)
  {
    QStringList texts;
    for (int i = 0; i < AWizard.tvFound->topLevelItemCount(); ++i) {
      QTreeWidgetItem *node = AWizard.tvFound->topLevelItem(i);
      texts << node->text(0);
      for (int j = 0; j < node->childCount(); ++j)
        texts << u"  "_s + node->child(j)->text(0);
    }
    return texts;
  }
  QString ListDump()
  {
    QString out;
    // Walks the controller's list recursively, one name per line with two spaces per level; empty
    // while nothing has been imported.
    std::function<void(const TGroupObject &, int)> walk = [&](const TGroupObject &AGroup, int ALevel) {
      for (int i = 0; i < AGroup.ChildCount(); ++i) {
        const TComputerListItem *item = AGroup.GetChild(i);
        out += QString(ALevel * 2, u' ') + item->Name() + u'\n';
        if (item->ItemType() == itGroup)
          walk(static_cast<const TGroupObject &>(*item), ALevel + 1);
      }
    };
    walk(*Controller.ComputerList(), 0);
    return out;
  }

  TComputerListController Controller{std::make_shared<TComputerListWidgetPrompts>(), true, false};
  QStringList Errors;
};

} // namespace

// Without WMI (Linux) the Hyper-V, RDS and SCCM sources are offered disabled
// with the reason, and cannot be run even when chosen; a stand-in named by
// PIGEONPOST_WMI_FIXTURE makes them available.
TEST_F(DiscoveryWizardTest, WmiSourcesNeedWmiOrAStandIn)
{
#ifdef Q_OS_WIN
  GTEST_SKIP() << "Windows always has WMI";
#endif
  // The loop changes this variable for the whole process, so its prior value is saved and put back
  // at the end.
  const QByteArray saved = qgetenv("PIGEONPOST_WMI_FIXTURE");
  for (const bool standIn : {false, true}) {
    SCOPED_TRACE(standIn);
    if (standIn)
      qputenv("PIGEONPOST_WMI_FIXTURE", QDir::temp().filePath(u"no-such-fixture.json"_s).toUtf8());
    else
      qunsetenv("PIGEONPOST_WMI_FIXTURE");
    auto wizard = Open();
    auto *model = qobject_cast<QStandardItemModel *>(wizard->cbSource->model());
    ASSERT_NE(model, nullptr);
    QStringList disabled;
    for (int i = 0; i < model->rowCount(); ++i) {
      const QStandardItem *item = model->item(i);
      if (item->isEnabled())
        continue;
      // The first word of the entry names the source; the full text must mention Windows and a
      // tooltip must give the reason.
      disabled << item->text().section(u' ', 0, 0);
      EXPECT_TRUE(item->text().contains(u"Windows"_s)) << item->text().toStdString();
      EXPECT_FALSE(item->toolTip().isEmpty());
      wizard->cbSource->setCurrentIndex(i);
      // Choosing a disabled entry still leaves Next disabled, so the source cannot be run.
      EXPECT_FALSE(wizard->btnNext->isEnabled());
    }
    EXPECT_EQ(disabled, standIn ? QStringList() : QStringList({u"Hyper-V"_s, u"RDS"_s, u"SCCM"_s}));
  }
  if (saved.isNull())
    qunsetenv("PIGEONPOST_WMI_FIXTURE");
  else
    qputenv("PIGEONPOST_WMI_FIXTURE", saved);
}

// The cards in order: found computers arrive live and group names merge
// ignoring ASCII case; "Finish" adds them under their groups.
TEST_F(DiscoveryWizardTest, RunsASourceAndAddsWhatItFound)
{
  // Lab and lab merge into one group under the first spelling, and SOLO has no group so it stays
  // at top level. bad/name is refused and counted as skipped, and Office gets a group of its own.
  TScriptedSource::Found = {Found(u"PC1"_s, u"Lab"_s), Found(u"PC2"_s, u"lab"_s), Found(u"SOLO"_s, {}),
                            Found(u"bad/name"_s, {}), Found(u"PC3"_s, u"Office"_s)};
  auto wizard = Open();
  // The IP range source is chosen first, with its page.
  EXPECT_EQ(wizard->cbSource->currentText(), u"IP Range"_s);
  ASSERT_NE(dynamic_cast<TIPRangeSourceFrame *>(wizard->CurrentFrame()), nullptr);
  EXPECT_FALSE(wizard->btnBack->isVisible());
  EXPECT_FALSE(wizard->btnNext->isEnabled());
  EXPECT_FALSE(wizard->btnFinish->isVisible());

  RunScripted(*wizard);
  EXPECT_EQ(TreeTexts(*wizard), (QStringList{u"Lab (2)"_s, u"  PC1 (about PC1)"_s, u"  PC2 (about PC2)"_s,
                                             u"SOLO (about SOLO)"_s, u"Office (1)"_s, u"  PC3 (about PC3)"_s}));
  EXPECT_TRUE(wizard->lblSkipped->isVisible());
  // The skipped label starts with the count, 1 here for bad/name.
  EXPECT_TRUE(wizard->lblSkipped->text().startsWith(u"1 "_s));
  EXPECT_TRUE(wizard->btnNext->isEnabled());
  EXPECT_FALSE(wizard->pbActivity->isVisible());
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(ListDump().isEmpty()) << "nothing enters the list before Finish";

  wizard->btnNext->click();
  ASSERT_EQ(wizard->CurrentCard(), TdlgWizardComputerList::wcFinish);
  EXPECT_TRUE(wizard->btnFinish->isVisible());
  EXPECT_FALSE(wizard->btnNext->isVisible());
  // The finish card defaults to keeping the found grouping and skipping duplicates, which is why
  // both group fields stay disabled.
  EXPECT_TRUE(wizard->rbKeepGrouping->isChecked());
  EXPECT_TRUE(wizard->rbSkipDuplicates->isChecked());
  EXPECT_FALSE(wizard->edtNewGroup->isEnabled());
  EXPECT_FALSE(wizard->cbExistingGroup->isEnabled());
  wizard->btnFinish->click();
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
  // Names come back in tree order, and the list gets the same groups at top level.
  EXPECT_EQ(wizard->GetImportedNames(), (QStringList{u"PC1"_s, u"PC2"_s, u"SOLO"_s, u"PC3"_s}));
  EXPECT_EQ(ListDump(), u"Lab\n  PC1\n  PC2\nSOLO\nOffice\n  PC3\n"_s);
}

// A failed run shows its error once; what it found before stays and can be added.
TEST_F(DiscoveryWizardTest, AFailedRunShowsItsErrorAndKeepsWhatItFound)
{
  TScriptedSource::Found = {Found(u"PC1"_s, {})};
  TScriptedSource::Error = u"directory unavailable"_s;
  auto wizard = Open();
  RunScripted(*wizard);
  // The error shows after the run has stopped, so it is waited for separately; exactly one copy
  // must appear.
  ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
  EXPECT_EQ(Errors, QStringList{u"directory unavailable"_s});
  EXPECT_EQ(TreeTexts(*wizard), QStringList{u"PC1 (about PC1)"_s});
  EXPECT_TRUE(wizard->btnNext->isEnabled());
}

// Back during a run, and Cancel during a run, stop it: no later computer and
// no error of that run shows, and nothing enters the list.
TEST_F(DiscoveryWizardTest, BackOrCancelDuringARunStopsItWithoutAnError)
{
  // 40 computers with 20 ms pauses make a run of about 800 ms, long enough to stop midway. The
  // scripted error could only show if the run reached its end.
  for (int i = 0; i < 40; ++i)
    TScriptedSource::Found.push_back(Found(u"PC%1"_s.arg(i), u"Lab"_s));
  TScriptedSource::Error = u"must not be shown"_s;
  TScriptedSource::PauseMs = 20;
  for (const bool useCancel : {false, true}) {
    Errors.clear();
    TScriptedSource::Reported = 0;
    auto wizard = Open();
    wizard->cbSource->setCurrentIndex(0);
    wizard->btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return wizard->tvFound->topLevelItemCount() > 0; }));
    EXPECT_TRUE(wizard->pbActivity->isVisible());
    EXPECT_FALSE(wizard->btnNext->isEnabled()) << "no Finish card while the run goes on";
    if (useCancel) {
      wizard->btnCancel->click();
      EXPECT_EQ(wizard->result(), QDialog::Rejected);
    } else {
      wizard->btnBack->click();
      EXPECT_EQ(wizard->CurrentCard(), TdlgWizardComputerList::wcImportFrom);
    }
    // Back and Cancel both drop the current source at once.
    EXPECT_EQ(wizard->CurrentSource(), nullptr);
    // Children under the first group at the moment of the stop; the count must not grow
    // afterwards.
    const int shown = wizard->tvFound->topLevelItem(0) ? wizard->tvFound->topLevelItem(0)->childCount() : 0;
    // The condition never holds, so WaitFor just waits out its 300 ms timeout before the counts
    // are compared.
    WaitFor([] { return false; }, 300);
    EXPECT_LT(TScriptedSource::Reported.load(), 40) << "the run went on after the stop";
    EXPECT_EQ(wizard->tvFound->topLevelItem(0) ? wizard->tvFound->topLevelItem(0)->childCount() : 0, shown);
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_TRUE(ListDump().isEmpty());
  }
}

// With no IP range source on offer nothing is chosen, no page shows and
// "Next >" does nothing.
TEST_F(DiscoveryWizardTest, WithoutTheIPRangeSourceNothingIsChosen)
{
  // Only the scripted source is registered, so there is no default choice: index -1, no frame, and
  // Next stays on the first card until an entry is chosen.
  TSourceRegistry::ClearForTesting();
  TSourceRegistry::Register(TScriptedSource::Class());
  auto wizard = Open();
  EXPECT_EQ(wizard->cbSource->currentIndex(), -1);
  EXPECT_EQ(wizard->CurrentFrame(), nullptr);
  wizard->btnNext->click();
  EXPECT_EQ(wizard->CurrentCard(), TdlgWizardComputerList::wcImportFrom);
  EXPECT_EQ(wizard->CurrentSource(), nullptr);
  wizard->cbSource->setCurrentIndex(0);
  wizard->btnNext->click();
  EXPECT_EQ(wizard->CurrentCard(), TdlgWizardComputerList::wcSearch);
  EXPECT_NE(wizard->CurrentSource(), nullptr);
}

// The IP range page is valid with two addresses, runs the real source with
// its settings, and asks before a range of more than 65536 addresses.
TEST_F(DiscoveryWizardTest, IPRangePageRunsTheRangeSource)
{
  auto wizard = Open();
  auto *page = dynamic_cast<TIPRangeSourceFrame *>(wizard->CurrentFrame());
  ASSERT_NE(page, nullptr);
  page->edtStartIP->setText(u"10.0.0.3"_s);
  // The /24 button rewrites the start as the subnet's .1 and the stop as its .254.
  page->btnMask24->click();
  EXPECT_EQ(page->edtStartIP->text(), u"10.0.0.1"_s);
  EXPECT_EQ(page->edtStopIP->text(), u"10.0.0.254"_s);
  // 300 is no valid octet, so Next is disabled until the stop address parses.
  page->edtStopIP->setText(u"10.0.0.300"_s);
  EXPECT_FALSE(wizard->btnNext->isEnabled());
  page->edtStopIP->setText(u"10.0.0.3"_s);
  EXPECT_TRUE(wizard->btnNext->isEnabled());
  // More than 65536 addresses: asked first, and "No" stays on the page.
  page->edtStopIP->setText(u"10.1.0.1"_s);
  QString question;
  // The question box is modal and blocks click() below. The zero-delay timer therefore runs inside
  // the box's event loop, where it records the text and answers No.
  QTimer::singleShot(0, [&question] {
    WaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      question = box->text();
      box->button(QMessageBox::No)->click();
    }
  });
  wizard->btnNext->click();
  EXPECT_EQ(question, u"The range holds 65537 addresses; scanning it takes a long time. Scan it anyway?"_s);
  EXPECT_EQ(wizard->CurrentCard(), TdlgWizardComputerList::wcImportFrom);
  EXPECT_EQ(wizard->CurrentSource(), nullptr);
  page->edtStopIP->setText(u"10.0.0.3"_s);
  page->chkResolveNames->setChecked(false);
  page->chkOnlyLive->setChecked(false);
  page->cbSubnetFormat->setCurrentIndex(sfCIDR);
  page->rbNoGroups->setChecked(true);
  // The subnet format only matters when grouping by subnet, so it is disabled with no groups and
  // enabled again by rbBySubnet.
  EXPECT_FALSE(page->cbSubnetFormat->isEnabled());
  page->rbBySubnet->setChecked(true);
  EXPECT_TRUE(page->cbSubnetFormat->isEnabled());
  wizard->btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return wizard->CurrentSource() && !wizard->CurrentSource()->IsRunning(); }));
  EXPECT_EQ(TreeTexts(*wizard), (QStringList{u"10.0.0.0/24 (3)"_s, u"  10.0.0.1"_s, u"  10.0.0.2"_s, u"  10.0.0.3"_s}))
    << "cstNone from the controller: every address answers";
}

TEST(DiscoveryImportTest, FoundTreeMergesGroupsIgnoringAsciiCase)
{
  TWizardFoundTree tree;
  EXPECT_TRUE(tree.Add(TDiscoveredComputer(u"A"_s, {}, u"Lab"_s)).NewGroup);
  EXPECT_FALSE(tree.Add(TDiscoveredComputer(u"B"_s, {}, u"LAB"_s)).NewGroup);
  EXPECT_TRUE(tree.Add(TDiscoveredComputer(u"C"_s, {}, u"L\u00C4B"_s)).NewGroup) << "only ASCII letters fold";
  ASSERT_EQ(tree.Nodes().size(), 2u);
  EXPECT_EQ(tree.Nodes()[0].Name, u"Lab"_s);
  EXPECT_EQ(tree.Nodes()[0].Children.size(), 2u);
}

namespace {
// SERVERS and Office at top level, Deep nested in Office, PC1 in SERVERS and pc1 in Office.
// Servers keeps the SERVERS group for later additions.
struct TImportFixture
{
  TImportFixture()
  {
    Servers = Controller.AddGroupObject(u"SERVERS"_s, {}, nullptr);
    TGroupObject *office = Controller.AddGroupObject(u"Office"_s, {}, nullptr);
    Controller.AddGroupObject(u"Deep"_s, {}, office);
    Controller.AddComputerObject(u"PC1"_s, u"old"_s, Servers);
    Controller.AddComputerObject(u"pc1"_s, u"old too"_s, office);
  }
  QString Dump()
  {
    QString out;
    // One line of names separated by spaces, each name prefixed by one dot per nesting level.
    std::function<void(const TGroupObject &, int)> walk = [&](const TGroupObject &AGroup, int ALevel) {
      for (int i = 0; i < AGroup.ChildCount(); ++i) {
        const TComputerListItem *item = AGroup.GetChild(i);
        out += QString(ALevel, u'.') + item->Name() + u' ';
        if (item->ItemType() == itGroup)
          walk(static_cast<const TGroupObject &>(*item), ALevel + 1);
      }
    };
    walk(*Controller.ComputerList(), 0);
    return out.trimmed();
  }
  TComputerListController Controller{std::make_shared<TComputerListWidgetPrompts>(), true, false};
  TGroupObject *Servers = nullptr;
};

// Builds tree nodes the way the wizard does, through TWizardFoundTree.
std::vector<TWizardNode> Nodes(std::initializer_list<TDiscoveredComputer> AFound)
{
  TWizardFoundTree tree;
  for (const TDiscoveredComputer &computer : AFound)
    tree.Add(computer);
  return tree.Nodes();
}
} // namespace

TEST(DiscoveryImportTest, TargetsAndDuplicateModes)
{
  struct TCase
  {
    const char *Name;
    TWizardTarget Target;
    TWizardDuplicates Duplicates;
    QStringList Imported;
    QString List;
  } cases[] = {
    {"keep, skip",
     wtKeepOriginal,
     wdSkipDuplicates,
     {u"NEW"_s, u"SOLO"_s},
     u"SERVERS .PC1 .NEW Office .Deep .pc1 SOLO"_s},
    {"keep, add",
     wtKeepOriginal,
     wdAddDuplicate,
     {u"PC1"_s, u"NEW"_s, u"SOLO"_s, u"SOLO"_s},
     u"SERVERS .PC1 .PC1 .NEW Office .Deep .pc1 SOLO SOLO"_s},
    {"keep, replace",
     wtKeepOriginal,
     wdReplaceExisting,
     {u"PC1"_s, u"NEW"_s, u"SOLO"_s, u"SOLO"_s},
     u"SERVERS .PC1 .NEW Office .Deep SOLO"_s},
    {"new group, skip",
     wtNewGroup,
     wdSkipDuplicates,
     {u"NEW"_s, u"SOLO"_s},
     u"SERVERS .PC1 Office .Deep .pc1 Imported .NEW .SOLO"_s},
  };
  for (const TCase &c : cases) {
    TImportFixture fixture;
    TWizardImportChoice choice;
    choice.Target = c.Target;
    choice.NewGroupName = u"Imported"_s;
    choice.Duplicates = c.Duplicates;
    // "Servers" joins the top-level SERVERS; "Deep" exists only nested, so a
    // new top-level group would be made for it (here it holds nothing new).
    const QStringList imported = ImportWizardNodes(
      fixture.Controller,
      Nodes({TDiscoveredComputer(u"PC1"_s, {}, u"Servers"_s), TDiscoveredComputer(u"NEW"_s, {}, u"Servers"_s),
             TDiscoveredComputer(u"SOLO"_s, {}, {}), TDiscoveredComputer(u"SOLO"_s, {}, {})}),
      choice);
    EXPECT_EQ(imported, c.Imported) << c.Name;
    EXPECT_EQ(fixture.Dump(), c.List) << c.Name;
  }
}

TEST(DiscoveryImportTest, NestedNamesakeGetsANewTopLevelGroupAndBadNamesAreRefused)
{
  TImportFixture fixture;
  TWizardImportChoice choice;
  // "deep" matches only the nested Deep, so X goes into a new top-level group named "deep".
  ImportWizardNodes(fixture.Controller, Nodes({TDiscoveredComputer(u"X"_s, {}, u"deep"_s)}), choice);
  EXPECT_EQ(fixture.Dump(), u"SERVERS .PC1 Office .Deep .pc1 deep .X"_s);

  choice.Target = wtNewGroup;
  // A control character in the new group name makes ImportWizardNodes throw before anything is
  // added.
  choice.NewGroupName = u"bad\u0007name"_s;
  EXPECT_THROW(ImportWizardNodes(fixture.Controller, Nodes({TDiscoveredComputer(u"Y"_s, {}, {})}), choice),
               EDiscoveryException);
  EXPECT_EQ(fixture.Dump(), u"SERVERS .PC1 Office .Deep .pc1 deep .X"_s) << "nothing added";

  fixture.Controller.AddGroupObject(u"New group"_s, {}, nullptr);
  EXPECT_EQ(ProposeNewGroupName(fixture.Controller), u"New group (2)"_s);
  // NEW GROUP (2) sits nested under SERVERS and differs in case, yet it still moves the proposal
  // on to (3).
  fixture.Controller.AddGroupObject(u"NEW GROUP (2)"_s, {}, fixture.Servers);
  EXPECT_EQ(ProposeNewGroupName(fixture.Controller), u"New group (3)"_s);
}

// A typed group name survives Back and Next; an untouched proposal is made afresh.
TEST_F(DiscoveryWizardTest, FinishCardProposesAGroupNameAndKeepsATypedOne)
{
  Controller.AddGroupObject(u"New group"_s, {}, nullptr);
  TScriptedSource::Found = {Found(u"PC1"_s, {})};
  auto wizard = Open();
  RunScripted(*wizard);
  wizard->btnNext->click();
  // The proposal steps past the existing "New group"; the existing-group box lists that one group.
  EXPECT_EQ(wizard->edtNewGroup->text(), u"New group (2)"_s);
  EXPECT_EQ(wizard->cbExistingGroup->count(), 1);
  wizard->btnBack->click();
  Controller.AddGroupObject(u"New group (2)"_s, {}, nullptr);
  wizard->btnNext->click();
  // The untouched proposal is made afresh on Next and so moves past the newly added "New group
  // (2)".
  EXPECT_EQ(wizard->edtNewGroup->text(), u"New group (3)"_s);
  wizard->edtNewGroup->setText(u"Mine"_s);
  wizard->btnBack->click();
  wizard->btnNext->click();
  // A typed name survives Back and Next.
  EXPECT_EQ(wizard->edtNewGroup->text(), u"Mine"_s);
  wizard->rbNewGroup->setChecked(true);
  EXPECT_TRUE(wizard->edtNewGroup->isEnabled());
  wizard->btnFinish->click();
  // Finishing with a new group adds "Mine" with PC1 below the two existing groups.
  EXPECT_EQ(ListDump(), u"New group\nNew group (2)\nMine\n  PC1\n"_s);
}

// Pictures of the three cards for a person to look at (written to
// PP_WIZARD_SHOTS when set, else into the build folder).
TEST_F(DiscoveryWizardTest, ScreenshotsOfTheThreeCards)
{
  TScriptedSource::Found = {Found(u"DC01"_s, u"corp.example"_s), Found(u"FS01"_s, u"corp.example"_s),
                            Found(u"WS-0042"_s, u"corp.example"_s), Found(u"LAB-PC"_s, u"Lab"_s)};
  QString folder = qEnvironmentVariable("PP_WIZARD_SHOTS");
  // The build folder is the fallback when PP_WIZARD_SHOTS is empty; the folder is created before
  // saving.
  if (folder.isEmpty())
    folder = QStringLiteral(PP_BINARY_DIR) + u"/wizard-shots"_s;
  QDir().mkpath(folder);
  auto wizard = Open();
  auto *page = dynamic_cast<TIPRangeSourceFrame *>(wizard->CurrentFrame());
  ASSERT_NE(page, nullptr);
  page->edtStartIP->setText(u"192.168.1.1"_s);
  page->edtStopIP->setText(u"192.168.1.254"_s);
  EXPECT_TRUE(wizard->grab().save(folder + u"/1-import-from.png"_s));
  RunScripted(*wizard);
  // Computers keep their own icon when the groups are expanded.
  const QImage computer = QIcon(u":/computerlist/computer.png"_s).pixmap(16).toImage();
  const QImage folderOpen = QIcon(u":/computerlist/opened-folder.png"_s).pixmap(16).toImage();
  // Both icons are compared as 16-pixel images: the child computer row against the computer icon,
  // the expanded group against the opened folder.
  EXPECT_EQ(wizard->tvFound->topLevelItem(0)->child(0)->icon(0).pixmap(16).toImage(), computer);
  EXPECT_EQ(wizard->tvFound->topLevelItem(0)->icon(0).pixmap(16).toImage(), folderOpen);
  EXPECT_TRUE(wizard->grab().save(folder + u"/2-search.png"_s));
  wizard->btnNext->click();
  EXPECT_TRUE(wizard->grab().save(folder + u"/3-finish.png"_s));
}

// The local address chooser is wide enough for its title beside the title
// bar's buttons, and OK takes the chosen adapter's range.
TEST(DetectLocalIPRangeDialog, ShowsItsWholeTitle)
{
  TIPAddressEnumerator addresses;
  addresses.Add({u"eth0"_s, u"10.1.2.3"_s, u"255.255.255.0"_s, 0});
  int width = 0;
  int titleWidth = 0;
  // The dialog is modal, so this timer, queued beforehand, runs inside its event loop, measures it
  // and presses OK.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    QWidget *dialog = QApplication::activeModalWidget();
    width = dialog->width();
    titleWidth = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle());
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  });
  QString start;
  QString stop;
  ASSERT_TRUE(ShowDlgDetectLocalIPRange(addresses, start, stop, nullptr));
  EXPECT_EQ(start, u"10.1.2.1"_s);
  EXPECT_EQ(stop, u"10.1.2.254"_s);
  // Room for the close, maximise and minimise buttons and the icon.
  EXPECT_GE(width, titleWidth + 4 * 32);
}
