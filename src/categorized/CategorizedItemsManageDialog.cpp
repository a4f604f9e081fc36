/*
 * Implements the manage dialog's tree widget and its base form. The tree accepts drags only from
 * itself and always as a copy. It never calls the base drop handler, so Qt inserts or deletes no
 * rows, and it asks its callbacks whether and how a drop happens. The base dialog creates actions
 * that each call a virtual operation and then UpdateActions. Buttons follow their actions' text
 * and enabled state, and a context menu, double-click handling and the message-box helpers
 * complete the form.
 */
#include "categorized/CategorizedItemsManageDialog.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TCategorizedTreeWidget::TCategorizedTreeWidget(QWidget *AParent) : QTreeWidget(AParent)
{
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  // Hovering 500 ms over a collapsed node opens it during a drag, unless startDrag turns this off.
  setAutoExpandDelay(500);
  // Double-clicking is handled by the dialog, which toggles categories and edits items, so the
  // view's own expanding is off.
  setExpandsOnDoubleClick(false);
}

TDropPosition TCategorizedTreeWidget::DropPositionAt(const QPoint &APoint, QTreeWidgetItem *ATarget) const
{
  const QRect Rect = visualItemRect(ATarget);
  // Example: a 20-pixel row gives 5-pixel bands at top and bottom for above and below, and the 10
  // pixels between count as on the node; very short rows still get at least 2 pixels.
  const int Margin = std::max(2, Rect.height() / 4);
  if (APoint.y() < Rect.top() + Margin)
    return dpAbove;
  if (APoint.y() > Rect.bottom() - Margin)
    return dpBelow;
  return dpOnNode;
}

void TCategorizedTreeWidget::startDrag(Qt::DropActions)
{
  // The delay is saved and restored after startDrag, which returns only when the drag has ended;
  // -1 turns auto-expand off for this one drag.
  const int Delay = autoExpandDelay();
  if (OnExpandWhileDragging && !OnExpandWhileDragging(currentItem()))
    setAutoExpandDelay(-1);
  // Copy, never Move: after a Move Qt would remove the dragged row itself.
  QTreeWidget::startDrag(Qt::CopyAction);
  setAutoExpandDelay(Delay);
}

void TCategorizedTreeWidget::dragEnterEvent(QDragEnterEvent *AEvent)
{
  // Drags from other widgets or programs are refused at once.
  if (AEvent->source() != this) {
    AEvent->ignore();
    return;
  }
  AEvent->setDropAction(Qt::CopyAction);
  AEvent->accept();
}

void TCategorizedTreeWidget::dragMoveEvent(QDragMoveEvent *AEvent)
{
  // The base handler runs first, and its accept or ignore is then replaced by the callback's
  // decision.
  QTreeWidget::dragMoveEvent(AEvent); // scrolling, the drop indicator, expanding on hover
  QTreeWidgetItem *Target = itemAt(AEvent->position().toPoint());
  // Without an OnDragOver callback every position is refused.
  const bool Accept = AEvent->source() == this && Target && OnDragOver && OnDragOver(currentItem(), Target);
  AEvent->setDropAction(Qt::CopyAction);
  AEvent->setAccepted(Accept);
}

void TCategorizedTreeWidget::dropEvent(QDropEvent *AEvent)
{
  QTreeWidgetItem *Target = itemAt(AEvent->position().toPoint());
  QTreeWidgetItem *Source = currentItem();
  // The drop is accepted even when nothing moves, and the base dropEvent is never called, so the
  // view changes no rows on its own.
  AEvent->setDropAction(Qt::CopyAction);
  AEvent->accept();
  // OnDragOver is checked again at the drop point, so a drop happens only where the hover was
  // accepted.
  if (AEvent->source() == this && Target && Source && OnDragDrop && OnDragOver && OnDragOver(Source, Target))
    OnDragDrop(Source, Target, DropPositionAt(AEvent->position().toPoint(), Target));
}

TBaseCategorizedTreeManager::TBaseCategorizedTreeManager(QWidget *AParent, const TCategorizedImageList *AImageList)
  : QDialog(AParent), FImageList(AImageList)
{
  setObjectName(u"TBaseCategorizedTreeManager"_s);
  setSizeGripEnabled(false);
  resize(600, 450);
  lblInfo = new QLabel(T(u"Categories and items are displayed as a tree. Use drag and drop to reorder and move items. "
                         "You can drag items between categories. Use 'Add Category' and 'Add Item' buttons to add new "
                         "items. Use 'Edit' and 'Remove' buttons to manage items. Use 'Up' and 'Down' buttons to "
                         "reorder."_s),
                       this);
  lblInfo->setObjectName(u"lblInfo"_s);
  lblInfo->setWordWrap(true);
  vstTree = new TCategorizedTreeWidget(this);
  vstTree->setObjectName(u"vstTree"_s);
  vstTree->setContextMenuPolicy(Qt::CustomContextMenu);

  // The member pointer is called on this, so the subclass's override runs; UpdateActions follows,
  // so enabled states match the changed tree.
  const auto MakeAction = [this](QAction *&AAction, const char *AName, const QString &ACaption, auto AHandler) {
    AAction = new QAction(ACaption, this);
    AAction->setObjectName(QString::fromLatin1(AName));
    connect(AAction, &QAction::triggered, this, [this, AHandler] {
      (this->*AHandler)();
      UpdateActions();
    });
  };
  MakeAction(actMoveUp, "actMoveUp", T(u"Up"_s), &TBaseCategorizedTreeManager::MoveUp);
  MakeAction(actMoveDown, "actMoveDown", T(u"Down"_s), &TBaseCategorizedTreeManager::MoveDown);
  MakeAction(actAddCategory, "actAddCategory", T(u"Add category"_s), &TBaseCategorizedTreeManager::AddCategory);
  MakeAction(actAddItem, "actAddItem", T(u"Add item"_s), &TBaseCategorizedTreeManager::AddItem);
  MakeAction(actEdit, "actEdit", T(u"Edit"_s), &TBaseCategorizedTreeManager::Edit);
  MakeAction(actRemove, "actRemove", T(u"Remove"_s), &TBaseCategorizedTreeManager::Remove);
  actExpandAll = new QAction(T(u"Expand all"_s), this);
  actExpandAll->setObjectName(u"actExpandAll"_s);
  connect(actExpandAll, &QAction::triggered, vstTree, &QTreeWidget::expandAll);
  actCollapseAll = new QAction(T(u"Collapse all"_s), this);
  actCollapseAll->setObjectName(u"actCollapseAll"_s);
  connect(actCollapseAll, &QAction::triggered, vstTree, &QTreeWidget::collapseAll);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(u"PopupMenu1"_s);
  PopupMenu1->addAction(actAddCategory);
  PopupMenu1->addAction(actAddItem);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(actEdit);
  PopupMenu1->addAction(actRemove);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(actExpandAll);
  PopupMenu1->addAction(actCollapseAll);
  // The menu is shown even over empty space; then no node is selected first, and UpdateActions
  // enables the actions for whatever node is current.
  connect(vstTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &APoint) {
    if (QTreeWidgetItem *Node = vstTree->itemAt(APoint))
      SelectNode(Node); // a right click selects
    UpdateActions();
    PopupMenu1->popup(vstTree->viewport()->mapToGlobal(APoint));
  });

  // The button triggers its action, and the action's changed signal copies its enabled state and
  // text to the button, so renaming actAddItem also renames btnAddItem.
  const auto MakeButton = [this](QPushButton *&AButton, const char *AName, QAction *AAction) {
    AButton = new QPushButton(AAction->text(), this);
    AButton->setObjectName(QString::fromLatin1(AName));
    connect(AButton, &QPushButton::clicked, AAction, &QAction::trigger);
    connect(AAction, &QAction::changed, AButton, [AButton, AAction] {
      AButton->setEnabled(AAction->isEnabled());
      AButton->setText(AAction->text());
    });
  };
  MakeButton(btnMoveUp, "btnMoveUp", actMoveUp);
  MakeButton(btnMoveDown, "btnMoveDown", actMoveDown);
  MakeButton(btnAddCategory, "btnAddCategory", actAddCategory);
  MakeButton(btnAddItem, "btnAddItem", actAddItem);
  MakeButton(btnEdit, "btnEdit", actEdit);
  MakeButton(btnRemove, "btnRemove", actRemove);
  OKBtn = new QPushButton(T(u"OK"_s), this);
  OKBtn->setObjectName(u"OKBtn"_s);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  CancelBtn = new QPushButton(T(u"Cancel"_s), this);
  CancelBtn->setObjectName(u"CancelBtn"_s);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto *Buttons = new QVBoxLayout;
  for (QPushButton *Button : {btnMoveUp, btnMoveDown, btnAddCategory, btnAddItem, btnEdit, btnRemove})
    Buttons->addWidget(Button);
  Buttons->addStretch(1);
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  auto *Middle = new QHBoxLayout;
  Middle->addWidget(vstTree, 1);
  Middle->addLayout(Buttons);
  auto *Main = new QVBoxLayout(this);
  Main->addWidget(lblInfo);
  Main->addLayout(Middle, 1);

  connect(vstTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  connect(vstTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *ANode) {
    // A category opens or closes; an item opens its editor.
    if (IsCategoryNode(ANode))
      ANode->setExpanded(!ANode->isExpanded());
    else
      actEdit->trigger();
  });
  // A category's fallback icon depends on whether it is expanded, so its icon is set again each
  // time it opens or closes.
  const auto RefreshIcon = [this](QTreeWidgetItem *ANode) { ANode->setIcon(0, NodeIcon(ANode)); };
  connect(vstTree, &QTreeWidget::itemExpanded, this, RefreshIcon);
  connect(vstTree, &QTreeWidget::itemCollapsed, this, RefreshIcon);
}

void TBaseCategorizedTreeManager::UpdateActions()
{
  QTreeWidgetItem *Node = vstTree->currentItem();
  // -1 without a current node, which keeps both move actions off.
  const int Index = Node ? NodeIndex(Node) : -1;
  actMoveUp->setEnabled(Node && Index > 0);
  // Example: the third of three nodes has Index 2, which is not below 3 - 1, so Down is disabled.
  actMoveDown->setEnabled(Node && Index >= 0 && Index < NodeListCount(Node) - 1);
  actAddItem->setEnabled(Node != nullptr);
  actEdit->setEnabled(Node != nullptr);
  actRemove->setEnabled(Node != nullptr);
  actAddCategory->setEnabled(true);
  actExpandAll->setEnabled(true);
  actCollapseAll->setEnabled(true);
}

void TBaseCategorizedTreeManager::SelectNode(QTreeWidgetItem *ANode)
{
  vstTree->clearSelection();
  // A null node clears the current item, which leaves only the actions that need no node enabled.
  if (!ANode) {
    vstTree->setCurrentItem(nullptr);
    UpdateActions();
    return;
  }
  vstTree->setCurrentItem(ANode);
  ANode->setSelected(true);
  vstTree->scrollToItem(ANode);
  UpdateActions();
}

bool TBaseCategorizedTreeManager::ConfirmRemoval(const QString &AQuestion)
{
  // No is the default button, so pressing Enter does not remove anything.
  return QMessageBox::warning(this, windowTitle(), AQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TBaseCategorizedTreeManager::ShowError(const QString &AMessage)
{
  QMessageBox::critical(this, windowTitle(), AMessage, QMessageBox::Ok);
}

bool TBaseCategorizedTreeManager::PromptCategoryName(const QString &ACaption, QString &AName)
{
  bool Ok = false;
  const QString Entered = QInputDialog::getText(this, ACaption, T(u"Category name:"_s), QLineEdit::Normal, AName, &Ok);
  // A cancelled prompt or an entry that Trim leaves empty returns false and leaves AName
  // unchanged; only on success does AName get the trimmed text.
  if (!Ok || Trim(Entered).isEmpty())
    return false;
  AName = Trim(Entered);
  return true;
}
