// Our files read by other programs' readers (Python's json and xml.etree,
// xmllint), and files written by Python read by ours.
#include "computerlist/ComputerListTestSupport.h"
#include "support/QtPrinters.h"
#include "support/SetupSkip.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

namespace {

// ExitCode stays -1 when the program could not finish in time, or did not exit normally.
struct TRun
{
  int ExitCode = -1;
  QString Output;
};

TRun RunProgram(const QString &AProgram, const QStringList &AArguments)
{
  QProcess process;
  // Merged channels put stderr into Output, so a failing Python assertion's traceback appears in
  // the test message.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(AProgram, AArguments);
  TRun result;
  // Waits up to 60 s. If the program is still running, it is killed and awaited before returning,
  // so QProcess is not destroyed with a running child. The -1 default is returned, which is also
  // what a failed start gives.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  // A crash reports -1 instead of an exit code that carries no meaning.
  result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.Output = QString::fromUtf8(process.readAll());
  return result;
}

// Given the folder, this prints each JSON object's keys in file order by depth, its notes and its
// password line count, then the same for XML attributes, then the child tags of the first element
// in list.rhf. It asserts a UTF-8 BOM, an XML declaration ending in CR LF, password lines of at
// most 76 characters and strict base64.
const char *const CheckOurFiles = R"PY(
import base64, json, sys, xml.etree.ElementTree as ET
folder = sys.argv[1]
out = []
raw = open(folder + '/list.json', 'rb').read()
assert raw.startswith(b'\xef\xbb\xbf'), 'no BOM'
doc = json.loads(raw.decode('utf-8-sig'), object_pairs_hook=lambda pairs: pairs)
def walk(pairs, depth):
    keys = [k for k, _ in pairs]
    d = dict(pairs)
    out.append('  ' * depth + ','.join(keys))
    if 'notes' in d:
        out.append('  ' * depth + 'notes=' + repr(d['notes']))
    if 'userPassword' in d:
        p = d['userPassword']
        assert all(len(line) <= 76 for line in p.split('\r\n')), 'line too long'
        base64.b64decode(p.replace('\r\n', ''), validate=True)
        out.append('  ' * depth + 'password lines=%d' % len(p.split('\r\n')))
    for item in d.get('items', []):
        walk(item, depth + 1)
walk(doc, 0)
raw = open(folder + '/list.xml', 'rb').read()
assert raw.startswith(b'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\r\n'), raw[:60]
def xwalk(el, depth):
    out.append('  ' * depth + el.tag + ' ' + ','.join(el.attrib.keys()))
    if 'Notes' in el.attrib:
        out.append('  ' * depth + 'Notes=' + repr(el.attrib['Notes']))
    if 'UserPassword' in el.attrib:
        p = el.attrib['UserPassword']
        assert all(len(line) <= 76 for line in p.split('\r\n'))
        base64.b64decode(p.replace('\r\n', ''), validate=True)
        out.append('  ' * depth + 'password lines=%d' % len(p.split('\r\n')))
    for child in el:
        xwalk(child, depth + 1)
xwalk(ET.parse(folder + '/list.xml').getroot(), 0)
legacy = ET.parse(folder + '/list.rhf').getroot()
out.append('rhf ' + ','.join(child.tag for child in legacy[0]))
print('\n'.join(out))
)PY";

// Key and attribute order are part of the expected form, notes keep CR LF, and the password wraps
// onto 2 lines.
const char *const ExpectedOutline = R"(type,schemaVersion,userConnectAs,items
  type,name,description,imageName,checked,notes,expanded,userConnectAs,userName,userPassword,items
  notes='a\r\nb'
  password lines=2
    type,name,description,imageName,checked,notes,favorite,userConnectAs
    notes='line1\r\nline2'
    type,name,description,imageName,checked,expanded,userConnectAs,items
  type,name,description,imageName,checked,userConnectAs
  type,name,description,imageName,checked,userConnectAs
ComputerList SchemaVersion,UserConnectAs
  Group Name,Description,ImageName,Checked,Notes,Expanded,UserConnectAs,UserName,UserPassword
  Notes='a\r\nb'
  password lines=2
    Computer Name,Description,ImageName,Checked,Notes,Favorite,UserConnectAs
    Notes='line1\r\nline2'
    Group Name,Description,ImageName,Checked,Expanded,UserConnectAs
  Computer Name,Description,ImageName,Checked,UserConnectAs
  Computer Name,Description,ImageName,Checked,UserConnectAs
rhf Checked,Name,Description,UserConnectAs,UserName,UserPassword,Expanded,List
)";

// The same small list as Python writes it below, in every foreign way. The
// keys, attributes and elements of another tool in the Python files are
// written back too; AExtension chooses those of that format.
std::unique_ptr<TComputerList> ForeignList(const QString &AExtension = QString())
{
  // Office is expanded and checked and holds PC1, a favorite with image "server"; PC2 sits at the
  // root with a non-ASCII description.
  auto list = std::make_unique<TComputerList>();
  auto *office = list->AddChild(std::make_unique<TGroupObject>(u"Office"_s, u"Main office"_s));
  office->SetExpanded(true);
  office->SetChecked(true);
  auto *pc1 = office->AddChild(std::make_unique<TComputerObject>(u"PC1"_s, u"Web server"_s));
  pc1->SetFavorite(true);
  pc1->SetImageName(u"server"_s);
  auto *pc2 = list->AddChild(std::make_unique<TComputerObject>(u"PC2"_s, u"Gr\u00FC\u00DFe"_s));
  // Only .json and .xml carry extras; for any other extension the plain list is returned.
  if (AExtension == u".json"_s) {
    list->EditExtras().JsonMembers = R"({"generator":"python"})";
    pc1->EditExtras().JsonMembers = R"({"color":"blue"})";
    pc2->EditExtras().JsonMembers = R"({"extra":[1,{"a":null}]})";
  } else if (AExtension == u".xml"_s) {
    list->EditExtras().XmlAttributes = {{u"Owner"_s, u"me"_s}};
    pc1->EditExtras().XmlElements = u"<Note>kept</Note>"_s;
  }
  return list;
}

// Writes each format as another tool might: reordered keys, UTF-16 with a BOM, indentation,
// CR-only line ends, XML comments and processing instructions, mixed-case booleans, rhf child
// elements in any order, and text with a comment, a blank line and spaces around the bar.
const char *const WriteForeignFiles = R"PY(
import json, sys
folder = sys.argv[1]
doc = {'items': [
    {'items': [{'favorite': True, 'imageName': 'server', 'description': 'Web server', 'name': 'PC1',
                'type': 'computer', 'color': 'blue'}],
     'expanded': True, 'name': 'Office', 'checked': True, 'type': 'group', 'description': 'Main office'},
    {'name': 'PC2', 'type': 'computer', 'description': 'Grüße', 'extra': [1, {'a': None}]}],
  'generator': 'python', 'type': 'computerList'}
open(folder + '/f1.json', 'w', encoding='utf-8', newline='\n').write(json.dumps(doc, ensure_ascii=False))
open(folder + '/f2.json', 'w', encoding='utf-16', newline='\n').write(json.dumps(doc, indent=4))
xml = '''<?xml version="1.0" encoding="{enc}"?>
<!-- exported by a script -->
<?some-tool keep="me"?>
<ComputerList Owner="me">
  <!-- the office -->
  <Group Expanded="TRUE" Name="Office" Checked="True" Description="Main office">
    <Computer Favorite="true" ImageName="server" Description="Web server" Name="PC1"><Note>kept</Note></Computer>
  </Group>
  <Computer Description="Grüße" Name="PC2"/>
</ComputerList>
'''
open(folder + '/f1.xml', 'w', encoding='utf-8', newline='\n').write(xml.format(enc='UTF-8'))
open(folder + '/f2.xml', 'w', encoding='utf-16', newline='\r').write(xml.format(enc='UTF-16'))
rhf = '''<?xml version="1.0"?>
<List>
  <!-- legacy -->
  <Group><List><Computer><Name>PC1</Name><Description>Web server</Description></Computer></List>
    <Expanded>1</Expanded><Name>Office</Name><Checked>1</Checked><Description>Main office</Description></Group>
  <Computer><Description>Grüße</Description><Name>PC2</Name><Checked>0</Checked></Computer>
</List>
'''
open(folder + '/f1.rhf', 'w', encoding='utf-8', newline='\n').write(rhf)
text = '# exported\rPC1|Web server\r\rPC2 | Grüße\r'
open(folder + '/f1.txt', 'w', encoding='utf-8', newline='').write(text)
open(folder + '/f2.txt', 'w', encoding='utf-16', newline='').write(text.replace('\r', '\n'))
)PY";

class ComputerListOutsideReaders : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
      PP_SKIP_UNLESS_SET_UP("python3 is not installed");
  }
  TFakeProtectionScope Protection;
  // Each test writes into its own temporary folder, which goes away with the fixture.
  QTemporaryDir Dir;
};

} // namespace

TEST_F(ComputerListOutsideReaders, PythonAndXmllintReadOurFiles)
{
  const std::unique_ptr<TComputerList> sample = SampleList();
  // The serializer is chosen by file extension, so one sample list is saved as JSON, XML and
  // legacy rhf.
  for (const QString &name : {u"list.json"_s, u"list.xml"_s, u"list.rhf"_s}) {
    const QString file = Dir.filePath(name);
    TComputerListSerializerFactory::CreateSerializerByExtension(file)->SaveToFile(sample.get(), file, true);
  }
  // The script is passed with -c, so the folder arrives as sys.argv[1].
  const TRun python = RunProgram(u"python3"_s, {u"-c"_s, QString::fromUtf8(CheckOurFiles), Dir.path()});
  ASSERT_EQ(python.ExitCode, 0) << python.Output.toStdString();
  EXPECT_EQ(python.Output, QString::fromUtf8(ExpectedOutline));

  if (QStandardPaths::findExecutable(u"xmllint"_s).isEmpty())
    PP_SKIP_UNLESS_SET_UP("xmllint is not installed (package libxml2-utils)");
  // With --noout, xmllint prints nothing for well-formed files, so any output or nonzero exit
  // means a parse problem.
  const TRun lint = RunProgram(u"xmllint"_s, {u"--noout"_s, Dir.filePath(u"list.xml"_s), Dir.filePath(u"list.rhf"_s)});
  EXPECT_EQ(lint.ExitCode, 0) << lint.Output.toStdString();
  EXPECT_EQ(lint.Output, QString());
}

TEST_F(ComputerListOutsideReaders, FilesWrittenByPythonLoadAndSaveInOurForm)
{
  // Each foreign file is loaded, then both the loaded list and a reference built in code are saved
  // in our form, and the two saved files must match byte for byte.
  const TRun python = RunProgram(u"python3"_s, {u"-c"_s, QString::fromUtf8(WriteForeignFiles), Dir.path()});
  ASSERT_EQ(python.ExitCode, 0) << python.Output.toStdString();
  for (const QString &name :
       {u"f1.json"_s, u"f2.json"_s, u"f1.xml"_s, u"f2.xml"_s, u"f1.rhf"_s, u"f1.txt"_s, u"f2.txt"_s}) {
    SCOPED_TRACE(name.toStdString());
    // The extension keeps its dot, e.g. ".json", as ForeignList and the output names expect.
    const QString extension = name.mid(name.lastIndexOf(u'.'));
    const std::unique_ptr<TComputerList> reference = ForeignList(extension);
    const QString file = Dir.filePath(name);
    TComputerList loaded;
    const std::unique_ptr<IComputerListSerializer> serializer =
      TComputerListSerializerFactory::CreateSerializerByExtension(file);
    // The foreign layout is checked only through what the loaded list saves afterwards.
    ASSERT_NO_THROW(serializer->LoadFromFile(&loaded, file, false));
    const QString ours = Dir.filePath(u"ours"_s + extension);
    const QString again = Dir.filePath(u"again-"_s + name);
    serializer->SaveToFile(reference.get(), ours, false);
    serializer->SaveToFile(&loaded, again, false);
    if (extension == u".rhf"_s) {
      // The legacy format keeps no favourite or icon.
      TComputerList expected;
      // The reference is saved in the legacy format and loaded back, so both sides lose the same
      // fields before they are dumped.
      serializer->LoadFromFile(&expected, ours, false);
      EXPECT_EQ(Dump(loaded, kLegacy, false), Dump(expected, kLegacy, false));
    }
    if (extension == u".txt"_s) {
      // Text lines are written back as read (comments, blank lines, spacing),
      // in UTF-8 with CR LF.
      EXPECT_EQ(ReadBytes(again), QByteArray("\xEF\xBB\xBF# exported\r\nPC1|Web server\r\n\r\nPC2 | Gr\xC3\xBC\xC3\x9F"
                                             "e\r\n"));
      // Text files skip the byte comparison with ours, because the reference list holds no comment
      // or blank lines.
      continue;
    }
    EXPECT_EQ(ReadBytes(again), ReadBytes(ours));
  }
}
