#pragma once

#include "common/CommonSettingsPage.h"
#include "updates/AutoUpdateTypes.h"

#include <QPointer>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The Updates page of the preferences: the update mode, the check
// frequency, the service address, and the current version with the last
// and next check and "Check now".
class TAutoUpdateSettingsPage : public ISettingsPage
{
public:
  QStringList OptionGroups() const override { return {QStringLiteral("AutoUpdate")}; }
  QString Title() const override;
  QWidget *CreateWidget(QWidget *AParent) override;
  bool Validate(QString &AErrorMessage) const override;
  void Apply() override;

  // The mode the page shows (umDownload when none is chosen).
  TUpdateMode SelectedMode() const;
  void RefreshVersionTexts();
  QString LastCheckText() const;
  QString NextCheckText() const;
  bool HasTypedServiceUrl() const;
  // Runs instead of the update dialog when set (tests).
  std::function<void(QWidget *)> OnCheckNow;

private:
  QPointer<QWidget> FWidget;
  QButtonGroup *FModes = nullptr;
  QComboBox *cmbCheckFrequency = nullptr;
  QLineEdit *edServiceUrl = nullptr;
  QLabel *FCurrentVersion = nullptr;
  QLabel *FLastCheck = nullptr;
  QLabel *FNextCheck = nullptr;
  QLabel *lblNoService = nullptr;
  QPushButton *btnCheckNow = nullptr;
};

// Offers the page to the preferences dialog (once per process).
void RegisterAutoUpdateSettingsPage();
