/*
 * Owns the presets collection, backed by the presets storage. The constructor attaches the storage
 * before loading, because the load reads through it. Serializer questions go to the presets
 * serializer factory. AddPresetToFirstCategory adds one validated preset and signals the change.
 * FormatImportSummary turns import counts into translated text.
 */
#include "presets/PresetsManager.h"

using namespace Qt::StringLiterals;

TPresetsManager::TPresetsManager(const QString &ADatabasePath, const QString &ADefaultDataPath)
{
  SetStorage(std::make_unique<TPresetsStorage>(ADatabasePath, ADefaultDataPath));
  // Must come after SetStorage, since loading needs the storage just attached.
  LoadFromDatabase();
}

bool TPresetsManager::IsExtensionSupported(const QString &AExtension, TSerializerMode AMode) const
{
  return TPresetsSerializerFactory::IsExtensionSupported(AExtension, AMode);
}

std::unique_ptr<IPresetsSerializer> TPresetsManager::CreateSerializer(const QString &AFileName) const
{
  return TPresetsSerializerFactory::CreateSerializerByExtension(AFileName);
}

bool TPresetsManager::AddPresetToFirstCategory(const QString &AName, const QString &ATitle, const QString &AText,
                                               TMsgType AType)
{
  // The message is kept as typed (indentation, blank lines); the name is a label.
  auto Preset = std::make_unique<TPreset>(Trim(AName), ATitle, AText, AType);
  // A blank name after trimming, or a message of only spaces, makes the preset invalid. The
  // unique_ptr then frees it and nothing changes.
  if (!Preset->IsValid())
    return false;
  TPresetCategory *Category =
    Categories().Count() > 0 ? Categories().Category(0) : Categories().AddCategory(T(u"Presets"_s));
  Category->AddItem(std::move(Preset));
  // Signalled only after a preset was actually added.
  DoChanged();
  return true;
}

QString TPresetsManager::FormatImportSummary(const TImportStatistics &AStatistics)
{
  const auto Line = [](const char16_t *AFormat, int AValue) {
    // The format is translated before "%d" is replaced. For example, "Presets added: %d" with 3
    // becomes "Presets added: 3".
    return T(QString::fromUtf16(AFormat)).replace(u"%d"_s, QString::number(AValue));
  };
  // The empty string puts a blank line under the heading. All lines are joined with CR LF.
  return QStringList{T(u"Import completed successfully!"_s),
                     QString(),
                     Line(u"Presets added: %d", AStatistics.ItemsAdded),
                     Line(u"Duplicate presets skipped: %d", AStatistics.DuplicatesSkipped),
                     Line(u"Invalid presets skipped: %d", AStatistics.InvalidSkipped),
                     Line(u"New preset categories added: %d", AStatistics.CategoriesAdded),
                     Line(u"Existing preset categories used: %d", AStatistics.CategoriesReused)}
    .join(u"\r\n"_s);
}
