#include "history/MessageHistoryModel.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// A model over a store in a temporary database, with rows added oldest first.
struct TFixture
{
  struct TRow
  {
    TMsgType Type;
    QString Recipients, Title, Text;
  };
  explicit TFixture(const std::vector<TRow> &ARows)
  {
    Model.SetStore(std::make_unique<TMessageHistory>(Dir.filePath(u"db.sqlite"_s)));
    for (const TRow &row : ARows)
      Model.AddMessage(row.Title, row.Text, row.Type, row.Recipients, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    Filter.setSourceModel(&Model);
  }
  QStringList VisibleTitles() const
  {
    QStringList titles;
    for (int i = 0; i < Filter.rowCount(); ++i)
      titles << Filter.index(i, TMessageHistoryModel::colTitle).data().toString();
    return titles;
  }
  QTemporaryDir Dir;
  TMessageHistoryModel Model;
  TMessageHistoryFilter Filter;
};

const std::vector<TFixture::TRow> Rows = {
  {msgtNone, u"PC1"_s, u"Lunch"_s, u"Soup today"_s},
  {msgtInfo, u"PC2, PC3"_s, u"Backup"_s, u"Runs at noon"_s},
  {msgtWarning, u"Lab"_s, u"Disk"_s, u"Almost full"_s},
  {msgtError, u"PC1"_s, u"Outage"_s, u"Mail is down"_s},
};

} // namespace

// Which rows a filter keeps, and the status it reports.
TEST(MessageHistoryFilter, KeepsMatchingRowsAndCountsThem)
{
  struct TCase
  {
    int Types;
    QString Text;
    QStringList Titles; // newest first
    QString Status;
  };
  const TCase cases[] = {
    {15, u""_s, {u"Outage"_s, u"Disk"_s, u"Backup"_s, u"Lunch"_s}, u""_s},
    {15 & ~(1 << msgtInfo), u""_s, {u"Outage"_s, u"Disk"_s, u"Lunch"_s}, u"Showing 3 of 4"_s},
    {15, u"  pc1 "_s, {u"Outage"_s, u"Lunch"_s}, u"Showing 2 of 4"_s}, // recipients, trimmed, any case
    {15, u"NOON"_s, {u"Backup"_s}, u"Showing 1 of 4"_s}, // message text
    {15, u"disk"_s, {u"Disk"_s}, u"Showing 1 of 4"_s}, // title
    {15, u"warn"_s, {u"Disk"_s}, u"Showing 1 of 4"_s}, // only in the type's name
    {1 << msgtError, u"pc1"_s, {u"Outage"_s}, u"Showing 1 of 4"_s}, // both conditions
    {0, u""_s, {}, u"Showing 0 of 4"_s},
  };
  TFixture fixture(Rows);
  for (const TCase &c : cases) {
    fixture.Filter.SetFilter(c.Types, c.Text);
    EXPECT_EQ(fixture.VisibleTitles(), c.Titles) << c.Types << " " << c.Text.toStdString();
    EXPECT_EQ(fixture.Filter.StatusText(), c.Status) << c.Types << " " << c.Text.toStdString();
  }
}

// An Error message added while Error is switched off is added hidden.
TEST(MessageHistoryFilter, AddedRowThatDoesNotMatchIsHidden)
{
  TFixture fixture(Rows);
  fixture.Filter.SetFilter(15 & ~(1 << msgtError), QString());
  fixture.Model.AddMessage(u"New error"_s, u"x"_s, msgtError, u"PC"_s, QDateTime::currentDateTime());
  fixture.Model.AddMessage(u"New info"_s, u"x"_s, msgtInfo, u"PC"_s, QDateTime::currentDateTime());
  EXPECT_EQ(fixture.Model.rowCount(), 6);
  EXPECT_EQ(fixture.VisibleTitles(), (QStringList{u"New info"_s, u"Disk"_s, u"Backup"_s, u"Lunch"_s}));
  EXPECT_EQ(fixture.Filter.StatusText(), u"Showing 4 of 6"_s);
}

// Cells are quoted as CSV where needed, so commas and line breaks inside a
// value cannot be mistaken for separators; rows are joined with CR LF.
TEST(MessageHistoryCopy, RowsAreCsvQuotedWhereNeeded)
{
  TFixture fixture(
    {{msgtInfo, u"PC1, PC2"_s, u"Say \"hi\""_s, u"Two\r\nlines"_s}, {msgtError, u"PC3"_s, u"Plain"_s, u"Text"_s}});
  using M = TMessageHistoryModel;
  EXPECT_EQ(MessageHistoryRowsToText(fixture.Model, {0, 1},
                                     {M::colTime, M::colType, M::colRecipients, M::colTitle, M::colMessage}),
            u"2026-01-02 03:04:05,Error,PC3,Plain,Text\r\n"
            "2026-01-02 03:04:05,Info,\"PC1, PC2\",\"Say \"\"hi\"\"\",\"Two\r\nlines\""_s);
  // Columns in the order given (the view's display order), hidden ones left out.
  EXPECT_EQ(MessageHistoryRowsToText(fixture.Model, {1}, {M::colTitle, M::colType}), u"\"Say \"\"hi\"\"\",Info"_s);
}

// Copied cells follow the log export's rule: a cell a spreadsheet would
// compute gets a leading "'" and is then quoted as any other.
TEST(MessageHistoryCopy, CellsASpreadsheetWouldComputeAreGuarded)
{
  const std::map<QString, QString> cases = {
    {u"=1+2"_s, u"'=1+2"_s},
    {u"+49 30 1234"_s, u"'+49 30 1234"_s},
    {u"-rf"_s, u"'-rf"_s},
    {u"@SUM(A1)"_s, u"'@SUM(A1)"_s},
    {u"=HYPERLINK(\"http://x\",\"a, b\")"_s, u"\"'=HYPERLINK(\"\"http://x\"\",\"\"a, b\"\")\""_s},
    {u"a=b"_s, u"a=b"_s},
  };
  std::vector<TFixture::TRow> rows;
  for (const auto &[title, copied] : cases)
    rows.push_back({msgtInfo, u"PC1"_s, title, u"Text"_s});
  TFixture fixture(rows);
  for (int row = 0; row < fixture.Model.rowCount(); ++row) {
    const QString title = fixture.Model.CellText(row, TMessageHistoryModel::colTitle);
    EXPECT_EQ(MessageHistoryRowsToText(fixture.Model, {row}, {TMessageHistoryModel::colTitle}), cases.at(title));
  }
}

// A failed Clear keeps the rows; a store that could not be opened leaves an
// empty model that records nothing.
TEST(MessageHistoryModel, ClearAndMissingStore)
{
  TMessageHistoryModel empty;
  empty.RecordSentMessage({u"T"_s, u"x"_s, msgtInfo, u"PC"_s, QDateTime::currentDateTime()}, 1);
  EXPECT_EQ(empty.rowCount(), 0);
  EXPECT_TRUE(empty.ClearHistory());

  TFixture fixture(Rows);
  EXPECT_EQ(fixture.Model.CellText(0, TMessageHistoryModel::colTime), u"2026-01-02 03:04:05"_s);
  // The list shows one line per entry; the text keeps its breaks.
  fixture.Model.AddMessage(u"T"_s, u"a\r\nb"_s, msgtInfo, u"PC"_s, QDateTime::currentDateTime());
  EXPECT_EQ(fixture.Model.index(0, TMessageHistoryModel::colMessage).data().toString(), u"a b"_s);
  EXPECT_EQ(fixture.Model.CellText(0, TMessageHistoryModel::colMessage), u"a\r\nb"_s);
  EXPECT_TRUE(fixture.Model.ClearHistory());
  EXPECT_EQ(fixture.Model.rowCount(), 0);
}

// The Result column: what each outcome reads as, and a send's row following
// its end (the view is told).
TEST(MessageHistoryModel, ResultColumnFollowsTheSend)
{
  const struct
  {
    TSendOutcomeRecord Outcome;
    QString Text;
  } cases[] = {
    {{soUnknown, 0, 0, 0}, QString()},
    {{soSending, 0, 0, 0}, u"Sending…"_s},
    {{soSent, 4, 0, 4}, u"Sent"_s},
    {{soFailed, 17, 3, 20}, u"3 of 20 failed"_s},
    {{soCancelled, 5, 1, 20}, u"Cancelled, 5 of 20 sent"_s},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SendOutcomeText(c.Outcome), c.Text);

  TFixture fixture(Rows);
  EXPECT_EQ(fixture.Model.headerData(TMessageHistoryModel::colResult, Qt::Horizontal).toString(), u"Result"_s);
  fixture.Model.RecordSentMessage({u"Now"_s, u"x"_s, msgtInfo, u"PC1, PC2"_s, QDateTime::currentDateTime()}, 42);
  fixture.Model.AddMessage(u"Later"_s, u"x"_s, msgtInfo, u"PC"_s, QDateTime::currentDateTime());
  EXPECT_EQ(fixture.Model.CellText(1, TMessageHistoryModel::colResult), u"Sending…"_s);
  EXPECT_EQ(fixture.Model.CellText(0, TMessageHistoryModel::colResult), QString());
  int changedRow = -1;
  QObject::connect(&fixture.Model, &QAbstractItemModel::dataChanged, &fixture.Model,
                   [&](const QModelIndex &ATopLeft) { changedRow = ATopLeft.row(); });
  fixture.Model.RecordSendOutcome(42, {soFailed, 1, 1, 2});
  EXPECT_EQ(changedRow, 1);
  EXPECT_EQ(fixture.Model.CellText(1, TMessageHistoryModel::colResult), u"1 of 2 failed"_s);
  // The filter finds it by its result too.
  fixture.Filter.SetFilter(TMessageHistoryFilter::AllTypes, u"failed"_s);
  EXPECT_EQ(fixture.VisibleTitles(), QStringList{u"Now"_s});
}
