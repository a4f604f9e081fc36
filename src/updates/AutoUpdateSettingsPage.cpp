/*
 * Builds the Updates preferences page from the manager's current options and keeps the last and
 * next check labels in step with the controls the user changes. On Apply it writes the chosen
 * mode, frequency and trimmed address back through the manager. CreateWidget has to run first:
 * RefreshVersionTexts does nothing until FWidget is set, and Apply and Validate read the controls
 * it creates. A stored mode or frequency number outside the known range is shown and saved as the
 * default.
 */
#include "updates/AutoUpdateSettingsPage.h"

#include "common/CommonProgramInfo.h"
#include "languages/LanguagesTranslation.h"
#include "updates/AutoUpdateDialog.h"
#include "updates/AutoUpdateManager.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QString TAutoUpdateSettingsPage::Title() const { return T(u"Updates"_s); }

QWidget *TAutoUpdateSettingsPage::CreateWidget(QWidget *AParent)
{
  // A copy taken once, so the controls show the manager's values as they were when the page was
  // built.
  const TAutoUpdateOptions options = TAutoUpdateManager::GetInstance()->Options();
  auto *widget = new QWidget(AParent);
  widget->setObjectName(u"AutoUpdateOptionsFrame"_s);
  // FWidget is a QPointer, so once the page widget is destroyed, RefreshVersionTexts returns early
  // instead of touching deleted labels.
  FWidget = widget;
  auto *layout = new QVBoxLayout(widget);

  auto *modeBox = new QGroupBox(T(u"Update mode"_s), widget);
  auto *modeLayout = new QVBoxLayout(modeBox);
  FModes = new QButtonGroup(widget);
  const std::pair<TUpdateMode, QString> modes[] = {
    {umAutomatic, T(u"Automatic - download and install updates automatically"_s)},
    {umDownload, T(u"Download - download automatically, ask before installing"_s)},
    {umNotify, T(u"Notify - only show notification when update available"_s)},
    {umManual, T(u"Manual - never check automatically"_s)},
  };
  for (const auto &[mode, text] : modes) {
    auto *radio = new QRadioButton(text, modeBox);
    // Each radio's id is its mode number; checkedId in SelectedMode and button(mode) below both
    // depend on this mapping.
    FModes->addButton(radio, mode);
    modeLayout->addWidget(radio);
  }
  // A stored mode outside the list acts as the default.
  const int mode =
    options.UpdateMode >= umAutomatic && options.UpdateMode <= umManual ? options.UpdateMode : umDownload;
  FModes->button(mode)->setChecked(true);
  auto *form = new QFormLayout();
  cmbCheckFrequency = new QComboBox(modeBox);
  cmbCheckFrequency->setObjectName(u"cmbCheckFrequency"_s);
  // The item index is used directly as the TCheckFrequency value here and in Apply, so these items
  // must stay in enum order from cfOnStartup to cfMonthly.
  cmbCheckFrequency->addItems({T(u"On startup"_s), T(u"Daily"_s), T(u"Weekly"_s), T(u"Monthly"_s)});
  cmbCheckFrequency->setCurrentIndex(
    options.CheckFrequency >= cfOnStartup && options.CheckFrequency <= cfMonthly ? options.CheckFrequency : cfWeekly);
  form->addRow(T(u"Check frequency"_s), cmbCheckFrequency);
  edServiceUrl = new QLineEdit(options.ServiceUrl, modeBox);
  edServiceUrl->setObjectName(u"edServiceUrl"_s);
  form->addRow(T(u"Update service address"_s), edServiceUrl);
  modeLayout->addLayout(form);
  lblNoService = new QLabel(T(u"Automatic update checks are off: no update service address is set."_s), modeBox);
  lblNoService->setObjectName(u"lblNoService"_s);
  lblNoService->setWordWrap(true);
  modeLayout->addWidget(lblNoService);
  layout->addWidget(modeBox);

  auto *versionBox = new QGroupBox(T(u"Version"_s), widget);
  auto *versionForm = new QFormLayout(versionBox);
  FCurrentVersion = new QLabel(FileVersionText(), versionBox);
  FLastCheck = new QLabel(versionBox);
  FNextCheck = new QLabel(versionBox);
  versionForm->addRow(T(u"Current version"_s), FCurrentVersion);
  versionForm->addRow(T(u"Last check"_s), FLastCheck);
  versionForm->addRow(T(u"Next check"_s), FNextCheck);
  btnCheckNow = new QPushButton(T(u"Check now"_s), versionBox);
  btnCheckNow->setObjectName(u"btnCheckNow"_s);
  versionForm->addRow(QString(), btnCheckNow);
  layout->addWidget(versionBox);
  layout->addStretch(1);

  // NextCheckText reads the unsaved controls rather than the stored options, so any mode click or
  // address edit must refresh the labels and the frequency box.
  QObject::connect(FModes, &QButtonGroup::idClicked, widget, [this](int) { RefreshVersionTexts(); });
  QObject::connect(edServiceUrl, &QLineEdit::textChanged, widget, [this] { RefreshVersionTexts(); });
  // The test hook, when set, replaces the dialog; afterwards the labels are refreshed to pick up
  // whatever last-check date the manager holds by then.
  QObject::connect(btnCheckNow, &QPushButton::clicked, widget, [this] {
    if (OnCheckNow)
      OnCheckNow(FWidget);
    else
      ShowCheckForUpdatesDialog(FWidget->window());
    RefreshVersionTexts();
  });
  RefreshVersionTexts();
  return widget;
}

TUpdateMode TAutoUpdateSettingsPage::SelectedMode() const
{
  // Both a missing button group (before CreateWidget) and no checked button give -1, which falls
  // back to umDownload.
  const int id = FModes ? FModes->checkedId() : -1;
  return id >= umAutomatic && id <= umManual ? TUpdateMode(id) : umDownload;
}

QString TAutoUpdateSettingsPage::LastCheckText() const
{
  const QDateTime last = TAutoUpdateManager::GetInstance()->LastCheckDate();
  // An invalid date means no check has been recorded yet, shown as "Never".
  return last.isValid() ? QLocale().toString(last, QLocale::ShortFormat) : T(u"Never"_s);
}

// The order of the tests decides which text wins: an empty address beats Manual, which beats a due
// check. For example, an empty address with Manual selected shows "Off". A due check shows "On
// next startup" instead of a date that may already be past.
QString TAutoUpdateSettingsPage::NextCheckText() const
{
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  if (!HasTypedServiceUrl())
    return T(u"Off"_s);
  if (SelectedMode() == umManual)
    return T(u"Manual"_s);
  if (manager->IsCheckDue())
    return T(u"On next startup"_s);
  return QLocale().toString(manager->NextCheckDate(), QLocale::ShortFormat);
}

void TAutoUpdateSettingsPage::RefreshVersionTexts()
{
  if (!FWidget)
    return;
  FLastCheck->setText(LastCheckText());
  FNextCheck->setText(NextCheckText());
  // In Manual mode nothing is scheduled, so the frequency has no effect and is greyed out; it is
  // still saved by Apply.
  cmbCheckFrequency->setEnabled(SelectedMode() != umManual);
  lblNoService->setVisible(!HasTypedServiceUrl());
}

bool TAutoUpdateSettingsPage::HasTypedServiceUrl() const
{
  // An address of only spaces counts as none, matching the trimmed value Apply stores.
  return edServiceUrl && !edServiceUrl->text().trimmed().isEmpty();
}

bool TAutoUpdateSettingsPage::Validate(QString &AErrorMessage) const
{
  // No address is a choice: nothing is checked.
  if (!HasTypedServiceUrl())
    return true;
  const QUrl url(edServiceUrl->text().trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty()) {
    AErrorMessage = T(u"The update service address must be an https address"_s);
    return false;
  }
  return true;
}

void TAutoUpdateSettingsPage::Apply()
{
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  // From a copy, so that the skipped version and the reminder stay.
  TAutoUpdateOptions options = manager->Options();
  options.UpdateMode = SelectedMode();
  const int frequency = cmbCheckFrequency->currentIndex();
  // An index outside the range, such as -1 from an empty combo box, is saved as cfWeekly.
  options.CheckFrequency = frequency >= cfOnStartup && frequency <= cfMonthly ? TCheckFrequency(frequency) : cfWeekly;
  options.ServiceUrl = edServiceUrl->text().trimmed();
  manager->ApplyOptions(options);
}

void RegisterAutoUpdateSettingsPage()
{
  // The factory makes a new page object on each call, so every opening of the preferences gets its
  // own widgets and pointers.
  TSettingsPageRegistry::GetInstance().Register(u"AutoUpdate"_s,
                                                [] { return std::make_unique<TAutoUpdateSettingsPage>(); });
}
