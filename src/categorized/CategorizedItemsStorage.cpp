/*
 * Keeps one module's categories and items in an SQLite file and does the work that does not depend
 * on the item kind. Open prepares the folder and file, takes a per-module lock file, and opens the
 * connection with a schema check. It then lets the module register migrations and create its
 * tables. The lock and the file's write protection decide IsWritable, which every changing method
 * checks first through RequireWritable. Public operations rethrow failures with a translated fixed
 * text in front of the cause.
 */
#include "categorized/CategorizedItemsStorage.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonTextDecoding.h"
#include "languages/LanguagesTranslation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Scripts are small; anything far larger is not one of ours.
constexpr qint64 MaxScriptSize = 64 * 1024 * 1024;

// Keeps the storage's own message as it is; any other exception's what() text is read as UTF-8.
QString ErrorText(const std::exception &AError)
{
  if (const auto *Own = dynamic_cast<const ECategorizedItemsError *>(&AError))
    return Own->Message();
  return QString::fromUtf8(AError.what());
}

QString ReadScript(const QString &AFileName)
{
  QFile File(AFileName);
  if (!File.open(QIODevice::ReadOnly))
    throw ECategorizedItemsError(File.errorString());
  // The size is checked before readAll, so a huge file is refused without being loaded into
  // memory.
  if (File.size() > MaxScriptSize)
    throw ECategorizedItemsError(T(u"File is too large"_s) + u": "_s + AFileName);
  return DecodeTextBytes(File.readAll());
}

// The database holds what the user keeps private (tools with their command
// lines): its folder is the owner's alone when we create it, the file always.
void PrepareDatabaseFile(const QString &APath)
{
  const QFileInfo Info(APath);
  QDir Folder = Info.absoluteDir();
  if (!Folder.exists()) {
    // mkpath also creates every missing parent; only a folder made here is limited to the owner,
    // and an existing one keeps its mode.
    if (!Folder.mkpath(u"."_s))
      throw ECategorizedItemsError(T(u"Couldn't create the folder"_s) + u": "_s + Folder.absolutePath());
    QFile::setPermissions(Folder.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  if (!Info.exists()) {
    QFile File(APath);
    if (File.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      File.close();
  } else if (!Info.isSymLink()) {
    // Only access is taken away: a file its owner made read-only stays so.
    // By name, never by opening it: closing a descriptor of the file would
    // drop the locks this process's connections hold on it.
    const QFileDevice::Permissions Owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions Current = Info.permissions();
    // Only group or other bits cause a change, and then just the owner bits remain: 0644 becomes
    // 0600, 0444 becomes 0400, and 0600 is left alone.
    if (Current & ~(Owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
      QFile::setPermissions(APath, Current & Owner);
  }
}

} // namespace

void RaiseStorageError(const QString &AFixedText, const std::exception &AError)
{
  // Only the fixed text goes through T; the cause is added untranslated, as in "Couldn't delete
  // item: <cause>".
  throw ECategorizedItemsError(T(AFixedText) + u": "_s + ErrorText(AError));
}

TCategorizedStorageCore::TCategorizedStorageCore(const QString &ADatabasePath, const QString &ADefaultDataPath)
  : FDatabasePath(ADatabasePath), FDefaultDataPath(ADefaultDataPath)
{}

TCategorizedStorageCore::~TCategorizedStorageCore() = default;

void TCategorizedStorageCore::Open()
{
  if (FDatabasePath == u":memory:"_s)
    FLocked = true; // private to this connection
  else {
    PrepareDatabaseFile(FDatabasePath);
    // One running instance writes a module's tables; a second one that saved
    // its own (older) copy at exit would delete what the first one added.
    FLock = std::make_unique<QLockFile>(FDatabasePath + u'.' + GetModuleName() + u".lock"_s);
    FLock->setStaleLockTime(0); // only a lock whose process has gone is stale
    // tryLock(0) does not wait: an instance that loses the lock still opens the database, but
    // IsWritable becomes false.
    FLocked = FLock->tryLock(0);
  }
  TDatabaseConnection::TOpenOptions Options;
  // A write-protected file is opened read-only from the start; after that, FReadOnly takes the
  // connection's own answer.
  Options.ReadOnly = FDatabasePath != u":memory:"_s && TDatabaseConnection::IsWriteProtected(FDatabasePath);
  Options.Verify = [this](TDatabaseConnection &AConnection) { VerifySchema(AConnection); };
  FDatabase = std::make_unique<TDatabaseConnection>(FDatabasePath, Options);
  FReadOnly = FDatabase->IsReadOnly();
  RegisterMigrations();
  // A read-only or unlocked instance leaves an existing file's tables alone and initializes only
  // when the category table is missing.
  if (IsWritable() || !TableExists(GetCategoriesTableName()))
    InitializeDatabase();
}

void TCategorizedStorageCore::VerifySchema(TDatabaseConnection &AConnection) const
{
  QStringList Problems;
  const auto Check = [&](const QString &ATable, const QStringList &AColumns) {
    const QString Problem = AConnection.TableShapeProblem(ATable, AColumns);
    if (!Problem.isEmpty())
      Problems << Problem;
  };
  Check(u"db_version"_s, {u"module_name"_s, u"version"_s});
  Check(GetCategoriesTableName(), {u"id"_s, u"name"_s, u"image_name"_s, u"display_order"_s});
  // Without the category table an item table of the same name is an older
  // one, moved when the tables are created: of any columns.
  const bool Categorized = Problems.isEmpty() && AConnection.TableExists(GetCategoriesTableName());
  // A file holding only an older item table of this name passes with any columns; once the
  // category table exists, the item table must have GetItemColumns.
  Check(GetItemsTableName(), Categorized ? GetItemColumns() : QStringList());
  for (const QString &Legacy : GetLegacyTableNames())
    Check(Legacy, {});
  if (!Problems.isEmpty())
    throw ECategorizedItemsError(T(u"The database cannot be used"_s) + u": "_s + FDatabasePath + u": "_s +
                                 Problems.join(u"; "_s));
}

bool TCategorizedStorageCore::DatabaseExists() const { return QFileInfo::exists(FDatabasePath); }

void TCategorizedStorageCore::RequireWritable() const
{
  // Read-only is tested first, so a read-only file reports that even when another instance also
  // holds the lock.
  if (FReadOnly)
    throw ECategorizedItemsError(T(u"The database is read-only; changes are not saved"_s));
  if (!FLocked)
    throw ECategorizedItemsError(
      T(u"The database is in use by another running instance of the program; changes are not saved"_s));
}

TDatabaseStatement &TCategorizedStorageCore::Cached(const QString &ASql)
{
  std::shared_ptr<TDatabaseStatement> &Statement = FStatements[ASql];
  if (!Statement)
    Statement = std::make_shared<TDatabaseStatement>(*FDatabase, ASql);
  // The statement is prepared once, on first use, and then kept for the storage's lifetime. Reset
  // puts a statement left in the middle of its results back at the start. As a result, a second
  // Cached call with the same SQL restarts a use that is still being stepped.
  Statement->Reset();
  Statement->ClearBindings();
  return *Statement;
}

QList<std::int32_t> TCategorizedStorageCore::SelectIds(const QString &ASql, const char *AParameter, std::int64_t AValue)
{
  TDatabaseStatement &Select = Cached(ASql);
  if (AParameter)
    Select.Bind(AParameter, AValue);
  QList<std::int32_t> Result;
  while (Select.Step())
    Result.append(static_cast<std::int32_t>(Select.ColumnInt64(0)));
  return Result;
}

bool TCategorizedStorageCore::TableExists(const QString &ATableName)
{
  TDatabaseStatement Select(*FDatabase,
                            u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(:name)"_s);
  Select.Bind(":name", ATableName);
  return Select.Step();
}

std::int32_t TCategorizedStorageCore::GetDatabaseVersion()
{
  // Version 0 stands for no version table, no row for this module, or a database error while
  // reading it.
  try {
    if (!TableExists(u"db_version"_s))
      return 0;
    TDatabaseStatement Select(*FDatabase, u"SELECT version FROM db_version WHERE module_name = :module_name"_s);
    Select.Bind(":module_name", GetModuleName());
    return Select.Step() ? static_cast<std::int32_t>(Select.ColumnInt64(0)) : 0;
  } catch (const EDatabaseError &) {
    return 0;
  }
}

void TCategorizedStorageCore::SetDatabaseVersion(std::int32_t AVersion)
{
  // Deleting and then inserting works whether or not the module's row exists; no transaction is
  // opened here, so the caller's applies.
  TDatabaseStatement Delete(*FDatabase, u"DELETE FROM db_version WHERE module_name = :module_name"_s);
  Delete.Bind(":module_name", GetModuleName());
  Delete.Run();
  TDatabaseStatement Insert(*FDatabase,
                            u"INSERT INTO db_version (module_name, version) VALUES (:module_name, :version)"_s);
  Insert.Bind(":module_name", GetModuleName()).Bind(":version", std::int64_t{AVersion});
  Insert.Run();
}

void TCategorizedStorageCore::MigrateDatabase(std::int32_t AFromVersion, std::int32_t AToVersion)
{
  std::int32_t Version = AFromVersion;
  // This is one pass in registration order, and a migration runs only when its FromVersion equals
  // the version reached so far. Registered as 1→2 then 2→3, a move from 1 to 3 runs both; listed
  // the other way round, only 1→2 runs.
  for (const TStorageMigration &Migration : FMigrations)
    if (Migration.FromVersion == Version && Migration.ToVersion <= AToVersion && Migration.MigrationProc) {
      Migration.MigrationProc(*FDatabase);
      Version = Migration.ToVersion;
    }
  SetDatabaseVersion(AToVersion);
}

void TCategorizedStorageCore::MigrateIfNeeded()
{
  const std::int32_t Stored = GetDatabaseVersion();
  // A stored version at or above the current one is left alone, so a file written by a newer
  // module is not changed.
  if (Stored >= GetCurrentVersion())
    return;
  // All migration steps and the version row share one transaction; an exception skips Commit.
  TDatabaseTransaction Transaction(*FDatabase);
  MigrateDatabase(Stored, GetCurrentVersion());
  Transaction.Commit();
}

TDatabaseScriptPolicy TCategorizedStorageCore::ScriptPolicy() const
{
  TDatabaseScriptPolicy Policy;
  Policy.InsertTables = {GetCategoriesTableName(), GetItemsTableName()};
  Policy.ReadTables = Policy.InsertTables;
  Policy.Functions = TDatabaseScriptPolicy::CommonFunctions();
  return Policy;
}

TDatabaseScriptResult TCategorizedStorageCore::RunScriptText(const QString &AScript)
{
  return RunDatabaseScript(*FDatabase, AScript, ScriptPolicy());
}

void TCategorizedStorageCore::ImportDefaultData()
{
  // A blank path, a missing file or a folder counts as having no defaults and is skipped silently;
  // read and script errors still propagate.
  if (Trim(FDefaultDataPath).isEmpty() || !QFileInfo(FDefaultDataPath).isFile())
    return;
  RunScriptText(ReadScript(FDefaultDataPath));
}

void TCategorizedStorageCore::ResetToDefaultData()
{
  try {
    RequireWritable();
    if (Trim(FDefaultDataPath).isEmpty() || !QFileInfo(FDefaultDataPath).isFile())
      throw ECategorizedItemsError(T(u"File not found"_s) + u": "_s +
                                   (FDefaultDataPath.isEmpty() ? T(u"default data"_s) : FDefaultDataPath));
    // The script is read before the transaction and the deletes, so an unreadable file leaves the
    // stored data as it was.
    const QString Script = ReadScript(FDefaultDataPath);
    TDatabaseTransaction Transaction(*FDatabase);
    FDatabase->Execute(u"DELETE FROM "_s + GetItemsTableName());
    FDatabase->Execute(u"DELETE FROM "_s + GetCategoriesTableName());
    // A script that inserts no rows throws inside the transaction, so Commit is skipped.
    if (RunScriptText(Script).RowsChanged == 0)
      throw ECategorizedItemsError(T(u"The default data file holds no data"_s) + u": "_s + FDefaultDataPath);
    Transaction.Commit();
  } catch (const std::exception &E) {
    RaiseStorageError(u"Couldn't reset to defaults"_s, E);
  }
}

void TCategorizedStorageCore::ImportFromSQL(const QString &AFileName)
{
  // This check sits outside the try, so its message gets no "Couldn't import data" prefix.
  if (!QFileInfo(AFileName).isFile())
    throw ECategorizedItemsError(T(u"File not found"_s) + u": "_s + AFileName);
  try {
    RequireWritable();
    RunScriptText(ReadScript(AFileName));
  } catch (const std::exception &E) {
    RaiseStorageError(u"Couldn't import data"_s, E);
  }
}

void TCategorizedStorageCore::DeleteCategory(std::int32_t ACategoryID)
{
  try {
    RequireWritable();
    TDatabaseTransaction Transaction(*FDatabase);
    TDatabaseStatement Delete(*FDatabase, u"DELETE FROM "_s + GetCategoriesTableName() + u" WHERE id = :id"_s);
    Delete.Bind(":id", std::int64_t{ACategoryID});
    Delete.Run();
    Transaction.Commit();
  } catch (const std::exception &E) {
    RaiseStorageError(u"Couldn't delete category"_s, E);
  }
}

void TCategorizedStorageCore::DeleteItem(std::int32_t AItemID)
{
  try {
    RequireWritable();
    TDatabaseTransaction Transaction(*FDatabase);
    TDatabaseStatement Delete(*FDatabase, u"DELETE FROM "_s + GetItemsTableName() + u" WHERE id = :id"_s);
    Delete.Bind(":id", std::int64_t{AItemID});
    Delete.Run();
    Transaction.Commit();
  } catch (const std::exception &E) {
    RaiseStorageError(u"Couldn't delete item"_s, E);
  }
}

void TCategorizedStorageCore::ClearAll()
{
  // Unlike the other changing methods, this one does not wrap failures in a fixed text; they reach
  // the caller exactly as thrown.
  RequireWritable();
  TDatabaseTransaction Transaction(*FDatabase);
  FDatabase->Execute(u"DELETE FROM "_s + GetItemsTableName());
  FDatabase->Execute(u"DELETE FROM "_s + GetCategoriesTableName());
  Transaction.Commit();
}

QString TCategorizedStorageCore::QuoteLiteral(const QString &AText)
{
  QString Result = AText;
  // Example: it's becomes 'it''s'; nothing else is escaped.
  Result.replace(u'\'', u"''"_s);
  return u'\'' + Result + u'\'';
}

void TCategorizedStorageCore::WriteScriptFile(const QString &AFileName, const QStringList &ALines)
{
  // The byte-order mark comes first, then each line followed by CR LF, the last line included.
  QByteArray Data("\xEF\xBB\xBF");
  for (const QString &Line : ALines)
    Data += Line.toUtf8() + "\r\n";
  QString Error;
  if (!SaveFileAtomically(AFileName, Data, &Error))
    throw ECategorizedItemsError(Error);
}
