/*
 * Fills and reads the message-type combo box, and changes how Tab works in a plain-text message
 * editor. Each combo entry stores its type's ordinal as item data, and reading and selecting go
 * through that data rather than the row. The editor gets a key filter that is parented to it, so
 * the filter is deleted together with the editor.
 */
#include "delivery/SendMessageUIUtils.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>

void TMessageTypeUIHelper::Fill(QComboBox *ACombo, const QHash<QString, QIcon> &AImages)
{
  if (!ACombo)
    return;
  ACombo->clear();
  // The item data is the enum's ordinal, so Select can find the row with findData and GetSelected
  // can map the data back through IndexToMsgType.
  for (TMsgType type : {msgtNone, msgtInfo, msgtWarning, msgtError})
    ACombo->addItem(AImages.value(MsgTypeToName(type).toLower()), MsgTypeToDisplayText(type), int(type));
  ACombo->setCurrentIndex(0);
}

TMsgType TMessageTypeUIHelper::GetSelected(const QComboBox *ACombo)
{
  if (!ACombo || ACombo->currentIndex() < 0)
    return msgtNone;
  const QVariant data = ACombo->currentData();
  // Data that is not an ordinal from 0 to 3 comes back as msgtNone from IndexToMsgType.
  return data.isValid() ? IndexToMsgType(data.toInt()) : msgtNone;
}

void TMessageTypeUIHelper::Select(QComboBox *ACombo, TMsgType AType)
{
  if (!ACombo)
    return;
  const int index = ACombo->findData(int(AType));
  // A type with no entry leaves the current selection as it is.
  if (index >= 0)
    ACombo->setCurrentIndex(index);
}

namespace {
class TCtrlTabInsertsTab final : public QObject
{
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
      return false;
    const auto *key = static_cast<QKeyEvent *>(AEvent);
    // Only plain Ctrl+Tab is matched; with Ctrl+Shift+Tab the modifiers differ, so that key passes
    // through.
    if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier)
      return false;
    // Claimed before any shortcut (a tab widget's Ctrl+Tab) sees it.
    if (type == QEvent::ShortcutOverride) {
      AEvent->accept();
      // Accepting the override makes Qt deliver the key as a KeyPress to this editor instead of
      // firing a shortcut.
      return true;
    }
    // This cast assumes the filter was installed only on a QPlainTextEdit, which
    // MakeTabLeaveEditor does.
    static_cast<QPlainTextEdit *>(AWatched)->insertPlainText(QString(QChar(u'\t')));
    return true;
  }
};
} // namespace

void MakeTabLeaveEditor(QPlainTextEdit *AEditor)
{
  AEditor->setTabChangesFocus(true);
  AEditor->installEventFilter(new TCtrlTabInsertsTab(AEditor));
}
