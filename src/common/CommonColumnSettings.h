#pragma once

#include "common/CommonSettingsStorage.h"

#include <QString>

#include <vector>

// Persisted column layouts of list views: widths, visibility, display order,
// sort column and alignments, one options-file section per list.

enum TColumnAlignment : int
{
  caLeft = 0,
  caRight = 1,
  caCenter = 2,
};

enum TColumnSortDirection : int
{
  csdAscending = 0,
  csdDescending = 1,
};

struct TColumnState
{
  bool FVisible = true;
  QString FCaption;
  int FWidth = 100;
  TColumnAlignment FAlignment = caLeft;
  int FPosition = 0; // display position
  bool FSorted = false;
  TColumnSortDirection FSortDirection = csdAscending;
  int FMinWidth = 0;

  bool operator==(const TColumnState &) const = default;
};

struct TColumnStateList
{
  std::vector<TColumnState> FColumns;
  QString FSectionName;
  bool FAlignmentsLoaded = false; // the stored layout carried alignments

  int Count() const { return static_cast<int>(FColumns.size()); }
};

// Reads a stored layout into AColumns (whose count stays as it is); false when
// nothing is stored. Indexes outside the column range are ignored; positions
// that are not a permutation are reset to the natural order.
bool LoadColumnLayout(const ISettingsStorage &AStorage, const QString &ASection, TColumnStateList &AColumns);
// Writes the compact form (Widths, Hidden, Positions, Sorted, Alignments) and
// deletes the older per-column keys.
void SaveColumnLayout(ISettingsStorage &AStorage, const QString &ASection, const TColumnStateList &AColumns);

// The layout of one list view. Loading and saving go through the settings
// manager and do nothing before it is initialized.
class TColumnSettings
{
public:
  // Column i gets the i-th of the comma-separated captions (trimmed) and a
  // width of 100; columns beyond the captions get an empty caption.
  void Initialize(const QString &ASection, const QString &ADefaultCaptions, int AColumnCount);
  bool LoadFromStorage();
  // Saves and flushes the options file, so the layout is on disk at once.
  void SaveToStorage();
  void SaveToStorageNoFlush();

  QString GetCaption(int AIndex) const;
  const TColumnStateList &GetStateList() const { return FColumns; }
  void SetStateList(const TColumnStateList &AColumns) { FColumns = AColumns; }
  void SetAlignment(int AIndex, TColumnAlignment AAlignment);
  void SetVisibility(int AIndex, bool AVisible);
  // Makes AIndex the only sorted column.
  void SetSort(int AIndex, TColumnSortDirection ADirection);
  void ClearSort();
  void ResetPositions();
  bool LoadedFromStorage() const { return FLoadedFromStorage; }
  const QString &DefaultCaptions() const { return FDefaultCaptions; }

private:
  bool CanUseStorage() const;
  bool ValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < FColumns.Count(); }

  TColumnStateList FColumns;
  QString FDefaultCaptions;
  bool FLoadedFromStorage = false;
};
