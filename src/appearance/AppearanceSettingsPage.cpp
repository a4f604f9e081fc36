/*
 * Builds the preferences page for the appearance: a group of radio buttons whose ids are the mode
 * values, and two combo boxes for the light and the dark theme, all filled from the options
 * manager's current options. Apply starts from those same options and changes only what the user
 * changed. It hands the result to the manager only when it differs, so applying an untouched page
 * leaves the stored switches and unknown theme names as read and switches no theme.
 */
#include "appearance/AppearanceSettingsPage.h"

#include "appearance/AppearanceOptions.h"
#include "languages/LanguagesTranslation.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A theme list with the stored name selected; a name the program does not
// draw stands for the first theme, as when the theme is applied.
QComboBox *ThemeBox(QWidget *AParent, const QString &AName, const QStringList &AThemes, const QString &AEffective)
{
  auto *box = new QComboBox(AParent);
  box->setObjectName(AName);
  box->addItems(AThemes);
  // indexOf gives -1 when the name is not listed, and the max turns that into 0, the first theme.
  box->setCurrentIndex(std::max<qsizetype>(0, AThemes.indexOf(AEffective)));
  return box;
}

// The stored name unless the user chose another theme, so that a name the
// program does not know is written back as read.
QString ChosenTheme(const QComboBox &ABox, const QString &AStored, const QString &AEffective)
{
  // Example: stored "Foo" shows as "Modern Light"; if the box still reads "Modern Light", "Foo" is
  // returned and saved again, and any other choice replaces it.
  return ABox.currentText() == AEffective ? AStored : ABox.currentText();
}

} // namespace

QString TAppearanceSettingsPage::Title() const { return T(u"Appearance"_s); }

QWidget *TAppearanceSettingsPage::CreateWidget(QWidget *AParent)
{
  const TAppearanceOptions options = TAppearanceOptionsManager::GetInstance().GetOptions();
  auto *widget = new QWidget(AParent);
  widget->setObjectName(u"AppearancePage"_s);
  auto *layout = new QVBoxLayout(widget);

  auto *modeBox = new QGroupBox(T(u"Appearance"_s), widget);
  auto *modeLayout = new QVBoxLayout(modeBox);
  FModes = new QButtonGroup(widget);
  const std::pair<TAppearanceMode, QString> modes[] = {
    {amAutomatic, u"Automatic (follow system settings)"_s}, {amDark, u"Always dark"_s}, {amLight, u"Always light"_s}};
  for (const auto &[mode, text] : modes) {
    auto *button = new QRadioButton(T(text), modeBox);
    // The name carries the enum's integer value, for example rbAppearance0 for amAutomatic.
    button->setObjectName(u"rbAppearance%1"_s.arg(int(mode)));
    button->setChecked(options.Mode() == mode);
    // The id is the enum value, so Apply can turn checkedId back into a mode.
    FModes->addButton(button, int(mode));
    modeLayout->addWidget(button);
  }
  layout->addWidget(modeBox);

  auto *themes = new QFormLayout;
  cmbLightTheme =
    ThemeBox(widget, u"cmbLightTheme"_s, TAppearanceOptions::LightThemes(), options.EffectiveLightTheme());
  cmbDarkTheme = ThemeBox(widget, u"cmbDarkTheme"_s, TAppearanceOptions::DarkThemes(), options.EffectiveDarkTheme());
  themes->addRow(T(u"Light theme:"_s), cmbLightTheme);
  themes->addRow(T(u"Dark theme:"_s), cmbDarkTheme);
  layout->addLayout(themes);
  layout->addStretch();
  // FWidget is a QPointer, so it turns null once the page widget is destroyed, and Apply then does
  // nothing.
  FWidget = widget;
  return widget;
}

bool TAppearanceSettingsPage::Validate(QString &) const { return true; }

void TAppearanceSettingsPage::Apply()
{
  if (!FWidget)
    return;
  const TAppearanceOptions current = TAppearanceOptionsManager::GetInstance().GetOptions();
  TAppearanceOptions options = current;
  // checkedId is -1 when no button is checked; the mode is then left unchanged.
  const int mode = FModes->checkedId();
  // SetMode runs only on a real change: stored switches such as AutoMode and DarkMode both true
  // read as amAutomatic and stay as they are instead of being rewritten.
  if (mode >= 0 && TAppearanceMode(mode) != current.Mode())
    options.SetMode(TAppearanceMode(mode));
  options.LightStyle = ChosenTheme(*cmbLightTheme, current.LightStyle, current.EffectiveLightTheme());
  options.DarkStyle = ChosenTheme(*cmbDarkTheme, current.DarkStyle, current.EffectiveDarkTheme());
  // The defaulted operator== compares all four fields, so ApplyOptions runs only when at least one
  // of them changed.
  if (!(options == current))
    TAppearanceOptionsManager::GetInstance().ApplyOptions(options);
}

void RegisterAppearanceSettingsPage()
{
  // The factory creates a new page each time it is called, so every page starts with null widget
  // pointers until CreateWidget runs.
  TSettingsPageRegistry::GetInstance().Register(u"Appearance"_s,
                                                [] { return std::make_unique<TAppearanceSettingsPage>(); });
}
