#pragma once

#include "categorized/CategorizedItemsManager.h"
#include "presets/PresetsModel.h"

// The exchange files of presets: JSON and XML (read and write), plain text
// (write only). Every writer leaves out a category with a blank name and an
// invalid preset, and nothing else; every reader keeps a category's valid
// presets when one of its presets is invalid (the merge counts that one).

using IPresetsSerializer = ICategoriesSerializer<TPresetCategories>;
using TPresetsSerializerFactory = TSerializerFactory<IPresetsSerializer>;

class TPresetsJsonSerializer : public TSerializer, public IPresetsSerializer
{
public:
  QString GetFileExtension() const override { return QStringLiteral(".json"); }
  QString GetFormatName() const override;
  void SaveToFile(const TPresetCategories &ACategories, const QString &AFileName) override;
  void LoadFromFile(TPresetCategories &ACategories, const QString &AFileName) override;
};

class TPresetsXmlSerializer : public TSerializer, public IPresetsSerializer
{
public:
  QString GetFileExtension() const override { return QStringLiteral(".xml"); }
  QString GetFormatName() const override;
  void SaveToFile(const TPresetCategories &ACategories, const QString &AFileName) override;
  void LoadFromFile(TPresetCategories &ACategories, const QString &AFileName) override;
};

class TPresetsTextSerializer : public TSerializer, public IPresetsSerializer
{
public:
  QString GetFileExtension() const override { return QStringLiteral(".txt"); }
  QString GetFormatName() const override;
  TSerializerModes GetSupportedModes() const override { return {smSave}; }
  void SaveToFile(const TPresetCategories &ACategories, const QString &AFileName) override;
  void LoadFromFile(TPresetCategories &ACategories, const QString &AFileName) override;
};

// Registers the three formats (called once at program start; tests call it too).
void RegisterPresetsSerializers();
