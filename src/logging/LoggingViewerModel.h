#pragma once

#include "common/CommonRunFlag.h"
#include "logging/LoggingRecord.h"
#include "logging/LoggingWriter.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <deque>
#include <vector>

// The records of the log viewer in the order they arrived (oldest first),
// at most MaxRecords of them: the oldest go first. Lives on the main thread;
// records reach it through TLogViewerWriter.
class TLogViewerModel : public QAbstractTableModel
{
  Q_OBJECT

public:
  enum TColumn
  {
    colTime,
    colLevel,
    colCategory,
    colMessage,
    colCount
  };
  enum TRole
  {
    LevelRole = Qt::UserRole + 1, // the record's TLogLevel as an int
    SortRole // what the column sorts by (time stamp, level, ASCII-folded text)
  };

  explicit TLogViewerModel(int AMaxRecords, QObject *AParent = nullptr);

  int rowCount(const QModelIndex &AParent = {}) const override;
  int columnCount(const QModelIndex &AParent = {}) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  // Appends a batch in its order; beyond MaxRecords the oldest rows go.
  void AddRecords(std::vector<TLogRecord> ARecords);
  void Clear();
  const TLogRecord &Record(int ARow) const { return FRecords[std::size_t(ARow)]; }
  int MaxRecords() const { return FMaxRecords; }
  // A lower limit drops the oldest rows at once.
  void SetMaxRecords(int AMaxRecords);
  // The texts shown in the owner's language: the column captions in column
  // order, and the "Level" texts from DEBUG to FATAL.
  void SetTexts(const QStringList &ACaptions, const QStringList &ALevelTexts);
  QString LevelText(int ALevel) const;

private:
  std::deque<TLogRecord> FRecords;
  int FMaxRecords;
  QStringList FCaptions;
  QStringList FLevelTexts;
};

// Sorts the viewer's rows by a column: "Time" by time stamp (then arrival),
// "Level" by level, "Category" and "Message" by text with ASCII letters folded.
class TLogViewerSort : public QSortFilterProxyModel
{
  Q_OBJECT

public:
  explicit TLogViewerSort(QObject *AParent = nullptr);

protected:
  bool lessThan(const QModelIndex &ALeft, const QModelIndex &ARight) const override;
};

// The viewer's filter over the sorted rows: levels (bit n for level n),
// a category and a text, both contained in the record's, ignoring case.
class TLogViewerFilter : public TLogViewerSort
{
  Q_OBJECT

public:
  static constexpr int AllLevels = 31;

  explicit TLogViewerFilter(QObject *AParent = nullptr);

  void SetFilter(int ALevels, const QString &ACategory, const QString &AText);
  int Levels() const { return FLevels; }
  QString Category() const { return FCategory; }
  QString Text() const { return FText; }
  bool IsActive() const { return FLevels != AllLevels || !FCategory.isEmpty() || !FText.isEmpty(); }
  // Whether the filter hides the record (the filter test of the viewer).
  bool Hides(const TLogRecord &ARecord) const;

protected:
  bool filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const override;

private:
  int FLevels = AllLevels;
  QString FCategory;
  QString FText;
};

// Hands records from the logger's threads to a viewer model on the main
// thread. Once shut down (the logger removes it) it posts nothing more, and
// a model that has gone in the meantime is never touched.
class TLogViewerWriter final : public TLogWriter
{
public:
  explicit TLogViewerWriter(TLogViewerModel *AModel);

  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override;
  void Shutdown() override;

private:
  QPointer<TLogViewerModel> FModel;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
};

// Export of log records, chosen by the file's extension (any letter case).
enum class TLogExportFormat
{
  Csv, // header line, then one CSV line per record
  Json, // an array of record objects, indented by two spaces
  Text // one text line per record, no header
};
TLogExportFormat LogExportFormatFor(const QString &AFileName);
// The name to export to when the save dialog's file type AFilter ("CSV files
// (*.csv)") was chosen: a name without an extension gets the type's first
// one; a type without one ("*.*") adds none.
QString LogExportFileName(const QString &AFileName, const QString &AFilter);
// The first extension AFilter names, without the dot; empty for "*.*".
QString LogExportFilterExtension(const QString &AFilter);
// The file's bytes: UTF-8 with a byte-order mark, CR LF after every line.
QByteArray LogRecordsToBytes(const std::vector<const TLogRecord *> &ARecords, TLogExportFormat AFormat);
// Writes the file in one piece (the old file stays when it fails); false
// with the reason in AError.
bool ExportLogRecords(const QString &AFileName, const std::vector<const TLogRecord *> &ARecords,
                      QString *AError = nullptr);
// The records of the rows of a proxy over TLogViewerModel, in its order.
std::vector<const TLogRecord *> LogViewerRecords(const QAbstractProxyModel &AProxy);
