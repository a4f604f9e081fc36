#include "common/CommonIniFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include "support/PosixFiles.h"

using namespace Qt::StringLiterals;

namespace {
// Runs a Python snippet with arguments and returns what it prints.
QString RunPython(const QString &AScript, const QStringList &AArgs)
{
  QProcess python;
  python.start(u"python3"_s, QStringList{u"-c"_s, AScript} + AArgs);
  EXPECT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

QByteArray Encode(const QString &AText, QStringConverter::Encoding AEncoding, bool ABom)
{
  QStringEncoder encoder(AEncoding, ABom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  return encoder.encode(AText);
}

// How an administrator's editor on Windows leaves the options file.
const QStringList WindowsLines = {
  u"; Pigeonpost options"_s,
  u"# edited by hand"_s,
  u"[Defaults]"_s,
  u"DefaultLang = German.lng"_s,
  u"MessageFormat=%d of %s, done"_s,
  u"LogPath=C:\\Users\\Admin\\Logs\\"_s,
  u"Recent=pc1,pc2, pc3"_s,
  u"Equation=a=b=c"_s,
  u"Semicolon=before ; after # too"_s,
  u"Greeting=Grüße aus 日本"_s,
  u"Empty="_s,
  u"   Indented   =   spaced  value  "_s,
  u"junk line without an equals sign"_s,
  u""_s,
  u"[window]"_s,
  u"Left=-12"_s,
  u"Maximized=True"_s,
  u"Ratio=0.75"_s,
  u"[DEFAULTS]"_s,
  u"Later=merged into the first Defaults"_s,
};

void ExpectWindowsContent(const TIniFile &AIni)
{
  EXPECT_EQ(AIni.Sections(), (QStringList{u"Defaults"_s, u"window"_s}));
  EXPECT_EQ(AIni.ReadString(u"defaults"_s, u"DEFAULTLANG"_s), u"German.lng"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"MessageFormat"_s), u"%d of %s, done"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"LogPath"_s), u"C:\\Users\\Admin\\Logs\\"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Recent"_s), u"pc1,pc2, pc3"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Equation"_s), u"a=b=c"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Semicolon"_s), u"before ; after # too"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Greeting"_s), u"Grüße aus 日本"_s);
  EXPECT_TRUE(AIni.ValueExists(u"Defaults"_s, u"Empty"_s));
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Empty"_s, u"default"_s), QString());
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"indented"_s), u"spaced  value"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Later"_s), u"merged into the first Defaults"_s);
  EXPECT_EQ(AIni.ReadString(u"Defaults"_s, u"Missing"_s, u"fallback"_s), u"fallback"_s);
  EXPECT_EQ(AIni.ReadInteger(u"WINDOW"_s, u"left"_s, 0), -12);
  EXPECT_TRUE(AIni.ReadBool(u"window"_s, u"Maximized"_s, false));
  EXPECT_DOUBLE_EQ(AIni.ReadFloat(u"window"_s, u"Ratio"_s, 0), 0.75);
  EXPECT_EQ(AIni.SkippedLines(), 1);
}
} // namespace

TEST(IniFile, WindowsStyleFileLoadsInEveryEncodingAndLineEnd)
{
  struct Case
  {
    const char *Name;
    QByteArray Data;
  };
  const QString crlf = WindowsLines.join(u"\r\n"_s) + u"\r\n"_s;
  // One file with all three line ends.
  QString mixed;
  for (qsizetype i = 0; i < WindowsLines.size(); ++i)
    mixed += WindowsLines.at(i) + (i % 3 == 0 ? u"\r\n"_s : i % 3 == 1 ? u"\n"_s : u"\r"_s);
  const Case cases[] = {
    {"UTF-8, BOM, CR LF", Encode(crlf, QStringConverter::Utf8, true)},
    {"UTF-8, LF, no final line end", Encode(WindowsLines.join(u'\n'), QStringConverter::Utf8, false)},
    {"UTF-8, lone CR", Encode(WindowsLines.join(u'\r'), QStringConverter::Utf8, false)},
    {"UTF-8, mixed line ends", Encode(mixed, QStringConverter::Utf8, false)},
    {"UTF-16 LE with BOM", Encode(crlf, QStringConverter::Utf16LE, true)},
    {"UTF-16 BE with BOM", Encode(crlf, QStringConverter::Utf16BE, true)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromData(c.Data));
    ExpectWindowsContent(ini);
  }

  // An old ANSI file is not UTF-8: its bytes are kept as Latin-1, not replaced.
  TIniFile ansi;
  ASSERT_TRUE(ansi.LoadFromData(QByteArray("[S]\r\nK=Gr\xFC\xDF"
                                           "e\r\n")));
  EXPECT_EQ(ansi.ReadString(u"S"_s, u"K"_s), u"Grüße"_s);
}

TEST(IniFile, FileWrittenByPythonConfigparserLoads)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  // The default RawConfigParser lower-cases the keys and writes "key = value".
  RunPython(uR"(import configparser, sys
c = configparser.RawConfigParser()
c['Defaults'] = {'DefaultLang': 'German', 'Format': '%d items; 100%', 'Path': 'C:\\Temp\\',
                 'Greeting': 'Grüße', 'Empty': '', 'List': 'a,b,c'}
c['Window'] = {'Left': '10', 'Ratio': '0.5'}
with open(sys.argv[1], 'w', encoding='utf-8') as f:
    c.write(f)
)"_s,
            {path});
  TIniFile ini;
  ASSERT_TRUE(ini.Load(path)) << ini.ErrorString().toStdString();
  EXPECT_EQ(ini.Sections(), (QStringList{u"Defaults"_s, u"Window"_s}));
  EXPECT_EQ(ini.ReadSection(u"Defaults"_s),
            (QStringList{u"defaultlang"_s, u"format"_s, u"path"_s, u"greeting"_s, u"empty"_s, u"list"_s}));
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"DefaultLang"_s), u"German"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Format"_s), u"%d items; 100%"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Path"_s), u"C:\\Temp\\"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Greeting"_s), u"Grüße"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Empty"_s, u"x"_s), QString());
  EXPECT_EQ(ini.ReadInteger(u"Window"_s, u"Left"_s, 0), 10);
  EXPECT_DOUBLE_EQ(ini.ReadFloat(u"Window"_s, u"Ratio"_s, 0), 0.5);
}

TEST(IniFile, WrittenFileReadsBackUnchangedInPythonAndHere)
{
  // Lines that other readers take otherwise (kept as they are, see below)
  // would stop or mislead Python's strict parser: this file has none.
  QStringList lines = WindowsLines;
  lines.removeAll(u"junk line without an equals sign"_s);
  lines.removeAll(u"   Indented   =   spaced  value  "_s); // a continuation line there
  lines = lines.mid(0, lines.indexOf(u"[DEFAULTS]"_s));
  TIniFile ini;
  ini.LoadFromText(lines.join(u"\r\n"_s));
  const QLocale oldLocale;
  QLocale::setDefault(QLocale(QLocale::German)); // a "," locale must not leak into files
  ini.WriteString(u"Defaults"_s, u"Percent"_s, u"%d%%s %(x)s"_s);
  ini.WriteString(u"Defaults"_s, u"Share"_s, u"\\\\server\\share\\"_s);
  ini.WriteString(u"Defaults"_s, u"Brackets"_s, u"[NotASection]"_s);
  ini.WriteString(u"Defaults"_s, u"Emoji"_s, u"Grüße 😀"_s);
  ini.WriteString(u"Defaults"_s, u"Injected"_s, u"line1\r\n[Evil]\r\nKey=v\nx\ry"_s);
  ini.WriteString(u"Defaults"_s, u"Padded"_s, u"  padded  "_s);
  ini.WriteString(u"defaults"_s, u"defaultlang"_s, u"French"_s); // updates "DefaultLang" in place
  ini.WriteFloat(u"Numbers"_s, u"Tenth"_s, 0.1);
  ini.WriteInteger(u"Numbers"_s, u"Big"_s, -9007199254740993LL);
  ini.WriteBool(u"Numbers"_s, u"Flag"_s, true);
  ini.DeleteKey(u"Defaults"_s, u"EMPTY"_s);
  ini.EraseSection(u"WINDOW"_s);
  QLocale::setDefault(oldLocale);

  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Injected"_s), u"line1{ENTER}[Evil]{ENTER}Key=v{ENTER}x{ENTER}y"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Padded"_s), u"padded"_s);
  EXPECT_EQ(ini.ReadString(u"Numbers"_s, u"Tenth"_s), u"0.1"_s);
  EXPECT_EQ(ini.ReadInt64(u"Numbers"_s, u"Big"_s, 0), -9007199254740993LL);

  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  ASSERT_TRUE(ini.Save(path)) << ini.ErrorString().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(
    bytes.startsWith("\xEF\xBB\xBF; Pigeonpost options\r\n# edited by hand\r\n[Defaults]\r\nDefaultLang=French\r\n"));
  EXPECT_EQ(bytes.count("\r"), bytes.count("\r\n"));
  EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
  EXPECT_TRUE(bytes.contains("\r\n\r\n[Numbers]\r\nTenth=0.1\r\nBig=-9007199254740993\r\nFlag=1\r\n"));

  // What we read back equals what we hold.
  TIniFile again;
  ASSERT_TRUE(again.Load(path));
  EXPECT_EQ(again.ToText(), ini.ToText());

  // Python's parser sees the same sections, keys and values. "=" is the only
  // delimiter: our keys may contain ":" (language files: "Message:").
  const QString json = RunPython(uR"(import configparser, json, sys
c = configparser.RawConfigParser(delimiters=('=',), comment_prefixes=(';', '#'), strict=True)
c.optionxform = str
with open(sys.argv[1], encoding='utf-8-sig') as f:
    c.read_file(f)
print(json.dumps([[s, [[k, v] for k, v in c.items(s)]] for s in c.sections()]))
)"_s,
                                 {path});
  QJsonArray expected;
  for (const QString &section : ini.Sections()) {
    QJsonArray pairs;
    for (const TIniKeyValue &pair : ini.ReadSectionValues(section))
      pairs.append(QJsonArray{pair.Key, pair.Value});
    expected.append(QJsonArray{section, pairs});
  }
  EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8()).array(), expected);
  EXPECT_FALSE(json.contains(u"\"Evil\""_s));
}

// A load and a save keep every line nobody changed byte for byte, whatever
// it holds; only the changed and new lines are written anew.
TEST(IniFile, UnchangedLinesKeepTheirBytes)
{
  // No byte-order mark, a Latin-1 comment among UTF-8 lines, keys before the
  // first section, a line without "=", a "[]" section with a key, a repeated
  // section, odd spacing, every line end and no line end at the end.
  const QByteArray latin1 = "; Gr\xFC\xDF"
                            "e aus K\xF6ln\r\n"
                            "Orphan=before any section\r\n"
                            "[Defaults]\n"
                            "Greeting = Gr\xC3\xBC\xC3\x9F"
                            "e\r\n"
                            "Old=Gr\xFC\xDF"
                            "e\r\n"
                            "no equals sign here\r"
                            "  Spaced  =  value  \r\n"
                            "Change=1\r\n"
                            "[] junk\r\n"
                            "Lost=in a nameless section\r\n"
                            "[defaults]   ; again\r\n"
                            "Second=2\r\n"
                            "\xFF\xFE broken bytes =x\r\n"
                            "Last=no line end";
  TIniFile ini;
  ASSERT_TRUE(ini.LoadFromData(latin1));
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Greeting"_s), u"Grüße"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Old"_s), u"Grüße"_s); // the Latin-1 line alone
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Second"_s), u"2"_s);
  EXPECT_EQ(ini.ReadString(u"Defaults"_s, u"Last"_s), u"no line end"_s);
  EXPECT_FALSE(ini.ValueExists(u"Defaults"_s, u"Lost"_s));
  EXPECT_EQ(ini.Sections(), QStringList{u"Defaults"_s});
  EXPECT_EQ(ini.SkippedLines(), 4); // Orphan, no equals sign, [], Lost
  EXPECT_EQ(ini.ToData(), latin1);

  // Writing what a line holds changes nothing; every read value written back
  // (as the option groups do on every exit) leaves the file as it was.
  for (const TIniKeyValue &entry : ini.ReadSectionValues(u"Defaults"_s))
    ini.WriteString(u"Defaults"_s, entry.Key, entry.Value);
  EXPECT_EQ(ini.ToData(), latin1);

  ini.WriteString(u"DEFAULTS"_s, u"change"_s, u"Grüße 2"_s);
  ini.WriteString(u"Defaults"_s, u"New"_s, u"neu"_s);
  ini.WriteString(u"Window"_s, u"Left"_s, u"5"_s);
  QByteArray expected = latin1;
  expected.replace("Change=1\r\n", "Change=Gr\xC3\xBC\xC3\x9F"
                                   "e 2\r\nNew=neu\r\n");
  expected += "\r\n\r\n[Window]\r\nLeft=5\r\n";
  EXPECT_EQ(ini.ToData(), expected);

  // What was saved loads and saves again to the same bytes, run after run.
  for (int run = 0; run < 3; ++run) {
    TIniFile again;
    ASSERT_TRUE(again.LoadFromData(expected));
    EXPECT_EQ(again.ReadString(u"Defaults"_s, u"Old"_s), u"Grüße"_s);
    EXPECT_EQ(again.ReadString(u"Defaults"_s, u"Change"_s), u"Grüße 2"_s);
    again.WriteString(u"Window"_s, u"Left"_s, u"5"_s);
    EXPECT_EQ(again.ToData(), expected) << run;
  }

  // Deleting removes only its own lines.
  ini.DeleteKey(u"defaults"_s, u"second"_s);
  EXPECT_FALSE(ini.ToData().contains("Second=2\r\n"));
  EXPECT_TRUE(ini.ToData().contains("[defaults]   ; again\r\n\xFF\xFE broken bytes =x\r\n"));
  ini.EraseSection(u"Defaults"_s);
  EXPECT_EQ(ini.ToData(), QByteArray("; Gr\xFC\xDF"
                                     "e aus K\xF6ln\r\nOrphan=before any section\r\n"
                                     "[] junk\r\nLost=in a nameless section\r\n\r\n[Window]\r\nLeft=5\r\n"));

  // UTF-16 files stay UTF-16, their unchanged lines as they were; CR LF
  // stays the line end of new lines, LF where the file uses LF.
  const QString text = u"[S]\r\nA=Grüße\r\nB=1\r\n"_s;
  for (auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
    const QByteArray data = Encode(text, encoding, true);
    TIniFile wide;
    ASSERT_TRUE(wide.LoadFromData(data));
    EXPECT_EQ(wide.ToData(), data);
    wide.WriteString(u"S"_s, u"B"_s, u"2"_s);
    EXPECT_EQ(wide.ToData(), Encode(u"[S]\r\nA=Grüße\r\nB=2\r\n"_s, encoding, true));
  }
  TIniFile unix;
  ASSERT_TRUE(unix.LoadFromData("[S]\nA=1\n"));
  unix.WriteString(u"S"_s, u"B"_s, u"2"_s);
  EXPECT_EQ(unix.ToData(), QByteArray("[S]\nA=1\nB=2\n"));
}

// A load tells a file that cannot be read (left alone by the caller) from
// one that is damaged (kept as a copy before it is replaced).
TEST(IniFile, LoadFailuresSayWhetherTheFileIsDamaged)
{
  QTemporaryDir dir;
  TIniFile ini;
  ini.WriteString(u"S"_s, u"K"_s, u"kept"_s);
  struct Case
  {
    const char *Name;
    QByteArray Data;
  };
  for (const Case &c :
       {Case{"NUL bytes", QByteArray("[S]\r\nK=v\0x\r\n", 12)}, Case{"odd UTF-16", QByteArray("\xFF\xFE[\0S\0]")},
        Case{"lone surrogate", QByteArray("\xFF\xFE"
                                          "A\0\x00\xD8"
                                          "B\0",
                                          8)}}) {
    EXPECT_FALSE(ini.LoadFromData(c.Data)) << c.Name;
    EXPECT_EQ(ini.LoadError(), TIniFile::leDamaged) << c.Name;
    EXPECT_EQ(ini.ReadString(u"S"_s, u"K"_s), u"kept"_s) << c.Name;
  }

  // A FIFO is refused at once (it would block a reader until a writer came),
  // and so are a folder and a missing file: none of them is damaged.
  QStringList unreadable{dir.path(), dir.filePath(u"missing.ini"_s)};
  const QString fifo = dir.filePath(u"fifo.ini"_s);
  if (MakeFifo(fifo))
    unreadable << fifo;
  for (const QString &path : unreadable) {
    EXPECT_FALSE(ini.Load(path)) << path.toStdString();
    EXPECT_EQ(ini.LoadError(), TIniFile::leUnreadable) << path.toStdString();
    EXPECT_FALSE(ini.ErrorString().isEmpty());
  }
  EXPECT_EQ(ini.ReadString(u"S"_s, u"K"_s), u"kept"_s);
}

TEST(IniFile, NamesThatWouldNotReadBackAreRefused)
{
  TIniFile ini;
  ini.WriteString(u"S"_s, u"K"_s, u"v"_s);
  const QString before = ini.ToText();
  const std::pair<QString, QString> bad[] = {
    {u""_s, u"K"_s},   {u"A]B"_s, u"K"_s}, {u" S"_s, u"K"_s},     {u"S\r\n[X"_s, u"K"_s},
    {u"S"_s, u""_s},   {u"S"_s, u"a=b"_s}, {u"S"_s, u"[X]"_s},    {u"S"_s, u";K"_s},
    {u"S"_s, u"#K"_s}, {u"S"_s, u"K "_s},  {u"S"_s, u"K\nX=1"_s}, {u"S"_s, u"K\tX"_s},
  };
  for (const auto &[section, key] : bad)
    EXPECT_THROW(ini.WriteString(section, key, u"x"_s), EIniFileError)
      << section.toStdString() << "/" << key.toStdString();
  EXPECT_EQ(ini.ToText(), before);
  // Names that look odd but read back as themselves are fine.
  EXPECT_NO_THROW(ini.WriteString(u"Layout [1"_s, u"Message:"_s, u"v"_s));
  EXPECT_NO_THROW(ini.WriteString(u"S"_s, u"a[1];b#c"_s, u"v"_s));
  TIniFile again;
  again.LoadFromText(ini.ToText());
  EXPECT_EQ(again.ReadString(u"Layout [1"_s, u"Message:"_s), u"v"_s);
  EXPECT_EQ(again.ReadString(u"S"_s, u"a[1];b#c"_s), u"v"_s);
}

TEST(IniFile, CaseModesAndLayoutOfNewKeys)
{
  const QString text =
    u"[Messages]\r\nMessage:=Nachricht:\r\n\r\n; next section\r\n[Metadata]\r\nLanguageCode=de\r\n"_s;
  TIniFile sensitive(inmCaseSensitive);
  sensitive.LoadFromText(text);
  EXPECT_FALSE(sensitive.SectionExists(u"messages"_s));
  EXPECT_EQ(sensitive.ReadString(u"Messages"_s, u"message:"_s, u"none"_s), u"none"_s);
  sensitive.WriteString(u"Messages"_s, u"message:"_s, u"klein"_s);
  sensitive.WriteString(u"metadata"_s, u"LanguageCode"_s, u"xx"_s);
  // The new key follows the last key, before the blank line and the comment
  // that belong to the next section; a new section gets a blank line before it.
  EXPECT_EQ(sensitive.ToText(), u"[Messages]\r\nMessage:=Nachricht:\r\nmessage:=klein\r\n\r\n; next section\r\n"
                                "[Metadata]\r\nLanguageCode=de\r\n\r\n[metadata]\r\nLanguageCode=xx\r\n"_s);

  TIniFile insensitive;
  insensitive.LoadFromText(text);
  insensitive.WriteString(u"MESSAGES"_s, u"MESSAGE:"_s, u"geändert"_s);
  EXPECT_EQ(insensitive.ReadSection(u"messages"_s), QStringList{u"Message:"_s});
  EXPECT_EQ(insensitive.ReadString(u"Messages"_s, u"message:"_s), u"geändert"_s);
  insensitive.DeleteKey(u"messages"_s, u"message:"_s);
  EXPECT_TRUE(insensitive.ReadSection(u"Messages"_s).isEmpty());
  EXPECT_TRUE(insensitive.SectionExists(u"METADATA"_s));
}

TEST(IniFile, TypedReadsAcceptOnlyWhatTheyMean)
{
  TIniFile ini;
  ini.LoadFromText(u"[N]\nhex=0x1F\nneg=-7\nplus=+3\nhuge=99999999999\nword=12abc\nspace=1 2\nempty=\n"
                   "comma=1,5\nexp=-2.5e3\nnan=nan\ninf=inf\nyes=Yes\noff=OFF\nzero=0\ntwo=2\nmaybe=maybe\n"_s);
  struct IntCase
  {
    const char16_t *Key;
    int Expected;
  };
  for (const IntCase &c : {IntCase{u"hex", 31},
                           {u"neg", -7},
                           {u"plus", 3},
                           {u"huge", 42},
                           {u"word", 42},
                           {u"space", 42},
                           {u"empty", 42},
                           {u"missing", 42}})
    EXPECT_EQ(ini.ReadInteger(u"N"_s, QString::fromUtf16(c.Key), 42), c.Expected)
      << QString::fromUtf16(c.Key).toStdString();
  EXPECT_EQ(ini.ReadInt64(u"N"_s, u"huge"_s, 0), 99999999999LL);

  struct FloatCase
  {
    const char16_t *Key;
    double Expected;
  };
  for (const FloatCase &c : {FloatCase{u"comma", 9.5}, {u"exp", -2500}, {u"nan", 9.5}, {u"inf", 9.5}, {u"neg", -7}})
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"N"_s, QString::fromUtf16(c.Key), 9.5), c.Expected)
      << QString::fromUtf16(c.Key).toStdString();

  struct BoolCase
  {
    const char16_t *Key;
    bool Default, Expected;
  };
  for (const BoolCase &c : {BoolCase{u"yes", false, true},
                            {u"off", true, false},
                            {u"zero", true, false},
                            {u"two", false, true},
                            {u"maybe", true, true},
                            {u"maybe", false, false}})
    EXPECT_EQ(ini.ReadBool(u"N"_s, QString::fromUtf16(c.Key), c.Default), c.Expected)
      << QString::fromUtf16(c.Key).toStdString();
}

TEST(IniFile, FailuresKeepTheContent)
{
  QTemporaryDir dir;
  TIniFile ini;
  ini.WriteString(u"S"_s, u"K"_s, u"kept"_s);

  EXPECT_FALSE(ini.Load(dir.filePath(u"missing.ini"_s)));
  EXPECT_FALSE(ini.ErrorString().isEmpty());
  EXPECT_EQ(ini.ReadString(u"S"_s, u"K"_s), u"kept"_s);

  // An oversized file is refused before it is read into memory.
  QFile huge(dir.filePath(u"huge.ini"_s));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(TIniFile::MaxFileSize + 1));
  huge.close();
  EXPECT_FALSE(ini.Load(huge.fileName()));
  EXPECT_EQ(ini.LoadError(), TIniFile::leDamaged);
  EXPECT_EQ(ini.ReadString(u"S"_s, u"K"_s), u"kept"_s);

  // A save that cannot happen says so and leaves the old file alone.
  EXPECT_FALSE(ini.Save(dir.filePath(u"no/such/folder/options.ini"_s)));
  EXPECT_FALSE(ini.ErrorString().isEmpty());
  const QString path = dir.filePath(u"options.ini"_s);
  ASSERT_TRUE(ini.Save(path));
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  ini.WriteString(u"S"_s, u"K"_s, u"new"_s);
  const bool saved = ini.Save(path); // root may still write here
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  TIniFile reread;
  ASSERT_TRUE(reread.Load(path));
  EXPECT_EQ(reread.ReadString(u"S"_s, u"K"_s), saved ? u"new"_s : u"kept"_s);
}
