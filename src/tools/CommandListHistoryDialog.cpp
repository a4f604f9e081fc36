/*
 * Shows history records in a read-only, whole-row-selecting table of six columns. The constructor
 * builds the table and buttons, ShowRecords refills every row from the records it is given, and
 * the two static helpers turn one record into its command-line and outcome texts. Clear only calls
 * OnClear, so the owner must empty the history and call ShowRecords again.
 */
#include "tools/CommandListHistoryDialog.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TCommandHistoryDialog::TCommandHistoryDialog(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(u"TCommandHistoryDialog"_s);
  setWindowTitle(T(u"Tool execution history"_s));
  tblHistory = new QTableWidget(0, 6, this);
  tblHistory->setObjectName(u"tblHistory"_s);
  tblHistory->setHorizontalHeaderLabels(
    {T(u"Time"_s), T(u"Tool"_s), T(u"Computer"_s), T(u"Command line"_s), T(u"Outcome"_s), T(u"Duration (ms)"_s)});
  tblHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only the command-line column (index 3) takes the spare width; with last-section stretching
  // off, the duration column keeps its content width.
  tblHistory->horizontalHeader()->setStretchLastSection(false);
  tblHistory->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  tblHistory->verticalHeader()->hide();
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  btnClear = Buttons->addButton(T(u"Clear"_s), QDialogButtonBox::ResetRole);
  btnClear->setObjectName(u"btnClear"_s);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The dialog never touches the table itself; with no OnClear set the button does nothing.
  connect(btnClear, &QPushButton::clicked, this, [this] {
    if (OnClear)
      OnClear();
  });
  auto *Layout = new QVBoxLayout(this);
  Layout->addWidget(tblHistory);
  Layout->addWidget(Buttons);
  resize(820, 360);
}

QString TCommandHistoryDialog::CommandLineText(const TCommandExecutionRecord &ARecord)
{
  QStringList Parts;
  if (!ARecord.Program.isEmpty())
    Parts << ARecord.Program;
  // An argument that is empty or holds a space or a double quote is wrapped in quotes with inner
  // quotes escaped, so argument boundaries stay visible: a "b" becomes "a \"b\"", an empty one "".
  // The program goes in unquoted.
  for (const QString &Argument : ARecord.Arguments)
    Parts << (Argument.isEmpty() || Argument.contains(u' ') || Argument.contains(u'"')
                ? u'"' + QString(Argument).replace(u'"', u"\\\""_s) + u'"'
                : Argument);
  return Parts.join(u' ');
}

QString TCommandHistoryDialog::OutcomeText(const TCommandExecutionRecord &ARecord)
{
  // Checked in this order: a failure shows its error text, then a known exit code, then a started
  // process's id (e.g. "Started (process 4242)"), and only otherwise "Done".
  if (!ARecord.Success)
    return T(u"Failed"_s) + u": "_s + ARecord.ErrorMessage;
  if (ARecord.ExitCode)
    return Format(T(u"Ended with exit code %d"_s), *ARecord.ExitCode);
  if (ARecord.ProcessId > 0)
    return Format(T(u"Started (process %d)"_s), ARecord.ProcessId);
  return T(u"Done"_s);
}

void TCommandHistoryDialog::ShowRecords(const std::vector<TCommandExecutionRecord> &ARecords)
{
  tblHistory->setRowCount(static_cast<int>(ARecords.size()));
  for (int Row = 0; Row < static_cast<int>(ARecords.size()); ++Row) {
    const TCommandExecutionRecord &Record = ARecords[static_cast<std::size_t>(Row)];
    const QStringList Cells{FormatDateTimeClassic(u"yyyy-mm-dd hh:nn:ss"_s, Record.ExecutedAt),
                            Record.CommandName,
                            Record.Context.GetTargetHost(),
                            CommandLineText(Record),
                            OutcomeText(Record),
                            QString::number(Record.DurationMs)};
    for (int Column = 0; Column < Cells.size(); ++Column)
      tblHistory->setItem(Row, Column, new QTableWidgetItem(Cells[Column]));
  }
  tblHistory->resizeColumnsToContents();
}
