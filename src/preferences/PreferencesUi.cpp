/*
 * Registers the settings pages once when constructed, then builds a fresh options dialog for each
 * Execute call.
 */
#include "preferences/PreferencesUi.h"

#include "languages/LanguagesWindowTexts.h"
#include "preferences/PreferencesDialog.h"
#include "preferences/PreferencesPages.h"

#include <QAction>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

TPreferencesUi::TPreferencesUi(QWidget *AWindow) : QObject(AWindow), FWindow(AWindow)
{
  setObjectName(u"PreferencesUi"_s);
  RegisterPreferencesPages();
}

bool TPreferencesUi::Execute()
{
  // The dialog lives on the stack, so every run starts from a new one that is destroyed when
  // Execute returns.
  TdlgOptions dialog(FWindow);
  if (OnDialogCreated)
    OnDialogCreated(dialog);
  return dialog.exec() == QDialog::Accepted;
}
