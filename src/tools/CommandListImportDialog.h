#pragma once

#include "tools/CommandListManager.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QTreeWidget;

// The tools a file would add, before anything is added: category, name,
// program, parameters and working folder of each, escaped so that no line
// break or direction override can forge or hide an entry. The list
// scrolls and the dialog never grows beyond the screen, so the buttons
// stay in reach whatever the number of tools.
class TToolsImportPreviewDialog : public QDialog
{
  Q_OBJECT

public:
  TToolsImportPreviewDialog(QWidget *AParent, const std::vector<TCommandsManager::TImportPreviewLine> &ALines);

  // The preview as plain text (what the list shows, one tool per line).
  static QString PreviewText(const std::vector<TCommandsManager::TImportPreviewLine> &ALines);

  QLabel *lblIntro = nullptr;
  QTreeWidget *tvTools = nullptr;
  QDialogButtonBox *Buttons = nullptr;
};
