#pragma once

#include "tools/CommandListExecutor.h"

#include <QDialog>

#include <functional>

class QTableWidget;
class QPushButton;

// The runs of tools in this session, newest first: when, which tool,
// against which computer, the argument list it started, and the outcome.
class TCommandHistoryDialog : public QDialog
{
  Q_OBJECT

public:
  explicit TCommandHistoryDialog(QWidget *AParent);

  void ShowRecords(const std::vector<TCommandExecutionRecord> &ARecords);
  // The outcome column's text of a record.
  static QString OutcomeText(const TCommandExecutionRecord &ARecord);
  static QString CommandLineText(const TCommandExecutionRecord &ARecord);

  std::function<void()> OnClear;

  QTableWidget *tblHistory = nullptr;
  QPushButton *btnClear = nullptr;
};
