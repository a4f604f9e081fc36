/*
 * Implements the preset item, its category and the stored-type clamp. Assign, Equals and Clone
 * each call the base class first and then handle the three preset fields. When the other item is
 * not a TPreset, Assign copies only the base part and Equals returns false.
 */
#include "presets/PresetsModel.h"

#include "languages/LanguagesTranslation.h"

#include <algorithm>

TPreset::TPreset(const QString &AName, const QString &ATitle, const QString &AText, TMsgType AMessageType)
  : FMessageTitle(ATitle), FMessageText(AText), FMessageType(AMessageType)
{
  // The name belongs to the base item, so it is set through SetName rather than the member
  // initializer list.
  SetName(AName);
}

QString TPreset::GetImageName() const { return MsgTypeToName(FMessageType).toLower(); }

void TPreset::Assign(const TBaseCategorizedItem &ASource)
{
  TBaseCategorizedItem::Assign(ASource);
  // When the source is not a preset, only the base fields are copied.
  if (const auto *Preset = dynamic_cast<const TPreset *>(&ASource)) {
    FMessageTitle = Preset->FMessageTitle;
    FMessageText = Preset->FMessageText;
    FMessageType = Preset->FMessageType;
  }
}

bool TPreset::IsValid() const { return TBaseCategorizedItem::IsValid() && !Trim(FMessageText).isEmpty(); }

bool TPreset::Equals(const TBaseCategorizedItem &AOther) const
{
  const auto *Other = dynamic_cast<const TPreset *>(&AOther);
  // The dynamic_cast result is checked first, so a non-preset is unequal without reaching the base
  // comparison.
  return Other && TBaseCategorizedItem::Equals(AOther) && SameText(FMessageTitle, Other->FMessageTitle) &&
         SameText(FMessageText, Other->FMessageText) && FMessageType == Other->FMessageType;
}

std::unique_ptr<TBaseCategorizedItem> TPreset::Clone() const
{
  // Clone is built through Assign, so a field added to Assign is also cloned.
  auto Result = std::make_unique<TPreset>();
  Result->Assign(*this);
  return Result;
}

TPreset *TPresetCategory::AddPreset(const QString &AName, const QString &ATitle, const QString &AText,
                                    TMsgType AMessageType)
{
  return AddItem(std::make_unique<TPreset>(AName, ATitle, AText, AMessageType));
}

TPreset *TPresetCategory::InsertPreset(int AIndex, const QString &AName, const QString &ATitle, const QString &AText,
                                       TMsgType AMessageType)
{
  return InsertItem(AIndex, std::make_unique<TPreset>(AName, ATitle, AText, AMessageType));
}

TMsgType ClampMessageType(std::int64_t AValue)
{
  // The clamp runs on the 64-bit value before narrowing, so 7 gives 3 and -1 gives 0, and very
  // large values cannot wrap.
  return IndexToMsgType(static_cast<int>(std::clamp<std::int64_t>(AValue, 0, 3)));
}

// The stored name is passed through T each time it is displayed.
QString TPresetCategory::GetDisplayName() const { return T(Name()); }
