#pragma once

#include "categorized/CategorizedItemsModel.h"
#include "delivery/SendMessageTypes.h"

// A message kept under a name: title, text and icon type.
class TPreset : public TBaseCategorizedItem
{
public:
  TPreset() = default;
  TPreset(const QString &AName, const QString &ATitle, const QString &AText, TMsgType AMessageType);

  const QString &MessageTitle() const { return FMessageTitle; }
  const QString &MessageText() const { return FMessageText; }
  TMsgType MessageType() const { return FMessageType; }
  void SetMessageTitle(const QString &AValue) { FMessageTitle = AValue; }
  void SetMessageText(const QString &AValue) { FMessageText = AValue; }
  void SetMessageType(TMsgType AValue) { FMessageType = AValue; }

  // The image is the type's name in lower case ("none", "info", ...); it is not stored.
  QString GetImageName() const override;
  void SetImageName(const QString &) override {}

  void Assign(const TBaseCategorizedItem &ASource) override;
  // Name and text, each trimmed, are not empty.
  bool IsValid() const override;
  // Same name, title and text (ignoring letter case) and the same type.
  bool Equals(const TBaseCategorizedItem &AOther) const override;
  std::unique_ptr<TBaseCategorizedItem> Clone() const override;

private:
  QString FMessageTitle;
  QString FMessageText;
  TMsgType FMessageType = msgtNone;
};

class TPresetCategory : public TBaseCategory<TPreset>
{
public:
  // The shipped category names are English words: shown in the chosen language.
  QString GetDisplayName() const override;
  TPreset *AddPreset(const QString &AName, const QString &ATitle, const QString &AText, TMsgType AMessageType);
  TPreset *InsertPreset(int AIndex, const QString &AName, const QString &ATitle, const QString &AText,
                        TMsgType AMessageType);
};

class TPresetCategories : public TBaseCategoryCollection<TPreset, TPresetCategory>
{};

// A stored type number as a type, held to 0..3 (a damaged row never makes an
// enumeration value that does not exist).
TMsgType ClampMessageType(std::int64_t AValue);
