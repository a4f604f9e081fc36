/*
 * Keeps presets and their categories in two database tables and supplies the SQL that
 * TBaseCategorizedStorage runs on them. InitializeDatabase picks one of three paths. With a
 * recorded version, it migrates if needed and refills an empty category table with defaults.
 * Existing tables without a version only get that refill. Otherwise the schema, the version, the
 * default data and any presets of the old message_presets table are created in one transaction.
 * The row methods bind model fields to named parameters and return new ids narrowed to 32 bits,
 * and ExportToSQL dumps both tables as an INSERT script.
 */
#include "presets/PresetsStorage.h"

#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

// Name of the older single table whose rows MoveLegacyPresets carries over and then drops.
const QString LegacyTable = u"message_presets"_s;

// Maps a NULL column to an empty QString without calling ColumnText on it.
QString NullableText(const TDatabaseStatement &AStatement, int AColumn)
{
  return AStatement.IsNull(AColumn) ? QString() : AStatement.ColumnText(AColumn);
}

} // namespace

TPresetsStorage::TPresetsStorage(const QString &ADatabasePath, const QString &ADefaultDataPath)
  : TBaseCategorizedStorage(ADatabasePath, ADefaultDataPath)
{
  Open();
}

QStringList TPresetsStorage::GetItemColumns() const
{
  return {u"id"_s,           u"category_id"_s,  u"name"_s,         u"message_title"_s,
          u"message_text"_s, u"message_type"_s, u"display_order"_s};
}

// Every statement uses IF NOT EXISTS, so running the list again on a built database changes
// nothing. Category names are UNIQUE, and the presets' foreign key declares ON DELETE CASCADE.
QStringList TPresetsStorage::SchemaStatements()
{
  return {
    u"CREATE TABLE IF NOT EXISTS db_version (module_name TEXT PRIMARY KEY, version INTEGER NOT NULL)"_s,
    u"CREATE TABLE IF NOT EXISTS preset_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL "
    u"UNIQUE, image_name TEXT, display_order INTEGER NOT NULL DEFAULT 0)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_categories_name ON preset_categories(name)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_categories_display_order ON preset_categories(display_order)"_s,
    u"CREATE TABLE IF NOT EXISTS presets (id INTEGER PRIMARY KEY AUTOINCREMENT, category_id INTEGER NOT NULL, "
    u"name TEXT NOT NULL, message_title TEXT, message_text TEXT NOT NULL, message_type INTEGER NOT NULL DEFAULT "
    u"0, display_order INTEGER NOT NULL DEFAULT 0, FOREIGN KEY (category_id) REFERENCES preset_categories(id) ON "
    u"DELETE CASCADE)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_presets_category ON presets(category_id)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_presets_name ON presets(name)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_presets_display_order ON presets(category_id, display_order)"_s,
  };
}

void TPresetsStorage::InitializeDatabase()
{
  // A recorded version means this module set up the schema before.
  if (GetDatabaseVersion() != 0) {
    MigrateIfNeeded();
    ImportDefaultsIfEmpty();
    return;
  }
  // Tables without a version row are used as they are; no version is written on this path.
  if (TableExists(GetCategoriesTableName())) {
    ImportDefaultsIfEmpty();
    return;
  }
  // All creation steps share one transaction and Commit comes last, so an exception from any step
  // skips Commit and goes to RaiseStorageError.
  try {
    TDatabaseTransaction Transaction(Database());
    for (const QString &Statement : SchemaStatements())
      Database().Execute(Statement);
    SetDatabaseVersion(GetCurrentVersion());
    // Defaults go in before the legacy move, so the move can find an existing Custom Presets
    // category and can skip legacy rows that duplicate a default preset.
    ImportDefaultData();
    if (TableExists(LegacyTable))
      MoveLegacyPresets();
    Transaction.Commit();
  } catch (const std::exception &E) {
    RaiseStorageError(u"Couldn't create tables"_s, E);
  }
}

// Does nothing when the category table is absent or holds at least one row. If the count query
// returns no row, the defaults are imported as for an empty table.
void TPresetsStorage::ImportDefaultsIfEmpty()
{
  if (!TableExists(GetCategoriesTableName()))
    return;
  TDatabaseStatement Count(Database(), u"SELECT COUNT(*) FROM preset_categories"_s);
  if (Count.Step() && Count.ColumnInt64(0) >= 1)
    return;
  try {
    TDatabaseTransaction Transaction(Database());
    ImportDefaultData();
    Transaction.Commit();
  } catch (const std::exception &E) {
    RaiseStorageError(u"Couldn't import default presets"_s, E);
  }
}

// Presets of the program's earlier single table go into "Custom Presets",
// after the defaults, unless a preset with the same title and text exists.
// A row without a name or a text is skipped (the new table requires both);
// a missing title equals an empty one.
void TPresetsStorage::MoveLegacyPresets()
{
  // The category is looked up by its translated name; names are UNIQUE, so at most one row
  // matches.
  const QString CategoryName = T(u"Custom Presets"_s);
  std::int64_t CategoryID = 0;
  {
    TDatabaseStatement Find(Database(), u"SELECT id FROM preset_categories WHERE name = :name"_s);
    Find.Bind(":name", CategoryName);
    if (Find.Step())
      CategoryID = Find.ColumnInt64(0);
  }
  // When the category is absent, it is created with display order 999.
  if (CategoryID == 0) {
    TDatabaseStatement Insert(Database(),
                              u"INSERT INTO preset_categories (name, display_order) VALUES (:name, :display_order)"_s);
    Insert.Bind(":name", CategoryName).Bind(":display_order", std::int64_t{999});
    Insert.Run();
    CategoryID = Database().LastInsertRowId();
  }
  // Numbering continues after the category's highest order, and COALESCE makes an empty category
  // start at 0 (-1 + 1). Example: existing orders 0 to 4 give 5.
  std::int64_t NextOrder = 0;
  {
    TDatabaseStatement Max(Database(),
                           u"SELECT COALESCE(MAX(display_order), -1) FROM presets WHERE category_id = :category_id"_s);
    Max.Bind(":category_id", CategoryID);
    if (Max.Step())
      NextOrder = Max.ColumnInt64(0) + 1;
  }
  TDatabaseStatement Rows(Database(), u"SELECT name, type, title, text FROM message_presets"_s);
  // The duplicate check spans every category, and rows inserted by this loop count too, so a
  // second identical legacy row is skipped.
  TDatabaseStatement Exists(Database(),
                            u"SELECT COUNT(*) FROM presets WHERE COALESCE(message_title, '') = :message_title AND "
                            u"message_text = :message_text"_s);
  while (Rows.Step()) {
    // The legacy columns are name, type, title, text, so the constructor takes columns 0, 2 and 3,
    // plus the type from column 1 passed through ClampMessageType.
    TPreset Preset(NullableText(Rows, 0), NullableText(Rows, 2), NullableText(Rows, 3),
                   ClampMessageType(Rows.ColumnInt64(1)));
    if (!Preset.IsValid()) {
      ++FLegacySkipped;
      continue;
    }
    // Reset clears the previous row's run before the new values are bound, so one statement serves
    // every row.
    Exists.Reset();
    Exists.Bind(":message_title", Preset.MessageTitle()).Bind(":message_text", Preset.MessageText());
    if (Exists.Step() && Exists.ColumnInt64(0) > 0) {
      ++FLegacySkipped;
      continue;
    }
    Exists.Reset();
    // Moved presets take consecutive orders after the existing ones.
    Preset.SetDisplayOrder(static_cast<std::int32_t>(NextOrder++));
    InsertItemRow(Preset, static_cast<std::int32_t>(CategoryID));
    ++FLegacyMoved;
  }
  // The drop runs inside the creation transaction begun in InitializeDatabase, after every row has
  // been handled.
  Database().Execute(u"DROP TABLE "_s + LegacyTable);
}

// Returns the new row id narrowed to 32 bits; a duplicate category name violates the UNIQUE
// constraint on name.
std::int32_t TPresetsStorage::InsertCategoryRow(const TPresetCategory &ACategory)
{
  TDatabaseStatement Insert(Database(), u"INSERT INTO preset_categories (name, image_name, display_order) VALUES "
                                        u"(:name, :image_name, :display_order)"_s);
  Insert.Bind(":name", ACategory.Name())
    .Bind(":image_name", ACategory.GetImageName())
    .Bind(":display_order", std::int64_t{ACategory.DisplayOrder()});
  Insert.Run();
  return static_cast<std::int32_t>(Database().LastInsertRowId());
}

// Rewrites all three columns of the row matching the category's ID; an ID with no row updates
// nothing.
void TPresetsStorage::UpdateCategoryRow(const TPresetCategory &ACategory)
{
  TDatabaseStatement Update(Database(), u"UPDATE preset_categories SET name = :name, image_name = :image_name, "
                                        u"display_order = :display_order WHERE id = :id"_s);
  Update.Bind(":name", ACategory.Name())
    .Bind(":image_name", ACategory.GetImageName())
    .Bind(":display_order", std::int64_t{ACategory.DisplayOrder()})
    .Bind(":id", std::int64_t{ACategory.ID()});
  Update.Run();
}

std::int32_t TPresetsStorage::InsertItemRow(const TPreset &AItem, std::int32_t ACategoryID)
{
  // Taken from Cached rather than built on each call, unlike the category statements; every
  // parameter is bound again each time.
  TDatabaseStatement &Insert =
    Cached(u"INSERT INTO presets (category_id, name, message_title, message_text, message_type, "
           u"display_order) VALUES (:category_id, :name, :message_title, :message_text, "
           u":message_type, :display_order)"_s);
  Insert.Bind(":category_id", std::int64_t{ACategoryID})
    .Bind(":name", AItem.Name())
    .Bind(":message_title", AItem.MessageTitle())
    .Bind(":message_text", AItem.MessageText())
    .Bind(":message_type", std::int64_t{AItem.MessageType()})
    .Bind(":display_order", std::int64_t{AItem.DisplayOrder()});
  Insert.Run();
  return static_cast<std::int32_t>(Database().LastInsertRowId());
}

// Also rewrites category_id, so the same call can move a preset into another category.
void TPresetsStorage::UpdateItemRow(const TPreset &AItem, std::int32_t ACategoryID)
{
  TDatabaseStatement &Update = Cached(u"UPDATE presets SET category_id = :category_id, name = :name, message_title = "
                                      u":message_title, message_text = :message_text, message_type = :message_type, "
                                      u"display_order = :display_order WHERE id = :id"_s);
  Update.Bind(":category_id", std::int64_t{ACategoryID})
    .Bind(":name", AItem.Name())
    .Bind(":message_title", AItem.MessageTitle())
    .Bind(":message_text", AItem.MessageText())
    .Bind(":message_type", std::int64_t{AItem.MessageType()})
    .Bind(":display_order", std::int64_t{AItem.DisplayOrder()})
    .Bind(":id", std::int64_t{AItem.ID()});
  Update.Run();
}

// Loads presets in display_order order; a NULL title or text becomes an empty string, and the
// stored type goes through ClampMessageType.
void TPresetsStorage::LoadCategoryItems(std::int32_t ACategoryID, TPresetCategory &ACategory)
{
  TDatabaseStatement Select(Database(), u"SELECT id, name, message_title, message_text, message_type, "
                                        u"display_order FROM presets WHERE category_id = :category_id ORDER BY "
                                        u"display_order"_s);
  Select.Bind(":category_id", std::int64_t{ACategoryID});
  while (Select.Step()) {
    auto Preset = std::make_unique<TPreset>(NullableText(Select, 1), NullableText(Select, 2), NullableText(Select, 3),
                                            ClampMessageType(Select.ColumnInt64(4)));
    Preset->SetID(static_cast<std::int32_t>(Select.ColumnInt64(0)));
    // Kept as stored: AddItem numbers by position, loading takes the saved order.
    ACategory.AddItem(std::move(Preset))->SetDisplayOrder(static_cast<std::int32_t>(Select.ColumnInt64(5)));
  }
}

// Writes a script that recreates both tables' rows with their original ids, so each preset's
// category_id still matches after replay. Texts go through QuoteLiteral, numbers are written as
// integers, and the whole script is wrapped in one transaction.
void TPresetsStorage::ExportToSQL(const QString &AFileName)
{
  QStringList Lines{u"-- Export from Presets Database"_s,
                    u"-- Generated: "_s + FormatDateTimeClassic(u"yyyy-mm-dd hh:nn:ss"_s, QDateTime::currentDateTime()),
                    QString(),
                    u"BEGIN TRANSACTION;"_s,
                    QString(),
                    u"-- Categories"_s};
  {
    // Categories are written first, so the presets' foreign keys have their targets when the
    // script runs in order.
    TDatabaseStatement Select(
      Database(), u"SELECT id, name, image_name, display_order FROM preset_categories ORDER BY display_order"_s);
    while (Select.Step())
      Lines << u"INSERT INTO preset_categories (id, name, image_name, display_order) VALUES ("_s +
                 QString::number(Select.ColumnInt64(0)) + u", "_s + QuoteLiteral(NullableText(Select, 1)) + u", "_s +
                 QuoteLiteral(NullableText(Select, 2)) + u", "_s + QString::number(Select.ColumnInt64(3)) + u");"_s;
  }
  Lines << QString() << u"-- Presets"_s;
  {
    TDatabaseStatement Select(Database(), u"SELECT id, category_id, name, message_title, message_text, message_type, "
                                          u"display_order FROM presets ORDER BY category_id, display_order"_s);
    // Concatenated, not formatted: a text holding "%1" must stay as it is.
    while (Select.Step())
      Lines << u"INSERT INTO presets (id, category_id, name, message_title, message_text, message_type, "
               u"display_order) VALUES ("_s +
                 QString::number(Select.ColumnInt64(0)) + u", "_s + QString::number(Select.ColumnInt64(1)) + u", "_s +
                 QuoteLiteral(NullableText(Select, 2)) + u", "_s + QuoteLiteral(NullableText(Select, 3)) + u", "_s +
                 QuoteLiteral(NullableText(Select, 4)) + u", "_s + QString::number(Select.ColumnInt64(5)) + u", "_s +
                 QString::number(Select.ColumnInt64(6)) + u");"_s;
  }
  Lines << QString() << u"COMMIT;"_s;
  WriteScriptFile(AFileName, Lines);
}
