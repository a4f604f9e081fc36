#pragma once

#include "categorized/CategorizedItemsStorage.h"
#include "tools/CommandListModel.h"

// The tools' tables (command_categories, commands) in the program's database.
class TCommandsStorage : public TBaseCategorizedStorage<TCommand, TCommandCategory, TCommandCategories>
{
public:
  // Opens ADatabasePath; on a database without the tools' tables creates
  // them, runs the default script ADefaultDataPath and moves the tools of
  // an older single "commands" table into them.
  TCommandsStorage(const QString &ADatabasePath, const QString &ADefaultDataPath);

  QString GetModuleName() const override { return QStringLiteral("commands_storage"); }
  std::int32_t GetCurrentVersion() const override { return 1; }
  QString GetCategoriesTableName() const override { return QStringLiteral("command_categories"); }
  QString GetItemsTableName() const override { return QStringLiteral("commands"); }
  QStringList GetItemColumns() const override;
  QStringList GetLegacyTableNames() const override { return {LegacyTableName()}; }
  void ExportToSQL(const QString &AFileName) override;

  static QStringList SchemaStatements();
  // The name the older table keeps after its tools were moved.
  static QString LegacyTableName() { return QStringLiteral("commands_legacy"); }
  int LegacyCommandsMoved() const { return FLegacyMoved; }
  int LegacyCommandsSkipped() const { return FLegacySkipped; }

protected:
  void InitializeDatabase() override;
  std::int32_t InsertCategoryRow(const TCommandCategory &ACategory) override;
  void UpdateCategoryRow(const TCommandCategory &ACategory) override;
  std::int32_t InsertItemRow(const TCommand &AItem, std::int32_t ACategoryID) override;
  void UpdateItemRow(const TCommand &AItem, std::int32_t ACategoryID) override;
  void LoadCategoryItems(std::int32_t ACategoryID, TCommandCategory &ACategory) override;

private:
  void MoveLegacyCommands();

  int FLegacyMoved = 0;
  int FLegacySkipped = 0;
};
