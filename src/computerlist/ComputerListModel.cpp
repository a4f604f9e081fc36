/*
 * Holds the computer list tree and the name rules around it. Groups own their children through raw
 * pointers in a vector, and each child's parent pointer always names the group that holds it, so
 * AddChild, ExtractChild and Clear must be the only code that changes either side. Path, caption
 * and effective credentials are found by walking parent pointers up to the root, which is the item
 * of type itComputerList. Free functions validate names before SetName stores them, and they give
 * the sort order (IPv4 first, then natural order) and the caption text that the tree view shows.
 */
#include "computerlist/ComputerListModel.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListOptions.h"
#include "languages/LanguagesTranslation.h"
#include "network/NetworkIPv4.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// A value outside the four named cases, such as a stored 3, comes out as "Unknown".
QString UserConnectAsToText(TUserConnectAs AValue)
{
  switch (AValue) {
  case TUserConnectAs::Inherited:
    return u"Inherited"_s;
  case TUserConnectAs::Current:
    return u"Current"_s;
  case TUserConnectAs::Specified:
    return u"Specified"_s;
  case TUserConnectAs::Prompt:
    return u"Prompt"_s;
  }
  return u"Unknown"_s;
}

// The compare ignores case, so "PROMPT" maps to Prompt; unknown or empty text falls back to
// Inherited.
TUserConnectAs TextToUserConnectAs(const QString &AText)
{
  if (SameText(AText, u"Prompt"_s))
    return TUserConnectAs::Prompt;
  if (SameText(AText, u"Inherited"_s))
    return TUserConnectAs::Inherited;
  if (SameText(AText, u"Current"_s))
    return TUserConnectAs::Current;
  if (SameText(AText, u"Specified"_s))
    return TUserConnectAs::Specified;
  return TUserConnectAs::Inherited;
}

namespace {

// Marks that reorder how the rest of a text is shown: "\u202Etxt.exe" reads
// as "exe.txt".
bool IsBidiControl(char16_t AChar)
{
  return AChar == 0x061C || AChar == 0x200E || AChar == 0x200F || (AChar >= 0x202A && AChar <= 0x202E) ||
         (AChar >= 0x2066 && AChar <= 0x2069);
}

} // namespace

bool IsUnsafeItemName(const QString &AName)
{
  // Trimmed first, so " -x" is refused just as "-x" is.
  const QString name = Trim(AName);
  if (name.startsWith(u'-'))
    return true;
  // The emptiness test is needed because all_of is true on an empty range, which would refuse ""
  // as dots only; "." and ".." are refused.
  if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c == u'.'; }))
    return true;
  return std::any_of(name.begin(), name.end(), [](QChar c) { return IsBidiControl(c.unicode()); });
}

QString UnsafeItemNameText()
{
  return T(u"A name may not start with \"-\", consist of dots only, or hold marks that reverse the direction of "
           "text."_s);
}

bool IsValidItemName(const QString &AName, bool AAllowEmpty, TComputerListItemType AType)
{
  const QString name = Trim(AName);
  if (name.isEmpty())
    return AAllowEmpty;
  // The length limit counts UTF-16 units of the trimmed name, so surrounding blanks do not count
  // against it.
  if (name.size() > 255 || IsUnsafeItemName(name))
    return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    // Refuses C0 controls (below 0x20), DEL and the C1 range 0x7F to 0x9F.
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
      return false;
    if (u == u'/' && AType != itComputer)
      continue;
    switch (u) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      return false;
    default:
      break;
    }
  }
  return true;
}

// Empty or equal parts collapse to the other part, so the name is never shown twice. For example,
// name "PC1" with description "Reception" gives "PC1 (Reception)" under csNameDescription and
// "Reception (PC1)" under csDescriptionName.
QString FormatItemCaption(const QString &AName, const QString &ADescription, TCaptionStyle AStyle)
{
  if (ADescription.isEmpty())
    return AName;
  if (AName.isEmpty())
    return ADescription;
  if (AName == ADescription)
    return AName;
  switch (AStyle) {
  // Built in one allocation: the filter makes the caption of every item on
  // every keystroke.
  case csNameDescription:
    return AName + u" ("_s + ADescription + u')';
  case csDescriptionName:
    return ADescription + u" ("_s + AName + u')';
  case csName:
    return AName;
  case csDescription:
    return ADescription;
  }
  return AName;
}

namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads the digit run at AIndex and moves AIndex past it; a run that does
// not fit a signed 64-bit number counts as 0.
std::int64_t ReadDigitRun(const QString &AText, qsizetype &AIndex)
{
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool overflow = false;
  while (AIndex < AText.size() && IsAsciiDigit(AText.at(AIndex).unicode())) {
    const int digit = AText.at(AIndex).unicode() - u'0';
    // The test is value*10 + digit > max, rearranged so that it cannot overflow itself; once set,
    // later digits are still consumed but not added.
    if (!overflow && value > (max - digit) / 10)
      overflow = true;
    if (!overflow)
      value = value * 10 + digit;
    ++AIndex;
  }
  return overflow ? 0 : value;
}

} // namespace

// Returns -1, 0 or 1. Example: "pc9" against "pc10" matches "p" and "c", then reads the runs 9 and
// 10 and returns -1, where a plain text compare would put "pc10" first.
int NaturalCompareText(const QString &A, const QString &B)
{
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < A.size() && j < B.size()) {
    const char16_t a = A.at(i).unicode();
    const char16_t b = B.at(j).unicode();
    if (IsAsciiDigit(a) && IsAsciiDigit(b)) {
      const std::int64_t na = ReadDigitRun(A, i);
      const std::int64_t nb = ReadDigitRun(B, j);
      if (na != nb)
        return na < nb ? -1 : 1;
      continue;
    }
    const char16_t la = AsciiLowerChar(QChar(a)).unicode();
    const char16_t lb = AsciiLowerChar(QChar(b)).unicode();
    if (la != lb)
      return la < lb ? -1 : 1;
    ++i;
    ++j;
  }
  // Equal runs of different width, such as "a01" and "a1", leave both sides at their end and
  // compare equal. Otherwise the side with text left over sorts after, so "a1" comes before "a1b".
  const qsizetype diff = (A.size() - i) - (B.size() - j);
  return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
}

int CompareComputerNames(const QString &A, const QString &B)
{
  // Both names are trimmed only for the address test; names that are not addresses are compared as
  // given.
  const std::optional<std::uint32_t> a = ParseIPv4(Trim(A));
  const std::optional<std::uint32_t> b = ParseIPv4(Trim(B));
  if (a && b)
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
  if (a)
    return -1;
  if (b)
    return 1;
  return NaturalCompareText(A, B);
}

// ---------------------------------------------------------------------------

TComputerListItem::TComputerListItem(const QString &AName, const QString &ADescription)
  : FName(AName), FDescription(ADescription)
{}

void TComputerListItem::SetName(const QString &AName)
{
  // The check uses the item's own type, so a group may take a name with "/" that a computer may
  // not.
  if (!AName.isEmpty() && !IsValidItemName(AName, false, GetItemType()))
    throw EComputerListArgumentError(Format(T(u"Invalid item name: %s"_s), AName));
  FName = AName;
}

void TComputerListItem::SetUserConnectAs(TUserConnectAs AValue)
{
  FUserConnectAs = AValue;
  // The sealed password is dropped along with the plain one; an item that goes back to Specified
  // needs new credentials.
  if (AValue != TUserConnectAs::Specified) {
    FUserName.clear();
    FUserPassword.clear();
    FSealedPassword.clear();
  }
}

QString TComputerListItem::Caption() const
{
  // The style is read from the manager on every call, which takes its lock, so a changed style
  // shows on the next repaint without touching the items.
  return FormatItemCaption(FName, FDescription, TComputerListManager::GetInstance()->CaptionStyle());
}

QString TComputerListItem::Path() const
{
  QStringList names;
  const TComputerListItem *item = this;
  // The root's own name is never part of the path. For a computer "PC1" in group "Office" under
  // the root, the result is "Office\PC1".
  while (item && item->GetItemType() != itComputerList) {
    // A chain longer than MaxDepth items throws instead of looping, which also ends a walk caught
    // in a parent cycle.
    if (names.size() >= MaxDepth)
      throw EComputerListError(T(u"Maximum path depth exceeded - possible circular reference"_s));
    names.prepend(item->FName);
    item = item->FParent;
  }
  return names.join(u'\\');
}

const TComputerListItem *TComputerListItem::DecidingCredentialsItem() const
{
  // The walk starts at the item itself, so its own non-Inherited mode wins over any group above
  // it.
  for (const TComputerListItem *item = this; item; item = item->FParent)
    if (item->FUserConnectAs != TUserConnectAs::Inherited)
      return item;
  return nullptr;
}

TUserConnectAs TComputerListItem::EffectiveUserConnectAs() const
{
  const TComputerListItem *item = DecidingCredentialsItem();
  // When every item up to the root is Inherited, the result is Current.
  return item ? item->FUserConnectAs : TUserConnectAs::Current;
}

QString TComputerListItem::EffectiveUserName() const
{
  const TComputerListItem *item = DecidingCredentialsItem();
  // Name and password come from the same deciding item, so a Specified group supplies both
  // together. Any other mode yields empty strings even when stale values are stored.
  return item && item->FUserConnectAs == TUserConnectAs::Specified ? item->FUserName : QString();
}

QString TComputerListItem::EffectiveUserPassword() const
{
  const TComputerListItem *item = DecidingCredentialsItem();
  return item && item->FUserConnectAs == TUserConnectAs::Specified ? item->FUserPassword : QString();
}

// The parent, the child list and the type-specific fields are not copied; callers copy those
// themselves.
void TComputerListItem::CopyCommonFieldsTo(TComputerListItem &ATarget) const
{
  ATarget.FName = FName;
  ATarget.FDescription = FDescription;
  ATarget.FChecked = FChecked;
  ATarget.FUserConnectAs = FUserConnectAs;
  ATarget.FUserName = FUserName;
  ATarget.FUserPassword = FUserPassword;
  ATarget.FSealedPassword = FSealedPassword;
  ATarget.FImageName = FImageName;
  ATarget.FNotes = FNotes;
  // Goes through SetExtras, so the target gets its own deep copy, or null when the source holds
  // nothing.
  ATarget.SetExtras(Extras());
}

TComputerListItemExtras &TComputerListItem::EditExtras()
{
  // Created on first edit only, so most items keep a null pointer.
  if (!FExtras)
    FExtras = std::make_unique<TComputerListItemExtras>();
  return *FExtras;
}

void TComputerListItem::SetExtras(const TComputerListItemExtras *AValue)
{
  // Empty extras are stored as null, which keeps Extras() null for any item with nothing unknown.
  if (AValue && !AValue->IsEmpty())
    FExtras = std::make_unique<TComputerListItemExtras>(*AValue);
  else
    FExtras.reset();
}

// ---------------------------------------------------------------------------

TComputerObject::TComputerObject(const QString &AName, const QString &ADescription)
  : TComputerListItem(AName, ADescription)
{}

std::unique_ptr<TComputerObject> TComputerObject::Clone() const
{
  auto result = std::make_unique<TComputerObject>(Name(), Description());
  CopyCommonFieldsTo(*result);
  result->FIsOnline = FIsOnline;
  result->FFavorite = FFavorite;
  return result;
}

// ---------------------------------------------------------------------------

TGroupObject::TGroupObject(const QString &AName, const QString &ADescription) : TComputerListItem(AName, ADescription)
{}

// Deletes the whole subtree, because each deleted child group runs its own Clear.
TGroupObject::~TGroupObject() { Clear(); }

int TGroupObject::IndexOf(const TComputerListItem *AItem) const
{
  const auto it = std::find(FChildren.begin(), FChildren.end(), AItem);
  // Linear search; -1 when the item is not a direct child.
  return it == FChildren.end() ? -1 : int(it - FChildren.begin());
}

TComputerListItem *TGroupObject::AddChild(TComputerListItem *AItem)
{
  // Parent is kept equal to the owning group, so membership is O(1).
  if (!AItem || AItem->FParent == this)
    return nullptr;
  // The walk starts at this group, so adding a group to itself or to one of its own descendants is
  // refused and never forms a cycle.
  for (const TComputerListItem *ancestor = this; ancestor; ancestor = ancestor->FParent)
    if (ancestor == AItem)
      return nullptr;
  if (AItem->FParent)
    (void)AItem->FParent->ExtractChild(AItem).release();
  FChildren.push_back(AItem);
  AItem->FParent = this;
  return AItem;
}

std::unique_ptr<TComputerListItem> TGroupObject::ExtractChild(TComputerListItem *AItem)
{
  // The parent test rejects items of other groups without searching; the search below only finds
  // the position to erase.
  if (!AItem || AItem->FParent != this)
    return nullptr;
  const auto it = std::find(FChildren.begin(), FChildren.end(), AItem);
  if (it == FChildren.end())
    return nullptr;
  FChildren.erase(it);
  AItem->FParent = nullptr;
  return std::unique_ptr<TComputerListItem>(AItem);
}

// The unique_ptr is reset at once, so the item is freed; a null result from ExtractChild makes
// this do nothing.
void TGroupObject::RemoveChild(TComputerListItem *AItem) { ExtractChild(AItem).reset(); }

void TGroupObject::Clear()
{
  std::vector<TComputerListItem *> children;
  // The vector is swapped out first, so this group already holds no pointer to a child while that
  // child is being destroyed.
  children.swap(FChildren);
  for (TComputerListItem *child : children) {
    child->FParent = nullptr;
    delete child;
  }
}

void TGroupObject::MoveChildrenFrom(TGroupObject &ASource)
{
  // Moving from this group itself or from one of its ancestors is ignored and leaves both sides
  // unchanged.
  for (const TComputerListItem *ancestor = this; ancestor; ancestor = ancestor->FParent)
    if (ancestor == &ASource)
      return;
  std::vector<TComputerListItem *> children;
  children.swap(ASource.FChildren);
  FChildren.reserve(FChildren.size() + children.size());
  for (TComputerListItem *child : children) {
    // Parents are reset directly instead of through AddChild, because ASource's vector is already
    // empty and holds nothing to extract.
    child->FParent = this;
    FChildren.push_back(child);
  }
}

void TGroupObject::GetGroupList(std::vector<TGroupObject *> &AList) const
{
  // Any child that is not a computer is treated as a group. Each group is appended before its own
  // subgroups.
  for (TComputerListItem *child : FChildren)
    if (child->GetItemType() != itComputer) {
      auto *group = static_cast<TGroupObject *>(child);
      AList.push_back(group);
      group->GetGroupList(AList);
    }
}

void TGroupObject::CloneInto(TGroupObject &ATarget) const
{
  CopyCommonFieldsTo(ATarget);
  ATarget.FExpanded = FExpanded;
  // Children are deep-copied in order; each copy is detached, so AddChild accepts it.
  for (const TComputerListItem *child : FChildren) {
    if (child->GetItemType() == itComputer)
      ATarget.AddChild(static_cast<const TComputerObject *>(child)->Clone());
    else
      ATarget.AddChild(static_cast<const TGroupObject *>(child)->Clone());
  }
}

std::unique_ptr<TGroupObject> TGroupObject::Clone() const
{
  auto result = std::make_unique<TGroupObject>(Name(), Description());
  CloneInto(*result);
  return result;
}

TGroupChildEnumerator TGroupObject::begin() const { return TGroupChildEnumerator(this, 0); }

TGroupChildEnumerator TGroupObject::end() const { return TGroupChildEnumerator(this, ChildCount()); }

// ---------------------------------------------------------------------------

TComputerList::TComputerList() : TGroupObject(QString(), QString()) {}

// Overridden so that the copy of a root is itself a TComputerList; Path then stops at it exactly
// as it does at the original.
std::unique_ptr<TGroupObject> TComputerList::Clone() const
{
  auto result = std::make_unique<TComputerList>();
  CloneInto(*result);
  return result;
}

namespace {

bool NamesMatch(const QString &A, const QString &B, bool ACaseSensitive)
{
  return ACaseSensitive ? A == B : SameText(A, B);
}

TComputerListItem *FindItem(const TGroupObject *AStart, const QString &AName, bool ACaseSensitive, bool ARecursive,
                            bool AComputers)
{
  // Every direct child is tried before any subgroup is entered, so a match at a shallower level of
  // the branch being searched wins over one deeper in it.
  for (TComputerListItem *child : AStart->Children()) {
    const bool isComputer = child->GetItemType() == itComputer;
    if (isComputer == AComputers && NamesMatch(child->Name(), AName, ACaseSensitive))
      return child;
  }
  if (!ARecursive)
    return nullptr;
  for (TComputerListItem *child : AStart->Children())
    if (child->GetItemType() != itComputer)
      if (TComputerListItem *hit =
            FindItem(static_cast<TGroupObject *>(child), AName, ACaseSensitive, ARecursive, AComputers))
        return hit;
  return nullptr;
}

int CountComputers(const TGroupObject *AGroup)
{
  int result = 0;
  for (const TComputerListItem *child : AGroup->Children())
    result += child->GetItemType() == itComputer ? 1 : CountComputers(static_cast<const TGroupObject *>(child));
  return result;
}

} // namespace

TComputerObject *TComputerList::FindComputerByName(const QString &AName, const TGroupObject *AParent,
                                                   bool ACaseSensitive, bool ARecursive) const
{
  return static_cast<TComputerObject *>(FindItem(AParent ? AParent : this, AName, ACaseSensitive, ARecursive, true));
}

TGroupObject *TComputerList::FindGroupByName(const QString &AName, const TGroupObject *AParent, bool ACaseSensitive,
                                             bool ARecursive) const
{
  return static_cast<TGroupObject *>(FindItem(AParent ? AParent : this, AName, ACaseSensitive, ARecursive, false));
}

bool TComputerList::ComputerExists(const QString &AName) const
{
  // Searches the whole tree and ignores case.
  return FindComputerByName(AName, nullptr, false, true) != nullptr;
}

// Uses the default computer type, so a "/" is refused here but accepted by IsValidGroupName.
bool TComputerList::IsValidComputerName(const QString &AName) { return IsValidItemName(AName, false); }

bool TComputerList::IsValidGroupName(const QString &AName) { return IsValidItemName(AName, false, itGroup); }

int TComputerList::ComputerCount() const { return CountComputers(this); }
