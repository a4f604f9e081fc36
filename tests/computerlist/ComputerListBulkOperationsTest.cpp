/*
 * Exercises the bulk operations engine on small computer lists built from path strings. It covers
 * the name helpers, the collect steps that propose affected items with new values, the apply steps
 * that change the tree, description templates, background look-ups, and a save checked by an
 * external Python script plus a reload. Collect steps only report; apply steps take their result,
 * so tests pair them as Apply(Collect(...)). Every engine except the one in the look-up test gets
 * NoLookups, so any network look-up fails the test.
 */
#include "computerlist/ComputerListBulkOperations.h"
#include "computerlist/ComputerListSerializers.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Builds a list from "Group/Sub/PC" paths ('+' marks a checked computer,
// '!' an offline one, "Group/" an empty group).
std::unique_ptr<TComputerList> MakeList(const QStringList &APaths)
{
  // Parts are split at '>'; all but the last are group names, looked up under the current group
  // and added only when the look-up gives null. "A>Inner>" splits to A, Inner and an empty leaf,
  // giving two groups and no computer.
  auto list = std::make_unique<TComputerList>();
  for (const QString &path : APaths) {
    QStringList parts = path.split(u'>');
    TGroupObject *group = list.get();
    const QString leaf = parts.takeLast();
    for (const QString &name : parts) {
      TGroupObject *sub = list->FindGroupByName(name, group, true, false);
      group = sub ? sub : group->AddChild(std::make_unique<TGroupObject>(name));
    }
    if (leaf.isEmpty())
      continue;
    QString name = leaf;
    // Only one leading marker is read: '+' ticks the computer, '!' marks it offline; with neither,
    // it is unticked and online.
    const bool checked = name.startsWith(u'+');
    const bool offline = name.startsWith(u'!');
    if (checked || offline)
      name = name.mid(1);
    auto *computer = group->AddChild(std::make_unique<TComputerObject>(name));
    computer->SetChecked(checked);
    computer->SetIsOnline(!offline);
  }
  return list;
}

// "Path=New" per affected item.
QStringList Describe(const TBulkAffectedItems &AItems)
{
  QStringList result;
  for (const TBulkAffectedItem &item : AItems)
    result << (item.NewValue.isEmpty() ? item.Item->Path() : item.Item->Path() + u"="_s + item.NewValue);
  return result;
}

// The tree as "Path" lines, depth-first.
void Dump(const TGroupObject &AGroup, QStringList &AOut)
{
  for (const TComputerListItem *child : AGroup.Children()) {
    // Groups get a trailing backslash, and their children follow right after them.
    AOut << child->Path() + (child->ItemType() == itGroup ? u"\\"_s : QString());
    if (child->ItemType() == itGroup)
      Dump(*static_cast<const TGroupObject *>(child), AOut);
  }
}

QStringList Tree(const TComputerList &AList)
{
  QStringList out;
  Dump(AList, out);
  return out;
}

TBulkLookups NoLookups()
{
  TBulkLookups lookups;
  lookups.AddressToName = [](const QString &) -> QString {
    // Any look-up fails the test; the other two members copy this lambda, so all three are caught.
    ADD_FAILURE() << "unexpected look-up";
    return {};
  };
  lookups.HostToIP = lookups.AddressToName;
  lookups.MACAddress = lookups.AddressToName;
  return lookups;
}

} // namespace

TEST(BulkOperations, NameHelpers)
{
  // Each part after '-', '_' or '.' starts upper case and the rest goes lower.
  EXPECT_EQ(ToTitleCase(u"Server-PC"_s), u"Server-Pc"_s);
  EXPECT_EQ(ToTitleCase(u"my_pc.LOCAL"_s), u"My_Pc.Local"_s);
  struct Case
  {
    QString Name;
    int N;
    QString Prefix;
  };
  // The first N parts split at separators: N equal to the part count keeps the whole name, and a
  // name without separators gives an empty prefix even for N=1.
  const Case prefixes[] = {{u"SRV-DB-01"_s, 1, u"SRV"_s},
                           {u"SRV-DB-01"_s, 2, u"SRV-DB"_s},
                           {u"SRV-DB-01"_s, 3, u"SRV-DB-01"_s},
                           {u"SRVDB"_s, 1, u""_s},
                           {u"PC_SALES_001"_s, 2, u"PC_SALES"_s}};
  for (const Case &c : prefixes)
    EXPECT_EQ(ExtractNamePrefix(c.Name, c.N), c.Prefix) << c.Name.toStdString() << c.N;
  EXPECT_EQ(NameBeforeLastSeparator(u"WEB_01"_s), u"WEB"_s);
  // Nothing precedes the only separator, so the name comes back whole.
  EXPECT_EQ(NameBeforeLastSeparator(u"-x"_s), u"-x"_s);
  EXPECT_EQ(NameAfterLastSeparator(u"a.b-c"_s), u"c"_s);
  EXPECT_EQ(DomainSuffix(u"PC1.sales.corp"_s), u"sales.corp"_s);
  struct Wild
  {
    QString Text, Pattern;
    bool Match;
  };
  // Case is ignored, ? is exactly one character, * any run including none, and square brackets are
  // literal.
  const Wild wild[] = {{u"TEST-01"_s, u"test-*"_s, true}, {u"pc-ab"_s, u"PC-??"_s, true},
                       {u"pc-abc"_s, u"PC-??"_s, false},  {u"a-old"_s, u"*-OLD"_s, true},
                       {u"[x]"_s, u"[x]"_s, true},        {u"ab"_s, u"*a*b*"_s, true}};
  for (const Wild &w : wild)
    EXPECT_EQ(MatchesWildcard(w.Text, w.Pattern), w.Match) << w.Text.toStdString() << " " << w.Pattern.toStdString();
}

// Every collect step over one list, as a table.
TEST(BulkOperations, CollectSteps)
{
  // Root "pc1" and the ticked "PC1" in A are duplicates by case-insensitive name; the paths ending
  // in '>' make empty groups.
  auto list = MakeList({u"pc1"_s, u"A>+PC1"_s, u"A>!off"_s, u"A>SRV-DB01"_s, u"A>Inner>"_s, u"B>10.1.2.3"_s,
                        u"B>web_01.it.local"_s, u"Outer>Empty>"_s});
  TBulkOperationsEngine engine(list.get(), NoLookups());
  // Only the computer built with '!' counts as inactive.
  EXPECT_EQ(Describe(engine.CollectInactive()), QStringList{u"A\\off"_s});
  // Only the second is ticked: it is kept, the first goes.
  EXPECT_EQ(Describe(engine.CollectDuplicates()), QStringList{u"pc1"_s});
  // The outer group holds a group, so only the inner ones are empty.
  EXPECT_EQ(Describe(engine.CollectEmptyGroups()), (QStringList{u"A\\Inner"_s, u"Outer\\Empty"_s}));
  // The pattern is trimmed and matched without case.
  EXPECT_EQ(Describe(engine.CollectByPattern(u" pc* "_s)), (QStringList{u"pc1"_s, u"A\\PC1"_s}));
  // A pattern of spaces trims to empty and selects nothing rather than everything.
  EXPECT_TRUE(engine.CollectByPattern(u"  "_s).empty());
  // The prefix is found without case; names not starting with it are left out.
  EXPECT_EQ(Describe(engine.CollectForRename(rmRemovePrefix, u"srv-"_s, QString())),
            QStringList{u"A\\SRV-DB01=DB01"_s});
  EXPECT_EQ(Describe(engine.CollectForRename(rmReplace, u"PC"_s, u"ws"_s)),
            (QStringList{u"pc1=ws1"_s, u"A\\PC1=ws1"_s}));
  // Names that would not change, such as the already upper "PC1" or the digits-only address, are
  // left out.
  EXPECT_EQ(Describe(engine.CollectForNormalize(nsUpperCase)),
            (QStringList{u"pc1=PC1"_s, u"A\\off=OFF"_s, u"B\\web_01.it.local=WEB_01.IT.LOCAL"_s}));
  // Only the address-like name is grouped: 1 gives a two-octet group, in wildcard or CIDR form as
  // sfWildcard or sfCIDR asks, and 7 keeps three octets.
  EXPECT_EQ(Describe(engine.CollectForGroupBy(gbcSubnet, 1, sfWildcard)), QStringList{u"B\\10.1.2.3=10.1.x.x"_s});
  EXPECT_EQ(Describe(engine.CollectForGroupBy(gbcSubnet, 1, sfCIDR)), QStringList{u"B\\10.1.2.3=10.1.0.0/16"_s});
  EXPECT_EQ(Describe(engine.CollectForGroupBy(gbcSubnet, 7, sfWildcard)), QStringList{u"B\\10.1.2.3=10.1.2.x"_s});
  // The group is the text after the first dot; names without a dot are not affected.
  EXPECT_EQ(Describe(engine.CollectForGroupBy(gbcDomain, 0, sfWildcard)),
            QStringList{u"B\\web_01.it.local=it.local"_s});
  // {prefix}-{group} needs no look-up (NoLookups fails the test otherwise).
  EXPECT_EQ(Describe(engine.CollectForFormatDescriptions(dmSetFromTemplate, u"web*"_s, u"{prefix}-{group}"_s, QString(),
                                                         false)),
            QStringList{u"B\\web_01.it.local=web_01.it-B"_s});
  // A rename into a forbidden name is caught before anything changes.
  const TBulkAffectedItems bad = engine.CollectForRename(rmAddSuffix, u":x"_s, QString());
  // pc1 is the first item with ":x" appended; the colon makes it invalid and the message names
  // that first offender, checked on the proposed list before any change.
  EXPECT_EQ(TBulkOperationsEngine::ValidateNewNames(bad), u"Invalid item name: pc1:x"_s);
}

TEST(BulkOperations, GroupByNamePrefix)
{
  // The second computer sits in a root group whose name differs from the prefix only in case.
  auto list = MakeList({u"SRV-DB-01"_s, u"srv-db>SRV-DB-02"_s, u"X>SRV-DB-03"_s});
  TBulkOperationsEngine engine(list.get(), NoLookups());
  // 2 keeps the first two parts, SRV-DB, as the target group name.
  const TBulkAffectedItems items = engine.CollectForGroupBy(gbcPrefix, 2, sfWildcard);
  // The one already in "srv-db" is not affected.
  EXPECT_EQ(Describe(items), (QStringList{u"SRV-DB-01=SRV-DB"_s, u"X\\SRV-DB-03=SRV-DB"_s}));
  // Computers go into the root group matched without case, after its existing child; the group
  // they left stays even when empty.
  engine.GroupBy(items);
  // The existing root group "srv-db" (any case) takes them; X stays, emptied.
  EXPECT_EQ(Tree(*list), (QStringList{u"srv-db\\"_s, u"srv-db\\SRV-DB-02"_s, u"srv-db\\SRV-DB-01"_s,
                                      u"srv-db\\SRV-DB-03"_s, u"X\\"_s}));
}

TEST(BulkOperations, ApplySteps)
{
  {
    auto list = MakeList({u"a"_s, u"G>b"_s, u"G>H>c"_s, u"G>H>I>"_s});
    TBulkOperationsEngine engine(list.get(), NoLookups());
    engine.Flatten(engine.CollectForFlatten());
    EXPECT_EQ(Tree(*list), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
  }
  {
    auto list = MakeList({u"a"_s, u"b"_s, u"c"_s});
    TBulkOperationsEngine engine(list.get(), NoLookups());
    int changed = 0;
    // Counts change notifications so the refused batch can be shown to send none.
    engine.SetOnItemChanged([&changed](TComputerListItem *) { ++changed; });
    // One refused name: nothing at all is renamed.
    TBulkAffectedItems items = engine.CollectForRename(rmAddPrefix, u"x-"_s, QString());
    // A '|' in one new name makes the whole Rename throw before any item changes.
    items[1].NewValue = u"x|b"_s;
    EXPECT_THROW(engine.Rename(items), EComputerListArgumentError);
    EXPECT_EQ(Tree(*list), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(changed, 0);
    // Rename returns the count renamed and notifies once per item.
    EXPECT_EQ(engine.Rename(engine.CollectForRename(rmAddPrefix, u"x-"_s, QString())), 3);
    EXPECT_EQ(Tree(*list), (QStringList{u"x-a"_s, u"x-b"_s, u"x-c"_s}));
    EXPECT_EQ(changed, 3);
  }
  {
    // "a" and the ticked "A" are duplicates, the ticked one staying; G is an empty group.
    auto list = MakeList({u"a"_s, u"+A"_s, u"b"_s, u"G>"_s});
    TBulkOperationsEngine engine(list.get(), NoLookups());
    std::vector<QString> removed;
    // Records names when the before-remove hook fires, while the items still exist.
    engine.SetOnBeforeRemoveItem([&removed](TComputerListItem *AItem) { removed.push_back(AItem->Name()); });
    EXPECT_EQ(engine.RemoveItems(engine.CollectDuplicates()), 1);
    EXPECT_EQ(engine.RemoveItems(engine.CollectEmptyGroups()), 1);
    EXPECT_EQ(Tree(*list), (QStringList{u"A"_s, u"b"_s}));
    EXPECT_EQ(removed, (std::vector<QString>{u"a"_s, u"G"_s}));
  }
}

TEST(BulkOperations, DescriptionModes)
{
  auto list = MakeList({u"pc1"_s, u"pc2"_s});
  list->GetChild(0)->SetDescription(u"Old text"_s);
  TBulkOperationsEngine engine(list.get(), NoLookups());
  struct Case
  {
    TDescriptionMode Mode;
    QString Text, With;
    bool OnlyEmpty;
    QStringList Result;
  };
  // Every case collects from the same list, since collecting changes nothing; pc1 has a
  // description, pc2 none. {upper} and {lower} give the name in that case and {desc} the current
  // text; OnlyEmpty drops pc1. Clear affects only pc1 because pc2 is already empty, and Replace
  // finds OLD without case, skipping pc2.
  const Case cases[] = {
    {dmSetFromTemplate, u"{upper}/{desc}"_s, u""_s, false, {u"pc1=PC1/Old text"_s, u"pc2=PC2/"_s}},
    {dmSetFromTemplate, u"{lower}"_s, u""_s, true, {u"pc2=pc2"_s}},
    {dmClear, u""_s, u""_s, false, {u"pc1"_s}},
    {dmCopyFromName, u""_s, u""_s, false, {u"pc1=pc1"_s, u"pc2=pc2"_s}},
    {dmAddPrefix, u"> "_s, u""_s, false, {u"pc1=> Old text"_s, u"pc2=> "_s}},
    {dmAddSuffix, u"!"_s, u""_s, false, {u"pc1=Old text!"_s, u"pc2=!"_s}},
    {dmReplace, u"OLD"_s, u"New"_s, false, {u"pc1=New text"_s}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Describe(engine.CollectForFormatDescriptions(c.Mode, QString(), c.Text, c.With, c.OnlyEmpty)), c.Result)
      << int(c.Mode) << " " << c.Text.toStdString();
}

// {ip}, {name} and {mac} look-ups run on worker threads, never the caller's,
// and a cancelled token stops them.
TEST(BulkOperations, LookupsOffTheCallingThread)
{
  // One address-like name and two host names; the lambdas record their thread under a mutex
  // because they may run at the same time.
  auto list = MakeList({u"192.168.1.5"_s, u"host-a"_s, u"host-b"_s});
  std::mutex lock;
  std::set<std::thread::id> threads;
  TBulkLookups lookups;
  auto note = [&lock, &threads] {
    std::lock_guard guard(lock);
    threads.insert(std::this_thread::get_id());
  };
  lookups.AddressToName = [note](const QString &AAddress) -> QString {
    note();
    return u"name-of-"_s + AAddress;
  };
  lookups.HostToIP = [note](const QString &AName) {
    note();
    return AName == u"host-a"_s ? u"10.0.0.7"_s : QString();
  };
  lookups.MACAddress = [note](const QString &AAddress) {
    note();
    return AAddress == u"10.0.0.7"_s ? u"00:1A:2B:3C:4D:5E"_s : QString();
  };
  TBulkOperationsEngine engine(list.get(), lookups);
  std::atomic<int> progress{0}, items{0};
  // A fresh, uncancelled token plus progress and per-item callbacks; results may come in any
  // order, hence the sort below.
  TBulkAffectedItems result = engine.CollectForFormatDescriptions(
    dmSetFromTemplate, QString(), u"{name} {ip} {mac}"_s, QString(), false,
    TCancellationTokenSource::Create()->GetToken(),
    [&progress](int, int ATotal) {
      // Every progress call reports the total of three items.
      EXPECT_EQ(ATotal, 3);
      ++progress;
    },
    [&items](const TBulkAffectedItem &) { ++items; });
  std::sort(result.begin(), result.end(),
            [](const TBulkAffectedItem &A, const TBulkAffectedItem &B) { return A.Item->Name() < B.Item->Name(); });
  // The address-like name is its own {ip}; a failed look-up leaves its placeholder empty, so
  // host-b has no address and no MAC, leaving two spaces.
  EXPECT_EQ(Describe(result), (QStringList{u"192.168.1.5=name-of-192.168.1.5 192.168.1.5 "_s,
                                           u"host-a=host-a 10.0.0.7 00:1A:2B:3C:4D:5E"_s, u"host-b=host-b  "_s}));
  EXPECT_EQ(progress.load(), 3);
  EXPECT_EQ(items.load(), 3);
  // No look-up ran on the test's own thread.
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));

  const ICancellationTokenSourcePtr source = TCancellationTokenSource::Create();
  // Cancelled before the call, so the collect returns nothing although every computer would match.
  source->Cancel();
  EXPECT_TRUE(
    engine.CollectForFormatDescriptions(dmSetFromTemplate, QString(), u"{mac}"_s, QString(), false, source->GetToken())
      .empty());
}

// Subnet groups carry "/" and must survive a save and a load.
TEST(BulkOperations, SlashAllowedInGroupNamesOnly)
{
  // The same subnet text is accepted for a group but refused for a computer, and SetName keeps
  // that rule by throwing.
  EXPECT_TRUE(TComputerList::IsValidGroupName(u"10.1.0.0/16"_s));
  EXPECT_FALSE(TComputerList::IsValidComputerName(u"10.1.0.0/16"_s));
  TGroupObject group(u"g"_s);
  EXPECT_NO_THROW(group.SetName(u"10.0.0.0/8"_s));
  TComputerObject computer(u"c"_s);
  EXPECT_THROW(computer.SetName(u"a/b"_s), EComputerListArgumentError);
}

namespace {

// Registers the serializers, saves to a file whose extension picks the serializer, runs the Python
// helper on it and returns what it prints; a timeout or nonzero exit fails the test.
QString SavedTreeByPython(TComputerList &AList, const QString &AFile)
{
  RegisterComputerListSerializers();
  TComputerListSerializerFactory::CreateSerializerByExtension(AFile)->SaveToFile(&AList, AFile, false);
  QProcess python;
  python.start(u"python3"_s, {QString::fromUtf8(PP_SOURCE_DIR) + u"/tests/support/list_tree.py"_s, AFile});
  EXPECT_TRUE(python.waitForFinished(20000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QString::fromUtf8(python.readAllStandardOutput());
}

} // namespace

// Each operation applied, saved, and the file read by Python.
TEST(BulkOperations, AppliedTreesAsSaved)
{
  using TRun = std::function<void(TBulkOperationsEngine &)>;
  struct Case
  {
    const char *Name;
    QStringList List;
    TRun Run;
    QString Tree;
  };
  // Expected text has one line per item: G or C for group or computer, two spaces of indent per
  // level, and " | " before a description. In the dedupe case both ticked entries in G clash; the
  // first ticked one stays and the unticked root pc1 goes. Subnet groups are added after the
  // existing items.
  const Case cases[] = {
    {"dedupe keeps the first ticked",
     {u"pc1"_s, u"G>+PC1"_s, u"G>+pc1"_s, u"pc2"_s},
     [](TBulkOperationsEngine &E) { E.RemoveItems(E.CollectDuplicates()); },
     u"G G\n  C PC1\nC pc2\n"_s},
    {"group by /16 wildcard",
     {u"10.1.2.3"_s, u"G>10.1.9.9"_s, u"10.2.0.1"_s, u"host"_s},
     [](TBulkOperationsEngine &E) { E.GroupBy(E.CollectForGroupBy(gbcSubnet, 1, sfWildcard)); },
     u"G G\nC host\nG 10.1.x.x\n  C 10.1.2.3\n  C 10.1.9.9\nG 10.2.x.x\n  C 10.2.0.1\n"_s},
    {"group by /16 CIDR",
     {u"10.1.2.3"_s},
     [](TBulkOperationsEngine &E) { E.GroupBy(E.CollectForGroupBy(gbcSubnet, 1, sfCIDR)); },
     u"G 10.1.0.0/16\n  C 10.1.2.3\n"_s},
    {"{prefix}-{group}",
     {u"Prod>WEB_01"_s, u"DB-02"_s},
     [](TBulkOperationsEngine &E) {
       // {prefix} is the name before its last separator and {group} the parent group, empty at the
       // root, which gives "DB-" for the root computer.
       E.FormatDescriptions(
         E.CollectForFormatDescriptions(dmSetFromTemplate, QString(), u"{prefix}-{group}"_s, QString(), false));
     },
     u"G Prod\n  C WEB_01 | WEB-Prod\nC DB-02 | DB-\n"_s},
    {"flatten",
     {u"a"_s, u"G>b"_s, u"G>H>c"_s, u"G>H>I>"_s, u"J>"_s},
     [](TBulkOperationsEngine &E) { E.Flatten(E.CollectForFlatten()); },
     u"C a\nC b\nC c\n"_s},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = MakeList(c.List);
    TBulkOperationsEngine engine(list.get(), NoLookups());
    c.Run(engine);
    // The case name, with '/' replaced so it forms no directory, names the file; ".json" picks the
    // serializer.
    const QString file = dir.filePath(QString::fromLatin1(c.Name).replace(u'/', u'_') + u".json"_s);
    EXPECT_EQ(SavedTreeByPython(*list, file), c.Tree);
    // And it loads again without a refused name (the subnet group's "/").
    TComputerList reloaded;
    auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(file);
    serializer->LoadFromFile(&reloaded, file, false);
    // Zero refused names shows the subnet group's "/" loads back.
    EXPECT_EQ(serializer->LastLoadReport().RefusedNames, 0);
  }
}
