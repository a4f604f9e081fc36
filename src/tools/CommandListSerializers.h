#pragma once

#include "categorized/CategorizedItemsManager.h"
#include "tools/CommandListModel.h"

// The exchange files of tools: JSON and XML, read and write. A tool holds
// no credentials (its command line names placeholders only), so none can
// leave with an export. Writers leave out a category with a blank name and
// an invalid tool; readers keep a category's valid tools (the merge counts
// the invalid ones).

using ICommandsSerializer = ICategoriesSerializer<TCommandCategories>;
using TCommandsSerializerFactory = TSerializerFactory<ICommandsSerializer>;

class TCommandsJsonSerializer : public TSerializer, public ICommandsSerializer
{
public:
  QString GetFileExtension() const override { return QStringLiteral(".json"); }
  QString GetFormatName() const override;
  void SaveToFile(const TCommandCategories &ACategories, const QString &AFileName) override;
  void LoadFromFile(TCommandCategories &ACategories, const QString &AFileName) override;
};

class TCommandsXmlSerializer : public TSerializer, public ICommandsSerializer
{
public:
  QString GetFileExtension() const override { return QStringLiteral(".xml"); }
  QString GetFormatName() const override;
  void SaveToFile(const TCommandCategories &ACategories, const QString &AFileName) override;
  void LoadFromFile(TCommandCategories &ACategories, const QString &AFileName) override;
};

// Registers both formats (once at program start; tests call it too).
void RegisterCommandsSerializers();
