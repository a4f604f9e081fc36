#pragma once

#include "categorized/CategorizedItemsManageDialog.h"
#include "tools/CommandListEditor.h"
#include "tools/CommandListModel.h"

// The manage dialog of tools: the item word "Tool" and the tool editor.
class TDlgCommandTreeManager : public TGenericCategorizedTreeManager<TCommand, TCommandCategory, TCommandCategories>
{
public:
  TDlgCommandTreeManager(QWidget *AOwner, TCommandCategories *AWorkingCategories,
                         const TCategorizedImageList *AImageList);

  // The editor the dialog opens; replaceable where no one can answer it.
  std::function<bool(QWidget *, TToolEditorValues &, const TCategorizedImageList *)> RunEditor =
    &TToolEditorDialog::Edit;

  static bool ShowManageDialog(QWidget *AOwner, TCommandCategories &AWorking, const TCategorizedImageList *AImageList);

protected:
  QString GetItemTypeName() const override;
  TCommand *CreateNewItem(TCommandCategory &ACategory) override;
  bool EditItem(TCommand &AItem) override;
};
