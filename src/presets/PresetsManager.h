#pragma once

#include "categorized/CategorizedItemsManager.h"
#include "presets/PresetsSerializers.h"
#include "presets/PresetsStorage.h"

// The program's presets: the live collection, its tables and files.
class TPresetsManager : public TBaseCategorizedManager<TPreset, TPresetCategory, TPresetCategories, TPresetsStorage>
{
public:
  // Opens the presets' tables in ADatabasePath (the default script
  // ADefaultDataPath seeds a new or emptied table) and loads them.
  TPresetsManager(const QString &ADatabasePath, const QString &ADefaultDataPath);

  bool IsExtensionSupported(const QString &AExtension, TSerializerMode AMode) const override;
  std::unique_ptr<IPresetsSerializer> CreateSerializer(const QString &AFileName) const override;

  // Appends a preset to the first category, or to a new "Presets" category
  // when there is none; the name is trimmed, title and text are kept as
  // typed. False (nothing added) when name or text is blank.
  bool AddPresetToFirstCategory(const QString &AName, const QString &ATitle, const QString &AText, TMsgType AType);

  static QString FormatImportSummary(const TImportStatistics &AStatistics);
};
