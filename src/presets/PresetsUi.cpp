/*
 * Ties the presets manager to a window: it builds the Presets menu and a popup menu, the action
 * that turns the current message into a preset, and the import, export, reset and manage commands.
 * Clicks reach the owner through optional callbacks such as OnPresetSelected, CurrentMessage,
 * RunEditor and ShowMessage. Every manager change rebuilds the main menu through OnChanged.
 * Manager errors are caught and shown through Report instead of leaving the handler.
 */
#include "presets/PresetsUi.h"

#include "common/CommonSerializers.h"
#include "logging/LoggingLogger.h"
#include "presets/PresetsManageDialog.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

using namespace Qt::StringLiterals;

QString TPresetsMenuBuilder::GetImportCaption() const { return T(u"Import presets"_s); }
QString TPresetsMenuBuilder::GetExportCaption() const { return T(u"Export presets"_s); }
QString TPresetsMenuBuilder::GetManageCaption() const { return T(u"Manage presets"_s); }
QString TPresetsMenuBuilder::GetResetCaption() const { return T(u"Reset to defaults"_s); }

TPresetsUi::TPresetsUi(QWidget *AWindow, const QString &ADatabasePath, const QString &ADefaultDataPath)
  : QObject(AWindow), FWindow(AWindow)
{
  // Without a window, the application style supplies the icons that the menus and the manage
  // dialog share.
  QStyle *Style = AWindow ? AWindow->style() : QApplication::style();
  FImages = {{u"info"_s, Style->standardIcon(QStyle::SP_MessageBoxInformation)},
             {u"warning"_s, Style->standardIcon(QStyle::SP_MessageBoxWarning)},
             {u"error"_s, Style->standardIcon(QStyle::SP_MessageBoxCritical)},
             {u"folder"_s, Style->standardIcon(QStyle::SP_DirClosedIcon)},
             {u"opened-folder"_s, Style->standardIcon(QStyle::SP_DirOpenIcon)}};
  // Default manage dialog; it can be replaced before ManageClick runs.
  RunManageDialog = &TDlgPresetTreeManager::ShowManageDialog;
  // An empty database path is replaced by ":memory:".
  FManager =
    std::make_unique<TPresetsManager>(ADatabasePath.isEmpty() ? u":memory:"_s : ADatabasePath, ADefaultDataPath);
  if (!FManager->Storage()->IsWritable() && !FManager->Storage()->IsReadOnly()) // read-only: the window says so
    LogWarning(u"Presets"_s, u"Another running instance holds the presets; changes made here are not saved"_s);

  FMenuBuilder.ImageList = &FImages;
  FMenuBuilder.OnItemClick = [this](TPreset &APreset) {
    if (OnPresetSelected)
      OnPresetSelected(APreset);
  };
  // With no handler set, every preset is enabled.
  FMenuBuilder.OnCheckItemEnabled = [this](const TPreset &APreset) {
    return !OnCheckPresetEnabled || OnCheckPresetEnabled(APreset);
  };
  FMenuBuilder.OnImportClick = [this] { ImportClick(); };
  FMenuBuilder.OnExportClick = [this] { ExportClick(); };
  FMenuBuilder.OnResetToDefaultsClick = [this] { ResetToDefaultsClick(); };
  FMenuBuilder.OnManageCategoriesClick = [this] { ManageClick(); };
  // Any manager change rebuilds the main menu; the popup needs no rebuild because it is built on
  // every show.
  FManager->OnChanged = [this] { RebuildMenus(); };

  // Both menus are parented to the window, which owns them.
  FMenu = new QMenu(T(u"Presets"_s), AWindow);
  FMenu->setObjectName(u"mmPresets"_s);
  FPopup = new QMenu(AWindow);
  FPopup->setObjectName(u"pmPresets"_s);
  // The popup is built each time it opens: it always shows the live presets.
  connect(FPopup, &QMenu::aboutToShow, this, [this] { FMenuBuilder.BuildPopupMenu(FPopup, &FManager->Categories()); });
  actAddToPresets = new QAction(T(u"Add message to presets"_s), this);
  actAddToPresets->setObjectName(u"actAddToPresets"_s);
  connect(actAddToPresets, &QAction::triggered, this, [this] { AddMessageToPresets(); });
  // Runs last because it needs both FMenu and actAddToPresets.
  RebuildMenus();
}

TPresetsUi::~TPresetsUi()
{
  // The window normally saves at close (SaveChanges, which shows errors);
  // this is the last chance, and its failure goes to the log.
  try {
    FManager->SaveIfModified();
  } catch (const std::exception &E) {
    LogError(u"Presets"_s, u"Couldn't save presets: %s"_s, QString::fromUtf8(E.what()));
  }
}

// Appends the separator and the add action after the category items built by BuildMenuItem.
void TPresetsUi::RebuildMenus()
{
  FMenuBuilder.BuildMenuItem(FMenu, &FManager->Categories());
  FMenu->addSeparator();
  FMenu->addAction(actAddToPresets);
}

// A ShowMessage handler takes precedence over the message boxes.
void TPresetsUi::Report(const QString &AText, bool AError)
{
  if (ShowMessage)
    ShowMessage(AText, AError);
  else if (AError)
    QMessageBox::critical(FWindow, T(u"Presets"_s), AText);
  else
    QMessageBox::information(FWindow, T(u"Presets"_s), AText);
}

void TPresetsUi::AddMessageToPresets()
{
  // Starts from the current message when a provider is set, otherwise from empty values. Without
  // an editor, or when the editor returns false, nothing changes.
  TPresetEditorValues Values = CurrentMessage ? CurrentMessage() : TPresetEditorValues{};
  if (!RunEditor || !RunEditor(FWindow, Values))
    return;
  try {
    // Saves to the database only when a preset was actually added.
    if (FManager->AddPresetToFirstCategory(Values.Name, Values.Title, Values.Text, Values.Type))
      FManager->SaveToDatabase();
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
  }
}

// Errors from reading, parsing or merging the file all end as one "Import failed" report.
void TPresetsUi::ImportFile(const QString &AFileName)
{
  try {
    const TImportStatistics Statistics = FManager->ImportFromFile(AFileName);
    Report(TPresetsManager::FormatImportSummary(Statistics), false);
  } catch (const std::exception &E) {
    Report(T(u"Import failed"_s) + u": "_s + QString::fromUtf8(E.what()), true);
  }
}

void TPresetsUi::ExportFile(const QString &AFileName)
{
  try {
    FManager->ExportToFile(AFileName);
    Report(T(u"Export completed successfully"_s), false);
  } catch (const std::exception &E) {
    Report(T(u"Export failed"_s) + u": "_s + QString::fromUtf8(E.what()), true);
  }
}

void TPresetsUi::ImportClick()
{
  // The load filter lists only formats that can load, so the text format is absent; JSON is
  // preselected.
  const QString Filter = TPresetsSerializerFactory::GetFileDialogFilter(smLoad);
  QFileDialog Dialog(FWindow, T(u"Import presets"_s));
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setNameFilter(FileDialogFilterToQt(Filter));
  Dialog.selectNameFilter(QtFilterForIndex(Filter, GetDefaultFilterIndex(Filter, u"json"_s)));
  Dialog.setDefaultSuffix(u"json"_s);
  if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
    ImportFile(Dialog.selectedFiles().constFirst());
}

void TPresetsUi::ExportClick()
{
  // The save filter includes the text format. JSON is preselected and its suffix is added when the
  // name has none, so presets_export becomes presets_export.json.
  const QString Filter = TPresetsSerializerFactory::GetFileDialogFilter(smSave);
  QFileDialog Dialog(FWindow, T(u"Export presets"_s));
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setNameFilter(FileDialogFilterToQt(Filter));
  Dialog.selectNameFilter(QtFilterForIndex(Filter, GetDefaultFilterIndex(Filter, u"json"_s)));
  Dialog.setDefaultSuffix(u"json"_s);
  Dialog.selectFile(u"presets_export"_s);
  if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
    ExportFile(Dialog.selectedFiles().constFirst());
}

void TPresetsUi::ResetToDefaultsClick()
{
  // No is the default button, and any answer but Yes keeps the presets.
  if (QMessageBox::warning(FWindow, T(u"Presets"_s),
                           T(u"Do you really want to reset all categories to defaults? This will remove all custom "
                             "categories and items."_s),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  try {
    FManager->ResetToDefaults();
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
  }
}

// The dialog edits a copy, and the manager changes only when the dialog returns true, so a cancel
// discards every edit.
void TPresetsUi::ManageClick()
{
  auto Working = FManager->CreateWorkingCopy();
  if (!RunManageDialog || !RunManageDialog(FWindow, *Working, &FImages))
    return;
  try {
    FManager->ApplyWorkingCopy(*Working);
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
  }
}

// Reports a save failure and returns false. True means either nothing was modified or the save
// succeeded.
bool TPresetsUi::SaveChanges()
{
  try {
    FManager->SaveIfModified();
    return true;
  } catch (const std::exception &E) {
    Report(QString::fromUtf8(E.what()), true);
    return false;
  }
}
