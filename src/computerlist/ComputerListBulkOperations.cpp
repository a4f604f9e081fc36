/*
 * Plans bulk edits of the computer tree and then carries them out. Each Collect method walks the
 * tree and returns TBulkAffectedItems, each holding an item, its old value or a reason, and a new
 * value, without changing anything. The matching apply methods (RemoveItems, Flatten, Normalize,
 * Rename, GroupBy and FormatDescriptions) take such a list and edit the tree. They call
 * FOnBeforeRemoveItem before a removal and FOnItemChanged after a rename or a new description.
 * Description templates that need name, address or MAC look-ups run on background workers over
 * TBulkComputerCopy snapshots taken beforehand. The free functions parse names and build group
 * keys for both halves.
 */
#include "computerlist/ComputerListBulkOperations.h"

#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkMacAddress.h"
#include "network/NetworkResolver.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

const QString &Category()
{
  static const QString category = u"BulkOperations"_s;
  return category;
}

// These four characters split a name into words and prefixes for title case, prefix grouping and
// the {prefix}/{suffix} placeholders.
bool IsSeparator(QChar AChar) { return AChar == u' ' || AChar == u'-' || AChar == u'.' || AChar == u'_'; }

void CollectComputers(const TGroupObject &AGroup, std::vector<TComputerObject *> &AList)
{
  // Walks depth-first in child order and adds computers in tree order. Any child that is not a
  // computer is treated as a group and searched.
  for (TComputerListItem *child : AGroup.Children()) {
    if (child->ItemType() == itComputer)
      AList.push_back(static_cast<TComputerObject *>(child));
    else
      CollectComputers(*static_cast<TGroupObject *>(child), AList);
  }
}

// Groups children-first (a group after its subgroups).
void CollectGroupsPostOrder(const TGroupObject &AGroup, std::vector<TGroupObject *> &AList)
{
  for (TComputerListItem *child : AGroup.Children())
    if (child->ItemType() != itComputer) {
      auto *group = static_cast<TGroupObject *>(child);
      CollectGroupsPostOrder(*group, AList);
      AList.push_back(group);
    }
}

// '*' matches any run of characters, including none, and '?' matches exactly one; letters compare
// ASCII case-insensitively. On a mismatch after a '*', that star takes one more text character and
// matching resumes after it. So "a*c" against "abxc" backs up once at 'x' and then matches.
bool WildcardAt(const QString &AText, qsizetype ATextPos, const QString &APattern, qsizetype APatternPos)
{
  // Iterative with one back-tracking point: linear enough for names.
  qsizetype t = ATextPos, p = APatternPos, starP = -1, starT = 0;
  while (t < AText.size()) {
    if (p < APattern.size() && APattern.at(p) == u'*') {
      starP = p++;
      starT = t;
    } else if (p < APattern.size() &&
               (APattern.at(p) == u'?' || AsciiLowerChar(APattern.at(p)) == AsciiLowerChar(AText.at(t)))) {
      ++p;
      ++t;
    } else if (starP >= 0) {
      p = starP + 1;
      t = ++starT;
    } else
      return false;
  }
  // Stars left over at the end of the pattern match the empty rest of the text.
  while (p < APattern.size() && APattern.at(p) == u'*')
    ++p;
  return p == APattern.size();
}

// Only a to z are changed, so other letters pass through as they are. Duplicate detection and
// GroupBy compare names through this function.
QString AsciiUpper(const QString &AText)
{
  QString result = AText;
  for (QChar &c : result)
    if (c.unicode() >= u'a' && c.unicode() <= u'z')
      c = QChar(char16_t(c.unicode() - 32));
  return result;
}

QString Normalized(const QString &AName, TNormalizeStyle AStyle)
{
  switch (AStyle) {
  case nsUpperCase:
    return AsciiUpper(AName);
  case nsLowerCase:
    return AsciiLower(AName);
  case nsTitleCase:
    return ToTitleCase(AName);
  }
  // A style outside the switch leaves the name unchanged.
  return AName;
}

} // namespace

TBulkLookups TBulkLookups::Network()
{
  // Any of the three functions may be left empty in another TBulkLookups; CollectDescriptions
  // checks each one before calling it.
  TBulkLookups lookups;
  lookups.AddressToName = [](const QString &AAddress) { return ResolveAddressToName(AAddress, 3000); };
  lookups.HostToIP = [](const QString &AName) { return ResolveHostToIP(AName); };
  lookups.MACAddress = [](const QString &AAddress) { return ResolveMACAddress(AAddress, 2000); };
  return lookups;
}

QString BulkOperationName(int AIndex)
{
  // The index follows the order of this table, and each name goes through T for translation. An
  // index outside the table gives a translated "Unknown".
  static const char16_t *const names[] = {
    u"Remove inactive computers", u"Remove duplicate computers", u"Remove empty groups", u"Remove by pattern",
    u"Flatten group structure",   u"Normalize computer names",   u"Rename computers",    u"Group computers",
    u"Format descriptions"};
  if (AIndex < 0 || AIndex >= int(std::size(names)))
    return T(u"Unknown"_s);
  return T(QString::fromUtf16(names[AIndex]));
}

QString ToTitleCase(const QString &AName)
{
  QString result = AName;
  bool wordStart = true;
  // Example: "web-SERVER.local" becomes "Web-Server.Local". A character that is not a separator
  // ends the word start even when it is not an ASCII letter.
  for (QChar &c : result) {
    const char16_t u = c.unicode();
    if (IsSeparator(c)) {
      wordStart = true;
      continue;
    }
    if (wordStart && u >= u'a' && u <= u'z')
      c = QChar(char16_t(u - 32));
    else if (!wordStart && u >= u'A' && u <= u'Z')
      c = QChar(char16_t(u + 32));
    wordStart = false;
  }
  return result;
}

QString ExtractNamePrefix(const QString &AName, int ACount)
{
  // Returns the text before the ACount-th separator, with a count below 1 taken as 1. A name with
  // fewer separators is returned whole, and a name with none gives an empty string. For
  // "lab-pc-01", a count of 2 gives "lab-pc", 5 gives "lab-pc-01", and "server" gives "".
  int seen = 0;
  bool any = false;
  for (qsizetype i = 0; i < AName.size(); ++i)
    if (IsSeparator(AName.at(i))) {
      any = true;
      if (++seen == std::max(ACount, 1))
        return AName.left(i);
    }
  return any ? AName : QString();
}

QString NameBeforeLastSeparator(const QString &AName)
{
  // The loop stops before index 0, so a leading separator never yields an empty prefix.
  // "lab-pc-01" gives "lab-pc", and "-x" is returned whole.
  for (qsizetype i = AName.size() - 1; i > 0; --i)
    if (IsSeparator(AName.at(i)))
      return AName.left(i);
  return AName;
}

QString NameAfterLastSeparator(const QString &AName)
{
  // "lab-pc-01" gives "01"; a name with no separator is returned whole.
  for (qsizetype i = AName.size() - 1; i >= 0; --i)
    if (IsSeparator(AName.at(i)))
      return AName.mid(i + 1);
  return AName;
}

QString DomainSuffix(const QString &AName)
{
  // Everything after the first dot: "pc1.corp.local" gives "corp.local".
  const qsizetype dot = AName.indexOf(u'.');
  return dot < 0 ? QString() : AName.mid(dot + 1);
}

bool MatchesWildcard(const QString &AText, const QString &APattern) { return WildcardAt(AText, 0, APattern, 0); }

bool MatchesDescriptionFilter(const QString &AName, const QString &APattern)
{
  // An empty filter selects every computer, and a filter without '*' or '?' is a substring search.
  if (APattern.isEmpty())
    return true;
  if (APattern.contains(u'*') || APattern.contains(u'?'))
    return MatchesWildcard(AName, APattern);
  return PosText(APattern, AName) >= 0;
}

QString RenamedName(const QString &AName, TRenameMode AMode, const QString &AValue, const QString &AReplaceTo)
{
  // The remove modes return an empty string when the text to remove is not present at that end.
  // CollectForRename and ApplyNames treat an empty result as no change.
  switch (AMode) {
  case rmAddPrefix:
    return AValue + AName;
  case rmAddSuffix:
    return AName + AValue;
  case rmRemovePrefix:
    return StartsText(AValue, AName) ? AName.mid(AValue.size()) : QString();
  case rmRemoveSuffix:
    return AName.size() >= AValue.size() && SameText(AName.right(AValue.size()), AValue)
             ? AName.left(AName.size() - AValue.size())
             : QString();
  case rmReplace:
    return ReplaceText(AName, AValue, AReplaceTo);
  }
  return QString();
}

QString GroupKey(const QString &AName, TGroupByCriteria ACriteria, int AParam, TSubnetFormat AFormat)
{
  switch (ACriteria) {
  case gbcPrefix:
    return ExtractNamePrefix(AName, AParam);
  case gbcDomain:
    // The dots of an address are no domain: "10.1.2.3" would go to "1.2.3".
    return ParseIPv4(AName) ? QString() : DomainSuffix(AName);
  case gbcSubnet: {
    if (!ParseIPv4(AName))
      return QString();
    const QStringList parts = AName.split(u'.');
    if (parts.size() != 4)
      return QString();
    const bool cidr = AFormat == sfCIDR;
    switch (AParam) {
    case 1:
      return cidr ? Format(u"%s.%s.0.0/16"_s, parts[0], parts[1]) : Format(u"%s.%s.x.x"_s, parts[0], parts[1]);
    case 2:
      return cidr ? Format(u"%s.0.0.0/8"_s, parts[0]) : Format(u"%s.x.x.x"_s, parts[0]);
    default:
      return cidr ? Format(u"%s.%s.%s.0/24"_s, parts[0], parts[1], parts[2])
                  : Format(u"%s.%s.%s.x"_s, parts[0], parts[1], parts[2]);
    }
  }
  }
  return QString();
}

bool TemplateNeedsLookups(const QString &ATemplate)
{
  // Only these three placeholders need the network; the others come from the copy alone.
  return PosText(u"{name}"_s, ATemplate) >= 0 || PosText(u"{ip}"_s, ATemplate) >= 0 ||
         PosText(u"{mac}"_s, ATemplate) >= 0;
}

QString ExpandDescriptionTemplate(const QString &ATemplate, const QString &AItemName, const QString &AParentName,
                                  const QString &ADescription, const QString &AName, const QString &AAddress,
                                  const QString &AMAC)
{
  const std::pair<QString, QString> replacements[] = {
    {u"{name}"_s, AName},
    {u"{prefix}"_s, NameBeforeLastSeparator(AItemName)},
    {u"{prefix1}"_s, ExtractNamePrefix(AItemName, 1)},
    {u"{prefix2}"_s, ExtractNamePrefix(AItemName, 2)},
    {u"{suffix}"_s, NameAfterLastSeparator(AItemName)},
    {u"{desc}"_s, ADescription},
    {u"{upper}"_s, AsciiUpper(AItemName)},
    {u"{lower}"_s, AsciiLower(AItemName)},
    {u"{group}"_s, AParentName},
    {u"{ip}"_s, AAddress},
    {u"{mac}"_s, AMAC},
  };
  QString result = ATemplate;
  // The placeholders are replaced one after another on the result so far.
  for (const auto &[placeholder, value] : replacements)
    result = ReplaceText(result, placeholder, value);
  return result;
}

// ---------------------------------------------------------------------------

TBulkOperationsEngine::TBulkOperationsEngine(TComputerList *AComputerList, TBulkLookups ALookups)
  : FComputerList(AComputerList), FLookups(std::move(ALookups))
{}

std::vector<TComputerObject *> TBulkOperationsEngine::Computers() const
{
  // Builds a fresh list on each call, so every Collect sees the tree as it is at that moment.
  std::vector<TComputerObject *> list;
  CollectComputers(*FComputerList, list);
  return list;
}

TBulkAffectedItems TBulkOperationsEngine::CollectInactive() const
{
  TBulkAffectedItems result;
  for (TComputerObject *computer : Computers())
    if (!computer->IsOnline())
      result.push_back({computer, T(u"Offline"_s), QString()});
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectDuplicates() const
{
  // Sets are keyed by the upper-cased name, and order keeps the order of first appearance, so the
  // result follows tree order. Each set keeps its first checked computer, or its first computer if
  // none is checked. For unchecked "PC1", checked "pc1" and "Pc1", the result lists "PC1" and
  // "Pc1".
  const std::vector<TComputerObject *> computers = Computers();
  QHash<QString, std::vector<TComputerObject *>> sets;
  QStringList order;
  for (TComputerObject *computer : computers) {
    const QString key = AsciiUpper(computer->Name());
    auto &set = sets[key];
    if (set.empty())
      order << key;
    set.push_back(computer);
  }
  TBulkAffectedItems result;
  for (const QString &key : std::as_const(order)) {
    const auto &set = sets[key];
    if (set.size() < 2)
      continue;
    auto keeper = std::find_if(set.begin(), set.end(), [](TComputerObject *c) { return c->Checked(); });
    if (keeper == set.end())
      keeper = set.begin();
    for (TComputerObject *computer : set)
      if (computer != *keeper)
        result.push_back({computer, T(u"Duplicate"_s), QString()});
  }
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectEmptyGroups() const
{
  std::vector<TGroupObject *> groups;
  // Only groups that have no children at the moment are listed. A group whose only child is an
  // empty group has one child, so it is not listed.
  CollectGroupsPostOrder(*FComputerList, groups);
  TBulkAffectedItems result;
  for (TGroupObject *group : groups)
    if (group->ChildCount() == 0)
      result.push_back({group, T(u"Empty"_s), QString()});
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectByPattern(const QString &APattern) const
{
  TBulkAffectedItems result;
  // A pattern that trims to empty selects nothing rather than everything.
  const QString pattern = Trim(APattern);
  if (pattern.isEmpty())
    return result;
  for (TComputerObject *computer : Computers())
    if (MatchesWildcard(computer->Name(), pattern))
      result.push_back({computer, pattern, QString()});
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectForFlatten() const
{
  TBulkAffectedItems result;
  // Computers not already at the root are listed first, with their path, followed by every group
  // children-first. Flatten takes this list.
  for (TComputerObject *computer : Computers())
    if (computer->Parent() != FComputerList)
      result.push_back({computer, computer->Path(), QString()});
  std::vector<TGroupObject *> groups;
  CollectGroupsPostOrder(*FComputerList, groups);
  for (TGroupObject *group : groups)
    result.push_back({group, T(u"Group"_s), QString()});
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectForNormalize(TNormalizeStyle AStyle) const
{
  TBulkAffectedItems result;
  for (TComputerObject *computer : Computers()) {
    const QString name = Normalized(computer->Name(), AStyle);
    if (name != computer->Name())
      result.push_back({computer, computer->Name(), name});
  }
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectForRename(TRenameMode AMode, const QString &AValue,
                                                           const QString &AReplaceTo) const
{
  TBulkAffectedItems result;
  // A value that trims to empty selects nothing.
  if (Trim(AValue).isEmpty())
    return result;
  for (TComputerObject *computer : Computers()) {
    const QString name = RenamedName(computer->Name(), AMode, AValue, AReplaceTo);
    if (!name.isEmpty() && name != computer->Name())
      result.push_back({computer, computer->Name(), name});
  }
  return result;
}

TBulkAffectedItems TBulkOperationsEngine::CollectForGroupBy(TGroupByCriteria ACriteria, int AParam,
                                                            TSubnetFormat AFormat) const
{
  TBulkAffectedItems result;
  for (TComputerObject *computer : Computers()) {
    // Computers without a parent are skipped. A computer whose parent already carries the key's
    // name is left where it is.
    if (!computer->Parent())
      continue;
    const QString key = GroupKey(computer->Name(), ACriteria, AParam, AFormat);
    if (!key.isEmpty() && !SameText(key, computer->Parent()->Name()))
      result.push_back({computer, computer->Path(), key});
  }
  return result;
}

std::vector<TBulkComputerCopy> TBulkOperationsEngine::CopyForFormatDescriptions(const QString &APattern,
                                                                                bool AOnlyEmpty) const
{
  std::vector<TBulkComputerCopy> selected;
  for (TComputerObject *computer : Computers()) {
    if (!MatchesDescriptionFilter(computer->Name(), APattern))
      continue;
    if (AOnlyEmpty && !computer->Description().isEmpty())
      continue;
    // Takes name, description and parent name on the calling thread, so the workers later read
    // only these copies. A computer without a parent gets an empty parent name.
    selected.push_back({computer, computer->Name(), computer->Description(),
                        computer->Parent() ? computer->Parent()->Name() : QString()});
  }
  return selected;
}

TBulkAffectedItems TBulkOperationsEngine::CollectForFormatDescriptions(TDescriptionMode AMode, const QString &APattern,
                                                                       const QString &ATemplate,
                                                                       const QString &AReplaceWith, bool AOnlyEmpty,
                                                                       const ICancellationTokenPtr &AToken,
                                                                       const TBulkProgressCallback &AProgress,
                                                                       const TBulkItemCallback &AItemCallback) const
{
  return CollectDescriptions(CopyForFormatDescriptions(APattern, AOnlyEmpty), AMode, ATemplate, AReplaceWith, FLookups,
                             AToken, AProgress, AItemCallback);
}

TBulkAffectedItems TBulkOperationsEngine::CollectDescriptions(const std::vector<TBulkComputerCopy> &ACopies,
                                                              TDescriptionMode AMode, const QString &ATemplate,
                                                              const QString &AReplaceWith, const TBulkLookups &ALookups,
                                                              const ICancellationTokenPtr &AToken,
                                                              const TBulkProgressCallback &AProgress,
                                                              const TBulkItemCallback &AItemCallback)
{
  auto cancelled = [&AToken] { return AToken && AToken->IsCancelled(); };
  const std::vector<TBulkComputerCopy> &selected = ACopies;
  // A token cancelled before the start gives an empty result.
  if (cancelled())
    return {};
  TBulkAffectedItems result;
  if (selected.empty())
    return result;

  // Every mode except a template with look-ups runs inline on the calling thread. dmClear leaves
  // the text empty, so only computers that have a description are listed. dmReplace with an empty
  // search text changes nothing.
  if (AMode != dmSetFromTemplate || !TemplateNeedsLookups(ATemplate)) {
    for (const TBulkComputerCopy &c : selected) {
      QString text;
      switch (AMode) {
      case dmSetFromTemplate:
        text = ExpandDescriptionTemplate(ATemplate, c.Name, c.ParentName, c.Description, c.Name, QString(), QString());
        break;
      case dmClear:
        break;
      case dmCopyFromName:
        text = c.Name;
        break;
      case dmAddPrefix:
        text = ATemplate + c.Description;
        break;
      case dmAddSuffix:
        text = c.Description + ATemplate;
        break;
      case dmReplace:
        text = ATemplate.isEmpty() ? c.Description : ReplaceText(c.Description, ATemplate, AReplaceWith);
        break;
      }
      if (text != c.Description)
        result.push_back({c.Item, c.Description, text});
    }
    return result;
  }

  // Look-ups block for seconds each: run them side by side on the pool. The
  // workers touch only the copies and the look-up functions, never the list.
  const bool useName = PosText(u"{name}"_s, ATemplate) >= 0;
  const bool useIP = PosText(u"{ip}"_s, ATemplate) >= 0;
  const bool useMAC = PosText(u"{mac}"_s, ATemplate) >= 0;
  const TBulkLookups &lookups = ALookups;
  // At most 8 workers take items through the shared atomic next counter. The calling thread waits
  // on finished until running reaches 0, which matters because the workers use these locals by
  // reference. Results are added in the order the items finish, not in tree order. After a cancel,
  // the items already done are still returned.
  const int total = int(selected.size());
  std::atomic<int> next{0};
  std::atomic<int> processed{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = std::min(total, 8);
  const int workers = running;
  auto work = [&] {
    for (;;) {
      const int index = next.fetch_add(1);
      if (index >= total || cancelled())
        break;
      const TBulkComputerCopy &c = selected[std::size_t(index)];
      QString name = c.Name, address, mac;
      // When the name is an IPv4 address, the address is the name itself and {name} comes from the
      // reverse look-up. Otherwise the name stays, and the forward look-up runs only when {ip} or
      // {mac} is used. The MAC look-up needs an address.
      if (IsValidIPv4(c.Name)) {
        address = c.Name;
        name = useName && lookups.AddressToName ? lookups.AddressToName(address) : QString();
      } else if ((useIP || useMAC) && lookups.HostToIP)
        address = lookups.HostToIP(c.Name);
      if (useMAC && !address.isEmpty() && lookups.MACAddress)
        mac = lookups.MACAddress(address);
      if (cancelled())
        break;
      const QString text =
        ExpandDescriptionTemplate(ATemplate, c.Name, c.ParentName, c.Description, name, address, mac);
      if (text != c.Description) {
        const TBulkAffectedItem item{c.Item, c.Description, text};
        {
          std::lock_guard guard(lock);
          result.push_back(item);
        }
        // The callbacks run on the worker threads, outside the lock.
        if (!cancelled() && AItemCallback)
          AItemCallback(item);
      }
      // Every handled item counts towards progress, whether or not its text changed.
      const int done = processed.fetch_add(1) + 1;
      if (!cancelled() && AProgress)
        AProgress(done, total);
    }
    std::lock_guard guard(lock);
    if (--running == 0)
      finished.notify_all();
  };
  for (int i = 0; i < workers; ++i)
    RunInBackground([&work] {
      try {
        work();
      } catch (...) {}
    });
  std::unique_lock wait(lock);
  finished.wait(wait, [&running] { return running == 0; });
  return result;
}

QString TBulkOperationsEngine::ValidateNewNames(const TBulkAffectedItems &AItems)
{
  // Returns the message for the first invalid name, or an empty string when all are valid. Empty
  // new values are not checked.
  for (const TBulkAffectedItem &item : AItems)
    if (!item.NewValue.isEmpty() && !IsValidItemName(item.NewValue, false))
      return Format(T(u"Invalid item name: %s"_s), item.NewValue);
  return QString();
}

int TBulkOperationsEngine::RemoveItems(const TBulkAffectedItems &AItems)
{
  LogInfo(Category(), T(u"Removing %d item(s)"_s), AItems.size());
  int removed = 0;
  // Walks the list from the end. Items without a parent are skipped and not counted.
  for (auto it = AItems.rbegin(); it != AItems.rend(); ++it) {
    TGroupObject *parent = it->Item ? it->Item->Parent() : nullptr;
    if (!parent)
      continue;
    if (FOnBeforeRemoveItem)
      FOnBeforeRemoveItem(it->Item);
    parent->RemoveChild(it->Item);
    ++removed;
  }
  LogInfo(Category(), T(u"Successfully removed %d item(s)"_s), removed);
  return removed;
}

void TBulkOperationsEngine::Flatten(const TBulkAffectedItems &AItems)
{
  LogInfo(Category(), T(u"Flattening structure. Affected items: %d"_s), AItems.size());
  int moved = 0, removed = 0;
  // All listed computers are re-added under the root before any listed group is removed.
  for (const TBulkAffectedItem &item : AItems)
    if (item.Item->ItemType() == itComputer && item.Item->Parent() && item.Item->Parent() != FComputerList) {
      FComputerList->AddChild(item.Item);
      ++moved;
    }
  for (const TBulkAffectedItem &item : AItems)
    if (item.Item->ItemType() == itGroup && item.Item->Parent()) {
      if (FOnBeforeRemoveItem)
        FOnBeforeRemoveItem(item.Item);
      item.Item->Parent()->RemoveChild(item.Item);
      ++removed;
    }
  LogInfo(Category(), T(u"Flatten completed. Computers moved: %d, Groups removed: %d"_s), moved, removed);
}

int TBulkOperationsEngine::ApplyNames(const TBulkAffectedItems &AItems)
{
  // All names are checked before any is set, so one invalid name throws EComputerListArgumentError
  // and leaves every item unchanged.
  const QString error = ValidateNewNames(AItems);
  if (!error.isEmpty())
    throw EComputerListArgumentError(error);
  int renamed = 0;
  for (const TBulkAffectedItem &item : AItems) {
    if (item.NewValue.isEmpty())
      continue;
    LogDebug(Category(), u"Renaming \"%s\" to \"%s\""_s, item.Item->Name(), item.NewValue);
    item.Item->SetName(item.NewValue);
    ++renamed;
    if (FOnItemChanged)
      FOnItemChanged(item.Item);
  }
  return renamed;
}

int TBulkOperationsEngine::Normalize(const TBulkAffectedItems &AItems)
{
  LogInfo(Category(), T(u"Normalizing %d computer name(s)"_s), AItems.size());
  const int renamed = ApplyNames(AItems);
  LogInfo(Category(), T(u"Normalize completed. Names changed: %d"_s), renamed);
  return renamed;
}

int TBulkOperationsEngine::Rename(const TBulkAffectedItems &AItems)
{
  LogInfo(Category(), T(u"Renaming %d computer(s)"_s), AItems.size());
  const int renamed = ApplyNames(AItems);
  LogInfo(Category(), T(u"Rename completed. Computers renamed: %d"_s), renamed);
  return renamed;
}

void TBulkOperationsEngine::GroupBy(const TBulkAffectedItems &AItems)
{
  LogInfo(Category(), T(u"Grouping %d computer(s)"_s), AItems.size());
  QHash<QString, TGroupObject *> targets;
  int moved = 0, created = 0;
  for (const TBulkAffectedItem &item : AItems) {
    if (item.NewValue.isEmpty() || !item.Item)
      continue;
    // Targets are cached by upper-cased name, so "Lab" and "LAB" share one group. An existing
    // group found by FindGroupByName is used first, and a new group is created under the root only
    // when none is found.
    const QString key = AsciiUpper(item.NewValue);
    TGroupObject *target = targets.value(key);
    if (!target) {
      target = FComputerList->FindGroupByName(item.NewValue, FComputerList, false, false);
      if (!target) {
        target = FComputerList->AddChild(std::make_unique<TGroupObject>(item.NewValue));
        ++created;
        LogDebug(Category(), u"Created group: %s"_s, item.NewValue);
      }
      targets.insert(key, target);
    }
    // A computer already in its target is not moved and not counted.
    if (item.Item->Parent() != target) {
      target->AddChild(item.Item);
      ++moved;
      LogDebug(Category(), u"Moved \"%s\" to group \"%s\""_s, item.Item->Name(), target->Name());
    }
  }
  LogInfo(Category(), T(u"GroupBy completed. Computers moved: %d, Groups created: %d"_s), moved, created);
}

int TBulkOperationsEngine::FormatDescriptions(const TBulkAffectedItems &AItems)
{
  LogInfo(Category(), T(u"Formatting %d description(s)"_s), AItems.size());
  int updated = 0;
  // Every listed new value is set, including an empty one, which clears the description.
  for (const TBulkAffectedItem &item : AItems) {
    LogDebug(Category(), u"Updated description for \"%s\": \"%s\" -> \"%s\""_s, item.Item->Name(),
             item.Item->Description(), item.NewValue);
    item.Item->SetDescription(item.NewValue);
    ++updated;
    if (FOnItemChanged)
      FOnItemChanged(item.Item);
  }
  LogInfo(Category(), T(u"Format descriptions completed. Descriptions updated: %d"_s), updated);
  return updated;
}
