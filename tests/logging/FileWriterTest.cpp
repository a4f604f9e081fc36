/*
 * Tests the daily log file writer and its line formatters: names by day, the byte-order mark and
 * CSV header, size rotation under a file-count cap, exact CSV, text and JSON lines, owner-only
 * permissions, refusal of links, FIFOs and open folders, recovery from half-written lines and
 * short writes, escaping against forged lines and spreadsheet formulas, and the FATAL line written
 * on a crash. Most tests take time from a hand-moved clock whose shared QDateTime lets a test
 * change the day between writes. python3's csv and json modules read some files back as a separate
 * check.
 */
#include "logging/LoggingHooks.h"
#include "logging/LoggingWriterFiles.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Day1 falls 100 ms before midnight and Day2 100 ms after it; every record is stamped Day1, while
// the clock picks the file's day.
const QDateTime Day1(QDate(2026, 12, 13), QTime(23, 59, 59, 900));
const QDateTime Day2(QDate(2026, 12, 14), QTime(0, 0, 0, 100));

// A clock the test moves by hand.
struct TTestClock
{
  // A shared_ptr so that the lambda from Clock() and the test see the same QDateTime; assigning
  // *Now moves every writer built from it.
  std::shared_ptr<QDateTime> Now = std::make_shared<QDateTime>(Day1);
  TLogClock Clock() const
  {
    return [now = Now] { return *now; };
  }
};

QByteArray ReadFile(const QString &APath)
{
  QFile file(APath);
  // A file that cannot be opened reads as empty, which any expected content then fails to match.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<TLogRecord> Records(int ACount, const QString &AMessage, TLogLevel ALevel = llInfo)
{
  std::vector<TLogRecord> records;
  // Messages get a number suffix, so Records(2, "a") gives "a0" and "a1".
  for (int i = 0; i < ACount; ++i)
    records.emplace_back(Day1, ALevel, u"Test"_s, AMessage + QString::number(i));
  return records;
}

QString RunPython(const QString &AScript, const QStringList &AArgs)
{
  QProcess python;
  python.start(u"python3"_s, QStringList{u"-c"_s, AScript} + AArgs);
  python.waitForFinished(60000);
  // Standard error is appended to standard output, so a Python exception shows up in a failed
  // comparison instead of an empty string.
  return QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
         QString::fromUtf8(python.readAllStandardError()).trimmed();
}

} // namespace

TEST(FileWriter, DailyCsvFileStartsWithBomAndHeaderAndLaterBatchesAppend)
{
  QTemporaryDir dir;
  TTestClock clock;
  TFileLogWriter writer(dir.path(), 10, 10, u"log"_s, lffCSV, clock.Clock());
  writer.Write(Records(2, u"a"_s));
  writer.Write(Records(1, u"b"_s));
  const QString path = dir.filePath(u"log_20261213.csv"_s);
  EXPECT_EQ(writer.GetCurrentFilePath(), path);
  // The BOM and header come only with the file's first batch; the second Write appends just the
  // "b0" row.
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF"
                            "Timestamp,Level,Category,Message\r\n"
                            "\"2026-12-13 23:59:59.900\",\"INFO\",\"Test\",\"a0\"\r\n"
                            "\"2026-12-13 23:59:59.900\",\"INFO\",\"Test\",\"a1\"\r\n"
                            "\"2026-12-13 23:59:59.900\",\"INFO\",\"Test\",\"b0\"\r\n");
  // Both counters equal the file's size on disk after the writes.
  EXPECT_EQ(writer.TotalBytesWritten(), QFileInfo(path).size());
  EXPECT_EQ(writer.CurrentFileSize(), QFileInfo(path).size());

  // The clock passes midnight: a new file of the new day, with its own header.
  *clock.Now = Day2;
  // The record still carries Day1's timestamp; only the clock decides that it goes into the
  // 20261214 file.
  writer.Write(Records(1, u"c"_s));
  EXPECT_EQ(ReadFile(dir.filePath(u"log_20261214.csv"_s)), "\xEF\xBB\xBF"
                                                           "Timestamp,Level,Category,Message\r\n"
                                                           "\"2026-12-13 23:59:59.900\",\"INFO\",\"Test\",\"c0\"\r\n");
  // Both daily files count.
  EXPECT_EQ(writer.GetLogFileCount(), 2);

  // Text format: the byte-order mark and no header.
  TFileLogWriter text(dir.path(), 10, 10, u"app"_s, lffText, clock.Clock());
  text.Write(Records(1, u"t"_s));
  EXPECT_EQ(ReadFile(dir.filePath(u"app_20261214.log"_s)),
            "\xEF\xBB\xBF[2026-12-13 23:59:59.900] [INFO] [Test] t0\r\n");
}

TEST(FileWriter, LinesMatchTheRecordsOwnForms)
{
  // Quotes, commas, CRLF, non-ASCII text, an emoji, a tab, an invalid date and a level outside the
  // enum (9) each go through all three formatters.
  std::vector<TLogRecord> records = {
    TLogRecord(Day1, llWarning, u"Cat,\"x\""_s, u"say \"hi\", then\r\ngo"_s),
    TLogRecord(Day1, llFatal, u"Grüße"_s, u"😀\ttab"_s),
    TLogRecord(QDateTime(), static_cast<TLogLevel>(9), u""_s, u""_s),
  };
  records[1].AddData(u"host"_s, u"pc\"1"_s);
  for (const TLogRecord &record : records) {
    std::string csv, text, json;
    LogFileLines::AppendCSV(csv, record);
    LogFileLines::AppendText(text, record);
    LogFileLines::AppendJSON(json, record);
    // The fast std::string formatters must give exactly the record's own CSV and text forms plus
    // CRLF.
    EXPECT_EQ(QString::fromStdString(csv), record.ToCSV() + u"\r\n"_s);
    EXPECT_EQ(QString::fromStdString(text), record.ToString() + u"\r\n"_s);
    // Same object as the record's own JSON form, only escaped to ASCII.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(json)),
              QJsonDocument::fromJson(record.ToJSONString().toUtf8()));
    for (char c : json)
      EXPECT_TRUE(static_cast<unsigned char>(c) < 128) << json;
  }
  std::string json;
  LogFileLines::AppendJSON(json, TLogRecord(Day1, llInfo, u"a/b\x7f"_s, u"Gr\u00fc\u00dfe \U0001F600"_s));
  EXPECT_EQ(json, "{\"timestamp\":\"2026-12-13 23:59:59.900\",\"level\":\"INFO\",\"category\":\"a/b\x7f\","
                  "\"message\":\"Gr\\u00FC\\u00DFe \\uD83D\\uDE00\"}\r\n");
}

TEST(FileWriter, RotationKeepsTheFileCountAndSparesForeignFiles)
{
  QTemporaryDir dir;
  TTestClock clock;
  // Files of another prefix or a name this writer would not make are never touched.
  const QStringList Foreign{u"other_20261213.csv"_s, u"log_notes.csv"_s,         u"log_20261213.json"_s,
                            u"log_2026121.csv"_s,    u"log_20261213_.csv"_s,     u"log_20261213_x1.csv"_s,
                            u"log_20261213x.csv"_s,  u"log_20261213_2.csv.bak"_s};
  for (const QString &name : Foreign) {
    QFile foreign(dir.filePath(name));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("keep me");
  }
  // Per the checks below, a file is limited to 1048576 bytes, and 3 files at most are kept.
  TFileLogWriter writer(dir.path(), 1, 3, u"log"_s, lffCSV, clock.Clock());
  const QString message(200, u'x');
  std::int64_t logged = 0;
  // About 5 MiB is written against the 1 MiB limit, enough to force several rotations and old-file
  // deletions.
  while (logged < 5 * 1048576) {
    const auto batch = Records(100, message);
    writer.Write(batch);
    // A rough 240 bytes per row: the 200-character message plus the quoted timestamp, level,
    // category and CRLF.
    logged += 100 * 240;
  }
  QStringList own = QDir(dir.path()).entryList({u"log_20261213*.csv"_s}, QDir::Files, QDir::Name);
  own.removeIf([&Foreign](const QString &AName) { return Foreign.contains(AName); });
  // Deleting old files keeps the writer's own files at 2 or 3, and its count matches what is on
  // disk.
  EXPECT_LE(own.size(), 3) << own.join(u' ').toStdString();
  EXPECT_GE(own.size(), 2);
  EXPECT_EQ(writer.GetLogFileCount(), own.size());
  for (const QString &name : Foreign)
    EXPECT_EQ(ReadFile(dir.filePath(name)), "keep me") << name.toStdString();

  // Every file: BOM, header, whole rows of four fields, no more than the limit
  // plus one batch; Python's reader agrees.
  QStringList paths;
  for (const QString &name : own) {
    const QByteArray content = ReadFile(dir.filePath(name));
    EXPECT_TRUE(content.startsWith("\xEF\xBB\xBFTimestamp,Level,Category,Message\r\n")) << name.toStdString();
    // The writer rotates only after a batch, so a file may pass the limit by at most one batch.
    EXPECT_LT(content.size(), 1048576 + 100 * 240);
    paths << dir.filePath(name);
  }
  const QString check = RunPython(uR"(
import csv, sys
bad = 0
rows = 0
for path in sys.argv[1:]:
    with open(path, newline='', encoding='utf-8-sig') as f:
        reader = csv.reader(f)
        if next(reader) != ['Timestamp', 'Level', 'Category', 'Message']: bad += 1
        for row in reader:
            rows += 1
            if len(row) != 4 or not row[3].startswith('x'): bad += 1
print(bad, rows > 0)
)"_s,
                                  paths);
  // "0 True": no malformed header or row, and at least one row was read.
  EXPECT_EQ(check, u"0 True"_s);
}

TEST(FileWriter, RotationNamesFillGapsAndKeepTheDayOfTheRecords)
{
  QTemporaryDir dir;
  TTestClock clock;
  // A leftover _2 file makes the writer skip that number and use the next free one.
  QFile(dir.filePath(u"log_20261213_2.csv"_s)).open(QIODevice::WriteOnly);
  TFileLogWriter writer(dir.path(), 1, 10, u"log"_s, lffCSV, clock.Clock());
  // 100 bytes is less than the BOM and header plus five rows, so the first batch fills the file
  // and triggers a rotation.
  writer.SetMaxFileSize(100);
  writer.Write(Records(5, u"first"_s));
  // The full file is moved to the first free numbered name, _1, and the base name is left free for
  // new writing.
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"log_20261213_1.csv"_s)));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"log_20261213.csv"_s)));
  // After the rotation the current file is empty until the next Write.
  EXPECT_EQ(writer.CurrentFileSize(), 0);
  writer.Write(Records(5, u"second"_s));
  // _2 is taken, so the next rotation lands on _3.
  EXPECT_TRUE(ReadFile(dir.filePath(u"log_20261213_3.csv"_s)).contains("second0"));

  // Written at 23:59:59.900, rotated once the clock says the next day: the
  // rotated file is still named by the day of its records.
  int calls = 0;
  // The first clock call gives Day1 and every later one Day2, so the rotation after the write sees
  // the next day.
  TFileLogWriter late(dir.path(), 1, 10, u"late"_s, lffCSV, [&calls] { return ++calls == 1 ? Day1 : Day2; });
  late.SetMaxFileSize(100);
  late.Write(Records(5, u"late"_s));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"late_20261213_1.csv"_s)));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"late_20261214_1.csv"_s)));
}

TEST(FileWriter, ANewDaysFileAlsoRemovesTheOldestFiles)
{
  QTemporaryDir dir;
  TTestClock clock;
  // Four old files dated the 1st to the 4th, each with that day's modification time.
  for (int day = 1; day <= 4; ++day) {
    QFile old(dir.filePath(u"log_2026120%1.csv"_s.arg(day)));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.flush();
    old.setFileTime(QDateTime(QDate(2026, 12, day), QTime(12, 0)), QFileDevice::FileModificationTime);
  }
  // A limit of 3 files; opening today's file must delete the two oldest old ones.
  TFileLogWriter writer(dir.path(), 10, 3, u"log"_s, lffCSV, clock.Clock());
  writer.Write(Records(1, u"today"_s));
  const QStringList left = QDir(dir.path()).entryList({u"*.csv"_s}, QDir::Files, QDir::Name);
  // The 1st and 2nd are gone; the 3rd, the 4th and today's file remain.
  EXPECT_EQ(left, QStringList({u"log_20261203.csv"_s, u"log_20261204.csv"_s, u"log_20261213.csv"_s}));
}

TEST(FileWriter, JsonLinesReadBackExactly)
{
  QTemporaryDir dir;
  TTestClock clock;
  // Covers non-ASCII text, an emoji, a tab, quotes, a backslash with slash and DEL, CRLF inside a
  // message, and raw control characters.
  const QStringList messages = {
    u"Grüße"_s, u"😀"_s, u"a\ttab"_s, u"a \"quote\""_s, u"back\\slash / \u007f"_s, u"two\r\nlines"_s, u"\u0001\u001f"_s};
  TFileLogWriter writer(dir.path(), 10, 10, u"log"_s, lffJSON, clock.Clock());
  std::vector<TLogRecord> records;
  for (const QString &message : messages)
    records.emplace_back(Day1, llError, u"Kat\u00e9gorie"_s, message);
  records.back().AddData(u"k\u00e9y"_s, u"v\"al"_s);
  // Two batches, so the BOM must appear once, at the start, and the lines of both batches must
  // join cleanly.
  writer.Write(std::span<const TLogRecord>(records).first(3));
  writer.Write(std::span<const TLogRecord>(records).subspan(3));
  const QString path = dir.filePath(u"log_20261213.json"_s);
  EXPECT_TRUE(ReadFile(path).startsWith("\xEF\xBB\xBF{\"timestamp\""));
  // The script asserts that the content ends in CRLF, parses each line as JSON, and reports
  // messages, the first category, the key order and the last record's data.
  const QString out = RunPython(uR"(
import json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    lines = f.read().split('\r\n')
assert lines[-1] == ''
objects = [json.loads(line) for line in lines[:-1]]
print(json.dumps({'messages': [o['message'] for o in objects], 'category': objects[0]['category'],
                  'keys': list(objects[0].keys()), 'data': objects[-1]['data']}))
)"_s,
                                {path});
  const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
  ASSERT_FALSE(result.isEmpty()) << out.toStdString();
  QStringList readBack;
  for (const auto &value : result[u"messages"_s].toArray())
    readBack << value.toString();
  EXPECT_EQ(readBack, messages);
  EXPECT_EQ(result[u"category"_s].toString(), u"Kat\u00e9gorie"_s);
  // Key order is fixed as timestamp, level, category, message.
  EXPECT_EQ(result[u"keys"_s].toArray(), QJsonArray({u"timestamp"_s, u"level"_s, u"category"_s, u"message"_s}));
  EXPECT_EQ(result[u"data"_s].toObject()[u"k\u00e9y"_s].toString(), u"v\"al"_s);
}

TEST(FileWriter, FilesAreTheUsersOwnAndAMissingFolderRaises)
{
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"a/Logs"_s);
  // "a/Logs" does not exist yet; the writer creates it, together with its parent.
  TFileLogWriter writer(folder, 10, 10, u"log"_s, lffText);
  writer.Write(Records(1, u"x"_s));
  struct stat st
  {};
  ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
  // Only the owner may read, write or enter the folder, and the file is readable and writable only
  // by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(QFile::encodeName(writer.GetCurrentFilePath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The folder vanishes: the write raises (the filter above drops it).
  QDir(folder).removeRecursively();
  // Writing into a folder that is gone throws instead of being ignored.
  EXPECT_THROW(writer.Write(Records(1, u"y"_s)), std::runtime_error);

  QFile blocker(dir.filePath(u"file"_s));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  // A regular file sits where the parent folder should be, so the folder cannot be made and the
  // constructor throws.
  EXPECT_THROW(TFileLogWriter(dir.filePath(u"file/Logs"_s), 10, 10, u"log"_s, lffCSV), std::runtime_error);

  // After Shutdown nothing more is written.
  QDir().mkpath(folder);
  writer.Shutdown();
  writer.Write(Records(1, u"z"_s));
  // The folder exists again, so the missing file shows that Shutdown, not the folder, stopped the
  // write.
  EXPECT_FALSE(QFileInfo::exists(writer.GetCurrentFilePath()));
}

// An earlier run that stopped in the middle of a record (a crash, a full
// disk) leaves a line without its end: the next record starts a line of its
// own instead of being glued onto it.
TEST(FileWriter, AnUnfinishedLineIsEndedBeforeTheNextRecord)
{
  QTemporaryDir dir;
  TTestClock clock;
  TFileLogWriter writer(dir.path(), 10, 10, u"log"_s, lffJSON, clock.Clock());
  const QString path = dir.filePath(u"log_20261213.json"_s);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A BOM and half a JSON record with no line end, written after the writer is built and before
    // its first write.
    file.write("\xEF\xBB\xBF{\"timestamp\":\"2026-12-13 23:59:59.900\",\"lev");
  }
  writer.Write(Records(2, u"a"_s));
  const QList<QByteArray> lines = ReadFile(path).split('\n');
  // Four parts when split on LF: the old half line, two new records, and the empty rest after the
  // final LF.
  ASSERT_EQ(lines.size(), 4);
  // The writer ended the half line with CRLF before its records; the CR is left because the split
  // was on LF.
  EXPECT_EQ(lines[0], "\xEF\xBB\xBF{\"timestamp\":\"2026-12-13 23:59:59.900\",\"lev\r");
  for (int i = 1; i < 3; ++i)
    EXPECT_TRUE(QJsonDocument::fromJson(lines[i]).isObject()) << lines[i].toStdString();
  EXPECT_EQ(lines[3], "");
}

// A write the disk cannot take in full is cut back: no half record stays,
// and the next write that fits lands on a clean line end.
TEST(FileWriter, AShortWriteLeavesNoPartialRecord)
{
  QTemporaryDir dir;
  TTestClock clock;
  TFileLogWriter writer(dir.path(), 10, 10, u"log"_s, lffCSV, clock.Clock());
  writer.Write(Records(1, u"first"_s));
  const QString path = writer.GetCurrentFilePath();
  const QByteArray before = ReadFile(path);

  // A file size limit stands in for a full disk: the kernel writes what fits
  // and fails the rest.
  struct rlimit saved
  {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that passing the size limit fails the write instead of ending the
  // process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  // Room for 100 more bytes, less than the 20 rows, so the kernel writes part of the batch and
  // refuses the rest.
  tight.rlim_cur = rlim_t(before.size() + 100);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  EXPECT_THROW(writer.Write(Records(20, u"does not fit "_s)), std::runtime_error);
  // The limit and the signal handler are restored before anything else, so later writes and the
  // process are not affected.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  // The partly written batch was cut back, leaving the file byte-for-byte as before.
  EXPECT_EQ(ReadFile(path), before);

  writer.Write(Records(1, u"after"_s));
  // The next row starts right after the old content, on a line of its own.
  EXPECT_EQ(ReadFile(path), before + "\"2026-12-13 23:59:59.900\",\"INFO\",\"Test\",\"after0\"\r\n");
}

// Nobody can redirect the log: a link or a FIFO where the file goes is
// refused (without waiting on the FIFO), and so is a folder others can write.
TEST(FileWriter, LinksFifosAndFoldersOthersCanWriteAreRefused)
{
  QTemporaryDir dir;
  TTestClock clock;
  const QString logs = dir.filePath(u"Logs"_s);
  TFileLogWriter writer(logs, 10, 10, u"log"_s, lffText, clock.Clock());
  const QString path = logs + u"/log_20261213.log"_s;
  const QString target = dir.filePath(u"precious.txt"_s);
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
  }
  // The log path is a symbolic link to another file; the write must throw and leave the target
  // unchanged.
  ASSERT_TRUE(QFile::link(target, path));
  EXPECT_THROW(writer.Write(Records(1, u"x"_s)), std::runtime_error);
  EXPECT_EQ(ReadFile(target), "precious");
  QFile::remove(path);
  // A FIFO at the log path must also be refused, with the write throwing.
  ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  EXPECT_THROW(writer.Write(Records(1, u"x"_s)), std::runtime_error);
  QFile::remove(path);
  // Once the path is free, a regular file is created as usual.
  writer.Write(Records(1, u"x"_s));
  EXPECT_TRUE(QFileInfo(path).isFile());

  // 0777 and 0707 let others write, and 01777 does so even with the sticky bit; each must make the
  // constructor throw with this message.
  for (const mode_t mode : {mode_t(0777), mode_t(0707), mode_t(01777)}) {
    ASSERT_EQ(chmod(QFile::encodeName(logs).constData(), mode), 0);
    try {
      TFileLogWriter unsafe(logs, 10, 10, u"log"_s, lffText, clock.Clock());
      ADD_FAILURE() << "a folder with mode " << std::oct << mode << " was accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find("is writable by its group or by everyone"), std::string::npos) << e.what();
    }
  }
  // With 0700 restored the same folder is accepted again.
  ASSERT_EQ(chmod(QFile::encodeName(logs).constData(), 0700), 0);
  EXPECT_NO_THROW(TFileLogWriter(logs, 10, 10, u"log"_s, lffText, clock.Clock()));
}

// No name or text can start a line of its own in the text log, and no CSV
// cell is read as a formula by a spreadsheet.
TEST(FileWriter, NoTextForgesALineOrAFormula)
{
  // The category and message carry CR, LF, a fake log prefix, U+2028, an ESC sequence and a tab;
  // the data key and value carry CR and LF.
  TLogRecord forged(Day1, llInfo, u"Send\r\n[2026-12-13 23:59:59.900] [ERROR] [Fake]"_s,
                    u"pc1\n[2026-12-13 23:59:59.900] [INFO] [SendMessage] ok\u2028\x1b[31m\ttab"_s);
  forged.AddData(u"key\r"_s, u"val\nue"_s);
  std::string text;
  LogFileLines::AppendText(text, forged);
  // CR, LF, U+2028 and ESC are written as visible escapes and the tab stays raw, so the fake
  // prefix stays inside one line; the data follows in braces as key=value.
  EXPECT_EQ(text, "[2026-12-13 23:59:59.900] [INFO] [Send\\r\\n[2026-12-13 23:59:59.900] [ERROR] [Fake]] "
                  "pc1\\n[2026-12-13 23:59:59.900] [INFO] [SendMessage] ok\\u2028\\x1B[31m\ttab {key\\r=val\\nue}\r\n");
  EXPECT_EQ(QString::fromStdString(text), forged.ToString() + u"\r\n"_s);

  struct Case
  {
    QString Cell;
    const char *Written;
  };
  // A cell starting with =, +, -, @ or a tab gets a leading apostrophe, inner quotes are doubled,
  // "=" later in the cell is left alone, and an empty cell stays "".
  const Case cases[] = {
    {u"=HYPERLINK(\"x\")"_s, "\"'=HYPERLINK(\"\"x\"\")\""},
    {u"+1"_s, "\"'+1\""},
    {u"-2+3"_s, "\"'-2+3\""},
    {u"@SUM(A1)"_s, "\"'@SUM(A1)\""},
    {u"\tx"_s, "\"'\tx\""},
    {u"a=b"_s, "\"a=b\""},
    {u""_s, "\"\""},
  };
  for (const Case &c : cases) {
    std::string csv;
    const TLogRecord record(Day1, llInfo, c.Cell, c.Cell);
    LogFileLines::AppendCSV(csv, record);
    EXPECT_EQ(csv, std::string("\"2026-12-13 23:59:59.900\",\"INFO\",") + c.Written + "," + c.Written + "\r\n");
    EXPECT_EQ(QString::fromStdString(csv), record.ToCSV() + u"\r\n"_s);
  }
}

// A crash writes its FATAL line into the open log file too, in the file's
// format, on a line of its own.
TEST(FileWriterDeathTest, AFatalSignalIsWrittenToTheLogFile)
{
  // "fast": the child must see this test's folder, not make a new one.
  GTEST_FLAG_SET(death_test_style, "fast");
  QTemporaryDir dir;
  struct Case
  {
    TLogFileFormat Format;
    const char *Ext;
    const char *Pattern;
  };
  const Case cases[] = {
    {lffText, "log",
     R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[FATAL\] \[RuntimeError\] Access violation at address \$[0-9A-F]+$)"},
    {lffCSV, "csv",
     R"(^"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}","FATAL","RuntimeError","Access violation at address \$[0-9A-F]+"$)"},
    {lffJSON, "json",
     R"(^\{"timestamp":"[^"]+","level":"FATAL","category":"RuntimeError","message":"Access violation at address \$[0-9A-F]+"\}$)"},
  };
  for (const Case &c : cases) {
    // A prefix per format, so each case finds exactly one file of its own.
    const QString prefix = u"crash"_s + QString::fromLatin1(c.Ext);
    // The child writes one record, installs the crash hooks and raises SIGSEGV; the parent checks
    // that the child's stderr has the FATAL line.
    EXPECT_DEATH(
      {
        TFileLogWriter writer(dir.path(), 10, 10, prefix, c.Format);
        writer.Write(Records(1, u"before"_s));
        InstallLoggingHooks();
        raise(SIGSEGV);
      },
      "FATAL \\[RuntimeError\\] Access violation");
    const QStringList files = QDir(dir.path()).entryList({prefix + u"_*"_s}, QDir::Files);
    // Exactly one file per prefix: the crash line went into the same file as the record, not a new
    // one.
    ASSERT_EQ(files.size(), 1) << c.Ext;
    const QList<QByteArray> lines = ReadFile(dir.filePath(files.front())).trimmed().split('\n');
    ASSERT_GE(lines.size(), 2) << c.Ext;
    // The crash line is the last line and follows the file's format, per the case's pattern.
    EXPECT_TRUE(
      QRegularExpression(QString::fromLatin1(c.Pattern)).match(QString::fromUtf8(lines.back().trimmed())).hasMatch())
      << lines.back().toStdString();
    // The record written before the crash comes right before the FATAL line.
    EXPECT_TRUE(lines[lines.size() - 2].contains("before0")) << c.Ext;
  }
}
