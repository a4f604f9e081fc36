/*
 * Tests the JSON, XML and text preset serializers, and the manager's import and export, through
 * real files in a temporary directory. Fill builds one collection that mixes valid presets with a
 * preset whose text is blank and a category whose name is blank. Expected gives the Describe
 * string a round trip must produce once those invalid entries are dropped. The tests cover round
 * trips, reading the files from python3, the error message for each kind of malformed input, and
 * the counts that TPresetsManager::ImportFromFile reports while merging.
 */
#include "presets/PresetsManager.h"
#include "presets/PresetsSerializers.h"
#include "presets/PresetsTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class PresetsFilesTest : public ::testing::Test
{
protected:
  // Runs once before every test in the suite, so CreateSerializerByExtension can find the JSON and
  // XML serializers by file extension.
  static void SetUpTestSuite() { RegisterPresetsSerializers(); }
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString Path(const QString &AName) const { return FDir.filePath(AName); }

  static void Fill(TPresetCategories &ACategories)
  {
    TPresetCategory *A = ACategories.AddCategory(u"Alerts & <stuff>"_s);
    A->SetImageName(u"folder"_s);
    // The title holds quotes and a non-ASCII letter, and the text holds CRLF breaks, leading
    // blanks and a %1 marker, so escaping, encoding and line endings must all survive the write
    // and the read.
    A->AddPreset(u"Two lines"_s, u"T\u00E9st \"q\""_s, u"Line 1\r\n  Line 2\r\n\u20AC %1"_s, msgtWarning);
    A->AddPreset(u"Blank text"_s, u"x"_s, u" \t"_s, msgtInfo); // invalid: left out, category kept
    // A null title is kept and reads back as empty, as the "No title||x|0" part of Expected shows.
    A->AddPreset(u"No title"_s, QString(), u"x"_s, msgtNone);
    ACategories.AddCategory(u"Empty"_s);
    // A blank category name makes the whole category invalid, so "Lost" disappears with it, while
    // "Empty" survives with no presets.
    ACategories.AddCategory(u" "_s)->AddPreset(u"Lost"_s, u"t"_s, u"x"_s, msgtError); // invalid category
  }
  static QString Expected()
  {
    // Describe writes one line per category, as the name and ": ", then its presets as
    // name|title|text|type joined by ", "; here Warning reads as 2 and None as 0.
    return u"Alerts & <stuff>: Two lines|T\u00E9st \"q\"|Line 1\r\n  Line 2\r\n\u20AC %1|2, No title||x|0\nEmpty: "_s;
  }

  // Runs python3 with the code, or skips when there is none.
  QString Python(const QString &ACode)
  {
    const QString Python = QStandardPaths::findExecutable(u"python3"_s);
    // Returns a marker string instead of skipping, because GTEST_SKIP only leaves the function it
    // is written in, so the caller compares against "<no python3>" and skips itself.
    if (Python.isEmpty())
      return u"<no python3>"_s;
    QProcess Process;
    Process.start(Python, {u"-c"_s, ACode});
    // Waits at most 30 seconds; a failing script shows its standard error in the expectation's
    // message.
    Process.waitForFinished(30000);
    EXPECT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
    return QString::fromUtf8(Process.readAllStandardOutput()).trimmed();
  }

  QTemporaryDir FDir;
};

TEST_F(PresetsFilesTest, JsonAndXmlRoundTripWhatIsValid)
{
  for (const QString &Name : {u"p.json"_s, u"p.xml"_s}) {
    TPresetCategories Out;
    Fill(Out);
    auto Writer = TPresetsSerializerFactory::CreateSerializerByExtension(Name);
    Writer->SaveToFile(Out, Path(Name));
    const QByteArray Bytes = ReadBytes(Path(Name));
    EXPECT_TRUE(Bytes.startsWith("\xEF\xBB\xBF")) << Name.toStdString();
    // Fails on any blank line, and on any line feed without a carriage return in front of it: once
    // every CRLF is deleted, no line feed may be left.
    EXPECT_FALSE(Bytes.contains("\n\n") || QByteArray(Bytes).replace("\r\n", "").contains('\n')) << Name.toStdString();
    TPresetCategories In;
    // This category must be gone after loading, since Expected has no "replaced" entry: loading
    // replaces the collection's contents rather than merging into them.
    In.AddCategory(u"replaced"_s);
    Writer->LoadFromFile(In, Path(Name));
    EXPECT_EQ(Describe(In), Expected()) << Name.toStdString();
  }
}

TEST_F(PresetsFilesTest, OutsideReadersSeeOurFiles)
{
  TPresetCategories Out;
  Fill(Out);
  TPresetsJsonSerializer().SaveToFile(Out, Path(u"p.json"_s));
  TPresetsXmlSerializer().SaveToFile(Out, Path(u"p.xml"_s));
  // The script reads the JSON with utf-8-sig, so the byte-order mark is accepted, and the XML with
  // ElementTree. It then prints whether both hold the same tuples, the JSON top-level keys in file
  // order, the XML version attribute and the ASCII form of the first preset's text. findtext
  // returns strings, so j == x being True also means the JSON stores messageType as the same
  // string the XML holds.
  const QString Script =
    u"import json, xml.etree.ElementTree as ET, sys\n"
    "d = json.load(open(sys.argv[1] if len(sys.argv) > 1 else '%1', encoding='utf-8-sig'))\n"
    "j = [(c['name'], [(p['name'], p['messageTitle'], p['messageText'], p['messageType']) for p in c['presets']]) "
    "for c in d['categories']]\n"
    "r = ET.parse('%2').getroot()\n"
    "x = [(c.findtext('Name'), [(p.findtext('Name'), p.findtext('MessageTitle'), p.findtext('MessageText'), "
    "p.findtext('MessageType')) for p in c.find('Presets')]) for c in r.find('Categories')]\n"
    "print(j == x, list(d.keys()), r.attrib['version'], ascii(j[0][1][0][2]))\n"_s.arg(Path(u"p.json"_s),
                                                                                       Path(u"p.xml"_s));
  const QString Result = Python(Script);
  if (Result == u"<no python3>"_s)
    GTEST_SKIP() << "python3 not found";
  // Expected: the files agree, the keys come in the order version, exportDate, categories, and the
  // CRLF and the non-ASCII character reach the JSON text unchanged.
  EXPECT_EQ(Result, u"True ['version', 'exportDate', 'categories'] 1.0 'Line 1\\r\\n  Line 2\\r\\n\\u20ac %1'"_s);

  // UTF-16 with a byte-order mark, as another program may write it.
  const QString Utf16 = Path(u"u16.json"_s);
  // Python's utf-16 codec writes a byte-order mark. The object also has no messageTitle and a
  // lower-case messageType, so the loader must detect the encoding, leave the title empty and read
  // "info" as type 1.
  Python(u"import json; open('%1', 'w', encoding='utf-16').write(json.dumps({'categories': [{'name': 'K\u00F6', "
         "'presets': [{'name': 'n', 'messageText': 't', 'messageType': 'info'}]}]}))"_s.arg(Utf16));
  TPresetCategories In;
  TPresetsJsonSerializer().LoadFromFile(In, Utf16);
  EXPECT_EQ(Describe(In), u"K\u00F6: n||t|1"_s);
}

TEST_F(PresetsFilesTest, TextExportIndentsEveryLine)
{
  TPresetCategories Out;
  Fill(Out);
  TPresetsTextSerializer().SaveToFile(Out, Path(u"p.txt"_s));
  // mid(3) drops the three bytes of the UTF-8 byte-order mark before decoding.
  const QString Text = QString::fromUtf8(ReadBytes(Path(u"p.txt"_s)).mid(3));
  const QString E(55, u'=');
  EXPECT_TRUE(Text.startsWith(E + u"\r\n  PRESET CATEGORIES\r\n  Exported: "_s));
  EXPECT_TRUE(Text.contains(u"CATEGORY: Alerts & <stuff>\r\n"_s));
  EXPECT_TRUE(Text.contains(
    u"  Message Type: Warning\r\n  Message Text:\r\n  ---\r\n  Line 1\r\n    Line 2\r\n  \u20AC %1\r\n  ---\r\n"_s));
  EXPECT_FALSE(Text.contains(u"Blank text"_s));
  EXPECT_FALSE(Text.contains(u"Lost"_s));
  EXPECT_TRUE(Text.endsWith(E + u"\r\n  END OF FILE\r\n"_s + E + u"\r\n"_s));
  TPresetCategories In;
  // The text format can only be written: loading it throws.
  EXPECT_THROW(TPresetsTextSerializer().LoadFromFile(In, Path(u"p.txt"_s)), ESerializerException);
}

TEST_F(PresetsFilesTest, BadFilesSayWhatIsWrong)
{
  struct TCase
  {
    const char *File;
    QByteArray Content;
    QString Message;
  };
  // Each case writes the bytes, picks the serializer by extension and expects the exact message.
  // Whitespace alone counts as an empty JSON file, a top-level array and a cut-off object both
  // report an invalid format, and a displayOrder given as a string is refused with the field's
  // name appended.
  const std::vector<TCase> Cases{
    {"a.json", "  \r\n", u"JSON file is empty"_s},
    {"a.json", "[1]", u"Invalid JSON format"_s},
    {"a.json", "{\"categories\": ", u"Invalid JSON format"_s},
    {"a.json", "{}", u"Categories array not found in JSON"_s},
    {"a.json", "{\"categories\": {}}", u"Categories is not an array"_s},
    {"a.json", "{\"categories\": [{\"name\": \"A\", \"displayOrder\": \"1\"}]}",
     u"Invalid JSON format: displayOrder"_s},
    {"a.xml", "", u"XML document is empty"_s},
    {"a.xml", "<Other/>", u"Invalid XML root node"_s},
    {"a.xml", "<presetcategories><X/></presetcategories>", u"Categories node not found in XML"_s},
  };
  for (const TCase &Case : Cases) {
    const QString File = Path(QString::fromUtf8(Case.File));
    WriteBytes(File, Case.Content);
    TPresetCategories In;
    In.AddCategory(u"kept until read"_s);
    try {
      TPresetsSerializerFactory::CreateSerializerByExtension(File)->LoadFromFile(In, File);
      // Reached only when loading threw nothing.
      ADD_FAILURE() << "read: " << Case.Content.constData();
    } catch (const ESerializerException &E) {
      EXPECT_EQ(E.Message(), Case.Message) << Case.Content.constData();
    }
  }
  TPresetCategories In;
  // A missing file raises the more specific not-found exception, not a format error.
  EXPECT_THROW(TPresetsJsonSerializer().LoadFromFile(In, Path(u"missing.json"_s)), ESerializerFileNotFoundException);
}

TEST_F(PresetsFilesTest, MergeCountsDuplicatesClashesAndInvalidPresets)
{
  const QString Db = Path(u"db.sqlite"_s);
  // There is no defaults path, so the manager holds only what this test adds, as the final
  // Describe shows.
  TPresetsManager Manager(Db, QString());
  TPresetCategory *Live = Manager.AddCategory(u"Alerts"_s);
  Live->AddPreset(u"Reboot"_s, u"Title"_s, u"Text"_s, msgtInfo);
  Live->AddPreset(u"Reboot (1)"_s, u"other"_s, u"other"_s, msgtInfo);
  // ALERTS matches Alerts ignoring case and is reused. "reboot" with TITLE, text and Info equals
  // the live Reboot ignoring case, so it is the one duplicate. The Error "Reboot" differs only in
  // type and is added under the next free name, "Reboot (2)". The bogus type becomes 0, under
  // "Reboot (3)". The unnamed and textless presets are the two invalid ones. The blank-named
  // category's preset is not counted, 42 is ignored, and "a" is the third added preset.
  WriteBytes(Path(u"in.json"_s), R"({"categories": [
    {"name": "ALERTS", "imageName": "x", "presets": [
      {"name": "reboot", "messageTitle": "TITLE", "messageText": "text", "messageType": "Info"},
      {"name": "Reboot", "messageTitle": "Title", "messageText": "Text", "messageType": "Error"},
      {"name": "Reboot", "messageTitle": "New", "messageText": "New", "messageType": "bogus"},
      {"name": "", "messageText": "no name"},
      {"name": "No text"}]},
    {"name": "Fresh", "imageName": "folder", "presets": [{"name": "a", "messageText": "b", "displayOrder": 7}]},
    {"name": "  ", "presets": [{"name": "dropped", "messageText": "x"}]},
    42]})");
  const TImportStatistics S = Manager.ImportFromFile(Path(u"in.json"_s));
  EXPECT_EQ(S.ItemsAdded, 3);
  EXPECT_EQ(S.DuplicatesSkipped, 1);
  EXPECT_EQ(S.InvalidSkipped, 2);
  EXPECT_EQ(S.CategoriesAdded, 1);
  EXPECT_EQ(S.CategoriesReused, 1);
  EXPECT_EQ(Describe(Manager.Categories()),
            u"Alerts: Reboot|Title|Text|1, Reboot (1)|other|other|1, Reboot (2)|Title|Text|3, Reboot (3)|New|New|0\n"
            "Fresh: a||b|0"_s);
  // Fresh keeps the image name it was imported with, but its displayOrder of 7 is not taken over:
  // the preset sits at position 0.
  EXPECT_EQ(Manager.Categories().Category(1)->GetImageName(), u"folder"_s);
  EXPECT_EQ(Manager.Categories().Category(1)->Item(0)->DisplayOrder(), 0);
  EXPECT_EQ(TPresetsManager::FormatImportSummary(S),
            u"Import completed successfully!\r\n\r\nPresets added: 3\r\nDuplicate presets skipped: 1\r\n"
            "Invalid presets skipped: 2\r\nNew preset categories added: 1\r\nExisting preset categories used: 1"_s);
  // Saved at once (AutoSave).
  TPresetCategories Stored;
  Manager.Storage()->LoadCategories(&Stored);
  EXPECT_EQ(Describe(Stored), Describe(Manager.Categories()));

  // Refusals leave the live collection alone.
  const QString Before = Describe(Manager.Categories());
  WriteBytes(Path(u"in.txt"_s), "x");
  WriteBytes(Path(u"in.csv"_s), "x");
  WriteBytes(Path(u"bad.json"_s), "{");
  // The text file cannot be read, csv has no serializer, the JSON object is cut off and none.json
  // does not exist; each throws before the live collection is touched.
  for (const QString &File : {Path(u"in.txt"_s), Path(u"in.csv"_s), Path(u"bad.json"_s), Path(u"none.json"_s)})
    EXPECT_ANY_THROW(Manager.ImportFromFile(File)) << File.toStdString();
  EXPECT_EQ(Describe(Manager.Categories()), Before);
  // Export also picks its format by extension. csv is refused while the upper-case TXT is
  // accepted, so the match ignores case.
  EXPECT_THROW(Manager.ExportToFile(Path(u"out.csv"_s)), ECategorizedItemsError);
  EXPECT_NO_THROW(Manager.ExportToFile(Path(u"out.TXT"_s)));
}

} // namespace
