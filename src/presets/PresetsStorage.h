#pragma once

#include "categorized/CategorizedItemsStorage.h"
#include "presets/PresetsModel.h"

// The presets' tables (preset_categories, presets) in the program's database.
class TPresetsStorage : public TBaseCategorizedStorage<TPreset, TPresetCategory, TPresetCategories>
{
public:
  // Opens ADatabasePath, creates the tables on a new database (with the
  // default script ADefaultDataPath and the presets of the old single table)
  // and reloads the defaults while the category table is empty.
  TPresetsStorage(const QString &ADatabasePath, const QString &ADefaultDataPath);

  QString GetModuleName() const override { return QStringLiteral("presets_storage"); }
  std::int32_t GetCurrentVersion() const override { return 1; }
  QString GetCategoriesTableName() const override { return QStringLiteral("preset_categories"); }
  QString GetItemsTableName() const override { return QStringLiteral("presets"); }
  QStringList GetItemColumns() const override;
  QStringList GetLegacyTableNames() const override { return {QStringLiteral("message_presets")}; }
  void ExportToSQL(const QString &AFileName) override;

  // The schema, statement by statement, in the order it is created.
  static QStringList SchemaStatements();
  // How many presets of the old table were moved at the last creation, and
  // how many of its rows were skipped as duplicates or invalid.
  int LegacyPresetsMoved() const { return FLegacyMoved; }
  int LegacyPresetsSkipped() const { return FLegacySkipped; }

protected:
  void InitializeDatabase() override;
  std::int32_t InsertCategoryRow(const TPresetCategory &ACategory) override;
  void UpdateCategoryRow(const TPresetCategory &ACategory) override;
  std::int32_t InsertItemRow(const TPreset &AItem, std::int32_t ACategoryID) override;
  void UpdateItemRow(const TPreset &AItem, std::int32_t ACategoryID) override;
  void LoadCategoryItems(std::int32_t ACategoryID, TPresetCategory &ACategory) override;

private:
  void ImportDefaultsIfEmpty();
  void MoveLegacyPresets();

  int FLegacyMoved = 0;
  int FLegacySkipped = 0;
};
