/*
 * Keeps the tools and their categories in two SQLite tables, command_categories and commands,
 * through overrides of the shared categorized-storage base. Each row override writes or reads a
 * single category or tool row. On a database without the category table, InitializeDatabase does
 * the first run: it renames an older commands table, creates the schema, imports the defaults and
 * then moves the older tools into a "Custom Tools" category, counting moved and skipped ones.
 * ExportToSQL writes both tables out as a script of INSERT statements wrapped in one transaction.
 */
#include "tools/CommandListStorage.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

#include <QDateTime>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// A NULL column reads as a null QString, so optional fields such as operation or image_name come
// back empty instead of depending on what ColumnText gives for NULL.
QString NullableText(const TDatabaseStatement &AStatement, int AColumn)
{
  return AStatement.IsNull(AColumn) ? QString() : AStatement.ColumnText(AColumn);
}

// Prefers the message of the program's own categorized-items error; any other exception falls back
// to what(), read as UTF-8.
QString ErrorMessage(const std::exception &AError)
{
  if (const auto *Own = dynamic_cast<const ECategorizedItemsError *>(&AError))
    return Own->Message();
  return QString::fromUtf8(AError.what());
}

} // namespace

TCommandsStorage::TCommandsStorage(const QString &ADatabasePath, const QString &ADefaultDataPath)
  : TBaseCategorizedStorage(ADatabasePath, ADefaultDataPath)
{
  Open();
}

// The order matches the commands table in SchemaStatements, id first and display_order last.
QStringList TCommandsStorage::GetItemColumns() const
{
  return {u"id"_s,         u"category_id"_s, u"name"_s,       u"operation"_s,    u"file_name"_s,
          u"parameters"_s, u"directory"_s,   u"image_name"_s, u"display_order"_s};
}

// Every statement uses IF NOT EXISTS, so running the list on a database that already has some of
// these objects does not fail. Deleting a category removes its tools through ON DELETE CASCADE,
// provided the connection enforces foreign keys.
QStringList TCommandsStorage::SchemaStatements()
{
  return {
    u"CREATE TABLE IF NOT EXISTS db_version (module_name TEXT PRIMARY KEY, version INTEGER NOT NULL)"_s,
    u"CREATE TABLE IF NOT EXISTS command_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL "
    u"UNIQUE, image_name TEXT, display_order INTEGER NOT NULL DEFAULT 0)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_categories_name ON command_categories(name)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_categories_display_order ON command_categories(display_order)"_s,
    u"CREATE TABLE IF NOT EXISTS commands (id INTEGER PRIMARY KEY AUTOINCREMENT, category_id INTEGER NOT NULL, name "
    u"TEXT NOT NULL, operation TEXT, file_name TEXT NOT NULL, parameters TEXT, directory TEXT, image_name TEXT, "
    u"display_order INTEGER NOT NULL DEFAULT 0, FOREIGN KEY (category_id) REFERENCES command_categories(id) ON "
    u"DELETE CASCADE)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_commands_category ON commands(category_id)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_commands_name ON commands(name)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_commands_display_order ON commands(category_id, display_order)"_s,
  };
}

// Once the tools' category table exists nothing more happens: no version
// check and no default import (an emptied list stays empty).
void TCommandsStorage::InitializeDatabase()
{
  if (TableExists(GetCategoriesTableName()))
    return;
  try {
    // Commit is the last step, so the rename, schema, version, defaults and moved tools are
    // committed together only when every earlier step returned without throwing.
    TDatabaseTransaction Transaction(Database());
    // A "commands" table from before the categories: kept under another
    // name and its tools moved after the defaults, never dropped.
    const bool HasLegacy = TableExists(GetItemsTableName());
    // The rename must come before the schema: otherwise CREATE TABLE IF NOT EXISTS commands would
    // find the old table and keep its layout without category_id. When commands_legacy already
    // exists, no rename is attempted.
    if (HasLegacy && !TableExists(LegacyTableName()))
      Database().Execute(u"ALTER TABLE commands RENAME TO "_s + LegacyTableName());
    for (const QString &Statement : SchemaStatements())
      Database().Execute(Statement);
    SetDatabaseVersion(GetCurrentVersion());
    // Defaults go in before the legacy move, so the move can skip old tools equal to a default and
    // place the rest after the defaults.
    ImportDefaultData();
    if (HasLegacy)
      MoveLegacyCommands();
    Transaction.Commit();
  } catch (const std::exception &E) {
    // Any failure, including one from the defaults script or the move, is rethrown as a storage
    // exception naming the operation and the database path.
    throw ECommandStorageException(Format(T(u"Couldn't create tables: %s"_s), ErrorMessage(E)), u"CreateTables"_s,
                                   DatabasePath());
  }
}

// The older table had one row per tool without categories; the columns it
// has are read by name, the others count as empty. Its tools go into
// "Custom Tools" after the defaults; one equal to a stored tool, or without
// a name or a file name, is skipped.
void TCommandsStorage::MoveLegacyCommands()
{
  // Column names of the old table are lowered so the checks below match however they were spelled;
  // SQLite compares column names without regard to case, so the lowered names still select the
  // right columns.
  QSet<QString> Columns;
  {
    TDatabaseStatement Info(Database(), u"SELECT name FROM pragma_table_info(:table)"_s);
    Info.Bind(":table", LegacyTableName());
    while (Info.Step())
      Columns.insert(AsciiLower(Info.ColumnText(0)));
  }
  // A column the old table lacks is selected as the literal NULL. For example, a table without
  // operation yields SELECT name, NULL, file_name, ... and its tools get an empty operation.
  const auto Column = [&](const QString &AName) { return Columns.contains(AName) ? AName : u"NULL"_s; };
  // Without name or file_name no old row could be valid, so nothing is moved and nothing is
  // counted as skipped.
  if (!Columns.contains(u"name"_s) || !Columns.contains(u"file_name"_s))
    return;
  TCommandCategories Stored;
  LoadAllCategories(Stored);
  const QString CategoryName = T(u"Custom Tools"_s);
  // An existing category with the translated "Custom Tools" name is reused, and the moved tools
  // follow its current items: with 3 items there, they get display orders 3, 4 and 5.
  TCommandCategory *Target = Stored.FindCategoryByName(CategoryName);
  std::int32_t CategoryID = Target ? Target->ID() : 0;
  std::int32_t NextOrder = Target ? Target->GetItemCount() : 0;
  // Ordering by rowid keeps the old list's order in the new category.
  TDatabaseStatement Rows(Database(), u"SELECT "_s + Column(u"name"_s) + u", "_s + Column(u"operation"_s) + u", "_s +
                                        Column(u"file_name"_s) + u", "_s + Column(u"parameters"_s) + u", "_s +
                                        Column(u"directory"_s) + u", "_s + Column(u"image_name"_s) + u" FROM "_s +
                                        LegacyTableName() + u" ORDER BY rowid"_s);
  std::vector<std::unique_ptr<TCommand>> Moved;
  while (Rows.Step()) {
    auto Command = std::make_unique<TCommand>(NullableText(Rows, 0), NullableText(Rows, 1), NullableText(Rows, 2),
                                              NullableText(Rows, 3), NullableText(Rows, 4), NullableText(Rows, 5));
    const auto Same = [&](const auto &AOther) { return Command->Equals(*AOther); };
    // A tool is a duplicate when Equals matches a tool already taken from the old table or any
    // tool in any stored category, the just-imported defaults included.
    bool Duplicate = std::any_of(Moved.begin(), Moved.end(), Same);
    for (const auto &Category : Stored.Categories())
      Duplicate = Duplicate || std::any_of(Category->Items().begin(), Category->Items().end(), Same);
    if (!Command->IsValid() || Duplicate) {
      ++FLegacySkipped;
      continue;
    }
    Moved.push_back(std::move(Command));
  }
  // The category is created only when at least one tool will go into it, so an old table holding
  // only duplicates leaves no empty Custom Tools behind.
  if (Moved.empty())
    return;
  if (CategoryID == 0) {
    TDatabaseStatement Insert(Database(),
                              u"INSERT INTO command_categories (name, display_order) VALUES (:name, :display_order)"_s);
    // Display order 999 places a new Custom Tools after categories with smaller orders; its first
    // moved tool then gets order 0.
    Insert.Bind(":name", CategoryName).Bind(":display_order", std::int64_t{999});
    Insert.Run();
    CategoryID = static_cast<std::int32_t>(Database().LastInsertRowId());
  }
  for (auto &Command : Moved) {
    Command->SetDisplayOrder(NextOrder++);
    InsertItemRow(*Command, CategoryID);
    ++FLegacyMoved;
  }
}

// The new id is read from the connection's last inserted row, so no other insert may run on this
// connection between Run and that read.
std::int32_t TCommandsStorage::InsertCategoryRow(const TCommandCategory &ACategory)
{
  TDatabaseStatement Insert(Database(), u"INSERT INTO command_categories (name, image_name, display_order) VALUES "
                                        u"(:name, :image_name, :display_order)"_s);
  Insert.Bind(":name", ACategory.Name())
    .Bind(":image_name", ACategory.GetImageName())
    .Bind(":display_order", std::int64_t{ACategory.DisplayOrder()});
  Insert.Run();
  return static_cast<std::int32_t>(Database().LastInsertRowId());
}

void TCommandsStorage::UpdateCategoryRow(const TCommandCategory &ACategory)
{
  TDatabaseStatement Update(Database(), u"UPDATE command_categories SET name = :name, image_name = :image_name, "
                                        u"display_order = :display_order WHERE id = :id"_s);
  Update.Bind(":name", ACategory.Name())
    .Bind(":image_name", ACategory.GetImageName())
    .Bind(":display_order", std::int64_t{ACategory.DisplayOrder()})
    .Bind(":id", std::int64_t{ACategory.ID()});
  Update.Run();
}

// Cached hands back a statement that outlives this call; every one of the eight parameters is
// bound again before each Run, so no value carries over from an earlier tool.
std::int32_t TCommandsStorage::InsertItemRow(const TCommand &AItem, std::int32_t ACategoryID)
{
  TDatabaseStatement &Insert =
    Cached(u"INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, "
           u"image_name, display_order) VALUES (:category_id, :name, :operation, :file_name, "
           u":parameters, :directory, :image_name, :display_order)"_s);
  Insert.Bind(":category_id", std::int64_t{ACategoryID})
    .Bind(":name", AItem.Name())
    .Bind(":operation", AItem.Operation())
    .Bind(":file_name", AItem.FileName())
    .Bind(":parameters", AItem.Parameters())
    .Bind(":directory", AItem.Directory())
    .Bind(":image_name", AItem.GetImageName())
    .Bind(":display_order", std::int64_t{AItem.DisplayOrder()});
  Insert.Run();
  return static_cast<std::int32_t>(Database().LastInsertRowId());
}

// category_id is written as well, so an update can also move a tool to another category; the row
// is found by the tool's own ID.
void TCommandsStorage::UpdateItemRow(const TCommand &AItem, std::int32_t ACategoryID)
{
  TDatabaseStatement &Update =
    Cached(u"UPDATE commands SET category_id = :category_id, name = :name, operation = :operation, "
           u"file_name = :file_name, parameters = :parameters, directory = :directory, image_name = "
           u":image_name, display_order = :display_order WHERE id = :id"_s);
  Update.Bind(":category_id", std::int64_t{ACategoryID})
    .Bind(":name", AItem.Name())
    .Bind(":operation", AItem.Operation())
    .Bind(":file_name", AItem.FileName())
    .Bind(":parameters", AItem.Parameters())
    .Bind(":directory", AItem.Directory())
    .Bind(":image_name", AItem.GetImageName())
    .Bind(":display_order", std::int64_t{AItem.DisplayOrder()})
    .Bind(":id", std::int64_t{AItem.ID()});
  Update.Run();
}

// Tools come back sorted by display_order. The id is set on the new tool, and the stored order is
// set on the pointer AddItem returns.
void TCommandsStorage::LoadCategoryItems(std::int32_t ACategoryID, TCommandCategory &ACategory)
{
  TDatabaseStatement Select(Database(), u"SELECT id, name, operation, file_name, parameters, directory, image_name, "
                                        u"display_order FROM commands WHERE category_id = :category_id ORDER BY "
                                        u"display_order"_s);
  Select.Bind(":category_id", std::int64_t{ACategoryID});
  while (Select.Step()) {
    auto Command =
      std::make_unique<TCommand>(NullableText(Select, 1), NullableText(Select, 2), NullableText(Select, 3),
                                 NullableText(Select, 4), NullableText(Select, 5), NullableText(Select, 6));
    Command->SetID(static_cast<std::int32_t>(Select.ColumnInt64(0)));
    ACategory.AddItem(std::move(Command))->SetDisplayOrder(static_cast<std::int32_t>(Select.ColumnInt64(7)));
  }
}

// Ids are written with the rows, so running the script on empty tables recreates the same ids and
// the links from tools to categories stay intact.
void TCommandsStorage::ExportToSQL(const QString &AFileName)
{
  QStringList Lines{u"-- Export from commands Database"_s,
                    u"-- Generated: "_s + FormatDateTimeClassic(u"yyyy-mm-dd hh:nn:ss"_s, QDateTime::currentDateTime()),
                    QString(),
                    u"BEGIN TRANSACTION;"_s,
                    QString(),
                    u"-- Categories"_s};
  {
    TDatabaseStatement Select(
      Database(), u"SELECT id, name, image_name, display_order FROM command_categories ORDER BY display_order"_s);
    // Text values go through QuoteLiteral; ids and display orders are written as bare numbers.
    while (Select.Step())
      Lines << u"INSERT INTO command_categories (id, name, image_name, display_order) VALUES ("_s +
                 QString::number(Select.ColumnInt64(0)) + u", "_s + QuoteLiteral(NullableText(Select, 1)) + u", "_s +
                 QuoteLiteral(NullableText(Select, 2)) + u", "_s + QString::number(Select.ColumnInt64(3)) + u");"_s;
  }
  Lines << QString() << u"-- commands"_s;
  {
    TDatabaseStatement Select(Database(),
                              u"SELECT id, category_id, name, operation, file_name, parameters, directory, image_name, "
                              u"display_order FROM commands ORDER BY category_id, display_order"_s);
    while (Select.Step()) {
      QString Line = u"INSERT INTO commands (id, category_id, name, operation, file_name, parameters, directory, "
                     u"image_name, display_order) VALUES ("_s +
                     QString::number(Select.ColumnInt64(0)) + u", "_s + QString::number(Select.ColumnInt64(1));
      // Columns 2 to 7 are the six text fields, name through image_name, each quoted the same way.
      for (int Column = 2; Column <= 7; ++Column)
        Line += u", "_s + QuoteLiteral(NullableText(Select, Column));
      Lines << Line + u", "_s + QString::number(Select.ColumnInt64(8)) + u");"_s;
    }
  }
  Lines << QString() << u"COMMIT;"_s;
  // The file is written only once every row of both tables has been read into Lines.
  WriteScriptFile(AFileName, Lines);
}
