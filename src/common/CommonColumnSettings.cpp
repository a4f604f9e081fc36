/*
 * Reads and writes list-view column layouts in an ISettingsStorage section, and keeps one list's
 * layout in TColumnSettings. LoadColumnLayout first resets visibility, order and sort to defaults.
 * It then reads either the compact comma-separated keys or, when those are absent, the older
 * per-column keys, and finally repairs positions that are not a permutation. SaveColumnLayout
 * writes the compact keys, deletes those whose value is the default, and removes every older key
 * so the two formats never mix. TColumnSettings routes loading and saving through the settings
 * manager singleton and guards each call with CanUseStorage.
 */
#include "common/CommonColumnSettings.h"

#include "common/CommonSettingsManager.h"
#include "common/CommonText.h"

using namespace Qt::StringLiterals;

namespace {
const QString KeyWidths = u"Widths"_s;
const QString KeyHidden = u"Hidden"_s;
const QString KeyPositions = u"Positions"_s;
const QString KeySorted = u"Sorted"_s;
const QString KeyAlignments = u"Alignments"_s;
// The older format: one key per column and property, the index appended.
const QString OldKeyNames[] = {u"Visible"_s,  u"Width"_s,  u"Alignment"_s,
                               u"Position"_s, u"Sorted"_s, u"SortDirection"_s};

// QString::split keeps empty parts, so an empty text yields one empty item and "1,,3" yields
// three; each item is trimmed so " 2" parses like "2".
QStringList SplitItems(const QString &AText)
{
  QStringList items = AText.split(u',');
  for (QString &item : items)
    item = Trim(item);
  return items;
}

// Unknown ordinals fall back to left alignment, e.g. a stored 7 or -1 becomes caLeft.
TColumnAlignment AlignmentFromOrdinal(int AOrdinal)
{
  switch (AOrdinal) {
  case caRight:
    return caRight;
  case caCenter:
    return caCenter;
  default:
    return caLeft;
  }
}

// Resets every position to its index unless they form a permutation.
void ValidatePositions(TColumnStateList &AColumns)
{
  std::vector<bool> seen(AColumns.FColumns.size(), false);
  bool valid = true;
  for (const TColumnState &column : AColumns.FColumns) {
    // The range test comes before seen[...], so an out-of-range position never indexes past the
    // vector.
    if (column.FPosition < 0 || column.FPosition >= AColumns.Count() || seen[column.FPosition]) {
      valid = false;
      break;
    }
    seen[column.FPosition] = true;
  }
  // One bad entry resets every column, not only that one: with three columns 2,0,1 is kept, while
  // 0,0,2 or 0,1,5 both become 0,1,2.
  if (!valid)
    for (int i = 0; i < AColumns.Count(); ++i)
      AColumns.FColumns[i].FPosition = i;
}

void LoadCurrentFormat(const ISettingsStorage &AStorage, const QString &ASection, const QString &AWidths,
                       TColumnStateList &AColumns)
{
  const int count = AColumns.Count();
  auto &columns = AColumns.FColumns;

  const QStringList widths = SplitItems(AWidths);
  // Only the first count items are used; a longer list is cut, and a shorter one leaves the
  // remaining widths as they are.
  for (int i = 0; i < std::min<int>(widths.size(), count); ++i) {
    // A negative width is as meaningless as a non-numeric one: keep the width.
    if (const auto width = SettingsValues::ParseInteger(widths[i]); width && *width >= 0)
      columns[i].FWidth = *width;
  }

  // Hidden holds column indexes, not flags: "0,3" hides columns 0 and 3; out-of-range or
  // non-numeric items are skipped.
  for (const QString &item : SplitItems(AStorage.ReadString(ASection, KeyHidden, QString())))
    if (const auto index = SettingsValues::ParseInteger(item); index && *index >= 0 && *index < count)
      columns[*index].FVisible = false;

  const QString positionsText = AStorage.ReadString(ASection, KeyPositions, QString());
  // A blank Positions key keeps the natural order set by LoadColumnLayout; an item that does not
  // parse falls back to its own index, and other bad values are caught later by ValidatePositions.
  if (!Trim(positionsText).isEmpty()) {
    const QStringList positions = SplitItems(positionsText);
    for (int i = 0; i < std::min<int>(positions.size(), count); ++i)
      columns[i].FPosition = SettingsValues::ParseInteger(positions[i]).value_or(i);
  }

  const QStringList sorted = SplitItems(AStorage.ReadString(ASection, KeySorted, QString()));
  // Sorted is "index,direction": "2,1" sorts column 2 descending, while "2,0" or "2,x" sorts it
  // ascending. A single item or an out-of-range index leaves no column sorted.
  if (sorted.size() >= 2) {
    if (const auto index = SettingsValues::ParseInteger(sorted[0]); index && *index >= 0 && *index < count) {
      columns[*index].FSorted = true;
      columns[*index].FSortDirection =
        SettingsValues::ParseInteger(sorted[1]).value_or(0) == 1 ? csdDescending : csdAscending;
    }
  }

  // LoadColumnLayout does not reset alignments, so when this key is missing the columns keep the
  // alignments the caller gave them and FAlignmentsLoaded stays as it was.
  if (AStorage.ValueExists(ASection, KeyAlignments)) {
    AColumns.FAlignmentsLoaded = true;
    const QStringList alignments = SplitItems(AStorage.ReadString(ASection, KeyAlignments, QString()));
    for (int i = 0; i < std::min<int>(alignments.size(), count); ++i)
      columns[i].FAlignment = AlignmentFromOrdinal(SettingsValues::ParseInteger(alignments[i]).value_or(0));
  }
}

void LoadOlderFormat(const ISettingsStorage &AStorage, const QString &ASection, TColumnStateList &AColumns)
{
  // The older format always counts as carrying alignments: a missing AlignmentN key reads as 0,
  // caLeft.
  AColumns.FAlignmentsLoaded = true;
  for (int i = 0; i < AColumns.Count(); ++i) {
    TColumnState &column = AColumns.FColumns[i];
    const QString n = QString::number(i);
    column.FVisible = AStorage.ReadBool(ASection, u"Visible"_s + n, true);
    // The current width is the default, so a missing or negative stored width keeps it.
    const int width = AStorage.ReadInteger(ASection, u"Width"_s + n, column.FWidth);
    if (width >= 0)
      column.FWidth = width;
    column.FAlignment = AlignmentFromOrdinal(AStorage.ReadInteger(ASection, u"Alignment"_s + n, 0));
    // Positions are taken as stored; ValidatePositions in LoadColumnLayout repairs them
    // afterwards.
    column.FPosition = AStorage.ReadInteger(ASection, u"Position"_s + n, i);
    // Several columns may come back marked sorted here; SaveColumnLayout later stores only the
    // last of them.
    column.FSorted = AStorage.ReadBool(ASection, u"Sorted"_s + n, false);
    column.FSortDirection =
      AStorage.ReadInteger(ASection, u"SortDirection"_s + n, 0) == 1 ? csdDescending : csdAscending;
  }
}

// Gives "120,80,0" for {120, 80, 0} and an empty text for an empty vector.
QString JoinNumbers(const std::vector<int> &ANumbers)
{
  QStringList items;
  for (const int number : ANumbers)
    items << QString::number(number);
  return items.join(u',');
}
} // namespace

bool LoadColumnLayout(const ISettingsStorage &AStorage, const QString &ASection, TColumnStateList &AColumns)
{
  // With no columns there is nothing to fill, so the storage is not read at all.
  if (AColumns.FColumns.empty())
    return false;
  // Defaults are set before reading, so keys a stored layout omits (Hidden, Positions, Sorted)
  // leave each column visible, in natural order and unsorted; captions, alignments and non-zero
  // widths are left untouched.
  for (int i = 0; i < AColumns.Count(); ++i) {
    TColumnState &column = AColumns.FColumns[i];
    column.FVisible = true;
    column.FPosition = i;
    column.FSorted = false;
    column.FSortDirection = csdAscending;
    // A zero width is replaced by 100, the TColumnState default.
    if (column.FWidth == 0)
      column.FWidth = 100;
  }

  const QString widths = AStorage.ReadString(ASection, KeyWidths, QString());
  // The compact Widths key wins when both formats exist, and Width0 marks the older one. With
  // neither present, false is returned even though the defaults above have already been applied.
  if (!Trim(widths).isEmpty()) {
    LoadCurrentFormat(AStorage, ASection, widths, AColumns);
  } else if (AStorage.ValueExists(ASection, u"Width0"_s)) {
    LoadOlderFormat(AStorage, ASection, AColumns);
  } else {
    return false;
  }
  ValidatePositions(AColumns);
  return true;
}

void SaveColumnLayout(ISettingsStorage &AStorage, const QString &ASection, const TColumnStateList &AColumns)
{
  if (AColumns.FColumns.empty())
    return;
  // One pass collects every list; reordered turns true at the first column whose position differs
  // from its index.
  std::vector<int> widths, hidden, positions, alignments;
  bool reordered = false;
  int sortedIndex = -1;
  for (int i = 0; i < AColumns.Count(); ++i) {
    const TColumnState &column = AColumns.FColumns[i];
    widths.push_back(column.FWidth);
    if (!column.FVisible)
      hidden.push_back(i);
    positions.push_back(column.FPosition);
    reordered = reordered || column.FPosition != i;
    // If more than one column is marked sorted, the last one wins.
    if (column.FSorted)
      sortedIndex = i;
    alignments.push_back(column.FAlignment);
  }

  AStorage.WriteString(ASection, KeyWidths, JoinNumbers(widths));
  // Keys equal to their default are deleted rather than written empty, so a stale Hidden,
  // Positions or Sorted value from an earlier save cannot come back on the next load.
  if (!hidden.empty())
    AStorage.WriteString(ASection, KeyHidden, JoinNumbers(hidden));
  else
    AStorage.DeleteKey(ASection, KeyHidden);
  if (reordered)
    AStorage.WriteString(ASection, KeyPositions, JoinNumbers(positions));
  else
    AStorage.DeleteKey(ASection, KeyPositions);
  // The direction is written as a bool converted to int: column 2 descending gives "2,1",
  // ascending "2,0".
  if (sortedIndex >= 0)
    AStorage.WriteString(ASection, KeySorted,
                         JoinNumbers({sortedIndex, AColumns.FColumns[sortedIndex].FSortDirection == csdDescending}));
  else
    AStorage.DeleteKey(ASection, KeySorted);
  AStorage.WriteString(ASection, KeyAlignments, JoinNumbers(alignments));

  // Older keys are removed for every column index, e.g. Visible0 through SortDirection0 for column
  // 0, so the section holds only the compact form.
  for (int i = 0; i < AColumns.Count(); ++i)
    for (const QString &name : OldKeyNames)
      AStorage.DeleteKey(ASection, name + QString::number(i));
}

void TColumnSettings::Initialize(const QString &ASection, const QString &ADefaultCaptions, int AColumnCount)
{
  // Replacing the whole list also clears FAlignmentsLoaded and any earlier columns.
  FColumns = TColumnStateList();
  FColumns.FSectionName = ASection;
  FDefaultCaptions = ADefaultCaptions;
  FLoadedFromStorage = false;
  const QStringList captions = ADefaultCaptions.isEmpty() ? QStringList() : SplitItems(ADefaultCaptions);
  // A negative AColumnCount yields no columns.
  for (int i = 0; i < std::max(AColumnCount, 0); ++i) {
    TColumnState column;
    column.FPosition = i;
    if (i < captions.size())
      column.FCaption = captions[i];
    FColumns.FColumns.push_back(column);
  }
}

bool TColumnSettings::CanUseStorage() const
{
  // All three must hold: a section name to write into, at least one column, and an initialized
  // settings manager.
  return !FColumns.FSectionName.isEmpty() && !FColumns.FColumns.empty() &&
         TSettingsManager::GetInstance().Initialized();
}

bool TColumnSettings::LoadFromStorage()
{
  if (!CanUseStorage())
    return false;
  // The result is stored either way, so a failed load also clears an earlier true.
  FLoadedFromStorage = TSettingsManager::GetInstance().LoadColumns(FColumns.FSectionName, FColumns);
  return FLoadedFromStorage;
}

void TColumnSettings::SaveToStorage()
{
  if (!CanUseStorage())
    return;
  TSettingsManager::GetInstance().SaveColumns(FColumns.FSectionName, FColumns);
  TSettingsManager::GetInstance().Flush();
}

void TColumnSettings::SaveToStorageNoFlush()
{
  // The layout reaches the disk only when the settings manager is flushed later.
  if (CanUseStorage())
    TSettingsManager::GetInstance().SaveColumns(FColumns.FSectionName, FColumns);
}

QString TColumnSettings::GetCaption(int AIndex) const
{
  // Out-of-range indexes give an empty caption; the setters below ignore them likewise.
  return ValidIndex(AIndex) ? FColumns.FColumns[AIndex].FCaption : QString();
}

void TColumnSettings::SetAlignment(int AIndex, TColumnAlignment AAlignment)
{
  if (ValidIndex(AIndex))
    FColumns.FColumns[AIndex].FAlignment = AAlignment;
}

void TColumnSettings::SetVisibility(int AIndex, bool AVisible)
{
  if (ValidIndex(AIndex))
    FColumns.FColumns[AIndex].FVisible = AVisible;
}

void TColumnSettings::SetSort(int AIndex, TColumnSortDirection ADirection)
{
  if (!ValidIndex(AIndex))
    return;
  // Clearing first keeps at most one column sorted; an invalid index has already returned, so the
  // current sort stays.
  ClearSort();
  FColumns.FColumns[AIndex].FSorted = true;
  FColumns.FColumns[AIndex].FSortDirection = ADirection;
}

void TColumnSettings::ClearSort()
{
  for (TColumnState &column : FColumns.FColumns) {
    column.FSorted = false;
    column.FSortDirection = csdAscending;
  }
}

void TColumnSettings::ResetPositions()
{
  // Natural order, which SaveColumnLayout stores by deleting the Positions key.
  for (int i = 0; i < FColumns.Count(); ++i)
    FColumns.FColumns[i].FPosition = i;
}
