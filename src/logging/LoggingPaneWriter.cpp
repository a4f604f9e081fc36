#include "logging/LoggingPaneWriter.h"

#include "common/CommonTasks.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

void AppendLines(QPlainTextEdit &AView, const QStringList &ALines)
{
  // The pane follows the newest line while the last line is in sight and
  // nothing is selected, so that someone reading back or copying is not
  // pulled away. The view's own following is not enough: it lays out long
  // wrapped lines only later and then stops short of the end, which hid the
  // summary of a send below the visible part.
  QTextCursor end(AView.document());
  end.movePosition(QTextCursor::End);
  const bool follow =
    !AView.textCursor().hasSelection() && AView.cursorRect(end).top() <= AView.viewport()->rect().bottom();
  for (const QString &line : ALines)
    AView.appendPlainText(line);
  if (follow) {
    AView.moveCursor(QTextCursor::End);
    AView.ensureCursorVisible();
  }
}

} // namespace

TLogPaneWriter::TLogPaneWriter(QPlainTextEdit *AView) : FView(AView) {}

void TLogPaneWriter::Write(std::span<const TLogRecord> ARecords)
{
  if (!FAlive->IsRunning() || ARecords.empty())
    return;
  QStringList lines;
  lines.reserve(qsizetype(ARecords.size()));
  for (const TLogRecord &record : ARecords)
    lines << record.ToString();
  // The application object as the context: the view may be going away on
  // the main thread while this runs, so it is only looked at there.
  QPointer<QPlainTextEdit> view = FView;
  PostToMainThread(QCoreApplication::instance(), FAlive, nullptr, [view, lines] {
    if (view)
      AppendLines(*view, lines);
  });
}
