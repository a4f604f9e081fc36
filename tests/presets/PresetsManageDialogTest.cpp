/*
 * Drives the preset tree dialog and TPresetsUi without any modal boxes. TScriptedDialog answers
 * the name prompt and the removal question from queues and records error texts. It also exposes
 * the protected actions, so a test sets the current tree node and calls an action directly. Most
 * tests build a small working collection with Fill, act through the dialog, then compare the tree
 * text, the collection's display orders or the database rows. The last two tests put lambdas into
 * TPresetsUi hooks in place of the dialog, the editor and the current message.
 */
#include "presets/PresetsManageDialog.h"
#include "presets/PresetsTestSupport.h"
#include "presets/PresetsUi.h"

#include <QCryptographicHash>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The dialog with scripted answers instead of boxes.
class TScriptedDialog : public TDlgPresetTreeManager
{
public:
  using TDlgPresetTreeManager::AddCategory;
  using TDlgPresetTreeManager::AddItem;
  using TDlgPresetTreeManager::Edit;
  using TDlgPresetTreeManager::MoveDown;
  using TDlgPresetTreeManager::MoveUp;
  using TDlgPresetTreeManager::Remove;
  using TDlgPresetTreeManager::TDlgPresetTreeManager;

  QStringList Names; // answers to the category name prompts, in order ("" = cancel)
  QStringList Errors; // error boxes shown
  bool Confirm = true; // answer to removal questions
  // Every removal question asked, in order.
  QStringList Questions;

  // With AItem below zero this returns the top-level category node, otherwise that category's
  // child; both indices must exist.
  QTreeWidgetItem *Node(int ACategory, int AItem = -1) const
  {
    QTreeWidgetItem *Category = vstTree->topLevelItem(ACategory);
    return AItem < 0 ? Category : Category->child(AItem);
  }
  // Renders each category's caption followed by its children's captions in brackets, e.g. "A
  // (3)[a1,a2,a3] B (1)[b1]".
  QString Tree() const
  {
    QStringList Parts;
    for (int i = 0; i < vstTree->topLevelItemCount(); ++i) {
      QStringList Children;
      for (int j = 0; j < Node(i)->childCount(); ++j)
        Children << Node(i, j)->text(0);
      Parts << Node(i)->text(0) + u'[' + Children.join(u',') + u']';
    }
    return Parts.join(u' ');
  }
  QString Current() const { return vstTree->currentItem() ? vstTree->currentItem()->text(0) : u"-"_s; }

protected:
  // Takes the next queued answer. An empty queue or a blank answer acts as Cancel, and an accepted
  // answer is handed back trimmed, so "  C  " becomes "C".
  bool PromptCategoryName(const QString &, QString &AName) override
  {
    if (Names.isEmpty())
      return false;
    const QString Answer = Names.takeFirst();
    if (Trim(Answer).isEmpty())
      return false;
    AName = Trim(Answer);
    return true;
  }
  void ShowError(const QString &AMessage) override { Errors << AMessage; }
  bool ConfirmRemoval(const QString &AQuestion) override
  {
    Questions << AQuestion;
    return Confirm;
  }
};

void Fill(TPresetCategories &ACategories)
{
  TPresetCategory *A = ACategories.AddCategory(u"A"_s);
  A->AddPreset(u"a1"_s, {}, u"t"_s, msgtInfo);
  A->AddPreset(u"a2"_s, {}, u"t"_s, msgtNone);
  A->AddPreset(u"a3"_s, {}, u"t"_s, msgtError);
  ACategories.AddCategory(u"B"_s)->AddPreset(u"b1"_s, {}, u"t"_s, msgtWarning);
}

// Lists each category and preset with its DisplayOrder, as in "A@0: a1@0 a2@1", so a test checks
// both order and renumbering.
QString Orders(const TPresetCategories &ACategories)
{
  QStringList Parts;
  for (const auto &Category : ACategories.Categories()) {
    QString Part = Category->Name() + u'@' + QString::number(Category->DisplayOrder()) + u':';
    for (const auto &Item : Category->Items())
      Part += u' ' + Item->Name() + u'@' + QString::number(Item->DisplayOrder());
    Parts << Part;
  }
  return Parts.join(u" | "_s);
}

TEST(PresetsManageDialogTest, OpensCollapsedWithCountsAndFollowsTheFocus)
{
  TPresetCategories Working;
  Fill(Working);
  TScriptedDialog Dialog(nullptr, &Working, nullptr);
  // Category captions carry their preset counts, and the tree opens with every category collapsed
  // and the first one current.
  EXPECT_EQ(Dialog.Tree(), u"A (3)[a1,a2,a3] B (1)[b1]"_s);
  EXPECT_FALSE(Dialog.Node(0)->isExpanded());
  EXPECT_EQ(Dialog.Current(), u"A (3)"_s);
  EXPECT_EQ(Dialog.actAddItem->text(), u"Add Preset"_s);
  struct TCase
  {
    int Category, Item;
    bool Up, Down;
  };
  // Move up is enabled only when there is a previous sibling, and move down only when there is a
  // next one. b1, alone in B, can move neither way, so the buttons never offer to carry a preset
  // into another category.
  for (const TCase &Case : {TCase{0, -1, false, true}, TCase{1, -1, true, false}, TCase{0, 0, false, true},
                            TCase{0, 1, true, true}, TCase{0, 2, true, false}, TCase{1, 0, false, false}}) {
    Dialog.vstTree->setCurrentItem(Dialog.Node(Case.Category, Case.Item));
    EXPECT_EQ(Dialog.actMoveUp->isEnabled(), Case.Up) << Case.Category << ' ' << Case.Item;
    EXPECT_EQ(Dialog.actMoveDown->isEnabled(), Case.Down) << Case.Category << ' ' << Case.Item;
    // The toolbar button follows its action's enabled state.
    EXPECT_EQ(Dialog.btnMoveUp->isEnabled(), Case.Up);
  }
  // Constructing without a working collection throws.
  EXPECT_THROW(TScriptedDialog(nullptr, nullptr, nullptr), ECategorizedItemsError);
}

TEST(PresetsManageDialogTest, CategoryNamesAreCheckedIgnoringCase)
{
  TPresetCategories Working;
  Fill(Working);
  TScriptedDialog Dialog(nullptr, &Working, nullptr);
  // "a" clashes with "A" ignoring case, so it shows one error and prompts again. The second answer
  // is trimmed to "C", appended at the end and selected.
  Dialog.Names = {u"a"_s, u"  C  "_s};
  Dialog.AddCategory();
  EXPECT_EQ(Dialog.Errors, QStringList{u"The name \"a\" is already in use."_s});
  EXPECT_EQ(Dialog.Tree(), u"A (3)[a1,a2,a3] B (1)[b1] C (0)[]"_s);
  EXPECT_EQ(Dialog.Current(), u"C (0)"_s);
  Dialog.Names = {u"   "_s};
  Dialog.AddCategory(); // blank: like Cancel, no message
  EXPECT_EQ(Dialog.Errors.size(), 1);
  Dialog.vstTree->setCurrentItem(Dialog.Node(0));
  Dialog.Names = {u"b"_s, u"a"_s}; // another's name refused, its own in other letters accepted
  Dialog.Edit();
  EXPECT_EQ(Dialog.Errors.size(), 2);
  // Renaming A to "a" is accepted because a category's own name does not count as a clash, and the
  // collection takes the new spelling.
  EXPECT_EQ(Working.Category(0)->Name(), u"a"_s);
}

TEST(PresetsManageDialogTest, RemovalSelectsANeighbour)
{
  TPresetCategories Working;
  Fill(Working);
  TScriptedDialog Dialog(nullptr, &Working, nullptr);
  Dialog.vstTree->setCurrentItem(Dialog.Node(0, 2));
  // Declining leaves the preset in place; the question is still recorded.
  Dialog.Confirm = false;
  Dialog.Remove();
  EXPECT_EQ(Dialog.Questions, QStringList{u"Do you really want to remove Preset \"a3\"?"_s});
  EXPECT_EQ(Working.Category(0)->GetItemCount(), 3);
  Dialog.Confirm = true;
  Dialog.Remove();
  EXPECT_EQ(Dialog.Current(), u"a2"_s); // the last of several: the one before
  Dialog.vstTree->setCurrentItem(Dialog.Node(1, 0));
  Dialog.Remove();
  EXPECT_EQ(Dialog.Current(), u"B (0)"_s); // the only item: its category
  Dialog.vstTree->setCurrentItem(Dialog.Node(0));
  Dialog.Remove();
  // a3 is already gone, so the question counts the two presets left; selection then moves to the
  // following category.
  EXPECT_EQ(Dialog.Questions.last(), u"Do you really want to remove category \"A\" and all its items (2)?"_s);
  EXPECT_EQ(Dialog.Current(), u"B (0)"_s);
  Dialog.Remove();
  EXPECT_EQ(Dialog.Current(), u"-"_s); // the only category: nothing
  EXPECT_EQ(Working.Count(), 0);
}

TEST(PresetsManageDialogTest, DropsFollowThePositionRules)
{
  struct TCase
  {
    const char *What;
    int SourceCategory, SourceItem, TargetCategory, TargetItem;
    TDropPosition Position;
    QString Expected;
  };
  // Each case starts from A[a1,a2,a3] and B[b1]. Dropping onto an item places the source after a
  // later target and before an earlier one. Dropping onto a category appends to its end, and onto
  // its own category changes nothing. A category dropped onto an item is refused. Display orders
  // are renumbered from 0 every time.
  const std::vector<TCase> Cases{
    {"on a later item: after it", 0, 0, 0, 2, dpOnNode, u"A@0: a2@0 a3@1 a1@2 | B@1: b1@0"_s},
    {"on an earlier item: before it", 0, 2, 0, 0, dpOnNode, u"A@0: a3@0 a1@1 a2@2 | B@1: b1@0"_s},
    {"above a later item", 0, 0, 0, 2, dpAbove, u"A@0: a2@0 a1@1 a3@2 | B@1: b1@0"_s},
    {"below an earlier item", 0, 2, 0, 0, dpBelow, u"A@0: a1@0 a3@1 a2@2 | B@1: b1@0"_s},
    {"below the last item of another category", 0, 1, 1, 0, dpBelow, u"A@0: a1@0 a3@1 | B@1: b1@0 a2@1"_s},
    {"above an item of another category", 1, 0, 0, 1, dpAbove, u"A@0: a1@0 b1@1 a2@2 a3@3 | B@1:"_s},
    {"onto another category", 0, 0, 1, -1, dpOnNode, u"A@0: a2@0 a3@1 | B@1: b1@0 a1@1"_s},
    {"onto its own category", 0, 0, 0, -1, dpOnNode, u"A@0: a1@0 a2@1 a3@2 | B@1: b1@0"_s},
    {"category onto an item: refused", 1, -1, 0, 0, dpOnNode, u"A@0: a1@0 a2@1 a3@2 | B@1: b1@0"_s},
    {"category below a category", 0, -1, 1, -1, dpBelow, u"B@0: b1@0 | A@1: a1@0 a2@1 a3@2"_s},
  };
  for (const TCase &Case : Cases) {
    TPresetCategories Working;
    Fill(Working);
    TScriptedDialog Dialog(nullptr, &Working, nullptr);
    QTreeWidgetItem *Source = Dialog.Node(Case.SourceCategory, Case.SourceItem);
    Dialog.vstTree->setCurrentItem(Source);
    Dialog.DropNode(Source, Dialog.Node(Case.TargetCategory, Case.TargetItem), Case.Position);
    EXPECT_EQ(Orders(Working), Case.Expected) << Case.What;
    // The tree shows what the collection holds.
    QString Shown;
    for (int i = 0; i < Dialog.vstTree->topLevelItemCount(); ++i)
      for (int j = 0; j < Dialog.Node(i)->childCount(); ++j)
        Shown += Dialog.Node(i, j)->text(0);
    QString Held;
    for (const auto &Category : Working.Categories())
      for (const auto &Item : Category->Items())
        Held += Item->Name();
    EXPECT_EQ(Shown, Held) << Case.What;
  }
}

// Hashes every row of both preset tables in id order, so any insert, delete or changed column
// changes the result.
QByteArray DumpHash(TPresetsManager &AManager)
{
  QStringList Dump = Rows(AManager.Storage()->Database(), u"SELECT * FROM preset_categories ORDER BY id"_s) +
                     Rows(AManager.Storage()->Database(), u"SELECT * FROM presets ORDER BY id"_s);
  return QCryptographicHash::hash(Dump.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
}

TEST(PresetsManageDialogTest, OkStoresOrdersCancelChangesNothing)
{
  QTemporaryDir Dir;
  // Loads the shipped default script; the scripted edits below assume it gives at least two
  // categories with enough presets for the indices used.
  TPresetsUi Ui(nullptr, Dir.filePath(u"database.sqlite"_s),
                QStringLiteral(PP_SOURCE_DIR "/data/Default/message_presets.sql"));
  const QByteArray Before = DumpHash(Ui.Manager());
  bool Accept = false;
  // Stands in for the modal dialog and gets the working copy; what it does to AWorking reaches the
  // database only when it returns true.
  Ui.RunManageDialog = [&](QWidget *, TPresetCategories &AWorking, const TCategorizedImageList *AImages) {
    TScriptedDialog Dialog(nullptr, &AWorking, AImages);
    Dialog.vstTree->setCurrentItem(Dialog.Node(1));
    Dialog.MoveUp();
    Dialog.vstTree->setCurrentItem(Dialog.Node(0, 0));
    Dialog.Remove();
    Dialog.vstTree->setCurrentItem(Dialog.Node(1, 1));
    Dialog.MoveDown();
    Dialog.RunEditor = [](QWidget *, TPresetEditorValues &AValues) {
      AValues = {u"New"_s, u"T"_s, u"Text"_s, msgtWarning};
      return true;
    };
    Dialog.AddItem();
    return Accept;
  };
  // The first run returns false, like Cancel, so the database hash must stay the same.
  Ui.ManageClick();
  EXPECT_EQ(DumpHash(Ui.Manager()), Before);
  Accept = true;
  Ui.ManageClick();
  EXPECT_NE(DumpHash(Ui.Manager()), Before);
  TDatabaseConnection &Db = Ui.Manager().Storage()->Database();
  // After acceptance, display orders run from 0 without gaps, for the categories and within each
  // category, even though a preset was removed and others moved.
  const QStringList Categories = Rows(Db, u"SELECT display_order FROM preset_categories ORDER BY display_order"_s);
  for (int i = 0; i < Categories.size(); ++i)
    EXPECT_EQ(Categories[i], QString::number(i));
  for (const QString &Category : Rows(Db, u"SELECT id FROM preset_categories"_s)) {
    const QStringList Items =
      Rows(Db, u"SELECT display_order FROM presets WHERE category_id = "_s + Category + u" ORDER BY display_order"_s);
    for (int i = 0; i < Items.size(); ++i)
      EXPECT_EQ(Items[i], QString::number(i)) << Category.toStdString();
  }
  TPresetCategories Stored;
  Ui.Manager().Storage()->LoadCategories(&Stored);
  EXPECT_EQ(Describe(Stored), Describe(Ui.Manager().Categories()));
  EXPECT_NE(Stored.FindItemByName(u"New"_s), nullptr);
}

TEST(PresetsManageDialogTest, MenusKeepManagementEntriesAndFollowChanges)
{
  // With empty paths the manager starts without presets, so the menu holds only the management
  // entries, a separator and the add entry.
  TPresetsUi Ui(nullptr, QString(), QString());
  const auto Captions = [](QMenu *AMenu) {
    QStringList Result;
    for (QAction *Action : AMenu->actions())
      Result << (Action->isSeparator() ? u"-"_s : Action->text());
    return Result;
  };
  const QStringList Management{u"Import presets"_s, u"Export presets"_s, u"Reset to defaults"_s, u"Manage presets"_s};
  EXPECT_EQ(Captions(Ui.PresetsMenu()), (Management + QStringList{u"-"_s, u"Add message to presets"_s}));
  // The editor hook supplies the name; CurrentMessage supplies the title, text and type of the
  // message being added.
  Ui.RunEditor = [](QWidget *, TPresetEditorValues &AValues) {
    AValues.Name = u"R&D"_s;
    return true;
  };
  Ui.CurrentMessage = [] { return TPresetEditorValues{{}, u"Title"_s, u"Text"_s, msgtError}; };
  Ui.AddMessageToPresets();
  const QStringList After = Captions(Ui.PresetsMenu());
  // Adding the first preset puts a submenu captioned "Presets" in front of the management entries,
  // raising the count from six to eight.
  ASSERT_EQ(After.size(), 8);
  EXPECT_EQ(After[0], u"Presets"_s);
  QMenu *Sub = Ui.PresetsMenu()->actions()[0]->menu();
  ASSERT_NE(Sub, nullptr);
  // Qt reads a single & in a menu caption as a mnemonic marker, so the name is shown with it
  // doubled.
  EXPECT_EQ(Captions(Sub), QStringList{u"R&&D"_s});
  const TPreset *Chosen = nullptr;
  Ui.OnPresetSelected = [&](const TPreset &APreset) { Chosen = &APreset; };
  // Triggering the entry passes the stored preset to OnPresetSelected; its text and type came from
  // CurrentMessage.
  Sub->actions()[0]->trigger();
  ASSERT_NE(Chosen, nullptr);
  EXPECT_EQ(Chosen->MessageText(), u"Text"_s);
  EXPECT_EQ(Chosen->MessageType(), msgtError);
}

} // namespace
