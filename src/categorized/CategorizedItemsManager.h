#pragma once

#include "categorized/CategorizedItemsStorage.h"
#include "common/CommonSerializers.h"
#include "languages/LanguagesTranslation.h"

#include <QFileInfo>
#include <QHash>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// A file format for a collection of categories (presets register theirs).
template <class CC> class ICategoriesSerializer : public virtual ISerializer
{
public:
  virtual void SaveToFile(const CC &ACategories, const QString &AFileName) = 0;
  // Fills ACategories (emptied first) from the file.
  virtual void LoadFromFile(CC &ACategories, const QString &AFileName) = 0;
};

// The counters of one import.
struct TImportStatistics
{
  std::int32_t ItemsAdded = 0;
  std::int32_t DuplicatesSkipped = 0;
  std::int32_t InvalidSkipped = 0;
  std::int32_t CategoriesAdded = 0;
  std::int32_t CategoriesReused = 0;
};

// One module's live collection with its storage, and what the user does with
// it (import, export, reset, the manage dialog's result) apart from windows:
// the window side (menus, dialogs, message boxes) builds on this.
template <class T, class C, class CC, class S> class TBaseCategorizedManager
{
public:
  virtual ~TBaseCategorizedManager() = default;
  TBaseCategorizedManager(const TBaseCategorizedManager &) = delete;
  TBaseCategorizedManager &operator=(const TBaseCategorizedManager &) = delete;

  CC &Categories() { return *FCategories; }
  S *Storage() const { return FStorage.get(); }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool AValue) { FAutoSave = AValue; }
  // Whether the live collection changed since it was loaded or last saved.
  bool IsModified() const { return FModified; }
  std::function<void()> OnChanged;

  C *AddCategory(const QString &AName)
  {
    C *Result = FCategories->AddCategory(AName);
    DoChanged();
    return Result;
  }
  bool RemoveCategory(const C *ACategory)
  {
    const bool Removed = FCategories->RemoveCategory(ACategory);
    if (Removed)
      DoChanged();
    return Removed;
  }
  bool RemoveCategory(const QString &AName) { return RemoveCategory(FCategories->FindCategoryByName(AName)); }
  C *FindCategory(const QString &AName) const { return FCategories->FindCategoryByName(AName); }
  void ClearCategories()
  {
    FCategories->Clear();
    DoChanged();
  }

  void LoadFromDatabase()
  {
    RequireStorage();
    FCategories->Clear();
    FStorage->LoadCategories(FCategories.get());
    FModified = false;
  }
  TSaveStatistics SaveToDatabase()
  {
    RequireStorage();
    const TSaveStatistics Result = FStorage->SaveCategories(FCategories.get());
    FModified = false;
    return Result;
  }
  // The save at program end: only when something changed (a second running
  // instance that changed nothing never complains). Errors propagate so
  // that the caller can report them.
  void SaveIfModified()
  {
    if (FAutoSave && FStorage && FModified)
      SaveToDatabase();
  }

  // Merges the file into the live collection (Statistics say how), then
  // saves when AutoSave is on. Nothing of the live collection changes when
  // the file cannot be read.
  TImportStatistics ImportFromFile(const QString &AFileName)
  {
    TImportStatistics Statistics;
    if (MergeFromFile(AFileName, Statistics)) {
      DoChanged();
      if (FAutoSave)
        SaveToDatabase();
    }
    return Statistics;
  }

  // Reads a file as an import does, changing nothing; raises as the import
  // does. What it gives can be shown and then merged as it is
  // (ImportCollection), so the file is read once.
  std::unique_ptr<CC> ReadImportFile(const QString &AFileName) const
  {
    if (!QFileInfo(AFileName).isFile())
      throw ECategorizedItemsError(::T(QStringLiteral("File not found")) + QStringLiteral(": ") + AFileName);
    const QString Extension = QFileInfo(AFileName).suffix().toLower();
    if (!IsExtensionSupported(u'.' + Extension, smLoad))
      throw ECategorizedItemsError(
        QStringLiteral("%1: %2").arg(::T(QStringLiteral("Unsupported file format")), Extension));
    auto Serializer = CreateSerializer(AFileName);
    if (!Serializer || !Serializer->SupportsMode(smLoad))
      throw ECategorizedItemsError(::T(QStringLiteral("This file format does not support import")));
    auto Loaded = std::make_unique<CC>();
    Serializer->LoadFromFile(*Loaded, AFileName);
    return Loaded;
  }

  // Merges a collection read before (ReadImportFile) as ImportFromFile does.
  TImportStatistics ImportCollection(const CC &ALoaded)
  {
    TImportStatistics Statistics;
    MergeCollection(ALoaded, Statistics);
    DoChanged();
    if (FAutoSave)
      SaveToDatabase();
    return Statistics;
  }

  void ExportToFile(const QString &AFileName)
  {
    const QString Extension = QFileInfo(AFileName).suffix().toLower();
    if (Extension.isEmpty())
      throw ECategorizedItemsError(::T(QStringLiteral("File has no extension")));
    if (!IsExtensionSupported(u'.' + Extension, smSave))
      throw ECategorizedItemsError(
        QStringLiteral("%1: %2").arg(::T(QStringLiteral("Unsupported file format")), Extension));
    auto Serializer = CreateSerializer(AFileName);
    if (!Serializer || !Serializer->SupportsMode(smSave))
      throw ECategorizedItemsError(::T(QStringLiteral("This file format does not support export")));
    Serializer->SaveToFile(*FCategories, AFileName);
  }

  // Rewrites the tables from the default script and reloads them; when the
  // defaults do not load, raises and leaves tables and collection as they were.
  void ResetToDefaults()
  {
    RequireStorage();
    FStorage->ResetToDefaultData();
    LoadFromDatabase();
    DoChanged();
    FModified = false;
  }

  // A working copy for the manage dialog: clones with their IDs.
  std::unique_ptr<CC> CreateWorkingCopy() const
  {
    auto Result = std::make_unique<CC>();
    Result->AssignClones(*FCategories);
    return Result;
  }
  // The manage dialog closed with OK: its working copy becomes the live collection.
  void ApplyWorkingCopy(const CC &AWorking)
  {
    FCategories->AssignClones(AWorking);
    DoChanged();
    if (FAutoSave)
      SaveToDatabase();
  }

  virtual bool IsExtensionSupported(const QString &AExtension, TSerializerMode AMode) const = 0;
  virtual std::unique_ptr<ICategoriesSerializer<CC>> CreateSerializer(const QString &AFileName) const = 0;

protected:
  TBaseCategorizedManager() : FCategories(std::make_unique<CC>()) {}

  // The module's constructor opens its storage and loads from it.
  void SetStorage(std::unique_ptr<S> AStorage) { FStorage = std::move(AStorage); }

  virtual void DoChanged()
  {
    FModified = true;
    if (OnChanged)
      OnChanged();
  }

  virtual bool MergeFromFile(const QString &AFileName, TImportStatistics &AStatistics)
  {
    AStatistics = {};
    const std::unique_ptr<CC> Loaded = ReadImportFile(AFileName);
    MergeCollection(*Loaded, AStatistics);
    return true;
  }

  // Each target category gets an index of its items by folded name, so an
  // import compares a new item only with the items of the same name and
  // stays linear in the size of the file and of the category.
  void MergeCollection(const CC &ALoaded, TImportStatistics &AStatistics)
  {
    AStatistics = {};
    std::unordered_map<const C *, TNameIndex> Indexes;
    for (const auto &Source : ALoaded.Categories()) {
      C *Target = FCategories->FindCategoryByName(Source->Name());
      if (Target)
        ++AStatistics.CategoriesReused;
      else {
        Target = FCategories->AddCategory(Source->Name());
        Target->SetImageName(Source->GetImageName());
        ++AStatistics.CategoriesAdded;
      }
      auto [Found, Fresh] = Indexes.try_emplace(Target);
      TNameIndex &Index = Found->second;
      if (Fresh)
        for (const auto &Existing : Target->Items())
          Index.Items[AsciiLower(Existing->Name())].push_back(Existing.get());
      for (const auto &Item : Source->Items()) {
        if (!Item->IsValid()) {
          ++AStatistics.InvalidSkipped;
          continue;
        }
        const QString Folded = AsciiLower(Item->Name());
        const auto Same = Index.Items.constFind(Folded);
        if (Same != Index.Items.cend() &&
            std::any_of(Same->begin(), Same->end(), [&](const T *AExisting) { return Item->Equals(*AExisting); })) {
          ++AStatistics.DuplicatesSkipped;
          continue;
        }
        auto Copy = CloneItemAs(*Item);
        Copy->SetID(0);
        QString Key = Folded;
        if (Same != Index.Items.cend()) {
          // The first free " (N)"; names are only added here, so the first
          // free number of a name never goes down and the search goes on
          // from the last one.
          int &N = Index.NextSuffix[Folded];
          QString Name;
          for (N = std::max(N, 1);; ++N) {
            Name = Item->Name() + QStringLiteral(" (") + QString::number(N) + u')';
            Key = AsciiLower(Name);
            if (!Index.Items.contains(Key))
              break;
          }
          Copy->SetName(Name);
        }
        Index.Items[Key].push_back(Target->AddItem(std::move(Copy)));
        ++AStatistics.ItemsAdded;
      }
    }
  }

private:
  struct TNameIndex
  {
    QHash<QString, std::vector<const T *>> Items; // by ASCII-folded name
    QHash<QString, int> NextSuffix;
  };

  void RequireStorage() const
  {
    if (!FStorage)
      throw ECategorizedItemsError(::T(QStringLiteral("Storage is not initialized")));
  }

  std::unique_ptr<CC> FCategories;
  bool FAutoSave = true;
  bool FModified = false;
  std::unique_ptr<S> FStorage;
};
