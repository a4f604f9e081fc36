/*
 * Checks TSerializerFactory's static registry through a test serializer whose extension, format
 * name and save-only flag are set per registration. The test registers formats, checks extension
 * normalising, replacement and order, the load and save mode filters and the file-dialog filter
 * strings, then looks formats up by file name. Because the registry is shared, it unregisters what
 * it added at the end.
 */
#include "common/CommonSerializers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class IThingSerializer : public virtual ISerializer
{};

class TThingSerializer : public TSerializer, public IThingSerializer
{
public:
  TThingSerializer(QString AExtension, QString AName, bool ASaveOnly = false)
    : FExtension(std::move(AExtension)), FName(std::move(AName)), FSaveOnly(ASaveOnly)
  {}
  QString GetFileExtension() const override { return FExtension; }
  QString GetFormatName() const override { return FName; }
  TSerializerModes GetSupportedModes() const override
  {
    // A save-only serializer reports just smSave, so it is left out of load lookups and load
    // filters.
    return FSaveOnly ? TSerializerModes{smSave} : TSerializer::GetSupportedModes();
  }

private:
  QString FExtension, FName;
  bool FSaveOnly;
};

using TThings = TSerializerFactory<IThingSerializer>;

void Register(const QString &AExtension, const QString &AName, bool ASaveOnly = false)
{
  // The factory lambda captures its arguments by value, so each creation builds a new serializer
  // with the registered name.
  TThings::RegisterSerializer(AExtension,
                              [=] { return std::make_unique<TThingSerializer>(AExtension, AName, ASaveOnly); });
}

} // namespace

TEST(SerializerRegistry, KeysOrderModesAndFilters)
{
  // With nothing registered, the filter holds only the "All files" entry.
  EXPECT_EQ(TThings::GetFileDialogFilter(smLoad), u"All files (*.*)|*.*"_s);
  Register(u".JSON"_s, u"Old"_s);
  // Extensions are stored lowercase with a leading dot, so ".JSON" and "json" are the same key and
  // the later registration replaces the earlier one.
  Register(u"json"_s, u"JSON Format"_s); // same key, replaces
  EXPECT_EQ(TThings::GetSupportedExtensions(), QStringList{u".json"_s});
  EXPECT_EQ(TThings::GetFileDialogFilter(smLoad), u"JSON Format (*.json)|*.json|All files (*.*)|*.*"_s);

  Register(u".xml"_s, u"XML Format"_s);
  Register(u".csv"_s, u"CSV Export"_s, true);
  EXPECT_EQ(TThings::GetSupportedExtensions(), (QStringList{u".json"_s, u".xml"_s, u".csv"_s}));
  // Registration order is kept, and the save-only csv entry is missing from the load-mode list.
  EXPECT_EQ(TThings::GetSupportedExtensions(smLoad), (QStringList{u".json"_s, u".xml"_s}));
  EXPECT_TRUE(TThings::IsExtensionSupported(u"XML"_s));
  EXPECT_FALSE(TThings::IsExtensionSupported(u".csv"_s, smLoad));
  EXPECT_TRUE(TThings::IsExtensionSupported(u".csv"_s, smSave));

  const QString filter = TThings::GetFileDialogFilter(smLoad);
  EXPECT_EQ(filter, u"JSON Format (*.json)|*.json|XML Format (*.xml)|*.xml|"
                    u"All supported formats (*.json;*.xml)|*.json;*.xml|All files (*.*)|*.*"_s);
  // The Qt form joins entries with ";;", separates patterns with spaces and turns "*.*" into "*".
  EXPECT_EQ(FileDialogFilterToQt(filter), u"JSON Format (*.json);;XML Format (*.xml);;"
                                          u"All supported formats (*.json *.xml);;All files (*)"_s);
  // Indexes count entries from 1 and the extension is trimmed: "json" is entry 1 and " .xml "
  // entry 2. An extension with no entry gets the "All files" entry, 4.
  EXPECT_EQ(GetDefaultFilterIndex(filter, u"json"_s), 1);
  EXPECT_EQ(GetDefaultFilterIndex(filter, u" .xml "_s), 2);
  EXPECT_EQ(GetDefaultFilterIndex(filter, u"txt"_s), 4); // all files
  // An entry whose pattern list contains the extension also matches; an empty filter, or one with
  // no match and no "All files" entry, gives 1.
  EXPECT_EQ(GetDefaultFilterIndex(u"A (*.a;*.json)|*.a;*.json|B|*.b"_s, u"json"_s), 1); // containing
  EXPECT_EQ(GetDefaultFilterIndex(QString(), u"json"_s), 1);
  EXPECT_EQ(GetDefaultFilterIndex(u"B|*.b"_s, u"json"_s), 1);
  EXPECT_EQ(QtFilterForIndex(filter, 4), u"All files (*)"_s);
  // The caller brings the two closing entries in the user's language.
  EXPECT_EQ(TThings::GetFileDialogFilter(smLoad, {u"Alle Formate"_s, u"Alle Dateien"_s}),
            u"JSON Format (*.json)|*.json|XML Format (*.xml)|*.xml|"
            u"Alle Formate (*.json;*.xml)|*.json;*.xml|Alle Dateien (*.*)|*.*"_s);

  // The extension is taken after the last dot of the file name, in any letter case, so
  // "My.List.XML" selects the XML format.
  EXPECT_EQ(TThings::CreateSerializerByExtension(u"C:\\Lists\\My.List.XML"_s)->GetFormatName(), u"XML Format"_s);
  const auto message = [](const QString &AFileName) {
    try {
      TThings::CreateSerializerByExtension(AFileName);
    } catch (const ESerializerException &e) {
      return e.Message();
    }
    return QString();
  };
  EXPECT_EQ(message(u"/tmp/list"_s), u"File has no extension"_s);
  // A dot in a folder name or a trailing dot does not count as an extension.
  EXPECT_EQ(message(u"/tmp.d/list"_s), u"File has no extension"_s);
  EXPECT_EQ(message(u"list."_s), u"File has no extension"_s);
  // The message shows the extension lowercased with its dot.
  EXPECT_EQ(message(u"list.Txt"_s), u"Unsupported file format: .txt"_s);

  // Unregistering takes the extension without a dot and in any case; all three are removed so the
  // static registry is left empty for other tests.
  TThings::UnregisterSerializer(u"XML"_s);
  EXPECT_FALSE(TThings::IsExtensionSupported(u".xml"_s));
  TThings::UnregisterSerializer(u"json"_s);
  TThings::UnregisterSerializer(u"csv"_s);
}
