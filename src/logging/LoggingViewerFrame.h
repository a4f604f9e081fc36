#pragma once

#include "logging/LoggingViewerModel.h"
#include "logging/LoggingWriter.h"

#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QTreeView;
class TLogger;

// The "Application log" pane: the program's log live, newest first, with a
// filter by level, category and text, copying, export and clearing. What was
// logged before the pane opened is shown too (the logger's recent records).
// Copy and export take the rows the filter shows; the rows it hides only
// through the entries that say so.
class TLogViewerFrame : public QWidget
{
  Q_OBJECT

public:
  static constexpr int DefaultMaxRecords = 1000;

  explicit TLogViewerFrame(QWidget *AParent = nullptr);
  ~TLogViewerFrame() override;

  // Once only: the list keeps at most AMaxRecords rows and starts receiving
  // from ALogger (the program's logger when none is given).
  void Initialize(int AMaxRecords = DefaultMaxRecords, TLogger *ALogger = nullptr);
  // Stops receiving; nothing reaches the list afterwards. Again: nothing.
  void Finalize();
  bool Initialized() const { return FWriter != nullptr; }
  // Hands on what the batching writer holds now (tests, and before export).
  void FlushPending();

  void ClearFilters();
  // Filters at once as the buttons, the category box and the search box would.
  void SetFilter(int ALevels, const QString &ACategory, const QString &AText);
  void LocalizeUI();
  QString StatusText() const;
  // Every row as a text line, oldest first (what a plain log would show).
  QString PlainText() const;

  // The records of the rows, in the list's order: shown rows, or all rows
  // including those the filter hides.
  std::vector<const TLogRecord *> ShownRecords() const;
  std::vector<const TLogRecord *> AllRecords() const;
  QString SelectedRowsText() const;
  // Header and comma-separated lines, as "Copy all rows" puts them.
  QString RowsText(bool AIncludeHidden) const;
  // Writes the file; an error is logged and returned (empty on success).
  QString ExportToFile(const QString &AFileName, bool AIncludeHidden);

  TLogViewerModel *Model() const { return FModel; }
  TLogViewerFilter *Filter() const { return FFilter; }

  QLineEdit *edFilterText = nullptr;
  QToolButton *btnLevels[5] = {};
  QToolButton *btnAll = nullptr;
  QLabel *lblCategory = nullptr;
  QComboBox *cmbCategory = nullptr;
  QToolButton *btnClearFilters = nullptr;
  QLabel *lblStatus = nullptr;
  QTreeView *vstLog = nullptr;

  QAction *actCopyRow = nullptr;
  QAction *actCopyCell = nullptr;
  QAction *actCopyAllRows = nullptr;
  QAction *actCopyAllRowsWithHidden = nullptr;
  QAction *actExport = nullptr;
  QAction *actExportWithHidden = nullptr;
  QAction *actClearLog = nullptr;

protected:
  void changeEvent(QEvent *AEvent) override;

private:
  void ApplyLevelButtons();
  void ApplyAllButton();
  void SyncLevelButtons();
  void ApplyFilter();
  void UpdateStatus();
  void UpdateActions();
  void RefillCategories();
  void AskExport(bool AIncludeHidden);
  void AskClear();
  void CopyCell();

  TLogViewerModel *FModel = nullptr;
  TLogViewerFilter *FFilter = nullptr;
  // The same order as the list, without the filter: for "all rows".
  TLogViewerSort *FAllRows = nullptr;
  QTimer *FFilterTimer = nullptr;
  std::shared_ptr<TLogViewerWriter> FListWriter;
  ILogWriterPtr FWriter;
  TLogger *FLogger = nullptr;
};
