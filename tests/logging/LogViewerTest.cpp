#include "logging/LoggingLogger.h"
#include "logging/LoggingViewerFrame.h"
#include "support/IniFiles.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TLogRecord MakeRecord(TLogLevel ALevel, const QString &ACategory, const QString &AMessage, int ASecond = 0)
{
  return TLogRecord(QDateTime(QDate(2026, 3, 1), QTime(10, 0, ASecond)), ALevel, ACategory, AMessage);
}

// The messages of the rows a model shows, top to bottom.
QStringList Messages(const QAbstractItemModel &AModel)
{
  QStringList messages;
  for (int row = 0; row < AModel.rowCount(); ++row)
    messages << AModel.index(row, TLogViewerModel::colMessage).data().toString();
  return messages;
}

QStringList Messages(const std::vector<const TLogRecord *> &ARecords)
{
  QStringList messages;
  for (const TLogRecord *record : ARecords)
    messages << record->FMessage;
  return messages;
}

// A viewer fed by its own logger, as the window feeds it from the program's.
struct TViewerFixture
{
  TLogger Logger;
  TLogViewerFrame Frame;

  explicit TViewerFixture(int AMaxRecords = 1000)
  {
    Logger.SetMinLevel(llDebug);
    Frame.Initialize(AMaxRecords, &Logger);
  }
  ~TViewerFixture() { Frame.Finalize(); }

  // Waits until everything logged so far is in the list.
  bool Settle(int ARows)
  {
    if (!Logger.WaitUntilIdle(5000))
      return false;
    Frame.FlushPending();
    return WaitFor([&] { return Frame.Model()->rowCount() == ARows; }, 5000);
  }
};

} // namespace

// More records than the list keeps: the oldest go, the newest is on top,
// whatever order the list was last sorted in.
TEST(LogViewer, KeepsTheNewestThousandNewestFirst)
{
  TViewerFixture viewer;
  for (int i = 1; i <= 1500; ++i)
    viewer.Logger.Info(u"Test"_s, u"record %d"_s, i);
  ASSERT_TRUE(viewer.Settle(1000)) << viewer.Frame.Model()->rowCount();
  const QAbstractItemModel &shown = *viewer.Frame.vstLog->model();
  ASSERT_EQ(shown.rowCount(), 1000);
  EXPECT_EQ(shown.index(0, TLogViewerModel::colMessage).data().toString(), u"record 1500"_s);
  EXPECT_EQ(shown.index(999, TLogViewerModel::colMessage).data().toString(), u"record 501"_s);

  // Sorted by message (record 501 is then not first), the 1001st record
  // still drops the oldest row, not the first one in the list's order.
  viewer.Frame.vstLog->sortByColumn(TLogViewerModel::colMessage, Qt::AscendingOrder);
  EXPECT_EQ(shown.index(0, TLogViewerModel::colMessage).data().toString(), u"record 1000"_s);
  viewer.Logger.Info(u"Test"_s, u"record %d"_s, 1501);
  ASSERT_TRUE(viewer.Logger.WaitUntilIdle(5000));
  viewer.Frame.FlushPending();
  ASSERT_TRUE(WaitFor([&] { return Messages(shown).contains(u"record 1501"_s); }, 5000));
  const QStringList messages = Messages(shown);
  EXPECT_EQ(messages.size(), 1000);
  EXPECT_FALSE(messages.contains(u"record 501"_s));
  EXPECT_TRUE(messages.contains(u"record 502"_s));
}

// Records logged before the viewer opened are there once, in order; after
// Finalize (the window closing) nothing more arrives; a model gone before
// its records arrive is not touched.
TEST(LogViewer, ShowsWhatCameBeforeAndNothingAfterFinalize)
{
  TLogger logger;
  for (int i = 1; i <= 20; ++i)
    logger.Info(u"Startup"_s, u"early %d"_s, i);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  {
    TLogViewerFrame frame;
    frame.Initialize(1000, &logger);
    logger.Info(u"Test"_s, u"later"_s);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    frame.FlushPending();
    ASSERT_TRUE(WaitFor([&] { return frame.Model()->rowCount() == 21; }, 5000)) << frame.Model()->rowCount();
    QCoreApplication::processEvents();
    const QStringList arrival = Messages(*frame.Model());
    EXPECT_EQ(arrival.first(), u"early 1"_s);
    EXPECT_EQ(arrival.count(u"early 20"_s), 1);
    EXPECT_EQ(arrival.last(), u"later"_s);

    frame.Finalize();
    logger.Info(u"Test"_s, u"after the close"_s);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Messages(*frame.Model()).contains(u"after the close"_s));
    EXPECT_EQ(logger.WriterCount(), 0u);
  }
  auto frame = std::make_unique<TLogViewerFrame>();
  frame->Initialize(1000, &logger);
  logger.Info(u"Test"_s, u"posted"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  frame->FlushPending();
  frame.reset(); // its records may be on their way to the main thread
  QCoreApplication::processEvents();
}

// The filter test and the status text: levels, a category contained in the
// record's, a text contained in the message, both ignoring case.
TEST(LogViewer, FiltersByLevelCategoryAndText)
{
  TLogViewerModel model(100);
  model.AddRecords(
    {MakeRecord(llDebug, u"Net"_s, u"probe"_s, 1), MakeRecord(llInfo, u"NetworkUtils"_s, u"Ping OK"_s, 2),
     MakeRecord(llWarning, u"network"_s, u"slow ping"_s, 3), MakeRecord(llError, u"SendMessage"_s, u"failed"_s, 4),
     MakeRecord(llFatal, u"Common"_s, u"crash"_s, 5)});
  TLogViewerFilter filter;
  filter.setSourceModel(&model);
  filter.sort(TLogViewerModel::colTime, Qt::AscendingOrder);
  struct TCase
  {
    const char *Name;
    int Levels;
    QString Category;
    QString Text;
    QStringList Shown;
  };
  const TCase cases[] = {
    {"everything", 31, {}, {}, {u"probe"_s, u"Ping OK"_s, u"slow ping"_s, u"failed"_s, u"crash"_s}},
    {"errors and fatal only", (1 << llError) | (1 << llFatal), {}, {}, {u"failed"_s, u"crash"_s}},
    {"no level", 0, {}, {}, {}},
    {"category contained, any case", 31, u"net"_s, {}, {u"probe"_s, u"Ping OK"_s, u"slow ping"_s}},
    {"category Net takes NetworkUtils and network", 31 & ~(1 << llDebug), u"Net"_s, {}, {u"Ping OK"_s, u"slow ping"_s}},
    {"text in the message, any case", 31, {}, u"PING"_s, {u"Ping OK"_s, u"slow ping"_s}},
    {"all three at once", 1 << llWarning, u"NET"_s, u"ping"_s, {u"slow ping"_s}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    filter.SetFilter(c.Levels, c.Category, c.Text);
    EXPECT_EQ(Messages(filter), c.Shown);
    EXPECT_EQ(filter.IsActive(), c.Levels != 31 || !c.Category.isEmpty() || !c.Text.isEmpty());
  }
}

// With only "Error" and "Fatal" down a later INFO record arrives hidden: the
// status counts it in the list, not among the shown rows; the buttons, the
// "All" button and "Clear" follow the filter.
TEST(LogViewer, ButtonsAndStatusFollowTheFilter)
{
  TViewerFixture viewer;
  viewer.Logger.Error(u"Test"_s, u"bad"_s);
  ASSERT_TRUE(viewer.Settle(1));
  TLogViewerFrame &frame = viewer.Frame;
  EXPECT_TRUE(frame.lblStatus->text().isEmpty());
  EXPECT_TRUE(frame.btnClearFilters->isHidden());

  frame.btnAll->click(); // all up
  EXPECT_EQ(frame.Filter()->Levels(), 0);
  frame.btnLevels[llError]->click();
  frame.btnLevels[llFatal]->click();
  EXPECT_EQ(frame.Filter()->Levels(), (1 << llError) | (1 << llFatal));
  EXPECT_FALSE(frame.btnAll->isChecked());
  viewer.Logger.Info(u"Test"_s, u"fine"_s);
  ASSERT_TRUE(viewer.Settle(2));
  EXPECT_EQ(frame.lblStatus->text(), u"Showing 1 of 2"_s);
  EXPECT_FALSE(frame.btnClearFilters->isHidden());

  // The search box filters after a pause in typing; its clear button at once.
  frame.edFilterText->setText(u"nothing like it"_s);
  emit frame.edFilterText->textEdited(frame.edFilterText->text());
  EXPECT_EQ(frame.Filter()->Text(), QString());
  EXPECT_TRUE(WaitFor([&] { return frame.Filter()->Text() == u"nothing like it"_s; }, 2000));
  EXPECT_EQ(frame.lblStatus->text(), u"Showing 0 of 2"_s);
  frame.edFilterText->clear();
  EXPECT_EQ(frame.Filter()->Text(), QString());

  frame.btnClearFilters->click();
  EXPECT_EQ(frame.Filter()->Levels(), TLogViewerFilter::AllLevels);
  EXPECT_TRUE(frame.btnAll->isChecked());
  EXPECT_TRUE(frame.lblStatus->text().isEmpty());
  EXPECT_EQ(frame.vstLog->model()->rowCount(), 2);
}

// Sorting by each column: time (equal times by arrival), level,
// and the texts with ASCII letters folded.
TEST(LogViewer, SortsByEveryColumn)
{
  TLogViewerModel model(100);
  model.AddRecords({MakeRecord(llError, u"beta"_s, u"b"_s, 2), MakeRecord(llDebug, u"Alpha"_s, u"C"_s, 1),
                    MakeRecord(llWarning, u"gamma"_s, u"a"_s, 2)});
  TLogViewerSort sort;
  sort.setSourceModel(&model);
  struct TCase
  {
    int Column;
    Qt::SortOrder Order;
    QStringList Messages;
  };
  const TCase cases[] = {
    {TLogViewerModel::colTime, Qt::DescendingOrder, {u"a"_s, u"b"_s, u"C"_s}},
    {TLogViewerModel::colTime, Qt::AscendingOrder, {u"C"_s, u"b"_s, u"a"_s}},
    {TLogViewerModel::colLevel, Qt::AscendingOrder, {u"C"_s, u"a"_s, u"b"_s}},
    {TLogViewerModel::colCategory, Qt::AscendingOrder, {u"C"_s, u"b"_s, u"a"_s}},
    {TLogViewerModel::colMessage, Qt::AscendingOrder, {u"a"_s, u"b"_s, u"C"_s}},
  };
  for (const TCase &c : cases) {
    sort.sort(c.Column, c.Order);
    EXPECT_EQ(Messages(sort), c.Messages) << c.Column;
  }
}

// Export and copy take the shown rows in the list's order, the hidden ones
// only when asked; ".csv" reads back with Python's csv module as the header
// and those rows; ".json" is an array, anything else text lines; all UTF-8
// with a byte-order mark and CR LF.
TEST(LogViewer, ExportsTheShownRowsOrAllWhenAsked)
{
  TViewerFixture viewer;
  viewer.Logger.Info(u"Net"_s, u"first, with \"quotes\""_s);
  viewer.Logger.Error(u"Net"_s, u"=1+1"_s);
  viewer.Logger.Info(u"Other"_s, u"third"_s);
  viewer.Logger.Warning(u"Net"_s, u"fourth"_s);
  ASSERT_TRUE(viewer.Settle(4));
  viewer.Frame.SetFilter(TLogViewerFilter::AllLevels, u"net"_s, QString());
  const QStringList shown = {u"fourth"_s, u"=1+1"_s, u"first, with \"quotes\""_s};
  EXPECT_EQ(Messages(viewer.Frame.ShownRecords()), shown);
  EXPECT_EQ(Messages(viewer.Frame.AllRecords()),
            (QStringList{u"fourth"_s, u"third"_s, u"=1+1"_s, u"first, with \"quotes\""_s}));

  QTemporaryDir dir;
  const QString csvFile = dir.filePath(u"log.CSV"_s);
  ASSERT_EQ(viewer.Frame.ExportToFile(csvFile, false), QString());
  QFile csv(csvFile);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QByteArray bytes = csv.readAll();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                               "Timestamp,Level,Category,Message\r\n"));
  EXPECT_EQ(bytes.count("\r\n"), 4);
  EXPECT_EQ(bytes.count('\n'), 4);

  const QString python = QStandardPaths::findExecutable(u"python3"_s);
  if (!python.isEmpty()) {
    QProcess reader;
    reader.start(python, {u"-c"_s,
                          u"import csv,json,sys\n"
                          u"with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                          u"    print(json.dumps(list(csv.reader(f))))"_s,
                          csvFile});
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 4) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(rows[0].toArray().toVariantList(),
              (QVariantList{u"Timestamp"_s, u"Level"_s, u"Category"_s, u"Message"_s}));
    // The formula guard keeps a spreadsheet from computing the message.
    const QStringList expected = {u"fourth"_s, u"'=1+1"_s, u"first, with \"quotes\""_s};
    const QStringList levels = {u"WARNING"_s, u"ERROR"_s, u"INFO"_s};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rows[i + 1][3].toString(), expected[i]);
      EXPECT_EQ(rows[i + 1][1].toString(), levels[i]);
      EXPECT_EQ(rows[i + 1][2].toString(), u"Net"_s);
    }
  }

  const QString jsonFile = dir.filePath(u"all.json"_s);
  ASSERT_EQ(viewer.Frame.ExportToFile(jsonFile, true), QString());
  QFile json(jsonFile);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  const QByteArray jsonBytes = json.readAll();
  EXPECT_TRUE(jsonBytes.startsWith("\xEF\xBB\xBF["));
  const QJsonArray array = QJsonDocument::fromJson(jsonBytes.mid(3)).array();
  ASSERT_EQ(array.size(), 4);
  EXPECT_EQ(array[1].toObject().value(u"message"_s).toString(), u"third"_s);
  EXPECT_EQ(array[2].toObject().value(u"level"_s).toString(), u"ERROR"_s);

  const QString textFile = dir.filePath(u"log.txt"_s);
  ASSERT_EQ(viewer.Frame.ExportToFile(textFile, false), QString());
  QFile text(textFile);
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = text.readAll().mid(3).split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith("] [WARNING] [Net] fourth\r"));
  EXPECT_TRUE(lines[3].isEmpty());

  // "Copy all rows": the shown rows in the comma-separated form; the entry
  // that says so takes the hidden ones too.
  viewer.Frame.actCopyAllRows->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().count(u"\r\n"_s), 4);
  EXPECT_FALSE(QApplication::clipboard()->text().contains(u"third"_s));
  viewer.Frame.actCopyAllRowsWithHidden->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().count(u"\r\n"_s), 5);
  EXPECT_TRUE(QApplication::clipboard()->text().contains(u"third"_s));

  // A file that cannot be written: the error comes back and is logged,
  // nothing escapes.
  const QString error = viewer.Frame.ExportToFile(dir.filePath(u"missing/folder/log.csv"_s), false);
  EXPECT_TRUE(error.startsWith(u"Couldn't export the log to "_s)) << error.toStdString();
}

// A name typed without an extension takes the chosen file type's, and with
// it that format; a typed extension wins.
TEST(LogViewer, ExportNameTakesTheChosenTypesExtension)
{
  const struct
  {
    const char16_t *Typed;
    const char16_t *Filter;
    const char16_t *Written;
  } cases[] = {
    {u"/tmp/log", u"CSV files (*.csv)", u"/tmp/log.csv"},
    {u"/tmp/log", u"CSV-Dateien (*.csv)", u"/tmp/log.csv"},
    {u"/tmp/log", u"JSON files (*.json)", u"/tmp/log.json"},
    {u"/tmp/log.", u"Text files (*.txt)", u"/tmp/log.txt"},
    {u"/tmp/log", u"All files (*.*)", u"/tmp/log"},
    {u"/tmp/log", u"", u"/tmp/log"},
    {u"/tmp/log.txt", u"CSV files (*.csv)", u"/tmp/log.txt"},
    {u"/tmp/a.d/log", u"CSV files (*.csv)", u"/tmp/a.d/log.csv"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LogExportFileName(QString::fromUtf16(c.Typed), QString::fromUtf16(c.Filter)),
              QString::fromUtf16(c.Written))
      << QString::fromUtf16(c.Typed).toStdString() << " / " << QString::fromUtf16(c.Filter).toStdString();

  // Through the dialog: the CSV type is offered first, the name typed bare.
  TViewerFixture viewer;
  viewer.Logger.Info(u"Net"_s, u"one"_s);
  ASSERT_TRUE(viewer.Settle(1));
  QTemporaryDir dir;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
      answer.stop();
      dialog->selectFile(dir.filePath(u"exported"_s));
      static_cast<QDialog *>(dialog)->accept(); // as the Save button does
    }
  });
  answer.start(20);
  viewer.Frame.actExport->trigger();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"exported.csv"_s});
  EXPECT_TRUE(ReadBytes(dir.filePath(u"exported.csv"_s))
                .startsWith("\xEF\xBB\xBF"
                            "Timestamp,Level,Category,Message\r\n"));
}

// For looking at the viewer by eye: PIGEONPOST_SCREENSHOT_DIR=<folder>.
TEST(LogViewer, Screenshot)
{
  const QString folder = qEnvironmentVariable("PIGEONPOST_SCREENSHOT_DIR");
  if (folder.isEmpty())
    GTEST_SKIP() << "PIGEONPOST_SCREENSHOT_DIR not set";
  TViewerFixture viewer;
  viewer.Logger.Debug(u"NetworkUtils"_s, u"Resolving PC-07"_s);
  viewer.Logger.Info(u"Common"_s, u"Pigeonpost starting; data directory \"/home/ann/.local/share\""_s);
  viewer.Logger.Info(u"SendMessage"_s, u"Sending message to: PC-01, PC-02. Message: Fire drill"_s);
  viewer.Logger.Info(u"SendMessage"_s, u"PC-01: Message was sent successfully."_s);
  viewer.Logger.Warning(u"SendMessage"_s, u"PC-02: Message could not be sent. No active sessions"_s);
  viewer.Logger.Error(u"ComputerListController"_s, u"Couldn't load the computer list default.json"_s);
  viewer.Logger.Fatal(u"Common"_s, u"Unhandled exception in background task"_s);
  ASSERT_TRUE(viewer.Settle(7));
  viewer.Frame.resize(900, 300);
  viewer.Frame.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(viewer.Frame.grab().save(QDir(folder).filePath(u"log-viewer.png"_s)));
  viewer.Frame.SetFilter(31 & ~(1 << llDebug), u"Send"_s, u"message"_s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(viewer.Frame.grab().save(QDir(folder).filePath(u"log-viewer-filtered.png"_s)));
}
