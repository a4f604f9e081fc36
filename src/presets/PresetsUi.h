#pragma once

#include "categorized/CategorizedItemsMenus.h"
#include "presets/PresetsEditor.h"
#include "presets/PresetsManager.h"

#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;

class TPresetsMenuBuilder : public TBaseCategorizedMenuBuilder<TPreset, TPresetCategory, TPresetCategories>
{
public:
  QString GetImportCaption() const override;
  QString GetExportCaption() const override;
  QString GetManageCaption() const override;
  QString GetResetCaption() const override;
};

// The window side of presets: the "Presets" menu, the presets button's
// menu, "Add message to presets", and the import, export, reset and manage
// commands with their dialogs and messages. The main window creates it and
// asks it for its menu and actions.
class TPresetsUi : public QObject
{
  Q_OBJECT

public:
  // An empty ADatabasePath keeps the presets in memory (a window without
  // a data folder, as in tests).
  TPresetsUi(QWidget *AWindow, const QString &ADatabasePath, const QString &ADefaultDataPath);
  ~TPresetsUi() override;

  TPresetsManager &Manager() { return *FManager; }
  const TCategorizedImageList &ImageList() const { return FImages; }
  QMenu *PresetsMenu() const { return FMenu; }
  QMenu *PresetsPopup() const { return FPopup; }
  QAction *actAddToPresets = nullptr;
  // The menu's own texts again, in the language now chosen.
  void LocalizeUI() { RebuildMenus(); }

  // Choosing a preset in either menu.
  std::function<void(const TPreset &)> OnPresetSelected;
  // Whether a preset's entry is enabled (enabled when unset).
  std::function<bool(const TPreset &)> OnCheckPresetEnabled;
  // What "Add message to presets" stores: the message being composed.
  std::function<TPresetEditorValues()> CurrentMessage;

  // Replaceable where no one can answer a dialog (tests).
  std::function<bool(QWidget *, TPresetEditorValues &)> RunEditor = &TPresetEditorDialog::Edit;
  std::function<bool(QWidget *, TPresetCategories &, const TCategorizedImageList *)> RunManageDialog;
  std::function<void(const QString &, bool)> ShowMessage; // text, is an error

  void AddMessageToPresets();
  void ImportClick();
  void ExportClick();
  void ResetToDefaultsClick();
  void ManageClick();
  void ImportFile(const QString &AFileName);
  void ExportFile(const QString &AFileName);
  // Saves what changed since the last save; a failure is shown, not swallowed.
  bool SaveChanges();

private:
  void RebuildMenus();
  void Report(const QString &AText, bool AError);

  QWidget *FWindow;
  std::unique_ptr<TPresetsManager> FManager;
  TPresetsMenuBuilder FMenuBuilder;
  TCategorizedImageList FImages;
  QMenu *FMenu = nullptr;
  QMenu *FPopup = nullptr;
};
