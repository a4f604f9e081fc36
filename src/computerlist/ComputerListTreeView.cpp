/*
 * Shows the computer list model as a tree and keeps view-only state in step with it. SetItemModel
 * resets a cached widest-name width whenever rows come, go or grow, installs an icon provider that
 * can draw a warning sign over an item's icon, and copies each group's expand and collapse back
 * into the group object. After a reset or a change of shown items, ApplyExpandedState reopens the
 * groups from those stored flags, opening all of them while a filter is set. BindController hands
 * the controller callbacks for the focused item and the ordered selection. Tooltips show the
 * model's ToolTipRole text as escaped plain lines.
 */
#include "computerlist/ComputerListTreeView.h"

#include "computerlist/ComputerListController.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

// Only the four names in the list map to a resource; any other key, empty included, gives a null
// QIcon, so a key is never joined into an arbitrary path.
QIcon ComputerListIcon(const QString &AImageKey)
{
  static const QStringList known{u"computer"_s, u"monitor-offline"_s, u"folder"_s, u"opened-folder"_s};
  if (!known.contains(AImageKey))
    return {};
  return QIcon(u":/computerlist/"_s + AImageKey + u".png"_s);
}

QIcon TComputerListTreeView::WarningIcon(const QString &AImageKey)
{
  // The item's own icon with the style's warning sign over its lower right
  // quarter, made once per key.
  auto found = FWarningIcons.constFind(AImageKey);
  if (found != FWarningIcons.cend())
    return *found;
  // The pixmap follows the style's small icon size, so base icon and sign are drawn at the size
  // the tree shows.
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    const QIcon base = ComputerListIcon(AImageKey);
    if (!base.isNull())
      base.paint(&painter, 0, 0, size, size);
    // With no base icon the sign fills the whole square; otherwise it takes two thirds, e.g. size
    // 16 gives mark 10, drawn from (6,6) to the corner.
    const int mark = base.isNull() ? size : size * 2 / 3;
    style()
      ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
      .paint(&painter, size - mark, size - mark, mark, mark);
  }
  const QIcon icon(pixmap);
  FWarningIcons.insert(AImageKey, icon);
  return icon;
}

TComputerListTreeView::TComputerListTreeView(QWidget *AParent) : QTreeView(AParent)
{
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
  // InternalMove with MoveAction lets drags only rearrange rows within this view;
  // CustomContextMenu makes the view emit customContextMenuRequested for the owner to handle.
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setAutoExpandDelay(600);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

namespace {

// A host name up to its first dot; an address whole.
QString ShortName(const QString &AName)
{
  // E.g. "pc1.office" gives "pc1", while a name that starts with a digit, as a numeric address
  // does, is kept whole so its dots are not cut.
  return !AName.isEmpty() && AName.front().isDigit() ? AName : AName.section(u'.', 0, 0);
}

} // namespace

QSize TComputerListTreeView::minimumSizeHint() const
{
  // FWidestName is a mutable cache: below zero means stale. The walk goes over the model with an
  // explicit stack, so names inside collapsed groups count too.
  if (FWidestName < 0) {
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (FModel && !pending.empty()) {
      const QModelIndex parent = pending.back();
      pending.pop_back();
      for (int row = 0; row < FModel->rowCount(parent); ++row) {
        const QModelIndex index = FModel->index(row, 0, parent);
        if (const TComputerListItem *item = FModel->ItemOf(index))
          widest = std::max(widest, metrics.horizontalAdvance(ShortName(item->Name())));
        if (FModel->hasChildren(index))
          pending.push_back(index);
      }
    }
    // Bounded to 10 to 24 average character widths, e.g. with 7 px characters the name part stays
    // between 70 and 168 px.
    FWidestName = std::clamp(widest, metrics.averageCharWidth() * 10, metrics.averageCharWidth() * 24);
  }
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  // Room beside the name: the frame on both sides, one indentation level, the check indicator, the
  // icon and 16 px of slack; the height stays the base class's.
  const int chrome = 2 * frameWidth() + indentation() + indicator + iconSize().width() + 16;
  return {FWidestName + chrome, QTreeView::minimumSizeHint().height()};
}

void TComputerListTreeView::SetItemModel(TComputerListItemModel *AModel)
{
  FModel = AModel;
  setModel(AModel);
  // Any new model, or none, makes the cached width stale and asks the layout for a new size hint.
  FWidestName = -1;
  updateGeometry();
  if (!AModel)
    return;
  auto namesChanged = [this] {
    FWidestName = -1;
    updateGeometry();
  };
  connect(AModel, &QAbstractItemModel::rowsInserted, this, namesChanged);
  connect(AModel, &QAbstractItemModel::rowsRemoved, this, namesChanged);
  connect(AModel, &QAbstractItemModel::modelReset, this, namesChanged);
  // Status updates change rows all the time: only a name wider than the
  // widest one so far asks for a new layout.
  connect(AModel, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &ATopLeft, const QModelIndex &ABottomRight) {
            // With the cache already stale the next size hint recomputes anyway, so there is
            // nothing to compare against.
            if (FWidestName < 0 || !ATopLeft.isValid())
              return;
            // Narrower names leave the cache as it is, so a rename to a shorter name keeps the old
            // width until rows are inserted, removed or reset.
            for (int row = ATopLeft.row(); row <= ABottomRight.row(); ++row)
              if (const TComputerListItem *item = FModel->ItemOf(FModel->index(row, 0, ATopLeft.parent())))
                if (fontMetrics().horizontalAdvance(ShortName(item->Name())) > FWidestName) {
                  FWidestName = -1;
                  updateGeometry();
                  return;
                }
          });
  // The model may outlive this view.
  const QPointer<TComputerListTreeView> view(this);
  AModel->SetIconProvider([view](const QString &AKey, bool AWarning) -> QVariant {
    // Once the view is destroyed the QPointer reads null and the provider falls back to the plain
    // icon without the warning sign.
    const QIcon icon = AWarning && view ? view->WarningIcon(AKey) : ComputerListIcon(AKey);
    // A null icon becomes an empty QVariant, so the model reports no decoration rather than an
    // empty icon.
    return icon.isNull() ? QVariant() : QVariant(icon);
  });
  // Writes the user's expand or collapse into the group object, which ApplyExpandedState later
  // reads back.
  auto setExpanded = [this](const QModelIndex &AIndex, bool AExpanded) {
    TComputerListItem *item = FModel->ItemOf(AIndex);
    if (item && item->ItemType() == itGroup)
      static_cast<TGroupObject *>(item)->SetExpanded(AExpanded);
  };
  connect(this, &QTreeView::expanded, this, [setExpanded](const QModelIndex &AIndex) { setExpanded(AIndex, true); });
  connect(this, &QTreeView::collapsed, this, [setExpanded](const QModelIndex &AIndex) { setExpanded(AIndex, false); });
  connect(AModel, &QAbstractItemModel::modelReset, this, [this] { ApplyExpandedState(QModelIndex()); });
  // Re-applies stored expansion whenever the set of shown items changes, e.g. a filter change,
  // since the view rebuilds those rows collapsed.
  connect(AModel, &TComputerListItemModel::ShownItemsChanged, this, [this] { ApplyExpandedState(QModelIndex()); });
  ApplyExpandedState(QModelIndex());
}

void TComputerListTreeView::BindController(TComputerListController &AController)
{
  SetItemModel(AController.ItemModel());
  // The controller gets callables rather than the view, so it asks for focus and selection at the
  // moment it needs them.
  AController.SetSelectionSources([this] { return GetFocusedItem(); }, [this] { return GetSortedSelectedItems(); });
}

void TComputerListTreeView::ApplyExpandedState(const QModelIndex &AParent)
{
  if (!FModel)
    return;
  const bool filtering = !FModel->FilterText().isEmpty();
  const int rows = FModel->rowCount(AParent);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = FModel->index(row, 0, AParent);
    const TComputerListItem *item = FModel->ItemOf(index);
    if (!item || item->ItemType() != itGroup)
      continue;
    const bool wanted = static_cast<const TGroupObject *>(item)->Expanded();
    // While a filter is set every shown group opens, so a match inside a
    // group is seen; the stored state is kept for when the filter goes.
    if (filtering) {
      // Blocking the view's signals keeps this forced expansion from reaching the expanded
      // handler, which would otherwise overwrite the group's stored flag.
      QSignalBlocker block(this);
      setExpanded(index, true);
    } else if (wanted) {
      setExpanded(index, true);
    }
    // Descends only into groups it opened, so nested groups inside them get their own stored
    // state.
    if (filtering || wanted)
      ApplyExpandedState(index);
  }
}

TComputerListItem *TComputerListTreeView::GetFocusedItem() const
{
  // Without any selection there is no focused item, even when the view still has a current index.
  if (!FModel || !selectionModel() || !selectionModel()->hasSelection())
    return nullptr;
  return FModel->ItemOf(currentIndex());
}

std::vector<TComputerListItem *> TComputerListTreeView::GetSortedSelectedItems() const
{
  std::vector<TComputerListItem *> result;
  if (!FModel || !selectionModel())
    return result;
  // selectedRows gives one column-0 index per fully selected row.
  QModelIndexList rows = selectionModel()->selectedRows();
  // Display order: compare the chains of rows from the top.
  auto chain = [](QModelIndex AIndex) {
    std::vector<int> path;
    for (; AIndex.isValid(); AIndex = AIndex.parent())
      path.insert(path.begin(), AIndex.row());
    return path;
  };
  std::sort(rows.begin(), rows.end(), [&](const QModelIndex &A, const QModelIndex &B) { return chain(A) < chain(B); });
  for (const QModelIndex &index : rows) {
    bool ancestorSelected = false;
    // Any selected ancestor drops the row, since that ancestor already stands for it in the
    // result.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
      ancestorSelected = ancestorSelected || selectionModel()->isSelected(p);
    if (!ancestorSelected)
      if (TComputerListItem *item = FModel->ItemOf(index))
        result.push_back(item);
  }
  return result;
}

bool TComputerListTreeView::HasSelectedItems() const { return selectionModel() && selectionModel()->hasSelection(); }

void TComputerListTreeView::SetFilterText(const QString &AText)
{
  if (FModel)
    FModel->SetFilterText(AText);
}

bool TComputerListTreeView::viewportEvent(QEvent *AEvent)
{
  if (AEvent->type() == QEvent::ToolTip && FModel) {
    auto *help = static_cast<QHelpEvent *>(AEvent);
    const QModelIndex index = indexAt(help->pos());
    const QString notes = index.isValid() ? FModel->data(index, Qt::ToolTipRole).toString() : QString();
    if (notes.isEmpty()) {
      // The event is taken (true) even when nothing is shown, so the base class shows no tooltip
      // of its own.
      QToolTip::hideText();
    } else {
      // Notes are outside data: escaped and shown as plain lines, never as rich text.
      QString text = notes.toHtmlEscaped();
      // Escaping comes first, so the <br> tags added here are the only markup; e.g. "a\r\nb" and
      // "a\rb" both become "a<br>b".
      text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"<br>"_s);
      // white-space:pre keeps runs of spaces and stops the tooltip from wrapping lines.
      QToolTip::showText(help->globalPos(), u"<p style='white-space:pre'>"_s + text + u"</p>"_s, this);
    }
    return true;
  }
  return QTreeView::viewportEvent(AEvent);
}
