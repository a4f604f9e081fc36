/*
 * Tests pin down the computer-list model through its public functions: name rules, caption
 * formatting, credential inheritance along the parent chain, name search and ordering, ownership
 * of children and path depth. The last two tests drive the options record and the manager
 * singleton through a map-backed storage. They check defaults, which default list file is resolved
 * from a folder and a lookup callback, and what is written back. Every test that touches
 * TComputerListManager ends with ReleaseInstance, because its caption style and options are shared
 * state that later tests would otherwise see.
 */
#include "computerlist/ComputerListModel.h"
#include "computerlist/ComputerListOptions.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

// Each case goes through IsValidComputerName. Length 255 passes and 256 fails. Names that are
// blank after trimming fail, as do names that contain path or shell punctuation, control
// characters (tab, newline, NEL, DEL) or bidirectional marks, names made only of dots, and names
// that start with a dash after leading spaces. A leading non-breaking space still passes.
TEST(ComputerListModel, NameValidation)
{
  struct Case
  {
    QString Name;
    bool Valid;
  };
  const Case cases[] = {
    {QString(255, u'a'), true},
    {QString(256, u'a'), false},
    {u"  PC1  "_s, true},
    {u"   "_s, false},
    {u""_s, false},
    {u"pc:1"_s, false},
    {u"a/b"_s, false},
    {u"a|b"_s, false},
    {u"a\"b"_s, false},
    {u"a\\b"_s, false},
    {u"a*b"_s, false},
    {u"a?b"_s, false},
    {u"a<b"_s, false},
    {u"a>b"_s, false},
    {u"10.0.0.1"_s, true},
    {u"Grüße-Server"_s, true},
    {u"a\tb"_s, false},
    {u"a\nb"_s, false},
    {u"a\u0085b"_s, false},
    {u"a\u007Fb"_s, false},
    {u"\u00A0x"_s, true},
    {u".."_s, false},
    {u"."_s, false},
    {u" ... "_s, false},
    {u"pc.example"_s, true},
    {u"-rf"_s, false},
    {u" --help"_s, false},
    {u"pc-1-"_s, true},
    {u"\u202Eexe.txt"_s, false},
    {u"pc\u2066x"_s, false},
    {u"pc\u200Fx"_s, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TComputerList::IsValidComputerName(c.Name), c.Valid) << c.Name.toStdString();
  // With the second argument true, a blank name is accepted, which IsValidComputerName rejects.
  EXPECT_TRUE(IsValidItemName(u"  "_s, true));

  TComputerObject computer(u"   "_s); // the constructor does not check
  EXPECT_EQ(computer.Name(), u"   "_s);
  // SetName validates where the constructor does not, so the same blank name that was stored above
  // now throws.
  EXPECT_THROW(computer.SetName(u"   "_s), EComputerListArgumentError);
  // The message carries the rejected name as given, e.g. "Invalid item name: a:b".
  try {
    computer.SetName(u"a:b"_s);
    FAIL();
  } catch (const EComputerListArgumentError &e) {
    EXPECT_EQ(e.Message(), u"Invalid item name: a:b"_s);
  }
  EXPECT_EQ(computer.Name(), u"   "_s); // the old name stays
  computer.SetName(u" PC1 "_s);
  EXPECT_EQ(computer.Name(), u" PC1 "_s); // stored untrimmed
  // A null QString is accepted by SetName, although an empty name fails IsValidComputerName, so
  // clearing a name passes validation.
  computer.SetName(QString());
  EXPECT_TRUE(computer.Name().isEmpty());
}

TEST(ComputerListModel, CaptionsFollowTheStyle)
{
  struct Case
  {
    QString Name, Description;
    TCaptionStyle Style;
    QString Caption;
  };
  // csNameDescription gives "Name (Description)" but drops the bracket when the description is
  // empty or equal to the name. The equality is case-sensitive: PC1 with pc1 keeps the bracket. An
  // empty name yields the description alone, csDescription falls back to the name when the
  // description is empty, and an unknown style value 9 behaves like csName.
  const Case cases[] = {
    {u"PC1"_s, u"pc1"_s, csNameDescription, u"PC1 (pc1)"_s}, {u"PC1"_s, u"PC1"_s, csNameDescription, u"PC1"_s},
    {u""_s, u"Web"_s, csNameDescription, u"Web"_s},          {u"PC1"_s, u""_s, csDescription, u"PC1"_s},
    {u"PC1"_s, u"Web"_s, csDescriptionName, u"Web (PC1)"_s}, {u"PC1"_s, u"Web"_s, csName, u"PC1"_s},
    {u"PC1"_s, u"Web"_s, csDescription, u"Web"_s},           {u"PC1"_s, u"Web"_s, TCaptionStyle(9), u"PC1"_s},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatItemCaption(c.Name, c.Description, c.Style), c.Caption);

  // Caption reads the style from the manager singleton. ReleaseInstance drops that state, so the
  // next caption shows the name-then-description form again.
  TComputerListManager::GetInstance()->SetCaptionStyle(csDescriptionName);
  EXPECT_EQ(TComputerObject(u"PC1"_s, u"Web"_s).Caption(), u"Web (PC1)"_s);
  TComputerListManager::ReleaseInstance();
  EXPECT_EQ(TComputerObject(u"PC1"_s, u"Web"_s).Caption(), u"PC1 (Web)"_s);
}

TEST(ComputerListModel, CredentialsInheritFromTheNearestDecidingAncestor)
{
  // Effective values walk up the parents to the first item whose own setting is not Inherited. If
  // none decides, the result is Current.
  TComputerList list;
  auto *group = list.AddChild(std::make_unique<TGroupObject>(u"Servers"_s));
  auto *pc = group->AddChild(std::make_unique<TComputerObject>(u"PC1"_s));
  EXPECT_EQ(pc->EffectiveUserConnectAs(), TUserConnectAs::Current); // nobody decides

  group->SetUserConnectAs(TUserConnectAs::Specified);
  group->SetUserName(u"admin"_s);
  group->SetUserPassword(u"secret"_s);
  // Setting the group leaves the child's own value at Inherited; only the Effective getters
  // resolve through the group.
  EXPECT_EQ(pc->UserConnectAs(), TUserConnectAs::Inherited);
  EXPECT_EQ(pc->EffectiveUserConnectAs(), TUserConnectAs::Specified);
  EXPECT_EQ(pc->EffectiveUserName(), u"admin"_s);
  EXPECT_EQ(pc->EffectiveUserPassword(), u"secret"_s);

  // Once the computer decides for itself with Current, it no longer borrows the group's user name.
  pc->SetUserConnectAs(TUserConnectAs::Current);
  EXPECT_TRUE(pc->EffectiveUserName().isEmpty());

  list.SetUserConnectAs(TUserConnectAs::Prompt); // the root takes part like any group
  pc->SetUserConnectAs(TUserConnectAs::Inherited);
  group->SetUserConnectAs(TUserConnectAs::Inherited);
  // Both levels are Inherited, so the walk reaches the list root and returns its Prompt, which
  // carries no password.
  EXPECT_EQ(pc->EffectiveUserConnectAs(), TUserConnectAs::Prompt);
  EXPECT_TRUE(pc->EffectiveUserPassword().isEmpty());

  // Switching away from Specified clears the stored credentials, so a later switch back starts
  // with both empty.
  group->SetUserConnectAs(TUserConnectAs::Specified);
  group->SetUserName(u"u"_s);
  group->SetUserPassword(u"p"_s);
  group->SetUserConnectAs(TUserConnectAs::Prompt); // forgets both
  EXPECT_TRUE(group->UserName().isEmpty());
  EXPECT_TRUE(group->UserPassword().isEmpty());
}

TEST(ComputerListModel, UserConnectAsWords)
{
  EXPECT_EQ(TextToUserConnectAs(u"prompt"_s), TUserConnectAs::Prompt);
  EXPECT_EQ(TextToUserConnectAs(u"SPECIFIED"_s), TUserConnectAs::Specified);
  EXPECT_EQ(TextToUserConnectAs(u""_s), TUserConnectAs::Inherited);
  EXPECT_EQ(TextToUserConnectAs(u"Unknown"_s), TUserConnectAs::Inherited);
  EXPECT_EQ(TextToUserConnectAs(u"Promp\u0130"_s), TUserConnectAs::Inherited); // no Unicode folding
  EXPECT_EQ(UserConnectAsToText(TUserConnectAs(7)), u"Unknown"_s);
  EXPECT_EQ(UserConnectAsToText(TUserConnectAs::Prompt), u"Prompt"_s);
  EXPECT_EQ(int(TUserConnectAs::Prompt), 255);
}

TEST(ComputerListModel, SearchPrefersDirectChildrenThenSubgroupsInOrder)
{
  // Tree: First{computer PC1 "deep"}, computer pc1 "top", Second{computer ONLY, group pc1}.
  TComputerList list;
  auto *first = list.AddChild(std::make_unique<TGroupObject>(u"First"_s));
  auto *deep = first->AddChild(std::make_unique<TComputerObject>(u"PC1"_s, u"deep"_s));
  auto *top = list.AddChild(std::make_unique<TComputerObject>(u"pc1"_s, u"top"_s));
  auto *second = list.AddChild(std::make_unique<TGroupObject>(u"Second"_s));
  auto *only = second->AddChild(std::make_unique<TComputerObject>(u"ONLY"_s));
  auto *sub = second->AddChild(std::make_unique<TGroupObject>(u"pc1"_s));

  EXPECT_EQ(list.FindComputerByName(u"PC1"_s), top); // direct child wins
  // The direct child pc1 fails the exact-case test, and First is searched before Second, so PC1
  // "deep" is found.
  EXPECT_EQ(list.FindComputerByName(u"PC1"_s, nullptr, true), deep); // case-sensitive
  EXPECT_EQ(list.FindComputerByName(u"only"_s), only);
  // With the fourth argument false, only direct children of the start are searched, so ONLY inside
  // Second is not found.
  EXPECT_EQ(list.FindComputerByName(u"only"_s, nullptr, false, false), nullptr);
  EXPECT_EQ(list.FindGroupByName(u"PC1"_s), sub); // groups and computers apart
  // Starting at Second, the only pc1 there is a group, so a computer search returns null.
  EXPECT_EQ(list.FindComputerByName(u"pc1"_s, second), nullptr);
  EXPECT_EQ(list.FindGroupByName(u"second"_s, second), nullptr); // the start group never matches
  EXPECT_TRUE(list.ComputerExists(u"Only"_s));
  // Ö does not fold to O: case-insensitive matching does not strip diacritics.
  EXPECT_FALSE(list.ComputerExists(u"\u00D6nly"_s));
  // ComputerCount counts computers at every depth: PC1, pc1 and ONLY.
  EXPECT_EQ(list.ComputerCount(), 3);
}

TEST(ComputerListModel, NameOrdering)
{
  // The list is in expected ascending order. Digit runs compare as numbers (9 < 10 < 200), letters
  // ignore case, and a run too large for a signed 64-bit number sorts before pc1 because it counts
  // as 0.
  const QStringList sorted = {u"10.0.0.9"_s, u"10.0.0.10"_s,   u"10.0.0.200"_s,
                              u"10.0.1.1"_s, u"192.168.0.2"_s, u"192.168.0.10"_s,
                              u"ALPHA"_s,    u"pc"_s,          u"pc99999999999999999999x"_s,
                              u"pc1"_s,      u"pc2"_s,         u"PC10"_s};
  for (int i = 0; i < sorted.size(); ++i)
    for (int j = 0; j < sorted.size(); ++j) {
      // Every ordered pair is compared, and the result is reduced to its sign, so any magnitude
      // passes; swapping i and j also checks antisymmetry.
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      const int actual = CompareComputerNames(sorted[i], sorted[j]);
      EXPECT_EQ((actual > 0) - (actual < 0), expected) << sorted[i].toStdString() << " vs " << sorted[j].toStdString();
    }
  EXPECT_EQ(NaturalCompareText(u"PC01"_s, u"pc1"_s), 0); // equal runs, folded letters
  // 2^63 does not fit a signed 64-bit number and counts as 0.
  EXPECT_GT(NaturalCompareText(u"a9223372036854775807"_s, u"a9223372036854775808"_s), 0);
  // a1 is greater because the overflowing run counts as 0, and 1 > 0.
  EXPECT_GT(NaturalCompareText(u"a1"_s, u"a9223372036854775808"_s), 0);
}

TEST(ComputerListModel, OwnershipAndMoves)
{
  TComputerList list;
  auto *a = list.AddChild(std::make_unique<TGroupObject>(u"A"_s));
  auto *b = list.AddChild(std::make_unique<TGroupObject>(u"B"_s));
  // A raw pointer is used to show that AddChild takes ownership, and later that adding it to
  // another group moves it.
  auto *pc = new TComputerObject(u"PC"_s);
  EXPECT_EQ(a->AddChild(pc), pc);
  EXPECT_EQ(a->AddChild(pc), nullptr); // twice leaves one entry
  EXPECT_EQ(a->ChildCount(), 1);
  b->AddChild(pc); // moved, never owned twice
  EXPECT_EQ(a->ChildCount(), 0);
  EXPECT_EQ(pc->Parent(), b);
  // Adding the root under its own descendant a is refused, as is adding a group to itself.
  EXPECT_EQ(a->AddChild(&list), nullptr); // no cycles
  EXPECT_EQ(b->AddChild(b), nullptr);

  // ExtractChild hands ownership back and clears Parent; a second extraction finds nothing.
  std::unique_ptr<TComputerListItem> extracted = b->ExtractChild(pc);
  ASSERT_TRUE(extracted);
  EXPECT_EQ(pc->Parent(), nullptr);
  EXPECT_EQ(b->ExtractChild(pc), nullptr);
  // Ownership goes back to b through release, so RemoveChild has an owned child to take out.
  b->AddChild(extracted.release());
  b->RemoveChild(pc);
  EXPECT_EQ(b->ChildCount(), 0);

  auto *sub = a->AddChild(std::make_unique<TGroupObject>(u"Sub"_s));
  sub->SetExpanded(true);
  sub->AddChild(std::make_unique<TComputerObject>(u"X"_s))->SetFavorite(true);
  std::vector<TGroupObject *> groups;
  // GetGroupList goes depth first in child order and leaves out the root and computers: a, its
  // Sub, then b.
  list.GetGroupList(groups);
  EXPECT_EQ(groups, (std::vector<TGroupObject *>{a, sub, b}));

  // Clone copies deeply, with new objects that keep the root's item type and flags such as
  // Expanded and Favorite.
  const std::unique_ptr<TGroupObject> copy = list.Clone();
  EXPECT_EQ(copy->GetItemType(), itComputerList);
  auto *copiedSub = static_cast<TGroupObject *>(static_cast<TGroupObject *>(copy->GetChild(0))->GetChild(0));
  EXPECT_TRUE(copiedSub->Expanded());
  EXPECT_TRUE(static_cast<TComputerObject *>(copiedSub->GetChild(0))->Favorite());
  EXPECT_NE(copiedSub, sub);

  int seen = 0;
  // Iterating the list yields only its direct children, a and b, not nested items.
  for (TComputerListItem *item : list)
    seen += item != nullptr;
  EXPECT_EQ(seen, 2);
}

TEST(ComputerListModel, PathsStopAtOneHundredItems)
{
  TComputerList list;
  TGroupObject *group = &list;
  // This builds a chain of 99 groups named 1 to 99, so the computer at the bottom has 100 path
  // parts including itself; the root adds none.
  for (int i = 1; i < 100; ++i)
    group = group->AddChild(std::make_unique<TGroupObject>(QString::number(i)));
  auto *leaf = group->AddChild(std::make_unique<TComputerObject>(u"PC"_s));
  EXPECT_TRUE(leaf->Path().endsWith(u"98\\99\\PC"_s));
  EXPECT_TRUE(leaf->Path().startsWith(u"1\\2\\"_s));
  // One more group and computer make 101 parts, past the limit, so Path throws instead of
  // returning.
  auto *tooDeep = leaf->Parent()
                    ->AddChild(std::make_unique<TGroupObject>(u"G"_s))
                    ->AddChild(std::make_unique<TComputerObject>(u"X"_s));
  try {
    (void)tooDeep->Path();
    FAIL();
  } catch (const EComputerListError &e) {
    EXPECT_EQ(e.Message(), u"Maximum path depth exceeded - possible circular reference"_s);
  }
  // An item without a parent has a path that is just its name.
  TComputerObject detached(u"Lone"_s);
  EXPECT_EQ(detached.Path(), u"Lone"_s);
}

namespace {
// A settings storage of the shape the options record expects.
struct TMapStorage
{
  // Keys join section and key with a slash, e.g. "Defaults/ComputerCaptionStyle".
  std::map<QString, QString> Values;
  QString ReadString(const QString &S, const QString &K, const QString &D)
  {
    auto it = Values.find(S + u'/' + K);
    return it == Values.end() ? D : it->second;
  }
  int ReadInteger(const QString &S, const QString &K, int D)
  {
    bool ok = false;
    // A missing or non-numeric entry yields the default D, and ReadBool treats any nonzero number
    // as true.
    const int v = ReadString(S, K, QString()).toInt(&ok);
    return ok ? v : D;
  }
  bool ReadBool(const QString &S, const QString &K, bool D) { return ReadInteger(S, K, D ? 1 : 0) != 0; }
  void WriteString(const QString &S, const QString &K, const QString &V) { Values[S + u'/' + K] = V; }
  void WriteInteger(const QString &S, const QString &K, int V) { WriteString(S, K, QString::number(V)); }
  void WriteBool(const QString &S, const QString &K, bool V) { WriteInteger(S, K, V ? 1 : 0); }
};
} // namespace

TEST(ComputerListOptions, StorageDefaultsAndTheDefaultListFile)
{
  TMapStorage storage;
  TComputerListOptions options;
  // Loading from an empty storage keeps every default.
  options.LoadFromStorage(storage);
  EXPECT_EQ(options, TComputerListOptions());
  EXPECT_EQ(options.AutoUpdateInterval, 60000u);

  // 0x102 has low byte 2, which loads as csName and is saved back as "2".
  storage.WriteInteger(u"Defaults"_s, u"ComputerCaptionStyle"_s, 0x102); // low byte used
  storage.WriteInteger(u"Defaults"_s, u"IntervalUpdateComputerList"_s, 5000);
  storage.WriteBool(u"Defaults"_s, u"SortOnlineFirst"_s, false);
  options.LoadFromStorage(storage);
  EXPECT_EQ(options.CaptionStyle, csName);
  EXPECT_EQ(options.AutoUpdateInterval, 5000u);
  EXPECT_FALSE(options.SortOnlineFirst);
  TMapStorage saved;
  options.SaveToStorage(saved);
  EXPECT_EQ(saved.Values.at(u"Defaults/ComputerCaptionStyle"_s), u"2"_s);
  // A bare file name is returned by GetHostsFilePath as given.
  EXPECT_EQ(options.GetHostsFilePath(u"x.json"_s), u"x.json"_s);

  QTemporaryDir dir;
  // The lookup maps a file name to a path; the seeded- prefix shows when a result came from it.
  const auto lookup = [&](const QString &AName) -> QString { return dir.filePath(u"seeded-"_s + AName); };
  const QString legacy = dir.filePath(u"default.rhf"_s);
  // With no setting and no files, the default comes from the lookup for default.json.
  EXPECT_EQ(ResolveDefaultHostsFile(QString(), dir.path(), lookup), dir.filePath(u"seeded-default.json"_s));
  QFile(legacy).open(QIODevice::WriteOnly);
  // A configured file that does not exist falls back to default.rhf in the folder, once that
  // legacy file exists.
  EXPECT_EQ(ResolveDefaultHostsFile(dir.filePath(u"gone.json"_s), dir.path(), lookup), legacy);
  QFile(dir.filePath(u"default.json"_s)).open(QIODevice::WriteOnly);
  // Once default.json also exists in the folder, the result comes from the lookup again rather
  // than default.rhf.
  EXPECT_EQ(ResolveDefaultHostsFile(QString(), dir.path(), lookup), dir.filePath(u"seeded-default.json"_s));
  EXPECT_EQ(ResolveDefaultHostsFile(legacy, dir.path(), lookup), legacy); // an existing file stays

  TComputerListManager *manager = TComputerListManager::GetInstance();
  TComputerListOptions seen;
  // ApplyOptions passes the new options to this callback, which writes into seen by reference.
  manager->SetOnOptionsChanged([&](const TComputerListOptions &AOptions) { seen = AOptions; });
  TComputerListOptions applied;
  applied.CaptionStyle = csDescription;
  manager->ApplyOptions(applied);
  EXPECT_EQ(seen.CaptionStyle, csDescription);
  EXPECT_EQ(manager->CaptionStyle(), csDescription);
  // LoadFromStorage replaces the applied options with the stored ones (style byte 2, csName) and
  // resolves the default list from the folder.
  manager->LoadFromStorage(storage, dir.path(), lookup);
  EXPECT_EQ(manager->Options().CaptionStyle, csName);
  EXPECT_EQ(manager->DefaultHostsFile(), dir.filePath(u"seeded-default.json"_s));
  // The resolved default is not written back as a path; a chosen file is.
  TMapStorage resaved;
  manager->SaveToStorage(resaved);
  EXPECT_EQ(resaved.Values.at(u"Defaults/DefaultHostsFile"_s), QString());
  manager->SetDefaultHostsFile(legacy);
  manager->SaveToStorage(resaved);
  EXPECT_EQ(resaved.Values.at(u"Defaults/DefaultHostsFile"_s), legacy);
  TComputerListManager::ReleaseInstance();
}

// A default list on a share that is not mounted yet: this run works with a
// stand-in, and the setting keeps naming the list, so the next run finds it
// again. Only a list the user opens or saves elsewhere changes the setting.
TEST(ComputerListOptions, AMissingDefaultListIsNotForgotten)
{
  QTemporaryDir dir;
  const auto lookup = [&](const QString &AName) -> QString { return dir.filePath(AName); };
  const QString share = u"/mnt/not-mounted-share/lists/office.json"_s;
  TMapStorage storage;
  storage.WriteString(u"Defaults"_s, u"DefaultHostsFile"_s, share);
  TComputerListManager *manager = TComputerListManager::GetInstance();
  // The share path does not exist, so the default resolves to default.json through the lookup in
  // the temporary folder.
  manager->LoadFromStorage(storage, dir.path(), lookup);
  const QString standIn = dir.filePath(u"default.json"_s);
  EXPECT_EQ(manager->DefaultHostsFile(), standIn);
  manager->SetDefaultHostsFile(standIn); // the window opened (and saved) the stand-in
  TMapStorage saved;
  // Setting the default to the file that loading resolved still saves the share path.
  manager->SaveToStorage(saved);
  EXPECT_EQ(saved.Values.at(u"Defaults/DefaultHostsFile"_s), share);

  const QString chosen = dir.filePath(u"chosen.json"_s);
  // A different file replaces the saved setting.
  manager->SetDefaultHostsFile(chosen);
  manager->SaveToStorage(saved);
  EXPECT_EQ(saved.Values.at(u"Defaults/DefaultHostsFile"_s), chosen);
  TComputerListManager::ReleaseInstance();
}
