#pragma once

#include "computerlist/ComputerListItemModel.h"

#include <QHash>
#include <QIcon>
#include <QTreeView>

#include <vector>

// The icon of an image key from the bundled resources. A key is only a
// look-up key, never a path: anything outside the known names (or with a
// path character in it) answers no icon.
QIcon ComputerListIcon(const QString &AImageKey);

// The tree control of the main window over the list model: check boxes,
// icons, plain-text hints, multiple selection, internal drag and drop.
class TComputerListTreeView : public QTreeView
{
  Q_OBJECT

public:
  explicit TComputerListTreeView(QWidget *AParent = nullptr);

  // Binds the model and keeps group expansion in step with the list.
  void SetItemModel(TComputerListItemModel *AModel);
  TComputerListItemModel *ItemModel() const { return FModel; }

  TComputerListItem *GetFocusedItem() const;
  // Selected items in display order, without items whose ancestor is selected.
  std::vector<TComputerListItem *> GetSortedSelectedItems() const;
  bool HasSelectedItems() const;
  void SetFilterText(const QString &AText);
  // Shows the controller's list and answers its questions about focus and selection.
  void BindController(class TComputerListController &AController);

  // Wide enough for the widest short name of the list (within bounds), so a
  // pane around it never squeezes the names away.
  QSize minimumSizeHint() const override;

protected:
  bool viewportEvent(QEvent *AEvent) override;

private:
  // Restores the expanded state of every group the model shows.
  void ApplyExpandedState(const QModelIndex &AParent);
  QIcon WarningIcon(const QString &AImageKey);

  TComputerListItemModel *FModel = nullptr;
  QHash<QString, QIcon> FWarningIcons;
  mutable int FWidestName = -1;
};
