/*
 * Tests the pure helpers that turn editor state into send jobs: AutoCloseSeconds computes the
 * auto-close timeout from the tick box, number and unit index, BuildSendJobs makes one job per
 * recipient, and the line-break converters move text between editor form and stored form. Each
 * test compares table entries against the helper's result.
 */
#include "delivery/SendMessageJobBuilder.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SendMessageJobBuilder, AutoCloseSeconds)
{
  struct TCase
  {
    bool Enabled;
    int Number;
    int Unit;
    std::uint32_t Expected;
  } cases[] = {
    {false, 2, 1, 0}, // unticked: 0 whatever the number says
    {true, 2, 1, 120}, // two minutes
    {true, 30, 0, 30}, // seconds
    {true, 1, 2, 3600}, // an hour
    {true, 0, 0, 1}, // below the number box's range
    {true, 999, 2, 60 * 3600}, {true, 5, 7, 5 * 3600}, // a unit index from a damaged options file
  };
  // Unit index 0 is seconds, 1 minutes, 2 hours; a number of 0 gives 1, 999 hours caps at 60
  // hours, and unit index 7 is treated as hours.
  for (const TCase &c : cases)
    EXPECT_EQ(AutoCloseSeconds(c.Enabled, c.Number, c.Unit), c.Expected)
      << c.Enabled << " " << c.Number << " " << c.Unit;
}

TEST(SendMessageJobBuilder, OneJobPerNameInOrder)
{
  TMessageEditorState state;
  state.Type = msgtWarning;
  state.TimeoutEnabled = true;
  state.Timeout = 2;
  state.TimeoutType = 1;
  state.Scope = ssConsole;
  // Two minutes gives a 120-second timeout; mixed LF and CRLF in the text must come out as CRLF
  // throughout.
  const auto jobs = BuildSendJobs({u"PC3"_s, u"PC1"_s, u"PC2"_s}, u"Title"_s, u"a\nb\r\nc"_s, state);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].ComputerName, u"PC3"_s);
  // Jobs follow the recipients' given order, not sorted.
  EXPECT_EQ(jobs[2].ComputerName, u"PC2"_s);
  for (const TSendMessageJob &job : jobs) {
    EXPECT_EQ(job.MessageTitle, u"Title"_s);
    EXPECT_EQ(job.MessageBody, u"a\r\nb\r\nc"_s);
    EXPECT_EQ(job.MessageType, MsgStyleIconWarning);
    EXPECT_EQ(job.MessageTimeOut, 120u);
    EXPECT_EQ(job.Scope, ssConsole);
  }
  // No recipients yields no jobs.
  EXPECT_TRUE(BuildSendJobs({}, u"T"_s, u"x"_s, state).empty());
}

TEST(SendMessageJobBuilder, LineBreaksAndStoredForm)
{
  struct TCase
  {
    QString Editor;
    QString Stored;
  } cases[] = {
    {u"one\ntwo"_s, u"one{ENTER}two"_s},
    {u"one\r\ntwo\rthree"_s, u"one{ENTER}two{ENTER}three"_s},
    {u"\n\n"_s, u"{ENTER}{ENTER}"_s},
    {u"plain"_s, u"plain"_s},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(MessageTextToStored(c.Editor), c.Stored);
    // Reading the stored form back gives the editor text with every break as CRLF, including a
    // lone CR.
    EXPECT_EQ(StoredToMessageText(c.Stored), NormalizeLineBreaksCRLF(c.Editor));
  }
  // The ENTER tag is matched without regard to case.
  EXPECT_EQ(StoredToMessageText(u"a{enter}b{Enter}c"_s), u"a\r\nb\r\nc"_s);
}
