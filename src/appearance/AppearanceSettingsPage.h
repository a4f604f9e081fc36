#pragma once

#include "common/CommonSettingsPage.h"

#include <QPointer>

class QButtonGroup;
class QComboBox;
class QWidget;

// The appearance options in the preferences dialog: the mode (following the
// system, light, dark) and the theme drawn for each. Applying goes through
// the options manager, whose handler switches the theme at once, as the
// View > Appearance menu does.
class TAppearanceSettingsPage : public ISettingsPage
{
public:
  QStringList OptionGroups() const override { return {QStringLiteral("Appearance")}; }
  QString Title() const override;
  QWidget *CreateWidget(QWidget *AParent) override;
  bool Validate(QString &AErrorMessage) const override;
  void Apply() override;

private:
  QPointer<QWidget> FWidget;
  QButtonGroup *FModes = nullptr;
  QComboBox *cmbLightTheme = nullptr;
  QComboBox *cmbDarkTheme = nullptr;
};

// Offers the page to the preferences dialog (once per process).
void RegisterAppearanceSettingsPage();
