#pragma once

#include "common/CommonCancellation.h"
#include "computerlist/ComputerListModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// Operations on many items of the list at once. Each has a collect step that
// only reads (the preview) and an apply step that changes the live list.
// Main thread only, except CollectForFormatDescriptions with look-ups, which
// reads copies of the computers taken before its workers start.

enum TNormalizeStyle : std::uint8_t
{
  nsUpperCase,
  nsLowerCase,
  nsTitleCase
};
enum TRenameMode : std::uint8_t
{
  rmAddPrefix,
  rmAddSuffix,
  rmRemovePrefix,
  rmRemoveSuffix,
  rmReplace
};
enum TGroupByCriteria : std::uint8_t
{
  gbcPrefix,
  gbcSubnet,
  gbcDomain
};
enum TSubnetFormat : std::uint8_t
{
  sfWildcard,
  sfCIDR
};
enum TDescriptionMode : std::uint8_t
{
  dmSetFromTemplate,
  dmClear,
  dmCopyFromName,
  dmAddPrefix,
  dmAddSuffix,
  dmReplace
};

struct TBulkAffectedItem
{
  TComputerListItem *Item = nullptr;
  QString Info;
  QString NewValue;
};
using TBulkAffectedItems = std::vector<TBulkAffectedItem>;

using TBulkProgressCallback = std::function<void(int AProcessed, int ATotal)>;
using TBulkItemCallback = std::function<void(const TBulkAffectedItem &AItem)>;
using TBulkBeforeRemoveEvent = std::function<void(TComputerListItem *AItem)>;
using TBulkItemChangedEvent = std::function<void(TComputerListItem *AItem)>;

// The network look-ups "{name}", "{ip}" and "{mac}" need; tests replace them.
struct TBulkLookups
{
  std::function<QString(const QString &AAddress)> AddressToName;
  std::function<QString(const QString &AName)> HostToIP;
  std::function<QString(const QString &AAddress)> MACAddress;
  static TBulkLookups Network();
};

// The operation drop-down, in order; any other index reads "Unknown".
QString BulkOperationName(int AIndex);

// Helpers of the name-based operations (separators: space, '-', '.', '_').
QString ToTitleCase(const QString &AName);
QString ExtractNamePrefix(const QString &AName, int ACount);
QString NameBeforeLastSeparator(const QString &AName);
QString NameAfterLastSeparator(const QString &AName);
QString DomainSuffix(const QString &AName);
// File-name wildcard: * any run, ? one character, ASCII case folded; every
// other character stands for itself, so no pattern is invalid.
bool MatchesWildcard(const QString &AText, const QString &APattern);
bool MatchesDescriptionFilter(const QString &AName, const QString &APattern);
QString RenamedName(const QString &AName, TRenameMode AMode, const QString &AValue, const QString &AReplaceTo);
QString GroupKey(const QString &AName, TGroupByCriteria ACriteria, int AParam, TSubnetFormat AFormat);
bool TemplateNeedsLookups(const QString &ATemplate);
QString ExpandDescriptionTemplate(const QString &ATemplate, const QString &AItemName, const QString &AParentName,
                                  const QString &ADescription, const QString &AName, const QString &AAddress,
                                  const QString &AMAC);

// A computer as the description workers see it: copied on the main thread,
// so that no worker ever reads the live list. Item only travels back as the
// result's identity.
struct TBulkComputerCopy
{
  TComputerListItem *Item = nullptr;
  QString Name;
  QString Description;
  QString ParentName;
};

class TBulkOperationsEngine
{
public:
  explicit TBulkOperationsEngine(TComputerList *AComputerList, TBulkLookups ALookups = TBulkLookups::Network());

  void SetOnBeforeRemoveItem(TBulkBeforeRemoveEvent AHandler) { FOnBeforeRemoveItem = std::move(AHandler); }
  void SetOnItemChanged(TBulkItemChangedEvent AHandler) { FOnItemChanged = std::move(AHandler); }

  TBulkAffectedItems CollectInactive() const;
  TBulkAffectedItems CollectDuplicates() const;
  TBulkAffectedItems CollectEmptyGroups() const;
  TBulkAffectedItems CollectByPattern(const QString &APattern) const;
  TBulkAffectedItems CollectForFlatten() const;
  TBulkAffectedItems CollectForNormalize(TNormalizeStyle AStyle) const;
  TBulkAffectedItems CollectForRename(TRenameMode AMode, const QString &AValue, const QString &AReplaceTo) const;
  TBulkAffectedItems CollectForGroupBy(TGroupByCriteria ACriteria, int AParam, TSubnetFormat AFormat) const;
  // Runs its look-ups in parallel on the application pool when the template
  // needs any; otherwise in order on the calling thread.
  TBulkAffectedItems CollectForFormatDescriptions(TDescriptionMode AMode, const QString &APattern,
                                                  const QString &ATemplate, const QString &AReplaceWith,
                                                  bool AOnlyEmpty, const ICancellationTokenPtr &AToken = nullptr,
                                                  const TBulkProgressCallback &AProgress = {},
                                                  const TBulkItemCallback &AItemCallback = {}) const;

  // The two halves of CollectForFormatDescriptions: the copies (main thread)
  // and the work on them (any thread; needs nothing of the engine).
  std::vector<TBulkComputerCopy> CopyForFormatDescriptions(const QString &APattern, bool AOnlyEmpty) const;
  static TBulkAffectedItems CollectDescriptions(const std::vector<TBulkComputerCopy> &ACopies, TDescriptionMode AMode,
                                                const QString &ATemplate, const QString &AReplaceWith,
                                                const TBulkLookups &ALookups, const ICancellationTokenPtr &AToken,
                                                const TBulkProgressCallback &AProgress,
                                                const TBulkItemCallback &AItemCallback);
  const TBulkLookups &Lookups() const { return FLookups; }

  // The first new name the model would refuse ("Invalid item name: %s"), or
  // empty when every rename can be applied.
  static QString ValidateNewNames(const TBulkAffectedItems &AItems);

  int RemoveItems(const TBulkAffectedItems &AItems);
  void Flatten(const TBulkAffectedItems &AItems);
  // All or nothing: every new name is checked before the first is set
  // (raises EComputerListArgumentError).
  int Normalize(const TBulkAffectedItems &AItems);
  int Rename(const TBulkAffectedItems &AItems);
  void GroupBy(const TBulkAffectedItems &AItems);
  int FormatDescriptions(const TBulkAffectedItems &AItems);

private:
  int ApplyNames(const TBulkAffectedItems &AItems);
  std::vector<TComputerObject *> Computers() const;

  TComputerList *FComputerList;
  TBulkLookups FLookups;
  TBulkBeforeRemoveEvent FOnBeforeRemoveItem;
  TBulkItemChangedEvent FOnItemChanged;
};
