#pragma once

#include "delivery/SendMessageTypes.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// What the preset editor shows and returns.
struct TPresetEditorValues
{
  QString Name;
  QString Title;
  QString Text; // line breaks as CR LF
  TMsgType Type = msgtNone;
};

// Name, title, type and text of one preset. OK is enabled only while name
// and text hold more than blanks; the name comes back trimmed, title and
// message as typed.
class TPresetEditorDialog : public QDialog
{
  Q_OBJECT

public:
  TPresetEditorDialog(QWidget *AParent, const TPresetEditorValues &AValues);
  TPresetEditorValues Values() const;

  // Runs the editor modally; on OK AValues receives the values.
  static bool Edit(QWidget *AParent, TPresetEditorValues &AValues);

  QLineEdit *edName = nullptr;
  QLineEdit *edTitle = nullptr;
  QComboBox *cmbMessageType = nullptr;
  QPlainTextEdit *mMessage = nullptr;
  QLabel *lblHint = nullptr;
  QDialogButtonBox *Buttons = nullptr;

private:
  void UpdateOk();
};
