// The settings pages of the Hyper-V, RDS, SCCM and WSUS sources: what they
// copy into their sources and when they let the wizard go on.
#include "discovery/DiscoveryHyperV.h"
#include "discovery/DiscoveryRds.h"
#include "discovery/DiscoverySccm.h"
#include "discovery/DiscoveryWmiFrames.h"
#include "discovery/DiscoveryWsus.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Looks up a child widget of the page by type and object name; a missing one fails the test with
// that name, but the test goes on and the call returns null.
template <class W> W *Child(QWidget &AFrame, const QString &AName)
{
  W *widget = AFrame.findChild<W *>(AName);
  EXPECT_TRUE(widget) << AName.toStdString();
  return widget;
}
} // namespace

TEST(ManagementSourceFrames, HyperVAndRdsCopyTheirControls)
{
  THyperVSourceFrame hyperV;
  auto hv = MakeComputerSource<TComputerSourceHyperV>();
  // Applying an untouched page shows its defaults: an empty server and IncludeOff set.
  hyperV.ApplyToSource(*hv);
  EXPECT_EQ(hv->Server(), QString());
  EXPECT_TRUE(hv->IncludeOff());
  // The spaces around the name must be trimmed on the way into the source, as the check for "hv01"
  // below shows.
  Child<QLineEdit>(hyperV, u"edtServer"_s)->setText(u"  hv01 "_s);
  Child<QCheckBox>(hyperV, u"chkIncludeOff"_s)->setChecked(false);
  hyperV.ApplyToSource(*hv);
  EXPECT_EQ(hv->Server(), u"hv01"_s);
  EXPECT_FALSE(hv->IncludeOff());
  // The page accepts a filled server name with IncludeOff cleared.
  EXPECT_TRUE(hyperV.Validate());

  TRDSSourceFrame rds;
  auto broker = MakeComputerSource<TComputerSourceRDS>();
  Child<QLineEdit>(rds, u"edtBroker"_s)->setText(u"broker"_s);
  Child<QCheckBox>(rds, u"chkIncludeOffline"_s)->setChecked(false);
  // The broker name goes into the source's Server, and the offline box goes into IncludeOffline.
  rds.ApplyToSource(*broker);
  EXPECT_EQ(broker->Server(), u"broker"_s);
  EXPECT_FALSE(broker->IncludeOffline());

  // A page given a source of another kind leaves it alone.
  rds.ApplyToSource(*hv);
  // "hv01" is the trimmed value from the Hyper-V apply above, so the RDS page wrote nothing into
  // it.
  EXPECT_EQ(hv->Server(), u"hv01"_s);
}

TEST(ManagementSourceFrames, SccmPageRefusesASiteCodeThatIsNotThreeLettersOrDigits)
{
  TSCCMSourceFrame page;
  // The spy counts Changed signals from the page. The loop below sets five texts, and at least
  // four of those edits must be reported.
  QSignalSpy changed(&page, &TManagementSourceFrame::Changed);
  auto *siteCode = Child<QLineEdit>(page, u"edtSiteCode"_s);
  EXPECT_EQ(siteCode->placeholderText(), u"PS1"_s);
  EXPECT_FALSE(Child<QCheckBox>(page, u"chkIncludeInactive"_s)->isChecked());
  // An empty site code is accepted, so the field is optional and PS1 is only a hint. Three letters
  // or digits pass in either case. Two characters, or a dash, are refused.
  for (const auto &[text, valid] : std::vector<std::pair<QString, bool>>{
         {QString(), true}, {u"PS1"_s, true}, {u"ab1"_s, true}, {u"P1"_s, false}, {u"P-1"_s, false}}) {
    siteCode->setText(text);
    EXPECT_EQ(page.Validate(), valid) << text.toStdString();
  }
  EXPECT_GE(changed.count(), 4);
  // Lower case is copied as typed, not upper-cased.
  siteCode->setText(u"ps2"_s);
  auto source = MakeComputerSource<TComputerSourceSCCM>();
  page.ApplyToSource(*source);
  EXPECT_EQ(source->SiteCode(), u"ps2"_s);
}

TEST(ManagementSourceFrames, WsusPageNeedsAConnectionStringAndReadsTheDaysAsANumber)
{
  TWSUSSourceFrame page;
  auto *connection = Child<QLineEdit>(page, u"edtConnectionString"_s);
  auto *days = Child<QLineEdit>(page, u"edtLastContactDays"_s);
  EXPECT_EQ(days->text(), u"30"_s);
  // The days field starts at 30, and an empty connection string keeps the wizard from going on.
  EXPECT_FALSE(page.Validate());
  connection->setText(u"   "_s);
  // A connection string made only of spaces counts as empty.
  EXPECT_FALSE(page.Validate());
  connection->setText(u"Driver=FreeTDS;Server=db;Database=SUSDB"_s);
  EXPECT_TRUE(page.Validate());

  auto source = MakeComputerSource<TComputerSourceWSUS>();
  // Each row sets the days text and applies it. Spaces around the number are trimmed. Anything
  // that is not a plain non-negative decimal ends as 0: letters, a minus sign, a hex prefix or an
  // empty field.
  for (const auto &[text, value] : std::vector<std::pair<QString, int>>{
         {u"30"_s, 30}, {u" 7 "_s, 7}, {u"0"_s, 0}, {u"abc"_s, 0}, {u"-3"_s, 0}, {u"0x10"_s, 0}, {QString(), 0}}) {
    days->setText(text);
    page.ApplyToSource(*source);
    EXPECT_EQ(source->LastContactDays(), value) << text.toStdString();
  }
  // Every pass also applied the connection string, which arrives unchanged.
  EXPECT_EQ(source->SQLConnectionString(), u"Driver=FreeTDS;Server=db;Database=SUSDB"_s);
}

TEST(ManagementSourceFrames, WsusHelpExplainsThisSystemsConnectionStrings)
{
  // The help text differs by platform: Windows builds must show an OLE DB provider example, and
  // other systems must show ODBC with FreeTDS.
  const QString help = TWSUSSourceFrame::HelpText();
  EXPECT_TRUE(help.contains(u"CONNECTION STRING PARAMETERS"_s));
  EXPECT_TRUE(help.contains(u"SUSDB"_s));
#ifdef _WIN32
  EXPECT_TRUE(help.contains(u"Provider=SQLOLEDB"_s));
#else
  EXPECT_TRUE(help.contains(u"ODBC"_s));
  EXPECT_TRUE(help.contains(u"Driver=FreeTDS"_s));
#endif
}

// Every page lays out in the wizard's host panel (480 x 300) without hiding a
// control; PP_SCREENSHOT_DIR keeps a picture of each for a look.
TEST(ManagementSourceFrames, PagesFitTheWizardsPanel)
{
  THyperVSourceFrame hyperV;
  TRDSSourceFrame rds;
  TSCCMSourceFrame sccm;
  TWSUSSourceFrame wsus;
  const QByteArray folder = qgetenv("PP_SCREENSHOT_DIR");
  for (QWidget *page : std::initializer_list<QWidget *>{&hyperV, &rds, &sccm, &wsus}) {
    // 480 x 300 is the host panel; the page's minimum size hint must fit inside it in both
    // directions.
    page->resize(480, 300);
    page->show();
    EXPECT_LE(page->minimumSizeHint().width(), 480) << page->objectName().toStdString();
    EXPECT_LE(page->minimumSizeHint().height(), 300) << page->objectName().toStdString();
    // Only when PP_SCREENSHOT_DIR is set is each page saved there, as its object name with ".png".
    if (!folder.isEmpty())
      page->grab().save(QString::fromLocal8Bit(folder) + u'/' + page->objectName() + u".png"_s);
  }
}
