/*
 * Tests the computer list file formats (JSON, XML, legacy .rhf and plain text) through the
 * serializer factory, which picks a serializer from the file's extension alone. The fixture gives
 * each test a temporary folder and a fake protection scope, whose Fake the tests switch between
 * users or set to fail. Load turns an ESerializerException into its message, so a case compares
 * one string that is empty on success. Warnings are checked by adding a recording writer to the
 * global logger, waiting until the logger is idle, then removing the writer before reading its
 * records.
 */
#include "computerlist/ComputerListSerializersJson.h"
#include "computerlist/ComputerListSerializersLegacy.h"
#include "computerlist/ComputerListSerializersText.h"
#include "computerlist/ComputerListSerializersXml.h"
#include "computerlist/ComputerListTestSupport.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

namespace {

class ComputerListFilesTest : public ::testing::Test
{
protected:
  // Tests reach the fake through Protection.Fake: SetUser changes whose seal a password gets,
  // SetFailProtect makes sealing throw, and UnprotectCalls counts attempts to open a sealed value.
  TFakeProtectionScope Protection;
  QTemporaryDir Dir;

  QString Path(const QString &AName) const { return Dir.filePath(AName); }

  // Only the name's extension matters here, so a bare name such as "x.json" picks the serializer
  // while the path actually used can be a different one.
  static std::unique_ptr<IComputerListSerializer> For(const QString &AFileName)
  {
    return TComputerListSerializerFactory::CreateSerializerByExtension(AFileName);
  }

  // Loads a file through the registry; answers the error message, empty on success.
  QString Load(const QString &AFileName, TComputerList &AList, bool AAltCreds = true)
  {
    // Only ESerializerException is turned into a message; any other exception still escapes and
    // fails the test.
    try {
      For(AFileName)->LoadFromFile(&AList, AFileName, AAltCreds);
      return QString();
    } catch (const ESerializerException &e) {
      return e.Message();
    }
  }

  // The bytes are written under the fixture's folder first, so a case can feed malformed or
  // hand-made content straight to a reader.
  QString LoadBytes(const QString &AName, const QByteArray &AData, TComputerList &AList, bool AAltCreds = true)
  {
    WriteBytes(Path(AName), AData);
    return Load(Path(AName), AList, AAltCreds);
  }
};

// True only if every LF has a CR before it, every CR has an LF after it, and the data ends in CR
// LF. Example: "a\nb\r\n" fails at index 1; "a\r\nb" fails the final check; empty data fails too.
bool AllLinesEndInCrLf(const QByteArray &AData)
{
  for (qsizetype i = 0; i < AData.size(); ++i) {
    if (AData[i] == '\n' && (i == 0 || AData[i - 1] != '\r'))
      return false;
    if (AData[i] == '\r' && (i + 1 == AData.size() || AData[i + 1] != '\n'))
      return false;
  }
  return AData.endsWith("\r\n");
}

} // namespace

// Each format is saved with and without credentials into a folder that does not exist yet, checked
// for a leading UTF-8 byte-order mark, CR LF line ends and no password in clear, then loaded,
// compared with what the format keeps, and saved again to the same bytes.
TEST_F(ComputerListFilesTest, EveryFormatRoundTripsWhatItKeeps)
{
  const std::unique_ptr<TComputerList> sample = SampleList();
  struct Case
  {
    QString File;
    TKeep Keep;
    bool Creds;
  };
  // The legacy format keeps fewer fields than JSON and XML, so its dumps are compared with
  // kLegacy.
  const Case cases[] = {
    {u"list.json"_s, kAll, true},   {u"list.xml"_s, kAll, true},   {u"list.rhf"_s, kLegacy, true},
    {u"plain.json"_s, kAll, false}, {u"plain.xml"_s, kAll, false}, {u"plain.rhf"_s, kLegacy, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    const QString file = Path(u"sub/dir/"_s + c.File); // missing folders are created
    For(file)->SaveToFile(sample.get(), file, c.Creds);
    const QByteArray bytes = ReadBytes(file);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(AllLinesEndInCrLf(bytes));
    // Neither of the sample's passwords may appear as plain bytes in any format, whether or not
    // credentials are written.
    EXPECT_FALSE(bytes.contains(LongPassword.toUtf8())) << "a stored password in clear";
    EXPECT_FALSE(bytes.contains("S3cret"));
    // The legacy format writes the connect mode as a number (see the expected .rhf output further
    // down), so the word "Specified" is looked for only in JSON and XML.
    if (!c.File.endsWith(u".rhf"_s)) {
      EXPECT_EQ(bytes.contains("Specified"), c.Creds);
    }

    TComputerList loaded;
    ASSERT_EQ(Load(file, loaded, c.Creds), QString());
    const bool legacy = c.File.endsWith(u".rhf"_s);
    TComputerList expected;
    // The root keeps Current only when credentials are written and the format is not legacy; the
    // legacy format keeps nothing of the root, and without credentials everything reads back as
    // Inherited.
    expected.SetUserConnectAs(c.Creds && !legacy ? TUserConnectAs::Current : TUserConnectAs::Inherited);
    std::unique_ptr<TGroupObject> copy = sample->Clone();
    // Without credentials every item is expected to read back as Inherited. The clone itself is
    // put first in the list so its direct children are reset as well, and GetGroupList adds the
    // nested groups.
    if (!c.Creds) {
      std::vector<TGroupObject *> groups{copy.get()};
      copy->GetGroupList(groups);
      for (TGroupObject *group : groups)
        for (TComputerListItem *item : *group)
          item->SetUserConnectAs(TUserConnectAs::Inherited);
    }
    // The clone's children move under expected, which keeps the root setting chosen above.
    expected.MoveChildrenFrom(*copy);
    EXPECT_EQ(Dump(loaded, c.Keep, true), Dump(expected, c.Keep, true));

    // Saving what was read gives the same bytes again.
    const QString again = Path(u"again"_s + c.File);
    // Writing what was loaded must reproduce the first file byte for byte, which shows that
    // loading lost nothing this format keeps.
    For(again)->SaveToFile(&loaded, again, c.Creds);
    EXPECT_EQ(ReadBytes(again), bytes);
  }
}

// The text format flattens the tree: computers are written in tree order, one per line, as the
// name with "|description" appended only when there is a description.
TEST_F(ComputerListFilesTest, TextFormatKeepsComputersInTreeOrder)
{
  TComputerList list;
  auto *group = list.AddChild(std::make_unique<TGroupObject>(u"G"_s));
  group->AddChild(std::make_unique<TComputerObject>(u"PC1"_s, u"Web server"_s));
  list.AddChild(std::make_unique<TComputerObject>(u"PC2"_s));
  // Each CR and each LF in a description becomes a space, so "two\r\nlines\nhere" is written as
  // "two  lines here" with two spaces.
  list.AddChild(std::make_unique<TComputerObject>(u"PC3"_s, u"two\r\nlines\nhere"_s));
  const QString file = Path(u"list.txt"_s);
  For(file)->SaveToFile(&list, file, true);
  // The group itself leaves no line, and reading the file back puts all three computers at the top
  // level, unchecked.
  EXPECT_EQ(ReadBytes(file), QByteArray("\xEF\xBB\xBFPC1|Web server\r\nPC2\r\nPC3|two  lines here\r\n"));

  TComputerList loaded;
  ASSERT_EQ(Load(file, loaded), QString());
  EXPECT_EQ(Dump(loaded, kLegacy, false),
            u"C PC1 | Web server | checked=0\nC PC2 |  | checked=0\nC PC3 | two  lines here | checked=0\n"_s);
}

// Lines starting with "#" or "//" and blank lines are passed over, and each line is trimmed. Only
// the first "|" splits a line, so "  A|B|C  " gives name A and description "B|C". A line with no
// name is skipped and counted, while "bad:name" is kept.
TEST_F(ComputerListFilesTest, TextReaderLinesEncodingsAndComments)
{
  const QString text = u"# list\n// old\n\n  A|B|C  \n|no name\nbad:name|x\nPC\u00E9|caf\u00E9\n"_s;
  const QString expected = u"C A | B|C | checked=0\nC bad:name | x | checked=0\nC PC\u00E9 | caf\u00E9 | checked=0\n"_s;
  QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
  QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
  QString crOnly = text;
  crOnly.replace(u'\n', u'\r');
  QString crLf = text;
  crLf.replace(u"\n"_s, u"\r\n"_s);
  // Six encodings of the same lines must all give the same list: UTF-8 with or without a
  // byte-order mark, UTF-16 in both byte orders with a mark, CR-only line ends, and single-byte
  // Latin-1 text that is not valid UTF-8, so it goes through the ANSI fallback.
  const QByteArray encodings[] = {
    text.toUtf8(),   "\xEF\xBB\xBF" + crLf.toUtf8(), le.encode(crLf), be.encode(text), crOnly.toUtf8(),
    text.toLatin1(), // not UTF-8: an older export in Windows-1252
  };
  for (const QByteArray &bytes : encodings) {
    TComputerList loaded;
    TPlainTextComputerListSerializer serializer;
    // Read works on bytes in memory and returns the counts of imported and skipped lines.
    const auto [imported, skipped] = serializer.Read(bytes, loaded);
    EXPECT_EQ(Dump(loaded, kLegacy, false), expected);
    EXPECT_EQ(imported, 3); // a name the rule refuses is kept
    EXPECT_EQ(skipped, 1); // "|no name"
  }
  // Without a byte-order mark and without valid UTF-8, bytes are read as Windows-1252, and the
  // byte 0x81, which that code page leaves undefined, becomes U+0081.
  EXPECT_EQ(ComputerListFiles::DecodeTextFile(QByteArray("\x80 \x93q\x94 \x81")), u"\u20AC \u201Cq\u201D \u0081"_s);
}

// Each malformed file must give the exact message a user sees and leave the list empty. Missing
// files and invalid save arguments raise their own exception types, which are checked afterwards.
TEST_F(ComputerListFilesTest, ErrorTextsAsUsersSeeThem)
{
  struct Case
  {
    QString File;
    QByteArray Data;
    QString Message;
  };
  // Schema versions must match 1.0 exactly, and item types are case-sensitive, so "Computer" is
  // unknown in JSON.
  const Case cases[] = {
    {u"v.json"_s, R"({"schemaVersion": "1.1", "items": []})", u"Unsupported schema version: 1.1. Expected: 1.0"_s},
    {u"t.json"_s, R"({"items": [{"type": "Computer", "name": "A"}]})", u"Unknown item type: Computer"_s},
    {u"m.json"_s, R"({"items": [{"name": "A"}]})", u"Missing required field: type"_s},
    {u"a.json"_s, "[1, 2]", u"Invalid data format: Invalid JSON format"_s},
    {u"s.json"_s, "\"text\"", u"Invalid data format: Invalid JSON format"_s},
    // Broken syntax: where, and what was found, without the parser's own codes.
    {u"b.json"_s, "{\"items\": [\n  {\"type\": \"computer\",\n   \"name\": }\n]}",
     u"Invalid data format: Invalid JSON format at line 3, column 12: unexpected '}'; expected '[', '{', or a literal"_s},
    {u"e.json"_s, "{\"items\": [",
     u"Invalid data format: Invalid JSON format at line 1, column 12: unexpected end of "
     u"input; expected '[', '{', or a literal"_s},
    {u"r.xml"_s, "<List/>", u"Invalid root node: List. Expected: ComputerList"_s},
    {u"v.xml"_s, "<ComputerList SchemaVersion=\"2\"/>", u"Unsupported schema version: 2. Expected: 1.0"_s},
    {u"n.xml"_s, "<ComputerList><Server Name=\"x\"/></ComputerList>", u"Unknown XML node type: Server"_s},
    {u"r.rhf"_s, "<ComputerList/>", u"Invalid root node: ComputerList. Expected: List"_s},
  };
  for (const Case &c : cases) {
    TComputerList list;
    EXPECT_EQ(LoadBytes(c.File, c.Data, list), c.Message);
    EXPECT_EQ(list.ChildCount(), 0);
  }
  // A missing file raises the file-not-found exception; its message holds the full path and its
  // Operation is "Load".
  try {
    TComputerList list;
    For(u"x.json"_s)->LoadFromFile(&list, Path(u"missing.json"_s), false);
    FAIL();
  } catch (const ESerializerFileNotFoundException &e) {
    EXPECT_EQ(e.Message(), u"File not found: "_s + Path(u"missing.json"_s));
    EXPECT_EQ(e.Operation(), u"Load"_s);
  }
  // Saving a null list fails validation, and the message names the parameter "AList".
  try {
    For(u"x.json"_s)->SaveToFile(nullptr, Path(u"x.json"_s), false);
    FAIL();
  } catch (const ESerializerValidationException &e) {
    EXPECT_EQ(e.Message(), u"Validation failed for \"AList\": Computer list cannot be nil"_s);
  }
  TComputerList list;
  // A path of blanks only is refused by the same validation before anything is written.
  EXPECT_THROW(For(u"x.json"_s)->SaveToFile(&list, u"  "_s, false), ESerializerValidationException);
  TComputerList bad;
  // Only the start of the message is compared, because the rest comes from the XML reader.
  const QString message = LoadBytes(u"bad.xml"_s, "<ComputerList><Computer Name=\"a\">", bad);
  EXPECT_TRUE(message.startsWith(u"Invalid data format: Invalid XML"_s)) << message.toStdString();
}

// The JSON reader passes over array entries that are not objects and a nested list object. Values
// of the wrong JSON type fall back to defaults: "checked": "yes" reads as 0, "favorite": 1 as 0
// and "notes": 5 as empty. Unknown types under a computer's "items" are not checked.
TEST_F(ComputerListFilesTest, LenientReadingOfWhatThePartLeavesOpen)
{
  TComputerList json;
  ASSERT_EQ(LoadBytes(u"l.json"_s, R"({"items": [
      7, [1], {"type": "computerList", "items": [{"type": "bogus"}]},
      {"type": "computer", "name": "A", "checked": "yes", "favorite": 1, "notes": 5,
       "items": [{"type": "bogus"}], "extra": {"deep": [1, {"x": 2}]}},
      {"type": "group", "name": "G", "expanded": true, "checked": true}]})",
                      json),
            QString());
  EXPECT_EQ(Dump(json, kAll, false), u"C A |  | checked=0 | img= | notes= | fav=0\n"
                                     u"G G |  | checked=1 | img= | notes= | expanded=1\n"_s);

  // The legacy reader accepts elements in any order. It drops a Computer without a Name and skips
  // the unknown Server element. It reads Checked as 1 only from "1", so "true" gives 0.
  TComputerList legacy;
  ASSERT_EQ(LoadBytes(u"l.rhf"_s, R"(<?xml version="1.0"?>
<!-- written by hand -->
<List>
  <Computer><Checked>true</Checked><Name>A</Name></Computer>
  <Computer><Description>no name</Description></Computer>
  <Server><Name>S</Name></Server>
  <Group><List><Computer><Name>Inner</Name><Checked>1</Checked></Computer></List><Name>G</Name><Expanded>1</Expanded>
    <UserConnectAs>7</UserConnectAs></Group>
  <Computer><Name>P</Name><UserConnectAs>255</UserConnectAs></Computer>
  <Computer><Name>Q</Name></Computer>
</List>)",
                      legacy),
            QString());
  // An out-of-range UserConnectAs of 7 reads as Inherited, while 255 reads as Prompt.
  EXPECT_EQ(Dump(legacy, kLegacy, true), u"root Inherited\n"
                                         u"C A |  | checked=0 | Inherited  \n"
                                         u"G G |  | checked=0 | expanded=1 | Inherited  \n"
                                         u"  C Inner |  | checked=1 | Inherited  \n"
                                         u"C P |  | checked=0 | Prompt  \n"
                                         u"C Q |  | checked=0 | Inherited  \n"_s);
}

// When alternate credentials are off, credential keys in the file are ignored, so nothing shows
// Specified or Prompt, and the fake is never asked to unprotect a password.
TEST_F(ComputerListFilesTest, CredentialKeysAreIgnoredWithoutAltCreds)
{
  const std::unique_ptr<TComputerList> sample = SampleList();
  for (const QString &name : {u"c.json"_s, u"c.xml"_s, u"c.rhf"_s}) {
    const QString file = Path(name);
    For(file)->SaveToFile(sample.get(), file, true);
    TComputerList loaded;
    ASSERT_EQ(Load(file, loaded, false), QString());
    EXPECT_FALSE(Dump(loaded).contains(u"Specified"_s));
    EXPECT_FALSE(Dump(loaded).contains(u"Prompt"_s));
  }
  EXPECT_EQ(Protection.Fake->UnprotectCalls(), 0);
}

// A list shared by several people: a password sealed by one of them cannot
// be opened by the others, and their saves must hand it back untouched.
TEST_F(ComputerListFilesTest, AnUnreadablePasswordIsKeptSealedThroughASave)
{
  // For each format, one user saves the sample with credentials, and a second user loads it. The
  // user name stays, the password reads as empty, and the load report counts one unreadable
  // password. The second user's save must carry the sealed value through so the first user gets
  // everything back.
  const std::unique_ptr<TComputerList> sample = SampleList();
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  for (const QString &name : {u"p.json"_s, u"p.xml"_s, u"p.rhf"_s}) {
    const QString file = Path(name);
    // The fake seals values per user, so switching users before a load makes the first user's
    // password unreadable.
    Protection.Fake->SetUser("alice");
    For(file)->SaveToFile(sample.get(), file, true);
    Protection.Fake->SetUser("bob");
    const std::unique_ptr<IComputerListSerializer> serializer = For(file);
    TComputerList loaded;
    serializer->LoadFromFile(&loaded, file, true);
    auto *office = static_cast<TGroupObject *>(loaded.GetChild(0));
    // The cast assumes the sample's first child is the group that holds credentials.
    EXPECT_EQ(office->UserConnectAs(), TUserConnectAs::Specified);
    EXPECT_EQ(office->UserName(), u"DOM\\admin"_s);
    EXPECT_TRUE(office->UserPassword().isEmpty());
    EXPECT_EQ(loaded.ComputerCount(), 3);
    // The report belongs to the serializer instance that did the load, so that instance is kept in
    // a variable instead of calling For again.
    EXPECT_EQ(serializer->LastLoadReport().UnreadablePasswords, 1);

    For(file)->SaveToFile(&loaded, file, true);
    Protection.Fake->SetUser("alice");
    TComputerList reopened;
    ASSERT_EQ(Load(file, reopened), QString());
    // (The legacy format keeps no credentials of the root: the first line differs.)
    const TKeep keep = name.endsWith(u".rhf"_s) ? kLegacy : kAll;
    // section(u'\n', 1) drops the first line of each dump, the root's line, which differs for the
    // legacy format.
    EXPECT_EQ(Dump(reopened, keep).section(u'\n', 1), Dump(*sample, keep).section(u'\n', 1));
    // A new password replaces the sealed one.
    auto *reopenedOffice = static_cast<TGroupObject *>(reopened.GetChild(0));
    // The second user sets a new password, which replaces the sealed one, and reloading as that
    // same user reads it back.
    Protection.Fake->SetUser("bob");
    TComputerList again;
    ASSERT_EQ(Load(file, again), QString());
    again.GetChild(0)->SetUserPassword(u"bobs"_s);
    For(file)->SaveToFile(&again, file, true);
    TComputerList bobs;
    ASSERT_EQ(Load(file, bobs), QString());
    EXPECT_EQ(bobs.GetChild(0)->UserPassword(), u"bobs"_s);
    // The first user's earlier reload is a separate list, so it still holds the long password read
    // before the second user overwrote it.
    EXPECT_EQ(reopenedOffice->UserPassword(), LongPassword);
  }
  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(writer);
  // Each matching record adds 1, because the bool converts to 0 or 1.
  int warnings = 0;
  for (const TLogRecord &record : writer->Records())
    warnings += record.FLevel == llWarning && record.FMessage.contains(u"could not be read"_s);
  // 6 is 3 formats times the two loads by the second user that met the first user's seal; the last
  // load of each format meets only the second user's own password.
  EXPECT_EQ(warnings, 6); // one per load that met it, not one per password
}

// A depth of 100 levels loads and 101 levels is refused with the list left empty, in every tree
// format. Raw files far deeper must be refused at the same limit without the reader running out of
// stack.
TEST_F(ComputerListFilesTest, NestingBeyondOneHundredLevelsIsRefused)
{
  // The depth counts the root as one level, so chain(100) is the root, 99 nested groups and one
  // computer in the deepest group.
  const auto chain = [](int ADepth) {
    auto list = std::make_unique<TComputerList>();
    TGroupObject *group = list.get();
    for (int i = 0; i < ADepth - 1; ++i)
      group = group->AddChild(std::make_unique<TGroupObject>(u"G"_s));
    group->AddChild(std::make_unique<TComputerObject>(u"PC"_s));
    return list;
  };
  for (const QString &name : {u"d.json"_s, u"d.xml"_s, u"d.rhf"_s}) {
    SCOPED_TRACE(name.toStdString());
    const QString file = Path(name);
    For(file)->SaveToFile(chain(100).get(), file, false);
    TComputerList ok;
    EXPECT_EQ(Load(file, ok), QString());
    EXPECT_EQ(ok.ComputerCount(), 1);
    // The same file is overwritten with one more level, so the only difference between the
    // accepted load and the refused one is a single level of depth.
    For(file)->SaveToFile(chain(101).get(), file, false);
    TComputerList refused;
    EXPECT_EQ(Load(file, refused), u"Groups are nested deeper than 100 levels"_s);
    EXPECT_EQ(refused.ChildCount(), 0);
  }
  // Far deeper than any stack would take, in the raw syntax.
  TComputerList deep;
  // None of these groups is ever closed, so the limit has to be enforced while reading rather than
  // after a complete parse.
  QByteArray json = R"({"items": [)";
  for (int i = 0; i < 100000; ++i)
    json += R"({"type": "group", "name": "G", "items": [)";
  EXPECT_EQ(LoadBytes(u"deep.json"_s, json, deep), u"Groups are nested deeper than 100 levels"_s);
  QByteArray xml = "<ComputerList>";
  for (int i = 0; i < 100000; ++i)
    xml += "<Group Name=\"G\">";
  EXPECT_EQ(LoadBytes(u"deep.xml"_s, xml, deep), u"Groups are nested deeper than 100 levels"_s);
  // Elements the reader skips (inside a computer, a nested root) are bounded
  // the same way, closed properly or not; shallow ones still load.
  const auto wrapped = [](const QByteArray &AOpen, const QByteArray &AClose, int ADepth) -> QByteArray {
    // With the Computer opener, 97 repeats reach exactly 100 levels (list 1, group 2, computer 3,
    // x elements 4 to 100), which is why 97 is the shallow case that still loads.
    return "<ComputerList><Group Name=\"G\">" + AOpen + QByteArray("<x a=\"1\">").repeated(ADepth) +
           QByteArray("</x>").repeated(ADepth) + AClose + "</Group></ComputerList>";
  };
  // Two openers are tried: a computer, whose child elements the reader keeps without interpreting,
  // and a nested root, which it skips.
  for (const auto &[open, close] : {std::pair<QByteArray, QByteArray>{"<Computer Name=\"PC\">", "</Computer>"},
                                    {"<ComputerList>", "</ComputerList>"}}) {
    SCOPED_TRACE(open.toStdString());
    TComputerList shallow;
    EXPECT_EQ(LoadBytes(u"skipped.xml"_s, wrapped(open, close, 97), shallow), QString());
    // The deep variant is the same helper with 100000 repeats and must fail with the same depth
    // message.
    EXPECT_EQ(LoadBytes(u"skipped.xml"_s, wrapped(open, close, 100000), deep),
              u"Groups are nested deeper than 100 levels"_s);
  }
}

namespace {
// Names, kinds, nesting and ticks of a tree, one item a line.
QString NamesOf(const TGroupObject &AGroup, int ALevel = 0)
{
  // Two spaces of indent per level, "C " or "G ", the name, and " +" for a checked item; groups
  // are descended recursively.
  QString out;
  for (const TComputerListItem *item : AGroup.Children()) {
    out += QString(ALevel * 2, u' ') + (item->GetItemType() == itComputer ? u"C "_s : u"G "_s) + item->Name() +
           (item->Checked() ? u" +"_s : QString()) + u'\n';
    if (item->GetItemType() != itComputer)
      out += NamesOf(*static_cast<const TGroupObject *>(item), ALevel + 1);
  }
  return out;
}
} // namespace

// Names nobody could type in the program come from other tools and older
// lists; a file holds them, so they load unchanged, stay with their subtree
// and go back into the file on saving. One warning names them.
TEST_F(ComputerListFilesTest, NamesTheRuleRefusesLoadAndSaveUnchanged)
{
  // Each case gives the tree it expects and how many names the rule refuses. In JSON and XML, five
  // computer names are refused, including the single blank. The .rhf case has no blank name, so
  // the count is 4. In text, "Sales/Marketing" is a computer name and is refused, so the count is
  // 5.
  struct Case
  {
    QString File;
    QByteArray Data;
    QString Tree;
    int Refused;
  };
  // A group may hold "/" (subnet groups such as 10.1.0.0/16): "Sales/Marketing"
  // is not refused; the computer names are.
  const QString tree = u"G Sales/Marketing +\n  C srv:1 +\nC fe80::1\nC \\\\PC1\nC ctl\u0001x\nC  \nC ok\n"_s;
  // In the .rhf case the name holds a DEL byte and the UTF-8 encoding of U+0085, control
  // characters that XML 1.0 can carry.
  const Case cases[] = {
    {u"n.json"_s, R"({"items": [{"type": "group", "name": "Sales/Marketing", "checked": true, "items": [
          {"type": "computer", "name": "srv:1", "checked": true}]}, {"type": "computer", "name": "fe80::1"},
          {"type": "computer", "name": "\\\\PC1"}, {"type": "computer", "name": "ctl\u0001x"},
          {"type": "computer", "name": " "}, {"type": "computer", "name": "ok"}]})",
     tree, 5},
    // XML 1.0 cannot carry U+0001; a tab is a control character it can.
    {u"n.xml"_s,
     "<ComputerList><Group Name=\"Sales/Marketing\" Checked=\"true\"><Computer Name=\"srv:1\" "
     "Checked=\"true\"/></Group><Computer Name=\"fe80::1\"/><Computer Name=\"\\\\PC1\"/>"
     "<Computer Name=\"ctl&#9;x\"/><Computer Name=\" \"/><Computer Name=\"ok\"/></ComputerList>",
     QString(tree).replace(u'\u0001', u'\t'), 5},
    {u"n.rhf"_s,
     "<List><Group><Checked>1</Checked><Name>Sales/Marketing</Name><List><Computer><Checked>1"
     "</Checked><Name>srv:1</Name></Computer></List></Group><Computer><Name>fe80::1</Name></Computer>"
     "<Computer><Name>\\\\PC1</Name></Computer><Computer><Name>ctl\x7fx\xc2\x85</Name></Computer>"
     "<Computer><Name>ok</Name></Computer></List>",
     u"G Sales/Marketing +\n  C srv:1 +\nC fe80::1\nC \\\\PC1\nC ctl\u007fx\u0085\nC ok\n"_s, 4},
    // The text format has no groups and no ticks.
    {u"n.txt"_s, "Sales/Marketing|a group name in a plain list\r\nsrv:1\r\nfe80::1\r\n\\\\PC1\r\nctl\x01x\r\nok\r\n",
     u"C Sales/Marketing\nC srv:1\nC fe80::1\nC \\\\PC1\nC ctl\u0001x\nC ok\n"_s, 5},
  };
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    WriteBytes(Path(c.File), c.Data);
    const std::unique_ptr<IComputerListSerializer> serializer = For(c.File);
    TComputerList list;
    // Loading does not throw even though names are refused; the refusals are reported through
    // LastLoadReport and one warning.
    serializer->LoadFromFile(&list, Path(c.File), false);
    EXPECT_EQ(NamesOf(list), c.Tree);
    EXPECT_EQ(serializer->LastLoadReport().RefusedNames, c.Refused);
    // Saved and read again: the same tree.
    const QString again = Path(u"again-"_s + c.File);
    // Saving writes the refused names as they are, and reloading must give the same tree.
    For(again)->SaveToFile(&list, again, false);
    TComputerList reloaded;
    ASSERT_EQ(Load(again, reloaded, false), QString());
    EXPECT_EQ(NamesOf(reloaded), c.Tree);
  }
  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(writer);
  QStringList warnings;
  for (const TLogRecord &record : writer->Records())
    if (record.FLevel == llWarning && record.FMessage.contains(u"could not be typed"_s))
      warnings << record.FMessage;
  // 8 is four cases times two loads each, the first load and the reload, with one warning per load
  // however many names it refuses.
  ASSERT_EQ(warnings.size(), 8); // one per load, not one per item
  for (const QString &expected :
       {u"5 item(s)"_s, u"\"srv:1\""_s, u"\"\\\\PC1\""_s, u"\"ctl\\u0001x\""_s}) // quoted, no raw control character
    EXPECT_TRUE(warnings[0].contains(expected)) << warnings[0].toStdString() << " lacks " << expected.toStdString();
  // A "/" is allowed in a group name, so the group is not listed among the refused names.
  EXPECT_FALSE(warnings[0].contains(u"Sales/Marketing"_s));
}

// A save that fails partway must leave the existing file's bytes unchanged and no temporary file
// in the folder. A load that fails partway must leave the target list as it was.
TEST_F(ComputerListFilesTest, AFailedLoadOrSaveChangesNothing)
{
  const std::unique_ptr<TComputerList> sample = SampleList();
  const QString file = Path(u"keep.json"_s);
  For(file)->SaveToFile(sample.get(), file, true);
  const QByteArray before = ReadBytes(file);
  // The fake's sealing throws during the save, after the file had already been written once
  // successfully.
  Protection.Fake->SetFailProtect(true);
  EXPECT_THROW(For(file)->SaveToFile(sample.get(), file, true), ESerializerException);
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{u"keep.json"_s}); // no temporary left
  Protection.Fake->SetFailProtect(false);

  TComputerList list;
  list.AddChild(std::make_unique<TComputerObject>(u"Mine"_s));
  // The first item, "A", is valid, but the whole load fails on the second item, so not even "A" is
  // added to the list.
  EXPECT_NE(LoadBytes(u"half.json"_s, R"({"items": [{"type": "computer", "name": "A"}, {"type": "oops"}]})", list),
            QString());
  EXPECT_EQ(Dump(list, kLegacy, false), u"C Mine |  | checked=0\n"_s);
}

// XML 1.0 cannot hold characters such as BEL or NUL, so both XML formats write U+FFFD in their
// place and the file still loads. The description's BEL reads back as U+FFFD.
TEST_F(ComputerListFilesTest, XmlCannotHoldControlCharactersSoTheyAreReplaced)
{
  TComputerList list;
  list.AddChild(std::make_unique<TComputerObject>(u"PC"_s, u"bell\u0007 here"_s))->SetNotes(u"nul\u0000"_s);
  for (const QString &name : {u"x.xml"_s, u"x.rhf"_s}) {
    const QString file = Path(name);
    For(file)->SaveToFile(&list, file, false);
    TComputerList loaded;
    ASSERT_EQ(Load(file, loaded), QString());
    EXPECT_EQ(loaded.GetChild(0)->Description(), u"bell\uFFFD here"_s);
  }
}

namespace {
// The file as written, without its byte-order mark, with "\n" for CR LF.
QByteArray WrittenText(const QByteArray &AData)
{
  // The byte-order mark is removed and CR LF becomes LF, so expected output can be written as
  // readable raw strings.
  QByteArray text = AData.startsWith("\xEF\xBB\xBF") ? AData.mid(3) : AData;
  return text.replace("\r\n", "\n");
}
} // namespace

// Content the program does not use must survive a load and a save. Known keys are written first in
// a fixed order with defaults filled in, then unknown ones in the order they were read. A second
// load and save must give the same bytes.
TEST_F(ComputerListFilesTest, WhatTheProgramDoesNotUseIsWrittenBack)
{
  struct Case
  {
    QString File;
    QByteArray Read;
    QByteArray Written;
  };
  const Case cases[] = {
    // Keys of another version or another tool on the list, a group and a
    // computer: every kind of JSON value, numbers that a double would not
    // hold, escapes; a key after "items" moves before it.
    {u"x.json"_s, R"({"type": "computerList", "generator": "inventory 2.1",
  "tags": [1, 2.5, null, true, {"a": "b"}, []], "items": [
    {"type": "group", "name": "G", "owner": {"name": "Ann", "rooms": [1, 2]}, "items": [
      {"type": "computer", "name": "A", "mac": "00:11:22:33:44:55", "big": 18446744073709551615,
       "neg": -5, "empty": {}, "text": "tab\t\"q\" \u00e9\u20ac", "checked": true}]}],
  "after": false})",
     R"({
  "type": "computerList",
  "schemaVersion": "1.0",
  "userConnectAs": "Inherited",
  "generator": "inventory 2.1",
  "tags": [
    1,
    2.5,
    null,
    true,
    {
      "a": "b"
    },
    []
  ],
  "after": false,
  "items": [
    {
      "type": "group",
      "name": "G",
      "description": "",
      "imageName": "",
      "checked": false,
      "expanded": false,
      "userConnectAs": "Inherited",
      "owner": {
        "name": "Ann",
        "rooms": [
          1,
          2
        ]
      },
      "items": [
        {
          "type": "computer",
          "name": "A",
          "description": "",
          "imageName": "",
          "checked": true,
          "userConnectAs": "Inherited",
          "mac": "00:11:22:33:44:55",
          "big": 18446744073709551615,
          "neg": -5,
          "empty": {},
          "text": "tab\t\"q\" é€"
        }
      ]
    }
  ]
}
)"},
    // XML: attributes with and without a prefix and the prefix's
    // declaration; inside a computer, elements with their text and layout
    // as read, mixed content, a comment and character data.
    {u"x.xml"_s, R"(<?xml version="1.0"?>
<ComputerList xmlns:v="urn:vendor" v:site="Berlin" Generator="inventory">
  <Group Name="G" Owner="Ann &amp; Bob">
    <Computer Name="A" v:mac="00:11:22:33:44:55">
      <v:Inventory serial="42">boxed &amp; shipped<Disk size="1"/></v:Inventory>
      <!-- room 2 -->
      <Layout>
        <Row> </Row>
      </Layout>
      <Raw><![CDATA[a < b]]></Raw>
    </Computer>
  </Group>
</ComputerList>)",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<ComputerList SchemaVersion="1.0" UserConnectAs="Inherited" xmlns:v="urn:vendor" v:site="Berlin" Generator="inventory">
  <Group Name="G" Description="" ImageName="" Checked="false" Expanded="false" UserConnectAs="Inherited" Owner="Ann &amp; Bob">
    <Computer Name="A" Description="" ImageName="" Checked="false" UserConnectAs="Inherited" v:mac="00:11:22:33:44:55">
      <v:Inventory serial="42">boxed &amp; shipped<Disk size="1"/></v:Inventory>
      <!-- room 2 -->
      <Layout>
        <Row> </Row>
      </Layout>
      <Raw><![CDATA[a < b]]></Raw>
    </Computer>
  </Group>
</ComputerList>
)"},
    // An entity is written as the text it stands for (its declaration is
    // not kept); line ends and tabs in kept text stay what they were.
    {u"e.xml"_s, R"(<?xml version="1.0"?>
<!DOCTYPE ComputerList [<!ENTITY site "Berlin">]>
<ComputerList>
  <Computer Name="A"><Where city="&site;">&site;&#13;&#10;x&#9;y</Where></Computer>
</ComputerList>)",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<ComputerList SchemaVersion="1.0" UserConnectAs="Inherited">
  <Computer Name="A" Description="" ImageName="" Checked="false" UserConnectAs="Inherited">
    <Where city="Berlin">Berlin&#13;
x	y</Where>
  </Computer>
</ComputerList>
)"},
    // Text: comments, blank lines and lines without a name stay where they
    // were, and a computer's line keeps its spacing.
    {u"t.txt"_s, "# exported by inventory\n  A | first  \n// old\n|orphan\n\nB|second|x\nC|\n#end\n",
     "# exported by inventory\n  A | first  \n// old\n|orphan\n\nB|second|x\nC|\n#end\n"},
    // Legacy: attributes, elements of another tool inside an item and
    // beside the items of a list, a repeated element; prefixed names as
    // written. What stands beside the items moves after them.
    {u"l.rhf"_s, R"(<?xml version="1.0"?>
<List xmlns:v="urn:vendor" v:site="Berlin">
  <v:Header>made by <b>inventory</b></v:Header>
  <Group Owner="Ann">
    <Checked>1</Checked>
    <Name>G</Name>
    <Name>second name</Name>
    <Expanded>1</Expanded>
    <List>
      <Computer>
        <Name>A</Name>
        <Mac kind="eth">00:11</Mac>
      </Computer>
      <Printer><Name>P</Name></Printer>
    </List>
    <Room>2</Room>
  </Group>
</List>)",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<List xmlns:v="urn:vendor" v:site="Berlin">
  <Group Owner="Ann">
    <Checked>1</Checked>
    <Name>G</Name>
    <Description></Description>
    <UserConnectAs>0</UserConnectAs>
    <Expanded>1</Expanded>
    <List>
      <Computer>
        <Checked>0</Checked>
        <Name>A</Name>
        <Description></Description>
        <UserConnectAs>0</UserConnectAs>
        <Mac kind="eth">00:11</Mac>
      </Computer>
      <Printer><Name>P</Name></Printer>
    </List>
    <Name>second name</Name>
    <Room>2</Room>
  </Group>
  <v:Header>made by <b>inventory</b></v:Header>
</List>
)"},
    // What no fast JSON reader takes but the format allows: an integer
    // beyond 64 bits (kept as a double) and nesting past a thousand levels
    // inside a value this program passes over.
    {u"wide.json"_s,
     "{\"type\": \"computerList\", \"huge\": 18446744073709551616, \"name\": " + QByteArray(1100, '[') +
       QByteArray(1100, ']') + ", \"items\": []}",
     R"({
  "type": "computerList",
  "schemaVersion": "1.0",
  "userConnectAs": "Inherited",
  "huge": 1.8446744073709552e+19,
  "items": []
}
)"},
  };
  // Every case must load without error; the written bytes are then compared to the expected text
  // after WrittenText normalises them.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    TComputerList list;
    ASSERT_EQ(LoadBytes(c.File, c.Read, list), QString());
    const QString saved = Path(u"saved-"_s + c.File);
    // Credentials are on here, so "userConnectAs" appears on the root and on every item in the
    // expected text.
    For(saved)->SaveToFile(&list, saved, true);
    const QByteArray written = ReadBytes(saved);
    EXPECT_EQ(WrittenText(written).toStdString(), c.Written.toStdString());
    EXPECT_TRUE(AllLinesEndInCrLf(written));

    // Read again and saved again: nothing moves.
    TComputerList again;
    ASSERT_EQ(Load(saved, again), QString());
    const QString twice = Path(u"twice-"_s + c.File);
    For(twice)->SaveToFile(&again, twice, true);
    // A second round trip must give the same bytes, so the order chosen on the first save is
    // stable.
    EXPECT_EQ(ReadBytes(twice), written);
  }

  // A text line whose computer changed is made afresh; the lines around it stay.
  TComputerList text;
  // Only the computers changed in memory are written afresh: "  A | first  " loses its spacing and
  // becomes "A|changed", and the renamed B becomes "B2" with no trailing "|" because its
  // description is empty. The comments stay where they were.
  ASSERT_EQ(LoadBytes(u"edit.txt"_s, "# head\n  A | first  \nB|\n# tail\n", text), QString());
  text.GetChild(0)->SetDescription(u"changed"_s);
  text.GetChild(1)->SetName(u"B2"_s);
  const QString edited = Path(u"edited.txt"_s);
  For(edited)->SaveToFile(&text, edited, true);
  EXPECT_EQ(WrittenText(ReadBytes(edited)).toStdString(), "# head\nA|changed\nB2\n# tail\n");
}

// Values of other tools that are huge are kept byte for byte, and a broken kept fragment is
// dropped without harming the items after it. JSON values nested deeper than groups may be are
// refused with the group depth message.
TEST_F(ComputerListFilesTest, HostileValuesOfOtherToolsAreKeptOrRefusedClearly)
{
  // A huge value is kept whole.
  const QByteArray huge(1024 * 1024, 'x');
  // Each Around pair gives the bytes that must appear directly before a 1 MiB value and the bytes
  // that must directly follow it in the saved file.
  struct HugeCase
  {
    QString File;
    QByteArray Data;
    std::pair<QByteArray, QByteArray> Around[2]; // what stands before and after each value in the saved file
  };
  const HugeCase hugeCases[] = {
    {u"huge.json"_s,
     R"({"blob": ")" + huge + R"(", "items": [{"type": "computer", "name": "A", "b": ")" + huge + R"("}]})",
     {{R"("blob": ")", "\""}, {R"("b": ")", "\""}}},
    {u"huge.xml"_s,
     "<ComputerList blob=\"" + huge + "\"><Computer Name=\"A\"><b>" + huge + "</b></Computer></ComputerList>",
     {{"blob=\"", "\""}, {"<b>", "</b>"}}},
  };
  for (const HugeCase &c : hugeCases) {
    SCOPED_TRACE(c.File.toStdString());
    TComputerList list;
    ASSERT_EQ(LoadBytes(c.File, c.Data, list), QString());
    const QString saved = Path(u"saved-"_s + c.File);
    For(saved)->SaveToFile(&list, saved, true);
    const QByteArray written = ReadBytes(saved);
    for (const auto &[before, after] : c.Around) {
      const qsizetype at = written.indexOf(before);
      ASSERT_GE(at, 0) << before.toStdString();
      // mid takes the value's length plus the closing text, so a value that was cut short or grew
      // would fail the comparison.
      EXPECT_TRUE(written.mid(at + before.size(), huge.size() + after.size()) == QByteArray(huge + after));
    }
  }

  // Broken text of kept elements (never what this reader keeps) is left out
  // rather than leaving an element open around the items after it.
  TComputerList handMade;
  // The broken fragment "<open>" is put straight into a computer's kept XML elements, which no
  // reader of this program would ever produce.
  auto *office = handMade.AddChild(std::make_unique<TGroupObject>(u"Office"_s));
  office->AddChild(std::make_unique<TComputerObject>(u"A"_s))->EditExtras().XmlElements = u"<open>"_s;
  handMade.AddChild(std::make_unique<TComputerObject>(u"B"_s));
  For(Path(u"hand.xml"_s))->SaveToFile(&handMade, Path(u"hand.xml"_s), true);
  TComputerList handLoaded;
  ASSERT_EQ(Load(Path(u"hand.xml"_s), handLoaded), QString());
  // The saved file reloads to the same items, so B is still at the top level and not swallowed by
  // the unclosed element.
  EXPECT_EQ(Dump(handLoaded, kAll, false), Dump(handMade, kAll, false));

  // Values nested as deep as groups may be are kept; deeper ones are
  // refused as deep groups are, closed or not, on the list or on an item.
  const auto nested = [](int ADepth, bool AClosed) -> QByteArray {
    // With AClosed false only the opening brackets are written, which gives an unterminated file.
    return QByteArray("[").repeated(ADepth) + QByteArray(AClosed ? "]" : "").repeated(ADepth);
  };
  TComputerList shallow;
  // Nesting 100 deep under a key on the list is kept, and the save writes it back.
  ASSERT_EQ(LoadBytes(u"shallow.json"_s, R"({"x": )" + nested(100, true) + "}", shallow), QString());
  For(Path(u"shallow-saved.json"_s))->SaveToFile(&shallow, Path(u"shallow-saved.json"_s), true);
  // Spaces and line ends are removed so the pretty-printed brackets can be compared with the
  // compact nesting.
  EXPECT_TRUE(
    ReadBytes(Path(u"shallow-saved.json"_s)).replace(' ', "").replace("\r\n", "").contains(nested(100, true)));
  // One level too many on the list, unclosed nesting, nesting on a computer inside a group, and
  // unclosed nested objects on an item must all be refused with the group depth message.
  const QByteArray deepFiles[] = {
    R"({"x": )" + nested(101, true) + "}",
    R"({"x": )" + nested(100000, false),
    R"({"items": [{"type": "group", "name": "G", "items": [{"type": "computer", "name": "A", "x": {"a": )" +
      nested(98, true) + "}}]}]}",
    R"({"items": [{"type": "computer", "name": "A", "x": )" + QByteArray(R"({"a": )").repeated(100000),
  };
  for (const QByteArray &data : deepFiles) {
    TComputerList deep;
    // A refused file leaves the list with no children.
    EXPECT_EQ(LoadBytes(u"deep.json"_s, data, deep), u"Groups are nested deeper than 100 levels"_s);
    EXPECT_EQ(deep.ChildCount(), 0);
  }
}
