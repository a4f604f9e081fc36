#pragma once

#include "common/CommonErrors.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// The computer list: a tree whose inner nodes are groups and whose leaves are
// computers. The tree lives on the GUI thread only; nothing here locks.

enum TComputerListItemType : std::uint8_t
{
  itComputerList = 0,
  itGroup = 1,
  itComputer = 2
};

enum TCaptionStyle : std::uint8_t
{
  csNameDescription = 0,
  csDescriptionName = 1,
  csName = 2,
  csDescription = 3,
};

// Prompt is 255, not 3: the stored numbers of older list files depend on it.
enum class TUserConnectAs : std::uint8_t
{
  Inherited = 0,
  Current = 1,
  Specified = 2,
  Prompt = 255
};

QString UserConnectAsToText(TUserConnectAs AValue);
TUserConnectAs TextToUserConnectAs(const QString &AText);

// Errors of the model. Their messages are already translated.
class EComputerListError : public EError
{
public:
  using EError::EError;
};

class EComputerListArgumentError : public EComputerListError
{
public:
  using EComputerListError::EComputerListError;
};

class TComputerListItem;
class TGroupObject;

// What a list file held for an item that this program does not use (keys of
// a newer version, another tool's fields). It is kept as read so that a save
// writes it back: a load then a save never drops what it did not change.
struct TComputerListItemExtras
{
  QByteArray JsonMembers; // a compact JSON object of the unknown keys
  std::vector<std::pair<QString, QString>> XmlAttributes; // qualified name, value
  QString XmlElements; // unknown child elements, as XML text
  // Legacy lists: what a group's (or the root's) list held besides items
  // (other elements, items without a name), as XML text.
  QString XmlListElements;
  // Text lists: the lines passed over (blank, comments, no name) before a
  // computer, each ended by "\n"; on the root, those after the last
  // computer. One text, not a list: a file of many short lines costs no
  // more than its size.
  QString TextLines;
  // Text lists: the line a computer was read from, written again as it was
  // while the computer's name and description still read the same from it.
  QString TextLine;

  bool IsEmpty() const
  {
    return JsonMembers.isEmpty() && XmlAttributes.empty() && XmlElements.isEmpty() && XmlListElements.isEmpty() &&
           TextLines.isEmpty() && TextLine.isEmpty();
  }
};

// Events raised by the tree view and the controller.
using TItemCheckedChangeEvent = std::function<void(TComputerListItem *AObject, bool AChecked)>;
using TItemCheckingEvent = std::function<void(TComputerListItem *AObject, Qt::CheckState ANewState, bool &AAllowed)>;
using TItemExpandedChangeEvent = std::function<void(TComputerListItem *AObject, bool AExpanded)>;

class TComputerListItem
{
public:
  // Deepest chain of items that Path walks, and that the list files accept.
  static constexpr int MaxDepth = 100;

  TComputerListItem(const QString &AName, const QString &ADescription);
  virtual ~TComputerListItem() = default;
  TComputerListItem(const TComputerListItem &) = delete;
  TComputerListItem &operator=(const TComputerListItem &) = delete;

  virtual TComputerListItemType GetItemType() const = 0;
  TComputerListItemType ItemType() const { return GetItemType(); }

  const QString &Name() const { return FName; }
  // Empty is stored unchecked; anything else must pass IsValidItemName.
  void SetName(const QString &AName);
  const QString &Description() const { return FDescription; }
  void SetDescription(const QString &AValue) { FDescription = AValue; }
  TGroupObject *Parent() const { return FParent; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool AValue) { FChecked = AValue; }
  TUserConnectAs UserConnectAs() const { return FUserConnectAs; }
  // Any mode but Specified also forgets the user name and the password.
  void SetUserConnectAs(TUserConnectAs AValue);
  const QString &UserPassword() const { return FUserPassword; }
  // A new password replaces a sealed one that could not be opened.
  void SetUserPassword(const QString &AValue)
  {
    FUserPassword = AValue;
    FSealedPassword.clear();
  }
  // A stored password sealed by another user or machine: it cannot be used
  // here, but a save writes it back as it was read, so that its owner keeps it.
  const QString &SealedPassword() const { return FSealedPassword; }
  void SetSealedPassword(const QString &AValue) { FSealedPassword = AValue; }
  const QString &UserName() const { return FUserName; }
  void SetUserName(const QString &AValue) { FUserName = AValue; }
  const QString &ImageName() const { return FImageName; }
  void SetImageName(const QString &AValue) { FImageName = AValue; }
  const QString &Notes() const { return FNotes; }
  void SetNotes(const QString &AValue) { FNotes = AValue; }
  // Null for the usual item that holds nothing unknown (most of a large list).
  const TComputerListItemExtras *Extras() const { return FExtras.get(); }
  TComputerListItemExtras &EditExtras();
  void SetExtras(const TComputerListItemExtras *AValue);

  QString Caption() const;
  QString Path() const;
  TUserConnectAs EffectiveUserConnectAs() const;
  QString EffectiveUserName() const;
  QString EffectiveUserPassword() const;

protected:
  void CopyCommonFieldsTo(TComputerListItem &ATarget) const;

private:
  friend class TGroupObject;
  const TComputerListItem *DecidingCredentialsItem() const;

  QString FName;
  QString FDescription;
  TGroupObject *FParent = nullptr;
  bool FChecked = false;
  TUserConnectAs FUserConnectAs = TUserConnectAs::Inherited;
  QString FUserPassword;
  QString FSealedPassword;
  QString FUserName;
  QString FImageName;
  QString FNotes;
  std::unique_ptr<TComputerListItemExtras> FExtras;
};

class TComputerObject : public TComputerListItem
{
public:
  TComputerObject(const QString &AName, const QString &ADescription = QString());
  TComputerListItemType GetItemType() const override { return itComputer; }

  bool IsOnline() const { return FIsOnline; }
  void SetIsOnline(bool AValue) { FIsOnline = AValue; }
  bool Favorite() const { return FFavorite; }
  void SetFavorite(bool AValue) { FFavorite = AValue; }

  // A detached copy (no parent).
  std::unique_ptr<TComputerObject> Clone() const;

private:
  bool FIsOnline = true;
  bool FFavorite = false;
};

class TGroupChildEnumerator;

class TGroupObject : public TComputerListItem
{
public:
  TGroupObject(const QString &AName, const QString &ADescription = QString());
  ~TGroupObject() override;
  TComputerListItemType GetItemType() const override { return itGroup; }

  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool AValue) { FExpanded = AValue; }

  int ChildCount() const { return int(FChildren.size()); }
  TComputerListItem *GetChild(int AIndex) const { return FChildren.at(size_t(AIndex)); }
  const std::vector<TComputerListItem *> &Children() const { return FChildren; }
  int IndexOf(const TComputerListItem *AItem) const;

  // Takes ownership and appends. Nil, an item already here, this group itself
  // and any of its ancestors are ignored (answering nil); an item that still
  // belongs to another group is moved out of it first, so that no item is
  // ever owned twice.
  TComputerListItem *AddChild(TComputerListItem *AItem);
  template <class I> I *AddChild(std::unique_ptr<I> AItem)
  {
    I *item = AItem.get();
    if (AddChild(static_cast<TComputerListItem *>(item)) == item) {
      AItem.release();
      return item;
    }
    return nullptr;
  }
  // Unlinks and frees; an item of another group is ignored.
  void RemoveChild(TComputerListItem *AItem);
  // Unlinks without freeing; the caller owns the item afterwards. Nil when
  // the item is not a child of this group.
  std::unique_ptr<TComputerListItem> ExtractChild(TComputerListItem *AItem);
  void Clear();
  // Appends every child of ASource, in order (ASource ends up empty).
  void MoveChildrenFrom(TGroupObject &ASource);

  // Every group below this one, depth-first pre-order; computers skipped.
  void GetGroupList(std::vector<TGroupObject *> &AList) const;

  virtual std::unique_ptr<TGroupObject> Clone() const;

  TGroupChildEnumerator begin() const;
  TGroupChildEnumerator end() const;

protected:
  void CloneInto(TGroupObject &ATarget) const;

private:
  bool FExpanded = false;
  std::vector<TComputerListItem *> FChildren;
};

// Walks a group's children; usable with range-for.
class TGroupChildEnumerator
{
public:
  TGroupChildEnumerator(const TGroupObject *AGroup, int AIndex = -1) : FGroup(AGroup), FIndex(AIndex) {}
  bool MoveNext() { return ++FIndex < FGroup->ChildCount(); }
  TComputerListItem *Current() const { return FGroup->GetChild(FIndex); }

  TComputerListItem *operator*() const { return Current(); }
  TGroupChildEnumerator &operator++()
  {
    ++FIndex;
    return *this;
  }
  bool operator!=(const TGroupChildEnumerator &AOther) const { return FIndex != AOther.FIndex; }

private:
  const TGroupObject *FGroup;
  int FIndex;
};

class TComputerList : public TGroupObject
{
public:
  TComputerList();
  TComputerListItemType GetItemType() const override { return itComputerList; }
  std::unique_ptr<TGroupObject> Clone() const override;

  // Starts at AParent (the root when nil): its direct children first, then
  // each subgroup in list order when ARecursive. Case-insensitive compares
  // fold ASCII letters only.
  TComputerObject *FindComputerByName(const QString &AName, const TGroupObject *AParent = nullptr,
                                      bool ACaseSensitive = false, bool ARecursive = true) const;
  TGroupObject *FindGroupByName(const QString &AName, const TGroupObject *AParent = nullptr,
                                bool ACaseSensitive = false, bool ARecursive = true) const;
  bool ComputerExists(const QString &AName) const;

  static bool IsValidComputerName(const QString &AName);
  static bool IsValidGroupName(const QString &AName);

  // Number of computers in the whole tree.
  int ComputerCount() const;
};

// Trimmed: empty answers AAllowEmpty; over 255 characters, one of \ / : * ? " < > |,
// a C0/C1 control character (XML cannot carry them) or an unsafe name is
// refused. Group names may hold "/" (subnet groups such as 10.1.0.0/16 are
// made by the bulk operations); a computer name never. Typed names and names
// found by discovery pass the same rule.
bool IsValidItemName(const QString &AName, bool AAllowEmpty, TComputerListItemType AType = itComputer);
// Names that pass the character rule yet mislead once used (trimmed): one
// that starts with "-" (a tool's command line reads it as an option), one of
// dots only (a path step such as ".."), and one with a mark that reverses how
// text is shown (U+202E and the other bidirectional controls).
bool IsUnsafeItemName(const QString &AName);
// What the user reads when IsUnsafeItemName refuses a name (translated).
QString UnsafeItemNameText();

QString FormatItemCaption(const QString &AName, const QString &ADescription, TCaptionStyle AStyle);

// IPv4 addresses first (numerically), then everything else in natural order.
int CompareComputerNames(const QString &A, const QString &B);
// Digit runs compare as numbers (a run beyond 64 bits counts as 0), other
// characters ASCII-folded; a prefix sorts first.
int NaturalCompareText(const QString &A, const QString &B);
