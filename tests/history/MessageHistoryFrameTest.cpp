#include "history/MessageHistoryFrame.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct TFrameFixture
{
  TFrameFixture()
  {
    Frame.Initialize(Dir.filePath(u"db.sqlite"_s));
    const QDateTime time(QDate(2026, 5, 6), QTime(7, 8, 9));
    Frame.AddMessage(u"Lunch"_s, u"Soup"_s, msgtInfo, u"PC1"_s, time);
    Frame.AddMessage(u"Disk, full"_s, u"Clean up"_s, msgtWarning, u"PC2"_s, time);
    Frame.AddMessage(u"Outage"_s, u"Mail down"_s, msgtError, u"PC3"_s, time);
  }
  ~TFrameFixture() { Frame.Finalize(); }
  int Visible() const { return Frame.lvHistory->model()->rowCount(); }
  void Select(int ARow)
  {
    Frame.lvHistory->selectionModel()->select(Frame.lvHistory->model()->index(ARow, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  QTemporaryDir Dir;
  TMessageHistoryFrame Frame;
};

} // namespace

// Switching Info off hides its rows and shows the count and "Clear"; on
// again, status and "Clear" go. Typing filters after the pause; "Clear"
// resets text and toggles.
TEST(MessageHistoryFrame, TogglesTextFilterAndClear)
{
  TFrameFixture f;
  EXPECT_EQ(f.Visible(), 3);
  EXPECT_TRUE(f.Frame.StatusText().isEmpty());
  EXPECT_TRUE(f.Frame.btnClearFilter->isHidden());

  f.Frame.btnTypeInfo->click();
  EXPECT_EQ(f.Visible(), 2);
  EXPECT_EQ(f.Frame.StatusText(), u"Showing 2 of 3"_s);
  EXPECT_FALSE(f.Frame.btnClearFilter->isHidden());
  f.Frame.btnTypeInfo->click();
  EXPECT_EQ(f.Visible(), 3);
  EXPECT_TRUE(f.Frame.StatusText().isEmpty());
  EXPECT_TRUE(f.Frame.btnClearFilter->isHidden());

  f.Frame.edFilterText->setText(u"mail"_s);
  emit f.Frame.edFilterText->textEdited(u"mail"_s);
  EXPECT_EQ(f.Visible(), 3); // not before the pause
  EXPECT_TRUE(WaitFor([&] { return f.Visible() == 1; }, 3000));
  EXPECT_EQ(f.Frame.StatusText(), u"Showing 1 of 3"_s);
  f.Frame.btnTypeError->click();
  EXPECT_EQ(f.Visible(), 0);

  f.Frame.btnClearFilter->click();
  EXPECT_EQ(f.Visible(), 3);
  EXPECT_TRUE(f.Frame.edFilterText->text().isEmpty());
  EXPECT_TRUE(f.Frame.btnTypeError->isChecked());
  EXPECT_TRUE(f.Frame.StatusText().isEmpty());
}

// Copy takes the selected rows, Copy all every row (hidden ones too), both
// as CSV in the columns' display order without hidden columns.
TEST(MessageHistoryFrame, CopyAndCopyAll)
{
  TFrameFixture f;
  EXPECT_FALSE(f.Frame.actMessageHistoryCopySelected->isEnabled());
  EXPECT_TRUE(f.Frame.actMessageHistoryCopyAll->isEnabled());
  f.Frame.btnTypeError->click();
  f.Select(0); // the Warning row, first of the visible ones
  EXPECT_TRUE(f.Frame.actMessageHistoryCopySelected->isEnabled());
  f.Frame.actMessageHistoryCopySelected->trigger();
  // The result (none known for these) shows beside the type.
  EXPECT_EQ(QApplication::clipboard()->text(), u"2026-05-06 07:08:09,Warning,,PC2,\"Disk, full\",Clean up"_s);

  QHeaderView *header = f.Frame.lvHistory->header();
  header->setSectionHidden(TMessageHistoryModel::colTime, true);
  header->setSectionHidden(TMessageHistoryModel::colResult, true);
  header->moveSection(header->visualIndex(TMessageHistoryModel::colMessage), 0);
  f.Frame.actMessageHistoryCopyAll->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), u"Mail down,Error,PC3,Outage\r\n"
                                               "Clean up,Warning,PC2,\"Disk, full\"\r\n"
                                               "Soup,Info,PC1,Lunch"_s);
}

// Reuse hands the selected entry to the editor; "Add to presets" shows
// only once something takes it.
TEST(MessageHistoryFrame, ReuseAndAddToPresetsSignals)
{
  TFrameFixture f;
  QSignalSpy reuse(&f.Frame, &TMessageHistoryFrame::ReuseRequested);
  EXPECT_FALSE(f.Frame.actMessageHistoryReuse->isEnabled());
  f.Select(1);
  f.Frame.actMessageHistoryReuse->trigger();
  ASSERT_EQ(reuse.count(), 1);
  EXPECT_EQ(reuse[0][0].toString(), u"Disk, full"_s);
  EXPECT_EQ(reuse[0][1].toString(), u"Clean up"_s);

  EXPECT_FALSE(f.Frame.actMessageHistoryAddToPresets->isVisible());
  QString added;
  QObject::connect(&f.Frame, &TMessageHistoryFrame::AddToPresetsRequested, &f.Frame,
                   [&](const QString &ATitle, const QString &, TMsgType) { added = ATitle; });
  EXPECT_TRUE(f.Frame.actMessageHistoryAddToPresets->isVisible());
  f.Frame.actMessageHistoryAddToPresets->trigger();
  EXPECT_EQ(added, u"Disk, full"_s);
}

// A database that cannot be used: the pane says why instead of an empty
// list, its commands are off, and nothing is recorded.
TEST(MessageHistoryFrame, UnusableDatabaseShowsWhy)
{
  QTemporaryDir dir;
  QFile garbage(dir.filePath(u"db.sqlite"_s));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  TMessageHistoryFrame frame;
  frame.Initialize(garbage.fileName());
  EXPECT_FALSE(frame.ErrorText().isEmpty());
  EXPECT_TRUE(frame.lblError->text().startsWith(u"The message history cannot be used: "_s))
    << frame.lblError->text().toStdString();
  EXPECT_TRUE(frame.lblError->text().contains(u"not a database"_s)) << frame.lblError->text().toStdString();
  frame.Recorder()->RecordSentMessage({u"T"_s, u"x"_s, msgtInfo, u"PC"_s, QDateTime::currentDateTime()}, 1);
  EXPECT_EQ(frame.Model()->rowCount(), 0);
  EXPECT_FALSE(frame.actMessageHistoryCopyAll->isEnabled());
  EXPECT_FALSE(frame.actMessageHistoryClear->isEnabled());
  frame.Finalize();
}

// The time column shows a whole time stamp at the first start, also in a
// larger system font.
TEST(MessageHistoryFrame, TimeColumnShowsTheWholeTime)
{
  const QFont font = QApplication::font();
  QFont larger = font;
  larger.setPointSizeF(font.pointSizeF() * 1.5);
  QApplication::setFont(larger);
  struct TRestore
  {
    QFont Font;
    ~TRestore() { QApplication::setFont(Font); }
  } restore{font};
  TFrameFixture f;
  f.Frame.AddMessage(u"Late"_s, u"Text"_s, msgtError, u"PC4"_s, QDateTime(QDate(2026, 12, 14), QTime(17, 58, 58)));
  f.Frame.show();
  QApplication::processEvents();
  QTreeView *view = f.Frame.lvHistory;
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const QString time = view->model()->index(row, TMessageHistoryModel::colTime).data().toString();
    EXPECT_GE(view->header()->sectionSize(TMessageHistoryModel::colTime),
              view->fontMetrics().horizontalAdvance(time) + 2 * margin)
      << time.toStdString();
  }
}
