/*
 * Checks how the command-line sender turns arguments into messages: switch lookup and validation,
 * parsing of title, message, type and auto-close time, reading the message from a file, and
 * splitting recipients into delivery jobs. FindSwitchValue and CheckSwitches work on the raw
 * argument list. ParseCommandLine fills a TCommandLineMessage and reports why it refused.
 * BuildJobs expands that message's recipients through a lookup into one job per computer.
 */
#include "delivery/SendMessageCommandLine.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/PosixFiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CommandLine, SwitchesAreFoundAttachedInAnyCase)
{
  // Dash and slash prefixes, an upper-case name, values attached after a colon, and one value
  // detached into the next argument.
  const QStringList args = {u"-TO:pc1,pc2"_s, u"/message:Hi there"_s, u"-titleNoColon"_s, u"-type"_s, u"Warning"_s};
  QString value;
  EXPECT_TRUE(FindSwitchValue(args, u"to"_s, value));
  EXPECT_EQ(value, u"pc1,pc2"_s);
  EXPECT_TRUE(FindSwitchValue(args, u"message"_s, value));
  EXPECT_EQ(value, u"Hi there"_s);
  // A switch is its whole name up to the colon: -titleNoColon is not -title.
  EXPECT_FALSE(FindSwitchValue(args, u"title"_s, value));
  // A detached value is not taken by the attached form, only by the separate one.
  EXPECT_TRUE(FindSwitchValue(args, u"type"_s, value));
  // The switch is present, so the call succeeds, but its attached value is empty.
  EXPECT_EQ(value, QString());
  EXPECT_TRUE(FindSwitchValue(args, u"type"_s, value, svSeparate));
  EXPECT_EQ(value, u"Warning"_s);
  EXPECT_FALSE(FindSwitchValue(args, u"time"_s, value));
  // Names are never matched by their beginning.
  EXPECT_FALSE(FindSwitchValue({u"-topic:PC1"_s, u"-timeout:30"_s}, u"to"_s, value));
  EXPECT_FALSE(FindSwitchValue({u"-topic:PC1"_s, u"-timeout:30"_s}, u"time"_s, value));

  // Only the exact names /? and -H ask for usage; -help is not read as a longer form of -h.
  EXPECT_TRUE(IsUsageRequested({u"/?"_s}));
  EXPECT_TRUE(IsUsageRequested({u"-H"_s}));
  EXPECT_FALSE(IsUsageRequested({u"-help"_s}));
}

TEST(CommandLine, UnknownRepeatedOrMisusedSwitchesAreRefused)
{
  struct Case
  {
    QStringList Args;
    const char *Reason; // empty: accepted
  };
  // A bare argument such as PC2 and the valueless switches pass. Duplicates are reported in the
  // spelling of the repeated occurrence, and a control character in a refused switch is shown
  // escaped.
  const std::vector<Case> cases = {
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-title:T"_s, u"-type:Info"_s, u"-time:5"_s}, ""},
    {{u"/TO:PC1"_s, u"-Message:Hi"_s, u"-portable"_s, u"PC2"_s}, ""},
    {{u"-systemwideconfig"_s, u"-?"_s}, ""},
    {{u"-topic:PC1"_s, u"-message:Hi"_s}, "Unknown switch: -topic:PC1"},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-timeout:30"_s}, "Unknown switch: -timeout:30"},
    {{u"-toPC1"_s, u"-message:Hi"_s}, "Unknown switch: -toPC1"},
    {{u"--to:PC1"_s}, "Unknown switch: --to:PC1"},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-to:PC2"_s}, "The switch -to is given more than once"},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"/MESSAGE:again"_s}, "The switch /MESSAGE is given more than once"},
    {{u"-portable"_s, u"-portable"_s}, "The switch -portable is given more than once"},
    {{u"-portable:yes"_s}, "The switch -portable takes no value: -portable:yes"},
    {{u"-to:PC1"_s, u"-bell\x07"_s}, "Unknown switch: -bell\\x07"},
  };
  for (const Case &c : cases) {
    QString error;
    const bool ok = CheckSwitches(c.Args, error);
    // Success and an empty error must go together.
    EXPECT_EQ(ok, *c.Reason == 0) << c.Args.join(u' ').toStdString();
    EXPECT_EQ(error, QString::fromUtf8(c.Reason)) << c.Args.join(u' ').toStdString();
  }
}

TEST(CommandLine, ParsingTable)
{
  struct Case
  {
    QStringList Args;
    bool Ok;
    // Style and Time default to zero and are checked only for accepted arguments.
    std::uint32_t Style = 0, Time = 0;
  };
  // Both -to and a non-empty -message are required. Type names match in any case, and unknown ones
  // such as critical or None give style 0. A time that is not a number or is negative gives 0, and
  // one above MaxAutoCloseSeconds, even past the range of 64-bit integers, is clamped to it.
  const std::vector<Case> cases = {
    {{u"-to:PC1"_s, u"-message:Hi"_s}, true},
    {{u"-to"_s, u"PC1"_s, u"-message:Hi"_s}, false}, // a detached value names nobody
    {{u"-message:Hi"_s}, false},
    {{u"-to:PC1"_s}, false},
    {{u"-to:PC1"_s, u"-message:"_s}, false},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-type:warning"_s}, true, 0x30},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-type:INFO"_s}, true, 0x40},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-type:Error"_s}, true, 0x10},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-type:critical"_s}, true, 0},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-type:None"_s}, true, 0},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-time:30"_s}, true, 0, 30},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-time:abc"_s}, true, 0, 0},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-time:-5"_s}, true, 0, 0},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-time:999999"_s}, true, 0, MaxAutoCloseSeconds},
    {{u"-to:PC1"_s, u"-message:Hi"_s, u"-time:99999999999999999999999"_s}, true, 0, MaxAutoCloseSeconds},
  };
  for (const Case &c : cases) {
    TCommandLineMessage message;
    EXPECT_EQ(ParseCommandLine(c.Args, message, nullptr), c.Ok) << c.Args.join(u' ').toStdString();
    if (c.Ok) {
      EXPECT_EQ(message.Style, c.Style) << c.Args.join(u' ').toStdString();
      EXPECT_EQ(message.Time, c.Time) << c.Args.join(u' ').toStdString();
    }
  }
}

TEST(CommandLine, VariablesAreExpandedInTitleAndMessage)
{
  TCommandLineMessage message;
  // The expander is applied to both title and message; the other tests pass nullptr instead.
  auto expand = [](const QString &AText) { return QString(AText).replace(u"%computer_name%"_s, u"ADMINPC"_s); };
  ASSERT_TRUE(
    ParseCommandLine({u"-to:x"_s, u"-title:%computer_name%"_s, u"-message:from %computer_name%"_s}, message, expand));
  EXPECT_EQ(message.Title, u"ADMINPC"_s);
  EXPECT_EQ(message.Message, u"from ADMINPC"_s);
}

TEST(CommandLine, MessageFilesHonourTheirEncoding)
{
  QTemporaryDir dir;
  struct Case
  {
    QByteArray Bytes;
    QString Expected;
  };
  // A message value that names a file is read from it. BOM-marked UTF-8 and UTF-16 are decoded by
  // their mark. Lines end in CRLF whatever the file used, a lone CR counts as a line break, and a
  // final line break is dropped, so 'line two\n' ends as 'line two'.
  const std::vector<Case> cases = {
    {"line one\nline two\n", u"line one\r\nline two"_s},
    {"\xEF\xBB\xBF"
     "Gr\xC3\xBC\xC3\x9F"
     "e\r\nzwei",
     u"Grüße\r\nzwei"_s},
    {QByteArray("\xFF\xFE", 2) + QByteArray("a\0\r\0\n\0b\0", 8), u"a\r\nb"_s},
    {"a\rb\r\rc", u"a\r\nb\r\n\r\nc"_s},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString path = dir.filePath(QString::number(i) + u".txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cases[i].Bytes);
    file.close();
    TCommandLineMessage message;
    ASSERT_TRUE(ParseCommandLine({u"-to:x"_s, u"-message:"_s + path}, message, nullptr)) << i;
    EXPECT_EQ(message.Message, cases[i].Expected) << i;
  }
}

TEST(CommandLine, MessageFilesWithoutBomThatAreNotUtf8AreAnsi)
{
  QTemporaryDir dir;
  struct Case
  {
    QByteArray Bytes;
    QString Expected;
  };
  // One broken sequence makes the whole file ANSI, so its valid part is decoded that way too, and
  // the bad bytes stay single characters rather than replacement marks.
  const std::vector<Case> cases = {
    {"ok\n\xC3\x28 broken", u"ok\r\n\u00C3( broken"_s},
    {"Gr\xFC\xDF"
     "e \x80 \x93q\x94",
     u"Gr\u00FC\u00DFe \u20AC \u201Cq\u201D"_s},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString path = dir.filePath(QString::number(i) + u".txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cases[i].Bytes);
    file.close();
    TCommandLineMessage message;
    QString error;
    // The error is passed so a refusal shows its reason in the failure output.
    ASSERT_TRUE(ParseCommandLine({u"-to:x"_s, u"-message:"_s + path}, message, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(message.Message, cases[i].Expected) << i;
  }
}

TEST(CommandLine, MessageFilesThatAreNoTextFileAreRefused)
{
  QTemporaryDir dir;
  // The file is closed when the QFile goes out of scope on return.
  auto write = [&](const QString &AName, const QByteArray &ABytes) {
    const QString path = dir.filePath(AName);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(ABytes);
    return path;
  };
  const QString fifo = dir.filePath(u"fifo"_s);
  struct Case
  {
    QString Path;
    const char *Reason;
  };
  // Each reason follows a fixed prefix naming the path. The size message spells out the limit, so
  // it changes with MaxMessageFileBytes. A UTF-16 file is refused for a zero code unit and for an
  // odd byte count.
  std::vector<Case> cases = {
    {dir.path(), "It is not a regular file"},
    {write(u"big.txt"_s, QByteArray(MaxMessageFileBytes + 1, 'a')), "The file is larger than 16384 bytes"},
    {write(u"zeros.txt"_s, QByteArray("abc\0def", 7)), "The file holds NUL characters; it is not a text file"},
    {write(u"zeros16.txt"_s, QByteArray("\xFF\xFE"
                                        "a\0\0\0",
                                        6)),
     "The file holds NUL characters; it is not a text file"},
    {write(u"odd16.txt"_s, QByteArray("\xFF\xFE"
                                      "a\0b",
                                      5)),
     "The file is not valid text"},
  };
  // Devices, FIFOs and kernel files, where the system has them.
  if (MakeFifo(fifo)) {
    // Neither a FIFO, an endless device nor a kernel file that reports no size may be read as a
    // message.
    cases.push_back({fifo, "It is not a regular file"});
    cases.push_back({u"/dev/zero"_s, "It is not a regular file"});
    cases.push_back({u"/proc/self/status"_s, "It is not a regular file"});
  }
  for (const Case &c : cases) {
    TCommandLineMessage message;
    QString error;
    EXPECT_FALSE(ParseCommandLine({u"-to:x"_s, u"-message:"_s + c.Path}, message, nullptr, &error))
      << c.Path.toStdString();
    EXPECT_EQ(error, u"Couldn't read the message file "_s + c.Path + u": "_s + QString::fromUtf8(c.Reason));
  }
  // Exactly at the limit is fine.
  TCommandLineMessage message;
  EXPECT_TRUE(ParseCommandLine({u"-to:x"_s, u"-message:"_s + write(u"max.txt"_s, QByteArray(MaxMessageFileBytes, 'a'))},
                               message, nullptr));
  // The file is ASCII, so its byte count is also the message length.
  EXPECT_EQ(message.Message.size(), MaxMessageFileBytes);
}

TEST(CommandLine, RecipientNamesWithControlCharactersAreRefused)
{
  struct Case
  {
    QString To;
    const char *Reason;
  };
  // Control characters include DEL and C1 codes such as U+0085, and are shown as \x and hex; only
  // the offending name is quoted. With a comma present, a newline stays inside a name and is
  // refused.
  const std::vector<Case> cases = {
    {u"PC1,P\nC2"_s, "A recipient name holds a control character: \"P\\x0AC2\""},
    {u"PC\x1B[31m1"_s, "A recipient name holds a control character: \"PC\\x1B[31m1\""},
    {u"PC\u00851"_s, "A recipient name holds a control character: \"PC\\x851\""},
    {u"PC\x7F"_s, "A recipient name holds a control character: \"PC\\x7F\""},
    {u"PC1 PC\x01"_s, "A recipient name holds a control character: \"PC\\x01\""},
    {u"\tPC1\r\n"_s, ""}, // blanks around a name are trimmed, not refused
    {u"PC1\nPC2\tPC3"_s, ""}, // and separate names when there is no comma
  };
  for (const Case &c : cases) {
    TCommandLineMessage message;
    QString error;
    EXPECT_EQ(ParseCommandLine({u"-to:"_s + c.To, u"-message:Hi"_s}, message, nullptr, &error), *c.Reason == 0);
    EXPECT_EQ(error, QString::fromUtf8(c.Reason));
  }
}

TEST(CommandLine, RecipientNamesAndJobs)
{
  // Empty pieces are dropped and blanks are trimmed. Without commas, spaces split names, and
  // quotes keep a comma or space inside one name.
  EXPECT_EQ(SplitRecipientNames(u" PC1 ,,PC2, "_s), (QStringList{u"PC1"_s, u"PC2"_s}));
  EXPECT_EQ(SplitRecipientNames(u"PC1  PC2"_s), (QStringList{u"PC1"_s, u"PC2"_s}));
  EXPECT_EQ(SplitRecipientNames(u"\"Group, A\",PC3"_s), (QStringList{u"Group, A"_s, u"PC3"_s}));
  EXPECT_EQ(SplitRecipientNames(u"\"Lab 1\" PC3"_s), (QStringList{u"Lab 1"_s, u"PC3"_s}));

  // The lookup maps a name to its computers: a name it knows expands to a list, Empty expands to
  // no computers, and nullopt means the name is a computer itself.
  TRecipientLookup lookup = [](const QString &AName) -> std::optional<QStringList> {
    if (AName.compare(u"servers"_s, Qt::CaseInsensitive) == 0)
      return QStringList{u"S1"_s, u"S2"_s, u"Sub1"_s};
    if (AName == u"pc1"_s)
      return QStringList{u"PC1"_s};
    if (AName == u"Empty"_s)
      return QStringList{};
    return std::nullopt;
  };
  // Fields in order are recipients, title, message, style and time; every job takes its style and
  // time from here.
  TCommandLineMessage message{u"Servers,pc1,elsewhere,Empty"_s, u"T"_s, u"M"_s, 0x30, 30};
  const auto jobs = BuildJobs(message, lookup);
  QStringList names;
  for (const auto &job : jobs) {
    names << job.ComputerName;
    EXPECT_EQ(job.Scope, ssAllSessions);
    EXPECT_EQ(job.MessageType, 0x30u);
    EXPECT_EQ(job.MessageTimeOut, 30u);
  }
  // Expansions keep the recipient order, unknown names pass through unchanged, and Empty adds
  // nothing.
  EXPECT_EQ(names, (QStringList{u"S1"_s, u"S2"_s, u"Sub1"_s, u"PC1"_s, u"elsewhere"_s}));
  // When every recipient expands to nothing, there is no job at all.
  EXPECT_TRUE(BuildJobs({u"Empty"_s, {}, u"M"_s}, lookup).empty());
}

TEST(CommandLine, UsageNamesTheExecutable)
{
  // Lines are separated by CRLF, and the given executable name appears in both the usage line and
  // the example.
  const QString usage = CommandLineUsageText(u"pigeonpost"_s);
  EXPECT_TRUE(usage.startsWith(u"Pigeonpost - send a message from the command line.\r\nUsage: pigeonpost -to:"_s));
  EXPECT_TRUE(usage.endsWith(
    u"Example: pigeonpost -to:PC1,PC2 -title:Reboot -message:\"Save your work\" -type:Warning -time:30"_s));
}
