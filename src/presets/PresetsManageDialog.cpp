/*
 * Adapts the generic categorized tree manager to presets. It supplies the item word and opens the
 * preset editor through the replaceable RunEditor hook to create or change presets. It looks up
 * each icon by the preset's message type. ShowManageDialog runs the dialog modally over the
 * caller's working categories.
 */
#include "presets/PresetsManageDialog.h"

#include "languages/LanguagesFormTranslator.h"

using namespace Qt::StringLiterals;

TDlgPresetTreeManager::TDlgPresetTreeManager(QWidget *AOwner, TPresetCategories *AWorkingCategories,
                                             const TCategorizedImageList *AImageList)
  : TGenericCategorizedTreeManager(AOwner, AWorkingCategories, AImageList)
{
  setObjectName(u"TDlgPresetTreeManager"_s);
  setWindowTitle(T(u"Manage presets"_s));
  BuildTree();
}

bool TDlgPresetTreeManager::ShowManageDialog(QWidget *AOwner, TPresetCategories &AWorking,
                                             const TCategorizedImageList *AImageList)
{
  TDlgPresetTreeManager Dialog(AOwner, &AWorking, AImageList);
  TranslateForm(&Dialog);
  // Set again after TranslateForm, so the title is always the text returned by T.
  Dialog.setWindowTitle(T(u"Manage presets"_s));
  Dialog.UpdateActions();
  return Dialog.exec() == QDialog::Accepted;
}

QString TDlgPresetTreeManager::GetItemTypeName() const { return T(u"Preset"_s); }

TPreset *TDlgPresetTreeManager::CreateNewItem(TPresetCategory &ACategory)
{
  TPresetEditorValues Values;
  // An unset hook behaves like a cancelled editor: nullptr is returned and no preset is added.
  if (!RunEditor || !RunEditor(this, Values))
    return nullptr;
  return ACategory.AddPreset(Values.Name, Values.Title, Values.Text, Values.Type);
}

bool TDlgPresetTreeManager::EditItem(TPreset &AItem)
{
  // The editor starts from the item's current four values. The item is changed only when it
  // returns true.
  TPresetEditorValues Values{AItem.Name(), AItem.MessageTitle(), AItem.MessageText(), AItem.MessageType()};
  if (!RunEditor || !RunEditor(this, Values))
    return false;
  // All four fields are replaced, including those the user left alone.
  AItem.SetName(Values.Name);
  AItem.SetMessageTitle(Values.Title);
  AItem.SetMessageText(Values.Text);
  AItem.SetMessageType(Values.Type);
  return true;
}

// A preset's icon follows its type even without a name (the generic rule
// shows none for a nameless item); type None has no icon.
QIcon TDlgPresetTreeManager::GetItemImage(const TPreset &AItem) const
{
  // Without an image list, every preset gets an empty icon.
  return FImageList ? FImageList->value(AItem.GetImageName()) : QIcon();
}
