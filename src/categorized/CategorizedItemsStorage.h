#pragma once

#include "categorized/CategorizedItemsModel.h"
#include "database/DatabaseConnection.h"
#include "database/DatabaseScript.h"
#include "database/DatabaseStatement.h"

#include <QList>
#include <QLockFile>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One module's categories and items in the program's SQLite database: one
// connection, a category table and an item table, the shared version table
// db_version, default data from a shipped SQL script, SQL export and import.

using TMigrationProc = std::function<void(TDatabaseConnection &)>;

struct TStorageMigration
{
  std::int32_t FromVersion = 0;
  std::int32_t ToVersion = 0;
  TMigrationProc MigrationProc;
  QString Description;
  static TStorageMigration Create(std::int32_t AFromVersion, std::int32_t AToVersion, TMigrationProc AMigrationProc,
                                  const QString &ADescription)
  {
    return {AFromVersion, AToVersion, std::move(AMigrationProc), ADescription};
  }
};

// What a save wrote and what it left out.
struct TSaveStatistics
{
  int CategoriesSaved = 0;
  int ItemsSaved = 0;
  int InvalidCategoriesSkipped = 0;
  int InvalidItemsSkipped = 0;
};

// The part of the storage that does not depend on the item kind.
class TCategorizedStorageCore
{
public:
  virtual ~TCategorizedStorageCore();
  TCategorizedStorageCore(const TCategorizedStorageCore &) = delete;
  TCategorizedStorageCore &operator=(const TCategorizedStorageCore &) = delete;

  const QString &DatabasePath() const { return FDatabasePath; }
  const QString &DefaultDataPath() const { return FDefaultDataPath; }
  void SetDefaultDataPath(const QString &AValue) { FDefaultDataPath = AValue; }
  TDatabaseConnection &Database() { return *FDatabase; }
  bool DatabaseExists() const;
  // False while another running instance of the program holds this module's
  // lock (this one may read but never writes, so it cannot delete rows the
  // other one added), and when the user made the file read-only.
  bool IsWritable() const { return FLocked && !FReadOnly; }
  bool IsReadOnly() const { return FReadOnly; }

  virtual QString GetModuleName() const = 0;
  virtual std::int32_t GetCurrentVersion() const = 0;
  virtual QString GetCategoriesTableName() const = 0;
  virtual QString GetItemsTableName() const = 0;
  // The columns the module reads from its item table.
  virtual QStringList GetItemColumns() const = 0;
  // Older tables the module reads when it creates its own.
  virtual QStringList GetLegacyTableNames() const { return {}; }

  void DeleteCategory(std::int32_t ACategoryID);
  void DeleteItem(std::int32_t AItemID);
  // Deletes every item row, then every category row (one transaction).
  void ClearAll();
  // Runs the shipped default script; nothing when there is none.
  void ImportDefaultData();
  // Replaces every category and item with the default script's in one
  // transaction: when the script is missing, fails or adds nothing, this
  // raises and the stored ones stay.
  void ResetToDefaultData();
  // Runs an SQL script file (an export of this module) in one transaction.
  void ImportFromSQL(const QString &AFileName);
  virtual void ExportToSQL(const QString &AFileName) = 0;

  std::int32_t GetDatabaseVersion();
  void SetDatabaseVersion(std::int32_t AVersion);
  // Table names compare without regard to letter case, as SQLite does.
  bool TableExists(const QString &ATableName);
  // The policy under which default and imported scripts run: INSERT into
  // this module's two tables, reads of them for look-ups by name, nothing else.
  TDatabaseScriptPolicy ScriptPolicy() const;

  // An SQL string literal: single quotes, inner ones doubled.
  static QString QuoteLiteral(const QString &AText);

protected:
  TCategorizedStorageCore(const QString &ADatabasePath, const QString &ADefaultDataPath);
  // Opening steps that need the module's virtual functions: called by the
  // module's constructor.
  void Open();
  virtual void InitializeDatabase() = 0;
  virtual void RegisterMigrations() {}
  virtual void MigrateDatabase(std::int32_t AFromVersion, std::int32_t AToVersion);
  void MigrateIfNeeded();
  void RequireWritable() const;
  // Writes AText as UTF-8 with a byte-order mark and CR LF line ends.
  static void WriteScriptFile(const QString &AFileName, const QStringList &ALines);
  QList<std::int32_t> SelectIds(const QString &ASql, const char *AParameter = nullptr, std::int64_t AValue = 0);
  // The statement for ASql, prepared once per storage and reset for this
  // use (bindings cleared): a save writes thousands of rows with the same
  // few statements, and compiling each anew cost more than running it.
  TDatabaseStatement &Cached(const QString &ASql);

  std::vector<TStorageMigration> FMigrations;

private:
  TDatabaseScriptResult RunScriptText(const QString &AScript);
  // Refuses a file whose objects of this module's names are not tables of
  // the shape it reads (a view there could make every read endless).
  void VerifySchema(TDatabaseConnection &AConnection) const;

  QString FDatabasePath;
  QString FDefaultDataPath;
  std::unique_ptr<QLockFile> FLock;
  bool FLocked = false;
  bool FReadOnly = false;
  std::unique_ptr<TDatabaseConnection> FDatabase;
  // After FDatabase: finalized before the connection closes.
  QHash<QString, std::shared_ptr<TDatabaseStatement>> FStatements;
};

template <class T, class C, class CC> class TBaseCategorizedStorage : public TCategorizedStorageCore
{
public:
  // Empties ACategories and loads every category with its items in display order.
  void LoadCategories(CC *ACategories)
  {
    if (!ACategories)
      return;
    ACategories->Clear();
    LoadAllCategories(*ACategories);
  }

  // Makes the tables equal to ACategories in one transaction. Item rows that
  // leave are deleted before anything is inserted, and stored categories are
  // renamed through temporary names first, so that removing a name and
  // adding it again, or swapping two names, never meets the UNIQUE name
  // constraint half-way. A category with a blank name and an invalid item
  // are skipped and counted; neither takes anything else with it.
  TSaveStatistics SaveCategories(CC *ACategories)
  {
    TSaveStatistics Statistics;
    if (!ACategories)
      return Statistics;
    try {
      RequireWritable();
      TDatabaseTransaction Transaction(Database());
      const QString Categories = GetCategoriesTableName();
      const QString Items = GetItemsTableName();
      const QList<std::int32_t> Stored = SelectIds(QStringLiteral("SELECT id FROM ") + Categories);
      QSet<std::int32_t> KeptCategories;
      QSet<std::int32_t> LiveItems;
      for (const auto &Category : ACategories->Categories()) {
        if (!Category->IsValid())
          continue;
        if (Category->ID() > 0 && Stored.contains(Category->ID()))
          KeptCategories.insert(Category->ID());
        for (const auto &Item : Category->Items())
          if (Item->IsValid() && Item->ID() > 0)
            LiveItems.insert(Item->ID());
      }
      // Stale items go first; stored categories take temporary names, so
      // that no live name meets a stored one; categories that left are
      // deleted last, after their moved items have found their new ones.
      for (const std::int32_t Id : SelectIds(QStringLiteral("SELECT id FROM ") + Items))
        if (!LiveItems.contains(Id))
          DeleteRow(Items, Id);
      for (const std::int32_t Id : Stored) {
        TDatabaseStatement Rename(Database(), QStringLiteral("UPDATE ") + Categories +
                                                QStringLiteral(" SET name = :name WHERE id = :id"));
        Rename.Bind(":name", QStringLiteral("\u0001pp-rename-") + QString::number(Id)).Bind(":id", std::int64_t{Id});
        Rename.Run();
      }
      for (const auto &Category : ACategories->Categories()) {
        if (!Category->IsValid()) {
          ++Statistics.InvalidCategoriesSkipped;
          continue;
        }
        if (!KeptCategories.contains(Category->ID()))
          Category->SetID(0); // its row is gone (or never was): a new one
        SaveCategoryRecord(*Category, Statistics);
        ++Statistics.CategoriesSaved;
      }
      for (const std::int32_t Id : Stored)
        if (!KeptCategories.contains(Id))
          DeleteRow(Categories, Id);
      Transaction.Commit();
    } catch (const std::exception &E) {
      RaiseSaveError(QStringLiteral("Couldn't save categories"), E);
    }
    return Statistics;
  }

  // Writes one category and its items (one transaction); nothing for an invalid one.
  void SaveCategory(C *ACategory)
  {
    if (!ACategory || !ACategory->IsValid())
      return;
    try {
      RequireWritable();
      TDatabaseTransaction Transaction(Database());
      TSaveStatistics Statistics;
      const QString Exists =
        QStringLiteral("SELECT id FROM ") + GetCategoriesTableName() + QStringLiteral(" WHERE id = :id");
      if (ACategory->ID() <= 0 || SelectIds(Exists, ":id", ACategory->ID()).isEmpty())
        ACategory->SetID(0);
      SaveCategoryRecord(*ACategory, Statistics);
      // Rows of this category that none of its items claims any more.
      QSet<std::int32_t> Written;
      for (const auto &Item : ACategory->Items())
        Written.insert(Item->ID());
      for (const std::int32_t Id : SelectIds(QStringLiteral("SELECT id FROM ") + GetItemsTableName() +
                                               QStringLiteral(" WHERE category_id = :category_id"),
                                             ":category_id", ACategory->ID()))
        if (!Written.contains(Id))
          DeleteRow(GetItemsTableName(), Id);
      Transaction.Commit();
    } catch (const std::exception &E) {
      RaiseSaveError(QStringLiteral("Couldn't save category"), E);
    }
  }

protected:
  using TCategorizedStorageCore::TCategorizedStorageCore;

  virtual std::int32_t InsertCategoryRow(const C &ACategory) = 0;
  virtual void UpdateCategoryRow(const C &ACategory) = 0;
  virtual std::int32_t InsertItemRow(const T &AItem, std::int32_t ACategoryID) = 0;
  virtual void UpdateItemRow(const T &AItem, std::int32_t ACategoryID) = 0;
  virtual void LoadCategoryItems(std::int32_t ACategoryID, C &ACategory) = 0;

  virtual void LoadAllCategories(CC &ACategories)
  {
    TDatabaseStatement Select(Database(), QStringLiteral("SELECT id, name, image_name, display_order FROM ") +
                                            GetCategoriesTableName() + QStringLiteral(" ORDER BY display_order"));
    while (Select.Step()) {
      auto Category = std::make_unique<C>();
      Category->SetID(static_cast<std::int32_t>(Select.ColumnInt64(0)));
      Category->SetName(Select.ColumnText(1));
      Category->SetImageName(Select.ColumnText(2));
      Category->SetDisplayOrder(static_cast<std::int32_t>(Select.ColumnInt64(3)));
      LoadCategoryItems(Category->ID(), *Category);
      ACategories.AppendCategory(std::move(Category));
    }
  }

  virtual void SaveCategoryRecord(C &ACategory, TSaveStatistics &AStatistics)
  {
    if (ACategory.ID() != 0)
      UpdateCategoryRow(ACategory);
    else
      ACategory.SetID(InsertCategoryRow(ACategory));
    SaveCategoryItems(ACategory, ACategory.ID(), AStatistics);
  }

  // Items keep their row when it still exists (moving it into this category
  // when it was in another); a vanished row is inserted anew.
  virtual void SaveCategoryItems(C &ACategory, std::int32_t ACategoryID, TSaveStatistics &AStatistics)
  {
    const QString Items = GetItemsTableName();
    QSet<std::int32_t> Written;
    for (const auto &Item : ACategory.Items()) {
      if (!Item->IsValid()) {
        ++AStatistics.InvalidItemsSkipped;
        continue;
      }
      if (Item->ID() > 0 && !Written.contains(Item->ID()) &&
          !SelectIds(QStringLiteral("SELECT category_id FROM ") + Items + QStringLiteral(" WHERE id = :id"), ":id",
                     Item->ID())
             .isEmpty())
        UpdateItemRow(*Item, ACategoryID);
      else
        Item->SetID(InsertItemRow(*Item, ACategoryID));
      Written.insert(Item->ID());
      ++AStatistics.ItemsSaved;
    }
  }

private:
  void DeleteRow(const QString &ATable, std::int32_t AId)
  {
    TDatabaseStatement Delete(Database(), QStringLiteral("DELETE FROM ") + ATable + QStringLiteral(" WHERE id = :id"));
    Delete.Bind(":id", std::int64_t{AId});
    Delete.Run();
  }
  [[noreturn]] static void RaiseSaveError(const QString &AText, const std::exception &AError);
};

// "Couldn't save ...: <cause>", the fixed part translated.
[[noreturn]] void RaiseStorageError(const QString &AFixedText, const std::exception &AError);

template <class T, class C, class CC>
void TBaseCategorizedStorage<T, C, CC>::RaiseSaveError(const QString &AText, const std::exception &AError)
{
  RaiseStorageError(AText, AError);
}
