#include "logging/LoggingLogger.h"
#include "logging/LoggingPaneWriter.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QStringList PaneLines(const QPlainTextEdit &APane)
{
  QStringList lines = APane.toPlainText().split(u'\n');
  if (lines == QStringList{QString()})
    lines.clear();
  return lines;
}

QStringList Expected(int AFrom, int ATo)
{
  QStringList lines;
  for (int i = AFrom; i <= ATo; ++i)
    lines << u"record %1"_s.arg(i);
  return lines;
}
} // namespace

// A pane opened after records were logged shows them, in order and once,
// and then what is logged later; with more records than the logger keeps, it
// starts with the newest it still has.
TEST(LogPaneWriter, PaneOpenedLateShowsWhatCameBeforeOnce)
{
  struct TCase
  {
    const char *Name;
    size_t Capacity;
    int Before;
    int FirstShown;
  };
  const TCase cases[] = {
    {"all remembered", 50, 20, 1},
    {"more than the ring holds", 8, 20, 13},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLogger logger(c.Capacity);
    for (int i = 1; i <= c.Before; ++i)
      logger.Info(u"Test"_s, u"record %d"_s, i);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));

    QPlainTextEdit pane;
    auto writer = std::make_shared<TLogPaneWriter>(&pane);
    logger.AddWriter(writer, TLogBacklog::Recent);
    logger.Info(u"Test"_s, u"record %d"_s, c.Before + 1);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    const QStringList expected = Expected(c.FirstShown, c.Before + 1);
    EXPECT_TRUE(WaitFor([&] { return PaneLines(pane).size() >= expected.size(); }));
    QCoreApplication::processEvents();
    const QStringList lines = PaneLines(pane);
    ASSERT_EQ(lines.size(), expected.size()) << pane.toPlainText().toStdString();
    // Each in the records' own line format.
    for (qsizetype i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].startsWith(u'[') && lines[i].endsWith(u"] [INFO] [Test] "_s + expected[i]))
        << lines[i].toStdString();

    // Removed from the logger (the window closing), it posts nothing more.
    logger.RemoveWriter(writer);
    logger.Info(u"Test"_s, u"after removal"_s);
    ASSERT_TRUE(logger.WaitUntilIdle(5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.toPlainText().contains(u"after removal"_s));
  }
}

// Lines already posted for a pane that has gone since are dropped.
TEST(LogPaneWriter, PaneDestroyedBeforeItsLinesArriveIsNotTouched)
{
  TLogger logger;
  auto pane = std::make_unique<QPlainTextEdit>();
  auto writer = std::make_shared<TLogPaneWriter>(pane.get());
  logger.AddWriter(writer);
  logger.Info(u"Test"_s, u"posted"_s);
  ASSERT_TRUE(logger.WaitUntilIdle(5000));
  pane.reset();
  QCoreApplication::processEvents();
  logger.RemoveWriter(writer);
}
