/*
 * Edits one preset's values in a modal form and hands them back on OK. The constructor fills the
 * fields from the given values and links the name and message edits to UpdateOk. Values reads the
 * fields back, and Edit joins the two around exec. The message is edited with LF line breaks and
 * returned with CR LF.
 */
#include "presets/PresetsEditor.h"

#include "common/CommonText.h"
#include "delivery/SendMessageJobBuilder.h"
#include "delivery/SendMessageUIUtils.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

TPresetEditorDialog::TPresetEditorDialog(QWidget *AParent, const TPresetEditorValues &AValues) : QDialog(AParent)
{
  setObjectName(u"TPresetEditorDialog"_s);
  // A blank or all-space name counts as a new preset, so " " gives the "Create preset" title.
  setWindowTitle(Trim(AValues.Name).isEmpty() ? T(u"Create preset"_s) : T(u"Edit preset"_s));
  edName = new QLineEdit(AValues.Name, this);
  edName->setObjectName(u"edName"_s);
  edTitle = new QLineEdit(AValues.Title, this);
  edTitle->setObjectName(u"edTitle"_s);
  cmbMessageType = new QComboBox(this);
  cmbMessageType->setObjectName(u"cmbMessageType"_s);
  TMessageTypeUIHelper::Fill(cmbMessageType, {{u"info"_s, style()->standardIcon(QStyle::SP_MessageBoxInformation)},
                                              {u"warning"_s, style()->standardIcon(QStyle::SP_MessageBoxWarning)},
                                              {u"error"_s, style()->standardIcon(QStyle::SP_MessageBoxCritical)}});
  TMessageTypeUIHelper::Select(cmbMessageType, AValues.Type);
  mMessage = new QPlainTextEdit(this);
  mMessage->setObjectName(u"mMessage"_s);
  MakeTabLeaveEditor(mMessage);
  // The editor works with LF only, so "a\r\nb" is shown as "a\nb". Values converts it back to CR
  // LF.
  mMessage->setPlainText(QString(AValues.Text).replace(u"\r\n"_s, u"\n"_s));
  lblHint = new QLabel(T(u"Use variables %computer_name%, %user_name%, %time_now%"_s), this);
  lblHint->setObjectName(u"lblHint"_s);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *Form = new QFormLayout(this);
  Form->addRow(T(u"Preset name"_s), edName);
  Form->addRow(T(u"Title"_s), edTitle);
  Form->addRow(T(u"Message type"_s), cmbMessageType);
  Form->addRow(T(u"Message"_s), mMessage);
  Form->addRow(lblHint);
  Form->addRow(Buttons);
  resize(480, 360);

  connect(edName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(mMessage, &QPlainTextEdit::textChanged, this, [this] { UpdateOk(); });
  // Sets the OK state for the starting values as well. Title and type changes never affect it, so
  // they are not connected.
  UpdateOk();
}

void TPresetEditorDialog::UpdateOk()
{
  // Both checks trim first, so a message made only of spaces or newlines keeps OK disabled.
  Buttons->button(QDialogButtonBox::Ok)
    ->setEnabled(!Trim(edName->text()).isEmpty() && !Trim(mMessage->toPlainText()).isEmpty());
}

TPresetEditorValues TPresetEditorDialog::Values() const
{
  // The field order must match TPresetEditorValues: name, title, text, type.
  return {Trim(edName->text()), edTitle->text(), NormalizeLineBreaksCRLF(mMessage->toPlainText()),
          TMessageTypeUIHelper::GetSelected(cmbMessageType)};
}

bool TPresetEditorDialog::Edit(QWidget *AParent, TPresetEditorValues &AValues)
{
  TPresetEditorDialog Dialog(AParent, AValues);
  // The translation runs on the finished form, after every label and button exists.
  TranslateForm(&Dialog);
  if (Dialog.exec() != QDialog::Accepted)
    return false;
  // AValues is overwritten only on OK. On cancel, the caller's values stay as they were.
  AValues = Dialog.Values();
  return true;
}
