#pragma once

#include "delivery/SendMessageHistoryRecorder.h"
#include "history/MessageHistoryStore.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

// The history as rows of a list, newest first: "Time", "Type",
// "Recipients", "Title", "Message", and how each send ended ("Result"). Additions and clearing go through the
// model so that a view follows them. Without a store (the database could not
// be used) the model is empty and records nothing.
class TMessageHistoryModel : public QAbstractTableModel, public IMessageHistoryRecorder
{
  Q_OBJECT

public:
  enum TColumn
  {
    colTime,
    colType,
    colRecipients,
    colTitle,
    colMessage,
    colResult,
    ColumnCount
  };
  // The entry's TMsgType, as an int, in every column.
  static constexpr int TypeRole = Qt::UserRole + 1;
  // The cell's text unchanged (the display role shows line breaks as blanks).
  static constexpr int RawTextRole = Qt::UserRole + 2;

  explicit TMessageHistoryModel(QObject *AParent = nullptr);
  ~TMessageHistoryModel() override;

  void SetStore(std::unique_ptr<TMessageHistory> AStore);
  TMessageHistory *Store() const { return FStore.get(); }

  // Adds through the store; returns 0 (nothing happens without a store).
  int AddMessage(const QString &ATitle, const QString &AText, TMsgType AType, const QString &ARecipients,
                 const QDateTime &ATime);
  // False with the reason when the rows could not be deleted; the list then stays as it was.
  bool ClearHistory(QString *AError = nullptr);
  const TMessageHistoryItem *Item(int ARow) const;
  // The cell's text as shown and copied.
  QString CellText(int ARow, int AColumn) const;
  // Headers and type names follow the current language.
  void Retranslate();

  void RecordSentMessage(const TSentMessage &AMessage, std::int64_t ASendId) override;
  void RecordSendOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome) override;

  int rowCount(const QModelIndex &AParent = {}) const override;
  int columnCount(const QModelIndex &AParent = {}) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
  void AddItem(const TMessageHistoryItem &AItem);

  std::unique_ptr<TMessageHistory> FStore;
};

// The "Result" cell: "Sent", "2 of 5 failed", "Cancelled, 3 of 5 sent",
// "Sending…"; empty when the outcome is not known.
QString SendOutcomeText(const TSendOutcomeRecord &AOutcome);

// The quick filter: the message types shown (bit n for type n; 15 = all) and
// a text that must occur, ignoring case, in the recipients, the title, the
// message, the translated type name or the result.
class TMessageHistoryFilter : public QSortFilterProxyModel
{
  Q_OBJECT

public:
  static constexpr int AllTypes = 15;

  explicit TMessageHistoryFilter(QObject *AParent = nullptr);

  int FilterTypes() const { return FFilterTypes; }
  const QString &FilterText() const { return FFilterText; }
  // AText is trimmed.
  void SetFilter(int ATypes, const QString &AText);
  bool IsActive() const { return FFilterTypes != AllTypes || !FFilterText.isEmpty(); }
  bool Matches(const TMessageHistoryItem &AItem) const;
  // "Showing %d of %d" while a filter is active, otherwise empty.
  QString StatusText() const;

protected:
  bool filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const override;

private:
  int FFilterTypes = AllTypes;
  QString FFilterText;
};

// Rows for the clipboard: one line per row, CR LF between rows (none after
// the last), the cells of AColumns in that order separated by ",". Cells
// follow CsvCell: a formula is guarded, and a cell holding a comma, a double
// quote or a line break is put in double quotes, so that every row reads
// back unambiguously.
QString MessageHistoryRowsToText(const TMessageHistoryModel &AModel, const std::vector<int> &ARows,
                                 const std::vector<int> &AColumns);
