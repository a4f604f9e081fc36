/*
 * Exercises the tree view bound to a list controller: ordering, icons, check states, tooltips,
 * warnings on refused names, selection, filtering and how edits and deletions keep the view
 * consistent. Each test gets a fresh controller with online-first sorting and a view sized 320 by
 * 360. Items are added through the controller so its item model and the view stay in step.
 * TearDown detaches the model from the view before the controller goes, and Shot saves pictures
 * only when PP_SHOTS_DIR is set.
 */
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListTreeView.h"
#include "computerlist/ComputerListTestSupport.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDir>
#include <QScrollBar>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// It overrides nothing, so the controller gets the base class's prompts unchanged.
class TNoPrompts : public TComputerListWidgetPrompts
{};

// Saves a picture of the widget when PP_SHOTS_DIR names a folder (for a
// person to look at; never part of the repository).
void Shot(QWidget &AWidget, const QString &AName)
{
  const QString dir = qEnvironmentVariable("PP_SHOTS_DIR");
  if (!dir.isEmpty())
    AWidget.grab().save(QDir(dir).filePath(AName));
}

class ComputerListViewTest : public ::testing::Test
{
protected:
  // Declared first, so it is built before, and destroyed after, the controller and the view.
  ComputerListTest::TFakeProtectionScope Protection;
  std::unique_ptr<TComputerListController> Controller;
  TComputerListTreeView View;

  void SetUp() override
  {
    TComputerListOptions options;
    options.SortOnlineFirst = true;
    // The options go to a process-wide manager, so they are set in every SetUp before the
    // controller is made.
    TComputerListManager::GetInstance()->ApplyOptions(options);
    Controller = std::make_unique<TComputerListController>(std::make_shared<TNoPrompts>(), true, false);
    View.BindController(*Controller);
    View.resize(320, 360);
  }
  void TearDown() override
  {
    // The view drops the model first, so it never points at the controller's model while the
    // controller is freed.
    View.setModel(nullptr);
    Controller.reset();
  }
};

TEST_F(ComputerListViewTest, MixedListShowsInItsOrderWithIconsAndBoxes)
{
  TGroupObject *office = Controller->AddGroupObject(u"Office"_s, u"first floor"_s, nullptr);
  Controller->AddGroupObject(u"B"_s, QString(), office);
  Controller->AddGroupObject(u"a"_s, QString(), office);
  for (const QString &name : {u"host10"_s, u"10.0.0.10"_s, u"host2"_s, u"10.0.0.9"_s})
    Controller->AddComputerObject(name, QString(), office);
  TComputerObject *z = Controller->AddComputerObject(u"Z"_s, QString(), office);
  TComputerObject *down = Controller->AddComputerObject(u"10.0.0.1"_s, u"printer room"_s, office);
  TComputerObject *odd = Controller->AddComputerObject(u"odd"_s, QString(), nullptr);
  Controller->BeginBatchUpdate();
  z->SetFavorite(true);
  z->SetChecked(true);
  down->SetIsOnline(false);
  down->SetNotes(u"<b>not bold</b>\nsecond line"_s);
  odd->SetImageName(u"../../etc/passwd"_s);
  office->SetExpanded(true);
  Controller->EndBatchUpdate();
  View.show();
  QApplication::processEvents();

  TComputerListItemModel &model = *Controller->ItemModel();
  const QModelIndex oi = model.IndexOf(office);
  EXPECT_TRUE(View.isExpanded(oi));
  QStringList names;
  for (int row = 0; row < model.rowCount(oi); ++row)
    names.append(model.index(row, 0, oi).data().toString());
  EXPECT_EQ(names, (QStringList{u"a"_s, u"B"_s, u"Z"_s, u"10.0.0.9"_s, u"10.0.0.10"_s, u"host2"_s, u"host10"_s,
                                u"10.0.0.1 (printer room)"_s}));
  // Only Z among Office's children is checked, so the group reports a partial check.
  EXPECT_EQ(model.data(oi, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  // An offline computer takes the offline image key in place of its own.
  EXPECT_EQ(model.data(model.IndexOf(down), TComputerListItemModel::ImageKeyRole).toString(), u"monitor-offline"_s);
  EXPECT_FALSE(model.data(model.IndexOf(down), Qt::DecorationRole).value<QIcon>().isNull());
  // An image name is a look-up key only: an unknown one (a path here) shows no icon.
  EXPECT_FALSE(model.data(model.IndexOf(odd), Qt::DecorationRole).isValid());
  // The notes come back as the tooltip unchanged, markup and line break included.
  EXPECT_EQ(model.data(model.IndexOf(down), Qt::ToolTipRole).toString(), u"<b>not bold</b>\nsecond line"_s);
  Shot(View, u"order.png"_s);

  View.selectionModel()->select(model.IndexOf(office), QItemSelectionModel::Select);
  View.selectionModel()->select(model.IndexOf(z), QItemSelectionModel::Select);
  View.selectionModel()->select(model.IndexOf(odd), QItemSelectionModel::Select);
  const auto selected = View.GetSortedSelectedItems();
  // Z is dropped because its group Office is also selected, and the rest come in tree order.
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], office);
  EXPECT_EQ(selected[1], odd);
  EXPECT_EQ(Controller->GetSortedSelectedItems(), selected);
  View.setCurrentIndex(model.IndexOf(z));
  EXPECT_EQ(Controller->GetFocusedComputer(), z);
  // With Z current, new items would go into Z's parent, Office.
  EXPECT_EQ(Controller->GetTargetGroupForAdd(), office);
}

// Items whose name nobody could type here (they come from files) are shown
// with a warning sign over their icon and a hint that says why; their own
// notes follow the hint.
TEST_F(ComputerListViewTest, RefusedNamesAreShownWithAWarning)
{
  TGroupObject *sales = Controller->AddGroupObject(u"Sales|Marketing"_s, QString(), nullptr);
  TComputerObject *server = Controller->AddComputerObject(u"srv:1"_s, QString(), sales);
  server->SetNotes(u"rack 4"_s);
  TComputerObject *plain = Controller->AddComputerObject(u"PC1"_s, QString(), nullptr);
  TComputerObject *twin = Controller->AddComputerObject(u"\\\\PC1"_s, QString(), nullptr);
  sales->SetExpanded(true);
  View.show();
  QApplication::processEvents();

  const TComputerListItemModel &model = *Controller->ItemModel();
  const auto at = [&](const TComputerListItem *AItem, int ARole) { return model.data(model.IndexOf(AItem), ARole); };
  const QString hint = at(server, TComputerListItemModel::NameWarningRole).toString();
  EXPECT_TRUE(hint.contains(u"kept as read"_s)) << hint.toStdString();
  // A refused item's tooltip is the hint, a blank line, then its own notes. A group without notes
  // shows the hint alone, and an item with a valid name and no notes has no tooltip at all.
  EXPECT_EQ(at(server, Qt::ToolTipRole).toString(), hint + u"\n\nrack 4"_s);
  EXPECT_EQ(at(sales, Qt::ToolTipRole).toString(), hint);
  EXPECT_EQ(at(twin, TComputerListItemModel::NameWarningRole).toString(), hint);
  EXPECT_TRUE(at(plain, TComputerListItemModel::NameWarningRole).toString().isEmpty());
  EXPECT_FALSE(at(plain, Qt::ToolTipRole).isValid());
  // The sign is painted over the item's own icon.
  const QImage marked = at(twin, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
  const QImage normal = at(plain, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
  EXPECT_FALSE(marked.isNull());
  // The 16-pixel icons are compared as images. The image key below stays "computer", so the
  // warning sign exists only in the painted decoration.
  EXPECT_NE(marked, normal);
  EXPECT_EQ(at(twin, TComputerListItemModel::ImageKeyRole).toString(), u"computer"_s);
  Shot(View, u"refused-names.png"_s);
}

TEST_F(ComputerListViewTest, FilterReachesIntoGroupsAndOpensThem)
{
  TGroupObject *office = Controller->AddGroupObject(u"Office"_s, QString(), nullptr);
  TGroupObject *lab = Controller->AddGroupObject(u"Lab"_s, QString(), office);
  Controller->AddComputerObject(u"PC1"_s, QString(), office);
  Controller->AddComputerObject(u"WS-7"_s, QString(), lab);
  Controller->AddComputerObject(u"PC2"_s, QString(), nullptr);
  View.show();
  Controller->SetFilterText(u"ws"_s);
  QApplication::processEvents();
  TComputerListItemModel &model = *Controller->ItemModel();
  // The match "ws" is found without regard to case. Only Office is left at the top level, since
  // PC2 does not match.
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(View.isExpanded(model.IndexOf(office)));
  EXPECT_TRUE(View.isExpanded(model.IndexOf(lab)));
  EXPECT_TRUE(model.IndexOf(Controller->FindComputerByName(u"WS-7"_s)).isValid());
  EXPECT_FALSE(office->Expanded()); // the stored state is the user's, not the filter's
  Shot(View, u"filter.png"_s);
}

TEST_F(ComputerListViewTest, TheViewNeverKeepsAFreedItem)
{
  // Under the address sanitizer a stale index would show as a use after free.
  TGroupObject *g = Controller->AddGroupObject(u"G"_s, QString(), nullptr);
  g->SetExpanded(true);
  for (int i = 0; i < 20; ++i)
    Controller->AddComputerObject(u"pc%1"_s.arg(i), QString(), g);
  Controller->BeginBatchUpdate();
  Controller->EndBatchUpdate();
  View.show();
  TComputerListItemModel &model = *Controller->ItemModel();
  TComputerObject *victim = Controller->FindComputerByName(u"pc7"_s);
  View.setCurrentIndex(model.IndexOf(victim));
  View.selectionModel()->select(model.IndexOf(g), QItemSelectionModel::Select);
  // The deleted computer was current and inside a selected group. Grabbing forces a paint that
  // would touch any index left pointing at it.
  Controller->DeleteItem(victim);
  View.grab();
  EXPECT_EQ(View.GetFocusedItem(), nullptr);
  Controller->SetFilterText(u"pc1"_s);
  View.setCurrentIndex(model.IndexOf(Controller->FindComputerByName(u"pc12"_s)));
  // Clear runs while a filter is on and an item is current, and must leave no selection behind.
  Controller->Clear();
  View.grab();
  EXPECT_TRUE(View.GetSortedSelectedItems().empty());
  Controller->AddComputerObject(u"again"_s, QString(), nullptr);
  Controller->SetFilterText(QString());
  View.grab();
  // Clearing the filter after Clear shows the one new item, so neither the filter nor the emptied
  // list keeps rows hidden.
  EXPECT_EQ(model.rowCount(), 1);
}

// An edit re-sorts and re-filters without a reset: the cursor and the
// selection stay on their items (so the commands that need a focused
// computer stay enabled), expanded groups stay open and the list does not
// scroll away.
TEST_F(ComputerListViewTest, AnEditKeepsCursorSelectionExpansionAndScroll)
{
  TGroupObject *lab = Controller->AddGroupObject(u"Lab"_s, QString(), nullptr);
  lab->SetExpanded(true);
  for (int i = 0; i < 40; ++i)
    Controller->AddComputerObject(u"pc%1"_s.arg(i, 2, 10, QChar(u'0')), QString(), lab);
  Controller->BeginBatchUpdate();
  Controller->EndBatchUpdate();
  View.show();
  TComputerListItemModel &model = *Controller->ItemModel();
  TComputerObject *cursor = Controller->FindComputerByName(u"pc30"_s);
  TComputerObject *other = Controller->FindComputerByName(u"pc05"_s);
  View.setCurrentIndex(model.IndexOf(cursor));
  View.selectionModel()->select(model.IndexOf(other), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  View.scrollTo(model.IndexOf(cursor), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  const int scroll = View.verticalScrollBar()->value();
  // pc30 sits far enough down the 360-pixel view that scrolling it to the top moves the bar.
  ASSERT_GT(scroll, 0);
  // Sorted selection is in tree order, so pc05 comes before pc30.
  const std::vector<TComputerListItem *> selected{other, cursor};
  ASSERT_EQ(View.GetSortedSelectedItems(), selected);

  struct Case
  {
    const char *What;
    std::function<void()> Edit;
  };
  const Case cases[] = {
    {"description", [&] { cursor->SetDescription(u"printer room"_s); }},
    {"name that moves the row", [&] { cursor->SetName(u"pc06a"_s); }},
    {"group name", [&] { lab->SetName(u"Lab 2"_s); }},
  };
  for (const Case &c : cases) {
    c.Edit();
    // The first letter of What picks the edited item: only the group-name case, starting with 'g',
    // reports Lab.
    Controller->ItemEdited(c.What[0] == 'g' ? static_cast<TComputerListItem *>(lab) : cursor);
    QApplication::processEvents();
    EXPECT_EQ(View.GetFocusedItem(), cursor) << c.What;
    EXPECT_EQ(View.GetSortedSelectedItems(), selected) << c.What;
    EXPECT_TRUE(View.isExpanded(model.IndexOf(lab))) << c.What;
    EXPECT_EQ(model.ItemOf(View.currentIndex()), cursor) << c.What;
    // Only the description edit is expected to keep the exact scroll value, since the rename moves
    // the row.
    if (c.What[0] == 'd') {
      EXPECT_EQ(View.verticalScrollBar()->value(), scroll) << c.What;
    }
  }
  EXPECT_EQ(model.IndexOf(cursor).row(), 7); // pc00 .. pc05, pc06, pc06a

  // Filtered: an edit that hides the cursor's item leaves no index to it;
  // one that shows it again opens its group, as the filter does.
  Controller->SetFilterText(u"pc0"_s);
  cursor->SetName(u"host"_s);
  Controller->ItemEdited(cursor);
  View.grab();
  EXPECT_FALSE(model.IndexOf(cursor).isValid());
  EXPECT_NE(View.GetFocusedItem(), cursor);
  // Lab is collapsed so the next check shows that the reappearing item reopens its group.
  View.collapse(model.IndexOf(lab));
  cursor->SetName(u"pc00b"_s);
  Controller->ItemEdited(cursor);
  View.grab();
  EXPECT_TRUE(model.IndexOf(cursor).isValid());
  EXPECT_TRUE(View.isExpanded(model.IndexOf(lab)));
}

TEST_F(ComputerListViewTest, ImportQuestionOffersThreeCommandLinks)
{
  TImportModeDialog dialog;
  // The dialog offers exactly three command links, and adding only new items is the default
  // answer.
  EXPECT_EQ(dialog.findChildren<QCommandLinkButton *>().size(), 3);
  EXPECT_EQ(dialog.Button(imReplace)->text(), u"Replace entire list"_s);
  EXPECT_TRUE(dialog.Button(imAddNewOnly)->isDefault());
  dialog.show();
  QApplication::processEvents();
  Shot(dialog, u"import.png"_s);
  // A click both accepts the dialog and records the mode of the button clicked.
  dialog.Button(imAllowDuplicates)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Mode(), imAllowDuplicates);
}

} // namespace
