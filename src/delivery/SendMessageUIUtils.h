#pragma once

#include "delivery/SendMessageTypes.h"

#include <QHash>
#include <QIcon>
#include <QString>

class QComboBox;
class QPlainTextEdit;

// Fills and reads the message-type drop-down of the main window and the
// preset dialog.
class TMessageTypeUIHelper
{
public:
  // The four types with translated captions; each image is looked up by the
  // type's lower-case name ("none", "info", "warning", "error"). The first
  // entry is selected.
  static void Fill(QComboBox *ACombo, const QHash<QString, QIcon> &AImages = {});
  // msgtNone when nothing is selected.
  static TMsgType GetSelected(const QComboBox *ACombo);
  static void Select(QComboBox *ACombo, TMsgType AType);
};

// Tab and Shift+Tab move the focus out of a message editor, as in every other
// field; Ctrl+Tab types a tab character.
void MakeTabLeaveEditor(QPlainTextEdit *AEditor);
