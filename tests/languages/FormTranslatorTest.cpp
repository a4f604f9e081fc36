/*
 * Checks that a window's texts follow a language file and return to English when that file is
 * dropped. The test writes a German file, sets it on the `TLangChanger` singleton, and translates
 * the frame and then the window. `TextsOf` takes a snapshot of every visible text, which is
 * compared with expected values. Along the way the test changes the list separator, checks
 * properties the file must not touch, and switches between German and English more than once. The
 * English texts are never stored by the test, so the translator must remember them itself.
 */
#include "languages/LanguagesFormTranslator.h"

#include "languages/LanguagesTranslation.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "languages/LanguageFiles.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A base class shared by several windows, as the program's stored-position base is.
class TFormStored : public QWidget
{
  Q_OBJECT

public:
  using QWidget::QWidget;
};

// A frame that translates itself with its own class's entries.
class TSearchFrame : public QWidget
{
  Q_OBJECT

public:
  // Entries for this frame's controls are keyed under its own class name without the leading T, as
  // the file's `SearchFrame.edtFind` entry shows.
  explicit TSearchFrame(QWidget *AParent) : QWidget(AParent)
  {
    setObjectName(u"frmSearch"_s);
    auto *layout = new QHBoxLayout(this);
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(u"edtFind"_s);
    edtFind->setPlaceholderText(u"Search"_s);
    layout->addWidget(edtFind);
  }
  QLineEdit *edtFind;
};

// Derives from `TFormStored`, so `FormStored.` entries and even `QWidget.` entries apply to it.
// The test expects a `DemoForm.` entry to win over a `FormStored.` entry for the same control.
class TDemoForm : public TFormStored
{
  Q_OBJECT

public:
  // Every text set here is the English original that `English` lists and that the test expects
  // back after returning to English.
  TDemoForm()
  {
    setWindowTitle(u"Pigeonpost"_s);
    auto *layout = new QVBoxLayout(this);
    lblMessage = Add<QLabel>(layout, u"lblMessage"_s, u"Message:"_s);
    edtTitle = Add<QLineEdit>(layout, u"edtTitle"_s);
    edtTitle->setPlaceholderText(u"Title"_s);
    cmbTimeoutType = Add<QComboBox>(layout, u"cmbTimeoutType"_s);
    cmbTimeoutType->addItem(u"Seconds"_s, 1);
    cmbTimeoutType->addItem(u"Minutes"_s, 60);
    cmbTimeoutType->addItem(u"Hours"_s, 3600);
    // Selects Minutes so the test can check that replacing item texts leaves the selection alone.
    cmbTimeoutType->setCurrentIndex(1);

    grpOptions = new QGroupBox(u"Options"_s, this);
    grpOptions->setObjectName(u"grpOptions"_s);
    auto *group = new QVBoxLayout(grpOptions);
    // The file spells this key `CHKAUTOCLOSE.caption`, and the test still expects the text
    // translated, so names are matched without regard to letter case.
    chkAutoClose = Add<QCheckBox>(group, u"chkAutoClose"_s, u"Close automatically"_s);
    spnTime = Add<QSpinBox>(group, u"spnTime"_s);
    // The file raises Maximum to 500 through a key that also names the group, and the test expects
    // 500. Its Minimum value is not a number, so the minimum is expected to stay 1.
    spnTime->setRange(1, 99);
    layout->addWidget(grpOptions);

    // The tab title is translated through the page's own entry (`tsGeneral.Caption`), not through
    // the tab widget's name.
    tabs = Add<QTabWidget>(layout, u"pgcPages"_s);
    tsGeneral = new QWidget(tabs);
    tsGeneral->setObjectName(u"tsGeneral"_s);
    tabs->addTab(tsGeneral, u"General"_s);
    lstRecent = Add<QListWidget>(layout, u"lstRecent"_s);
    lstRecent->addItems({u"One"_s, u"Two"_s});
    // The frame is not reached through this window's entries; the test translates it with its own
    // call.
    frame = new TSearchFrame(this);
    layout->addWidget(frame);

    btnSend = Add<QPushButton>(layout, u"btnSend"_s, u"Send"_s);
    btnSend->setToolTip(u"Send the message"_s);
    btnClose = Add<QPushButton>(layout, u"btnClose"_s, u"Close"_s);
    actMessageSend = new QAction(u"Send message"_s, this);
    actMessageSend->setObjectName(u"actMessageSend"_s);
  }

  // Creates a child of the window, names it so file entries can find it, and adds it to the given
  // layout. Text is set only when the type has `setText` and a text is given, so a `QLineEdit`
  // created without text keeps its empty text.
  template <class W> W *Add(QBoxLayout *ALayout, const QString &AName, const QString &AText = {})
  {
    auto *widget = new W(this);
    widget->setObjectName(AName);
    // The `requires` check is decided at compile time, so types without `setText` (combo, spin
    // box, list, tabs) compile with this branch discarded.
    if constexpr (requires { widget->setText(AText); })
      if (!AText.isEmpty())
        widget->setText(AText);
    ALayout->addWidget(widget);
    return widget;
  }

  QLabel *lblMessage;
  QLineEdit *edtTitle;
  QComboBox *cmbTimeoutType;
  QGroupBox *grpOptions;
  QCheckBox *chkAutoClose;
  QSpinBox *spnTime;
  QTabWidget *tabs;
  QWidget *tsGeneral;
  QListWidget *lstRecent;
  TSearchFrame *frame;
  QPushButton *btnSend;
  QPushButton *btnClose;
  QAction *actMessageSend;
};

namespace {
// Besides real translations, holds entries that must have no effect: a control that does not
// exist, an unknown property, `objectName`, `Enabled`, an empty control name, and a minimum that
// is not a number. The test checks the last three stay as they were.
const QString GermanText = uR"([Metadata]
NativeName=Deutsch
LanguageCode=de
[Translations]
DemoForm.Caption=Taubenpost
DemoForm.lblMessage.Caption=Nachricht:
DemoForm.edtTitle.TextHint=Titel
DemoForm.cmbTimeoutType.Items=Sekunden,Minuten,Stunden,Tage
DemoForm.grpOptions.Caption=Optionen
DemoForm.CHKAUTOCLOSE.caption=Automatisch schließen
DemoForm.grpOptions.spnTime.Maximum=500
DemoForm.spnTime.Minimum=zwei
DemoForm.tsGeneral.Caption=Allgemein
DemoForm.lstRecent.Items=Eins|Zwei
DemoForm.btnSend.Caption=Senden
DemoForm.btnSend.Hint=Die Nachricht senden
DemoForm.actMessageSend.Caption=Nachricht senden
DemoForm.btnNothing.Caption=niemand
DemoForm.btnSend.NoSuchProperty=nichts
DemoForm.btnSend.objectName=umbenannt
DemoForm.btnSend.Enabled=False
DemoForm..Caption=leer
FormStored.btnClose.Caption=Schließen
FormStored.btnSend.Caption=Allgemeiner Text
QWidget.btnClose.Hint=Fenster schließen
SearchFrame.edtFind.TextHint=Suchen
)"_s;

// Snapshot of every translatable text the test looks at. The defaulted `==` compares field by
// field, so a single `EXPECT_EQ` checks the whole window.
struct TFormTexts
{
  QString Title, Message, TitleHint, Group, AutoClose, Tab, Send, SendHint, Close, CloseHint, Action, Find;
  QStringList Items, Recent;
  int Maximum;
  bool operator==(const TFormTexts &) const = default;
};

// Reads the combo and list item by item and takes only the first tab's text, so a change in the
// item count shows up as a changed list.
TFormTexts TextsOf(const TDemoForm &AForm)
{
  QStringList items;
  for (int i = 0; i < AForm.cmbTimeoutType->count(); ++i)
    items.append(AForm.cmbTimeoutType->itemText(i));
  QStringList recent;
  for (int i = 0; i < AForm.lstRecent->count(); ++i)
    recent.append(AForm.lstRecent->item(i)->text());
  return {AForm.windowTitle(),
          AForm.lblMessage->text(),
          AForm.edtTitle->placeholderText(),
          AForm.grpOptions->title(),
          AForm.chkAutoClose->text(),
          AForm.tabs->tabText(0),
          AForm.btnSend->text(),
          AForm.btnSend->toolTip(),
          AForm.btnClose->text(),
          AForm.btnClose->toolTip(),
          AForm.actMessageSend->text(),
          AForm.frame->edtFind->placeholderText(),
          items,
          recent,
          AForm.spnTime->maximum()};
}

// Found by argument-dependent lookup, so googletest prints failing snapshots readably: fields
// joined by " | ", list items by "/".
void PrintTo(const TFormTexts &ATexts, std::ostream *AStream)
{
  *AStream << QStringList{ATexts.Title,
                          ATexts.Message,
                          ATexts.TitleHint,
                          ATexts.Group,
                          ATexts.AutoClose,
                          ATexts.Tab,
                          ATexts.Send,
                          ATexts.SendHint,
                          ATexts.Close,
                          ATexts.CloseHint,
                          ATexts.Action,
                          ATexts.Find,
                          ATexts.Items.join(u'/'),
                          ATexts.Recent.join(u'/'),
                          QString::number(ATexts.Maximum)}
                .join(u" | "_s)
                .toStdString();
}

// CloseHint is empty because the window's close button has no tooltip of its own. The test expects
// the German `QWidget.btnClose.Hint` to be cleared again on the way back.
const TFormTexts English = {u"Pigeonpost"_s,
                            u"Message:"_s,
                            u"Title"_s,
                            u"Options"_s,
                            u"Close automatically"_s,
                            u"General"_s,
                            u"Send"_s,
                            u"Send the message"_s,
                            u"Close"_s,
                            QString(),
                            u"Send message"_s,
                            u"Search"_s,
                            {u"Seconds"_s, u"Minutes"_s, u"Hours"_s},
                            {u"One"_s, u"Two"_s},
                            99};
} // namespace

TEST(FormTranslator, GermanFileTranslatesTheWindowAndEnglishComesBack)
{
  QTemporaryDir dir;
  const QString german = dir.filePath(u"German.lng"_s);
  // `ASSERT` stops the test here, since nothing later means anything without the file.
  ASSERT_TRUE(WriteLanguageFile(german, GermanText));
  TLangChanger &changer = TLangChanger::Instance();
  // With "|" as separator, the combo entry "Sekunden,Minuten,Stunden,Tage" has no separator and
  // yields one part. Only the first item is replaced and the count stays 3.
  changer.SetSeparator(u"|"_s);
  changer.SetLangFile(german);

  TDemoForm form;
  // Sizing and showing matter only for the optional screenshot below.
  form.resize(420, 520);
  form.show();
  TranslateComponent(form.frame); // a frame translates itself first
  TranslateForm(&form);

  const TFormTexts translated = {u"Taubenpost"_s,
                                 u"Nachricht:"_s,
                                 u"Titel"_s,
                                 u"Optionen"_s,
                                 u"Automatisch schließen"_s,
                                 u"Allgemein"_s,
                                 u"Senden"_s, // the window's own class wins over its base class
                                 u"Die Nachricht senden"_s,
                                 u"Schließen"_s,
                                 u"Fenster schließen"_s,
                                 u"Nachricht senden"_s,
                                 u"Suchen"_s,
                                 // "|" is the separator now; the combo keeps its three entries
                                 {u"Sekunden,Minuten,Stunden,Tage"_s, u"Minutes"_s, u"Hours"_s},
                                 {u"Eins"_s, u"Zwei"_s},
                                 500};
  // Covers case-insensitive keys, base-class fallbacks, the nested spin box key and the frame's
  // own class entries in one comparison.
  EXPECT_EQ(TextsOf(form), translated);
  // PP_SCREENSHOT_DIR=/tmp/shots keeps a picture of the translated window to look at.
  if (const QByteArray shots = qgetenv("PP_SCREENSHOT_DIR"); !shots.isEmpty())
    form.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(u"translated-form.png"_s));
  changer.SetSeparator(QString()); // blank: back to ","
  // Worked example: split on ",", the combo entry gives four parts. There are three items, so they
  // become Sekunden, Minuten and Stunden, and "Tage" is not added. The list entry now has no ","
  // and lands whole in the first item.
  TranslateForm(&form);
  EXPECT_EQ(form.cmbTimeoutType->itemText(0), u"Sekunden"_s);
  EXPECT_EQ(form.cmbTimeoutType->itemText(2), u"Stunden"_s);
  EXPECT_EQ(form.cmbTimeoutType->count(), 3);
  EXPECT_EQ(form.lstRecent->item(0)->text(), u"Eins|Zwei"_s);

  // What the file may not or cannot change stays as it was.
  EXPECT_EQ(form.cmbTimeoutType->currentIndex(), 1);
  // Item data, selection, minimum, object name and enabled state are what the invalid entries aim
  // at; all must keep their constructor values.
  EXPECT_EQ(form.cmbTimeoutType->itemData(2).toInt(), 3600);
  EXPECT_EQ(form.spnTime->minimum(), 1);
  EXPECT_EQ(form.btnSend->objectName(), u"btnSend"_s);
  EXPECT_TRUE(form.btnSend->isEnabled());

  // Back to English: every text the German file set is put back.
  changer.SetLangFile(QString());
  TranslateForm(); // every open window
  TranslateComponent(form.frame);
  // Every field, including the cleared close hint, the original three items and the maximum of 99,
  // must equal the constructor's English values.
  EXPECT_EQ(TextsOf(form), English);

  // And German again, twice in a row, gives the same window.
  changer.SetLangFile(german);
  TranslateForm(&form);
  // Translating twice must give the same result as once, so translating must not build on already
  // translated texts.
  TranslateForm(&form);
  EXPECT_EQ(TextsOf(form).Send, u"Senden"_s);
  // The separator is still blank (",") from before, so the combo gets three German items, not one
  // joined string.
  EXPECT_EQ(TextsOf(form).Items, (QStringList{u"Sekunden"_s, u"Minuten"_s, u"Stunden"_s}));
  changer.SetLangFile(QString());
  TranslateForm(&form);
  TranslateComponent(form.frame);
  // A second round trip must restore English as fully as the first.
  EXPECT_EQ(TextsOf(form), English);
}

#include "FormTranslatorTest.moc"
