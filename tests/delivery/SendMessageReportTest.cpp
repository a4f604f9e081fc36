/*
 * Tests TSendMessageReport, which turns each send's results and completion into log lines in the
 * SendMessage category and computes an exit status from the counters. A fixture attaches a
 * recording writer to the process-wide logger and waits for the logger to go idle before reading,
 * since records reach writers asynchronously. The tests cover the start line, one line per result
 * code, the summary variants and the counters behind them.
 */
#include "delivery/SendMessageReport.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Captures what the report logs through the process-wide logger.
class ReportTest : public ::testing::Test
{
protected:
  // A newly added writer is replayed the logger's recent lines, so the test waits for that replay
  // and then clears it.
  void SetUp() override
  {
    // Records of earlier tests were kept for the first writer; start clean.
    GlobalLogger()->AddWriter(FWriter);
    GlobalLogger()->WaitUntilIdle(5000);
    FWriter->Clear();
  }
  void TearDown() override { GlobalLogger()->RemoveWriter(FWriter); }
  // Waits for the logger to flush before reading, so records logged just before are present.
  std::vector<TLogRecord> Records()
  {
    GlobalLogger()->WaitUntilIdle(5000);
    return FWriter->Records();
  }
  std::shared_ptr<TRecordingLogWriter> FWriter = std::make_shared<TRecordingLogWriter>();
};
} // namespace

TEST_F(ReportTest, OneSuccessTwoFailuresAndTheSummary)
{
  TSendMessageReport report;
  // Line breaks in the message text become single spaces in the logged start line.
  TSendMessageReport::LogSendLine({u"a"_s, u"b"_s, u"c"_s}, u"Title"_s, u"two\r\nlines"_s);
  report.HandleResult({u"a"_s, srDelivered, {}, 1});
  report.HandleResult({u"b"_s, srNotReachable, {}, 1});
  report.HandleResult({u"c"_s, srFailed, u"No active sessions"_s, 1});
  // Completion for send 1 with three jobs, three results and none skipped: one delivered, two
  // failed gives status 1.
  const auto counters = report.HandleCompletion({false, 1, 3, 3, 0});
  EXPECT_EQ(TSendMessageReport::ExitStatus(counters), 1);

  const auto r = Records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].FMessage, u"Sending message to: a, b, c. Message: Title: two lines"_s);
  EXPECT_EQ(r[1].FMessage, u"a: Message was sent successfully."_s);
  EXPECT_EQ(r[1].FLevel, llInfo);
  EXPECT_EQ(r[2].FMessage, u"b: Message could not be sent. Reason: The device is disconnected or powered off."_s);
  EXPECT_EQ(r[3].FMessage, u"c: Message could not be sent. No active sessions"_s);
  EXPECT_EQ(r[3].FLevel, llError);
  EXPECT_EQ(r[4].FMessage, u"Message was sent to 1 of 3 recipients; 2 couldn't be reached."_s);
  EXPECT_EQ(r[4].FLevel, llWarning);
  for (const auto &record : r)
    EXPECT_EQ(record.FCategory, u"SendMessage"_s);
}

TEST_F(ReportTest, ResultRowsAndSummariesTable)
{
  struct Case
  {
    std::int32_t Code;
    QString Error, Line;
  };
  // A code outside the known ones falls back to an unknown-error line; a non-empty error text
  // replaces the code's wording.
  const std::vector<Case> rows = {
    {srAddressNotFound, {}, u"x: IP address could not be found."_s},
    {srFailed, {}, u"x: Message could not be sent. Error has occurred."_s},
    {-9, {}, u"x: Message could not be sent. An unknown error occurred."_s},
    {srCancelled, {}, u"x: Sending message was cancelled."_s},
    {-9, u"text wins"_s, u"x: Message could not be sent. text wins"_s},
  };
  TSendMessageReport report;
  for (const Case &c : rows)
    report.HandleResult({u"x"_s, c.Code, c.Error, 7});
  auto counters = report.HandleCompletion({true, 7, 5, 5, 0});
  // Of the five rows, four count as failed and the cancelled row as neither.
  EXPECT_EQ(counters.Failed, 4); // the cancelled one is not a failure
  // Status 2 when nothing was delivered.
  EXPECT_EQ(TSendMessageReport::ExitStatus(counters), 2);

  report.HandleResult({u"y"_s, srDelivered, {}, 8});
  EXPECT_EQ(TSendMessageReport::ExitStatus(report.HandleCompletion({false, 8, 1, 1, 0})), 0);
  report.HandleResult({u"z"_s, srNotReachable, {}, 9});
  report.HandleCompletion({false, 9, 1, 1, 0});

  const auto r = Records();
  // Five result rows and the cancelled summary, then a result and a summary for each of sends 8
  // and 9.
  ASSERT_EQ(r.size(), rows.size() + 1 + 2 + 2);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(r[i].FMessage, rows[i].Line);
  EXPECT_EQ(r[5].FMessage, u"Sending was cancelled. Sent: 0, failed: 4."_s);
  EXPECT_EQ(r[7].FMessage, u"Message was sent to all 1 recipients."_s);
  EXPECT_EQ(r[9].FMessage, u"Message couldn't be sent to any of the 1 recipients."_s);
  EXPECT_EQ(r[9].FLevel, llError);
}
