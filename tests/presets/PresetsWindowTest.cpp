#include "app/PigeonpostForm.h"
#include "delivery/SendMessageUIUtils.h"
#include "languages/LanguagesTranslation.h"
#include "presets/PresetsEditor.h"
#include "presets/PresetsUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PresetsWindowTest, AddMessageToPresetsThenChoosingItFillsTheEditor)
{
  TPigeonpostForm Form;
  TPresetsUi *Presets = Form.Presets();
  ASSERT_NE(Presets, nullptr);
  ASSERT_EQ(Form.btnPresets->menu(), Presets->PresetsPopup());

  Form.edTitle->setText(u"  Planned restart "_s);
  Form.mMessage->setPlainText(u"Line 1\nLine 2\n"_s);
  TMessageTypeUIHelper::Select(Form.cmbMessageType, msgtWarning);
  TPresetEditorValues Seen;
  Presets->RunEditor = [&](QWidget *, TPresetEditorValues &AValues) {
    Seen = AValues;
    AValues.Name = u" Restart "_s;
    return true;
  };
  Presets->actAddToPresets->trigger();
  EXPECT_EQ(Seen.Title, u"  Planned restart "_s);
  EXPECT_EQ(Seen.Text, u"Line 1\r\nLine 2\r\n"_s);
  EXPECT_EQ(Seen.Type, msgtWarning);
  // Stored as typed (only the name trimmed), in a new "Presets" category.
  const TPreset *Stored = Presets->Manager().Categories().FindItemByName(u"Restart"_s);
  ASSERT_NE(Stored, nullptr);
  EXPECT_EQ(Presets->Manager().Categories().Category(0)->Name(), u"Presets"_s);
  EXPECT_EQ(Stored->MessageTitle(), u"  Planned restart "_s);
  EXPECT_EQ(Stored->MessageText(), u"Line 1\r\nLine 2\r\n"_s);

  Form.edTitle->setText(u"other"_s);
  Form.mMessage->setPlainText(u"other"_s);
  TMessageTypeUIHelper::Select(Form.cmbMessageType, msgtNone);
  Form.cbTimeout->setChecked(true);
  Form.edTimeout->setValue(7);
  // The popup of the presets button is built when it opens.
  emit Presets->PresetsPopup()->aboutToShow();
  QMenu *Category = Presets->PresetsPopup()->actions().value(0)->menu();
  ASSERT_NE(Category, nullptr);
  Category->actions().value(0)->trigger();
  EXPECT_EQ(Form.edTitle->text(), u"  Planned restart "_s);
  EXPECT_EQ(Form.mMessage->toPlainText(), u"Line 1\nLine 2\n"_s);
  EXPECT_EQ(TMessageTypeUIHelper::GetSelected(Form.cmbMessageType), msgtWarning);
  EXPECT_TRUE(Form.cbTimeout->isChecked()); // auto-close is the editor's own
  EXPECT_EQ(Form.edTimeout->value(), 7);

  // A preset without a title clears the composed title.
  Presets->Manager().Categories().Category(0)->AddPreset(u"No title"_s, QString(), u"x"_s, msgtInfo);
  emit Presets->PresetsPopup()->aboutToShow();
  Presets->PresetsPopup()->actions().value(0)->menu()->actions().value(1)->trigger();
  EXPECT_EQ(Form.edTitle->text(), QString());

  // Category names show in the chosen language; the stored name stays.
  Presets->Manager().Categories().Category(0)->SetName(u"Maintenance"_s);
  TLangChanger::Instance().SetLangFile(QStringLiteral(PP_SOURCE_DIR "/data/languages/German.lng"));
  emit Presets->PresetsPopup()->aboutToShow();
  EXPECT_EQ(Presets->PresetsPopup()->actions().value(0)->text(), u"Wartung"_s);
  EXPECT_EQ(Presets->Manager().Categories().Category(0)->Name(), u"Maintenance"_s);
  TLangChanger::Instance().SetLangFile(QString());

  if (qEnvironmentVariableIsSet("PP_SCREENSHOTS")) {
    Form.show();
    Form.grab().save(qEnvironmentVariable("PP_SCREENSHOTS") + u"/presets_window.png"_s);
  }
}

// The editor hands back the message as typed: indentation and blank lines
// are part of it; the name alone loses its outer blanks.
TEST(PresetsWindowTest, EditorKeepsTheMessageAsTyped)
{
  TPresetEditorDialog Editor(nullptr, {u" Name "_s, u" Title "_s, u"    indented\r\n\r\n"_s, msgtInfo});
  const TPresetEditorValues Values = Editor.Values();
  EXPECT_EQ(Values.Name, u"Name"_s);
  EXPECT_EQ(Values.Title, u" Title "_s);
  EXPECT_EQ(Values.Text, u"    indented\r\n\r\n"_s);
}

} // namespace
