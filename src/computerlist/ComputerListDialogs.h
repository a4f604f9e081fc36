/*
 * Declares the widget side of the computer list prompts. TImportModeDialog asks how to import, and
 * TComputerListWidgetPrompts implements IComputerListPrompts with modal message boxes and file
 * dialogs. Its AskImportMode opens a TImportModeDialog.
 */
#pragma once

#include "computerlist/ComputerListController.h"

#include <QCommandLinkButton>
#include <QDialog>

// The import question: three command links and Cancel.
class TImportModeDialog : public QDialog
{
  Q_OBJECT

public:
  explicit TImportModeDialog(QWidget *AParent = nullptr);
  TComputerImportMode Mode() const { return FMode; }
  // The array index is the mode itself, so only the three modes the constructor creates links for
  // are valid here.
  QCommandLinkButton *Button(TComputerImportMode AMode) const { return FButtons[AMode]; }

private:
  // Keeps imAddNewOnly until a link is clicked, which is also what a rejected dialog reports.
  TComputerImportMode FMode = imAddNewOnly;
  // Filled by the constructor with one button per mode. The buttons go into the dialog's layout,
  // which makes the dialog their parent.
  QCommandLinkButton *FButtons[3] = {};
};

// The computer list's questions answered with message boxes and file dialogs.
class TComputerListWidgetPrompts : public IComputerListPrompts
{
public:
  TAnswer AskSaveChanges(QObject *AOwner) override;
  QString AskOpenFileName(QObject *AOwner, const QString &ATitle, const QString &AFilter,
                          const QString &ADefaultExtension) override;
  QString AskSaveFileName(QObject *AOwner, const QString &ATitle, const QString &AFilter,
                          const QString &ADefaultExtension, const QString &AInitialPath) override;
  bool AskImportMode(QObject *AOwner, TComputerImportMode &AMode) override;
  bool ConfirmDelete(QObject *AOwner, const QString &AQuestion) override;
  void ShowError(QObject *AOwner, const QString &AText) override;
  void ShowInformation(QObject *AOwner, const QString &AText) override;
};
