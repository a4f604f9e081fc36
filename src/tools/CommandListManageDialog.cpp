/*
 * Dialog that manages the categorized tools, built on the generic tree manager. It supplies the
 * item word and opens a tool editor through RunEditor to create or change a tool. The editor's
 * values are written into the category or the tool only when the editor returns true.
 */
#include "tools/CommandListManageDialog.h"

#include "languages/LanguagesFormTranslator.h"

using namespace Qt::StringLiterals;

TDlgCommandTreeManager::TDlgCommandTreeManager(QWidget *AOwner, TCommandCategories *AWorkingCategories,
                                               const TCategorizedImageList *AImageList)
  : TGenericCategorizedTreeManager(AOwner, AWorkingCategories, AImageList)
{
  setObjectName(u"TDlgCommandTreeManager"_s);
  setWindowTitle(T(u"Manage tools"_s));
  BuildTree();
}

// Builds, translates and runs the dialog modally. The result is true only when it closes with
// Accepted; the dialog edits AWorking in place.
bool TDlgCommandTreeManager::ShowManageDialog(QWidget *AOwner, TCommandCategories &AWorking,
                                              const TCategorizedImageList *AImageList)
{
  TDlgCommandTreeManager Dialog(AOwner, &AWorking, AImageList);
  TranslateForm(&Dialog);
  // Set after TranslateForm so that this title replaces any title the form translation set.
  Dialog.setWindowTitle(T(u"Manage tools"_s));
  Dialog.UpdateActions();
  return Dialog.exec() == QDialog::Accepted;
}

QString TDlgCommandTreeManager::GetItemTypeName() const { return T(u"Tool"_s); }

TCommand *TDlgCommandTreeManager::CreateNewItem(TCommandCategory &ACategory)
{
  TToolEditorValues Values;
  Values.Operation = u"open"_s;
  // An empty RunEditor or a cancelled editor adds nothing and yields nullptr.
  if (!RunEditor || !RunEditor(this, Values, FImageList))
    return nullptr;
  return ACategory.AddCommand(Values.Name, Values.Operation, Values.FileName, Values.Parameters, Values.Directory,
                              Values.ImageName);
}

bool TDlgCommandTreeManager::EditItem(TCommand &AItem)
{
  TToolEditorValues Values{AItem.Name(),       AItem.Operation(), AItem.FileName(),
                           AItem.Parameters(), AItem.Directory(), AItem.GetImageName()};
  // On cancel the tool keeps every old value.
  if (!RunEditor || !RunEditor(this, Values, FImageList))
    return false;
  AItem.SetName(Values.Name);
  AItem.SetOperation(Values.Operation);
  AItem.SetFileName(Values.FileName);
  AItem.SetParameters(Values.Parameters);
  AItem.SetDirectory(Values.Directory);
  AItem.SetImageName(Values.ImageName);
  return true;
}
