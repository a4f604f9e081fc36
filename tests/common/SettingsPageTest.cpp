/*
 * Checks the process-wide settings page registry with a minimal label page: factories are
 * registered by id, ids are listed, pages are built twice and compared, and one page builds a
 * widget under a parent. The registry is a shared singleton, so the test clears it before
 * registering and again at the end.
 */
#include "common/CommonSettingsPage.h"

#include "support/QtPrinters.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Smallest page the interface allows: one fixed option group, always valid, nothing to apply; its
// title shows which factory built it.
class TLabelPage : public ISettingsPage
{
public:
  explicit TLabelPage(QString ATitle) : FTitle(std::move(ATitle)) {}
  QStringList OptionGroups() const override { return {u"General"_s}; }
  QString Title() const override { return FTitle; }
  QWidget *CreateWidget(QWidget *AParent) override { return new QLabel(FTitle, AParent); }
  bool Validate(QString &AErrorMessage) const override
  {
    AErrorMessage.clear();
    return true;
  }
  void Apply() override {}

private:
  QString FTitle;
};
} // namespace

// Pages come out in the order they were registered, fresh on every call; an
// id registered again keeps the first factory, and a factory that gives no
// page leaves no hole.
TEST(SettingsPageRegistry, CreatesFreshPagesInOrder)
{
  TSettingsPageRegistry &registry = TSettingsPageRegistry::GetInstance();
  registry.Clear();
  registry.Register(u"network"_s, [] { return std::make_unique<TLabelPage>(u"Network"_s); });
  registry.Register(u"logging"_s, [] { return std::make_unique<TLabelPage>(u"Logging"_s); });
  // Reuses the first id; the expectations below show the Network factory still wins and the id is
  // listed once.
  registry.Register(u"network"_s, [] { return std::make_unique<TLabelPage>(u"Other"_s); });
  // A factory returning an empty pointer: its id is listed, yet CreatePages yields only two pages.
  registry.Register(u"none"_s, [] { return std::unique_ptr<ISettingsPage>(); });
  EXPECT_EQ(registry.Ids(), (QStringList{u"network"_s, u"logging"_s, u"none"_s}));

  const auto first = registry.CreatePages();
  const auto second = registry.CreatePages();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[0]->Title(), u"Network"_s);
  EXPECT_EQ(first[1]->Title(), u"Logging"_s);
  // Different addresses show each CreatePages call runs the factories again.
  EXPECT_NE(first[0].get(), second[0].get());
  QWidget parent;
  QWidget *widget = first[0]->CreateWidget(&parent);
  EXPECT_EQ(widget->parent(), &parent);
  registry.Clear();
  EXPECT_TRUE(registry.CreatePages().empty());
}
