// List files from older programs: without a byte-order mark and not valid
// UTF-8, they are in the system's ANSI code page (Windows-1252 here).
#include "common/CommonTextDecoding.h"
#include "computerlist/ComputerListSerializers.h"
#include "computerlist/ComputerListTestSupport.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

// DecodeTextBytes tries a byte-order mark first, then UTF-8, then the ANSI code page. Each case's
// expected text shows which path decoded it, and bytes the code page leaves undefined come back as
// the control characters of the same number.
TEST(TextDecoding, ByteOrderMarkThenUtf8ThenAnsi)
{
  struct Case
  {
    QByteArray Bytes;
    QString Text;
  };
  // The last two cases carry UTF-16 byte-order marks in both byte orders, each followed by one
  // character.
  const Case cases[] = {
    {"plain", u"plain"_s},
    {"\xEF\xBB\xBF"
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     u"Gr\u00FC\u00DFe"_s},
    {"Gr\xC3\xBC\xC3\x9F"
     "e",
     u"Gr\u00FC\u00DFe"_s},
    {"Gr\xFC\xDF"
     "e \x80\x9F",
     u"Gr\u00FC\u00DFe \u20AC\u0178"_s},
    {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"_s}, // undefined in the code page
    {QByteArray("\xFF\xFE"
                "a\0",
                4),
     u"a"_s},
    {QByteArray("\xFE\xFF\0a", 4), u"a"_s},
  };
  // A failing case prints its input bytes in hex, since the raw bytes may not print.
  for (const Case &c : cases)
    EXPECT_EQ(DecodeTextBytes(c.Bytes), c.Text) << c.Bytes.toHex().toStdString();
  // Readers that take UTF-8 get UTF-8; an XML file that names its own encoding is left to the XML reader.
  EXPECT_EQ(AnsiBytesAsUtf8("caf\xE9"), QByteArray("caf\xC3\xA9"));
  // Bytes that are already valid UTF-8 are passed through unchanged, not converted a second time.
  EXPECT_EQ(AnsiBytesAsUtf8("caf\xC3\xA9"), QByteArray("caf\xC3\xA9"));
  // A declaration that names UTF-8 still lets the ANSI body be converted, so the XML reader gets
  // the UTF-8 the declaration promises.
  EXPECT_EQ(AnsiXmlAsUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE9</a>"),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>"));
  // A declaration naming another encoding leaves every byte as it is, for the XML reader to decode
  // itself.
  EXPECT_EQ(AnsiXmlAsUtf8("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>"),
            QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>"));
}

// The same ANSI bytes in a group name, a computer name and a description must load through both
// the JSON and the XML serializer, each chosen by the file's extension.
TEST(TextDecoding, JsonAndXmlListsWithoutBomInTheAnsiCodePage)
{
  // The serializers are registered first so the factory can find one by extension.
  RegisterComputerListSerializers();
  QTemporaryDir dir;
  const QByteArray json = "{\"type\": \"computerList\", \"schemaVersion\": \"1.0\", \"items\": ["
                          "{\"type\": \"group\", \"name\": \"B\xFCro\", \"items\": ["
                          "{\"type\": \"computer\", \"name\": \"PC-M\xFCller\", \"description\": \"\x80 5\"}]}]}";
  const QByteArray xml = "<?xml version=\"1.0\"?>\r\n<ComputerList SchemaVersion=\"1.0\">"
                         "<Group Name=\"B\xFCro\"><Computer Name=\"PC-M\xFCller\" Description=\"\x80 5\"/>"
                         "</Group></ComputerList>";
  // Both files go through the same steps, so a difference between the formats shows up under the
  // file's name.
  for (const auto &[name, bytes] : {std::pair{u"list.json"_s, json}, std::pair{u"list.xml"_s, xml}}) {
    const QString path = dir.filePath(name);
    WriteBytes(path, bytes);
    TComputerList list;
    auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(path);
    // If the group is missing, the assertion prints a dump of the loaded list to show what the
    // names decoded to.
    ASSERT_NO_THROW(serializer->LoadFromFile(&list, path, false)) << name.toStdString();
    const TGroupObject *group = list.FindGroupByName(u"B\u00FCro"_s);
    ASSERT_NE(group, nullptr) << name.toStdString() << "\n" << Dump(list).toStdString();
    const TComputerObject *computer = list.FindComputerByName(u"PC-M\u00FCller"_s);
    ASSERT_NE(computer, nullptr) << name.toStdString();
    EXPECT_EQ(computer->Description(), u"\u20AC 5"_s);
  }
}
