#pragma once

#include "categorized/CategorizedItemsManageDialog.h"
#include "presets/PresetsEditor.h"
#include "presets/PresetsModel.h"

// The manage dialog of presets: the item word "Preset", the preset editor,
// and the icon of each preset's message type.
class TDlgPresetTreeManager : public TGenericCategorizedTreeManager<TPreset, TPresetCategory, TPresetCategories>
{
public:
  TDlgPresetTreeManager(QWidget *AOwner, TPresetCategories *AWorkingCategories,
                        const TCategorizedImageList *AImageList);

  // The editor the dialog opens; replaceable where no one can answer it.
  std::function<bool(QWidget *, TPresetEditorValues &)> RunEditor = &TPresetEditorDialog::Edit;

  // Shows the dialog over AWorking; true when it closed with OK.
  static bool ShowManageDialog(QWidget *AOwner, TPresetCategories &AWorking, const TCategorizedImageList *AImageList);

protected:
  QString GetItemTypeName() const override;
  TPreset *CreateNewItem(TPresetCategory &ACategory) override;
  bool EditItem(TPreset &AItem) override;
  QIcon GetItemImage(const TPreset &AItem) const override;
};
