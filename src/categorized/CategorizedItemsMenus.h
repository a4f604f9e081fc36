#pragma once

#include "categorized/CategorizedItemsModel.h"
#include "languages/LanguagesTranslation.h"

#include <QAction>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QObject>

#include <functional>
#include <memory>

// Fills "%s" and "%d" placeholders from left to right with AValues; the
// values are never searched for placeholders themselves.
inline QString FillPlaceholders(const QString &AFormat, const QStringList &AValues)
{
  QString Result;
  qsizetype Next = 0;
  for (qsizetype i = 0; i < AFormat.size(); ++i) {
    if (AFormat[i] == u'%' && i + 1 < AFormat.size() && (AFormat[i + 1] == u's' || AFormat[i + 1] == u'd') &&
        Next < AValues.size()) {
      Result += AValues[Next++];
      ++i;
    } else
      Result += AFormat[i];
  }
  return Result;
}

// Icons by name ("info", "folder", ...): what a module's menus and its manage
// dialog show.
using TCategorizedImageList = QHash<QString, QIcon>;

// Builds a module's menus from its categories: one submenu per valid
// category, one entry per valid item, then the management entries (import,
// export, reset to defaults, manage). The management entries are always
// there, with or without categories, so that an emptied list can be
// managed or reset from the menu.
template <class T, class C, class CC> class TBaseCategorizedMenuBuilder
{
public:
  virtual ~TBaseCategorizedMenuBuilder() = default;

  const TCategorizedImageList *ImageList = nullptr;
  std::function<void(T &)> OnItemClick;
  std::function<bool(const T &)> OnCheckItemEnabled;
  std::function<void()> OnImportClick;
  std::function<void()> OnExportClick;
  std::function<void()> OnManageCategoriesClick;
  std::function<void()> OnResetToDefaultsClick;

  virtual QString GetImportCaption() const = 0;
  virtual QString GetExportCaption() const = 0;
  virtual QString GetManageCaption() const = 0;
  virtual QString GetResetCaption() const = 0;

  // Rebuilds everything under ARoot from ACategories (sorted by display order first).
  void BuildMenuItem(QMenu *ARoot, CC *ACategories)
  {
    if (!ARoot)
      throw ECategorizedItemsError(::T(QStringLiteral("Root menu item cannot be nil")));
    ClearMenuItem(ARoot);
    if (ACategories) {
      ACategories->SortByDisplayOrder();
      for (const auto &Category : ACategories->Categories()) {
        if (!Category->IsValid())
          continue;
        QMenu *Sub = ARoot->addMenu(EscapeAmpersands(Category->GetDisplayName()));
        if (ImageList && ImageList->contains(Category->GetImageName()))
          Sub->setIcon(ImageList->value(Category->GetImageName()));
        for (const auto &Item : Category->Items()) {
          if (!Item->IsValid())
            continue;
          T *Target = Item.get();
          QAction *Action = Sub->addAction(EscapeAmpersands(::T(Item->Name())));
          Action->setProperty("pp_item", QVariant::fromValue(static_cast<void *>(Target)));
          if (ImageList && ImageList->contains(Item->GetImageName()))
            Action->setIcon(ImageList->value(Item->GetImageName()));
          QObject::connect(Action, &QAction::triggered, Action, [this, Target] {
            if (OnItemClick)
              OnItemClick(*Target);
          });
        }
        QObject::connect(Sub, &QMenu::aboutToShow, Sub, [this, Sub] { UpdateEnabled(Sub); });
      }
    }
    AddManagementEntries(ARoot);
  }

  void BuildPopupMenu(QMenu *APopup, CC *ACategories)
  {
    if (!APopup)
      throw ECategorizedItemsError(::T(QStringLiteral("PopupMenu cannot be nil")));
    BuildMenuItem(APopup, ACategories);
  }

  static void ClearMenuItem(QMenu *AMenu)
  {
    if (!AMenu)
      return;
    // Submenus are children of the root: free them with their entries
    // (looked up before clear() deletes the actions that lead to them).
    QList<QMenu *> Submenus;
    for (QAction *Action : AMenu->actions())
      if (QMenu *Sub = Action->menu())
        Submenus << Sub;
    AMenu->clear();
    for (QMenu *Sub : Submenus)
      Sub->deleteLater();
  }

private:
  static QString EscapeAmpersands(QString AText) { return AText.replace(u'&', QStringLiteral("&&")); }

  void UpdateEnabled(QMenu *ASub)
  {
    for (QAction *Action : ASub->actions()) {
      auto *Item = static_cast<T *>(Action->property("pp_item").value<void *>());
      Action->setEnabled(Item && (!OnCheckItemEnabled || OnCheckItemEnabled(*Item)));
    }
  }

  void AddManagementEntries(QMenu *ARoot)
  {
    if (!ARoot->actions().isEmpty())
      ARoot->addSeparator();
    const auto Add = [&](const QString &ACaption, std::function<void()> *AHandler) {
      QAction *Action = ARoot->addAction(ACaption);
      // Queued: the command rebuilds this menu, which must not delete the
      // action while it is still emitting.
      QObject::connect(
        Action, &QAction::triggered, ARoot,
        [AHandler] {
          if (*AHandler)
            (*AHandler)();
        },
        Qt::QueuedConnection);
    };
    Add(GetImportCaption(), &OnImportClick);
    Add(GetExportCaption(), &OnExportClick);
    Add(GetResetCaption(), &OnResetToDefaultsClick);
    Add(GetManageCaption(), &OnManageCategoriesClick);
  }
};
