/*
 * Checks TLogRecord's three text forms and its key-value data, then shows that the CSV and JSON
 * lines it writes survive a round trip through Python's csv and json readers. Every record uses
 * one fixed timestamp, so the expected strings can be written out in full. The round-trip test
 * writes both files into a temporary directory, runs python3 over each one and compares the
 * decoded messages with the originals.
 */
#include "logging/LoggingRecord.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {
// The nonzero millisecond part makes every expected timestamp end in ".006", which shows
// milliseconds are padded to three digits.
const QDateTime When(QDate(2026, 12, 13), QTime(9, 8, 7, 6));

// Runs a Python snippet over a file and returns what it prints.
QString RunPython(const QString &AScript, const QString &AFile)
{
  QProcess python;
  // The script is passed through -c, and the file path after it becomes sys.argv[1] inside the
  // script.
  python.start(u"python3"_s, {u"-c"_s, AScript, AFile});
  // Waits up to 30 seconds, reads standard output whatever the outcome, and trims it so the
  // newline that print adds does not reach the JSON parser.
  python.waitForFinished(30000);
  return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}
} // namespace

TEST(Record, TextForms)
{
  TLogRecord record(When, llWarning, u"Ping"_s, u"say \"hi\", then go"_s);
  EXPECT_EQ(record.ToString(), u"[2026-12-13 09:08:07.006] [WARNING] [Ping] say \"hi\", then go"_s);
  // CSV quotes every field and doubles each embedded quote, while JSON escapes the quotes with a
  // backslash instead.
  EXPECT_EQ(record.ToCSV(), u"\"2026-12-13 09:08:07.006\",\"WARNING\",\"Ping\",\"say \"\"hi\"\", then go\""_s);
  EXPECT_EQ(record.ToJSONString(),
            u"{\"timestamp\":\"2026-12-13 09:08:07.006\",\"level\":\"WARNING\",\"category\":\"Ping\","
            "\"message\":\"say \\\"hi\\\", then go\"}"_s);
  record.AddData(u"Host"_s, u"pc1"_s);
  // SetData with a differently cased key updates the existing entry; the next checks show the
  // value becomes pc2 while the first spelling "Host" is kept.
  record.SetData(u"host"_s, u"pc2"_s);
  record.AddData(u"n"_s, u"3"_s);
  EXPECT_EQ(record.GetData(u"HOST"_s), u"pc2"_s);
  // Data is appended in insertion order after a space, as key=value pairs inside braces.
  EXPECT_TRUE(record.ToString().endsWith(u" {Host=pc2, n=3}"_s));
  EXPECT_TRUE(record.ToJSONString().endsWith(u",\"data\":{\"Host\":\"pc2\",\"n\":\"3\"}}"_s));
  record.ClearData();
  EXPECT_FALSE(record.HasData(u"host"_s));
}

// CSV and JSON forms read back exactly through Python's own readers.
TEST(Record, CsvAndJsonReadBackThroughPython)
{
  // The messages cover a quote with a comma, an embedded CRLF, non-ASCII text, a character outside
  // the BMP with a tab, and a field made only of quotes.
  const QStringList messages = {u"plain"_s, u"a \"quoted\" word, and a comma"_s, u"two\r\nlines"_s, u"Grüße 😀\ttab"_s,
                                u"\"\""_s};
  QTemporaryDir dir;
  const QString csvPath = dir.filePath(u"log.csv"_s);
  const QString jsonPath = dir.filePath(u"log.jsonl"_s);
  QFile csv(csvPath), json(jsonPath);
  ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
  ASSERT_TRUE(json.open(QIODevice::WriteOnly));
  // Rows end in CRLF; the Python side opens the file with newline='' so a CRLF inside a quoted
  // field stays part of the value.
  csv.write((TLogRecord::CSVHeader() + u"\r\n"_s).toUtf8());
  for (const QString &message : messages) {
    // The category also holds a comma and quotes, so its escaping is checked as well.
    TLogRecord record(When, llInfo, u"Cat,\"x\""_s, message);
    csv.write((record.ToCSV() + u"\r\n"_s).toUtf8());
    json.write((record.ToJSONString() + u"\n"_s).toUtf8());
  }
  csv.close();
  json.close();

  // Python prints what it read as a JSON list; compare element by element.
  auto readList = [](const QString &AScript, const QString &AFile) {
    QStringList result;
    // Every item must be a JSON string, and the list keeps the order Python printed.
    for (const auto &item : nlohmann::json::parse(RunPython(AScript, AFile).toStdString()))
      result << QString::fromStdString(item.get<std::string>());
    return result;
  };
  // The script asserts that every row has four fields and that the header matches, then prints the
  // message column of each data row followed by the category of the first data row.
  const QStringList csvRead =
    readList(u"import csv,sys,json\n"
             "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
             "assert all(len(r)==4 for r in rows) and rows[0]==['Timestamp','Level','Category','Message']\n"
             "print(json.dumps([r[3] for r in rows[1:]] + [rows[1][2]]))"_s,
             csvPath);
  const QStringList jsonRead =
    readList(u"import sys,json\n"
             "print(json.dumps([json.loads(l)['message'] for l in open(sys.argv[1],encoding='utf-8')]))"_s,
             jsonPath);
  EXPECT_EQ(jsonRead, messages);
  EXPECT_EQ(csvRead, messages + QStringList{u"Cat,\"x\""_s});
}
