/*
 * Builds the Active Directory settings page and moves settings between its widgets and a
 * TActiveDirectorySettings value. The CA file, user and password fields are enabled only while
 * LDAPS is checked. Settings() returns those fields only in that case, so a disabled field's text
 * never reaches the source.
 */
#include "discovery/DiscoveryActiveDirectoryPage.h"

#include "languages/LanguagesTranslation.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The credential fields start disabled, because UpdateEnabled runs at the end, after the TLS box
// is built.
TDiscoveryActiveDirectoryPage::TDiscoveryActiveDirectoryPage(QWidget *AParent) : TDiscoverySourceFrame(AParent)
{
  setObjectName(u"DiscoveryActiveDirectoryPage"_s);
  auto *layout = new QVBoxLayout(this);
  auto *description = new QLabel(T(u"Query Active Directory via LDAP. Requires domain membership."_s), this);
  description->setWordWrap(true);
  layout->addWidget(description);
  FIncludeDisabled = new QCheckBox(T(u"Include disabled computer accounts"_s), this);
  layout->addWidget(FIncludeDisabled);

  auto *form = new QFormLayout();
  FServer = new QLineEdit(this);
  FServer->setPlaceholderText(T(u"The domain of this computer"_s));
  // Caps the server field at 255 characters, a DNS name's maximum length.
  FServer->setMaxLength(255);
  form->addRow(T(u"Domain controller:"_s), FServer);
  FTls = new QCheckBox(T(u"Use LDAPS (verify the server's certificate)"_s), this);
  form->addRow(QString(), FTls);
  FCACert = new QLineEdit(this);
  FCACert->setPlaceholderText(T(u"The system's certificate authorities"_s));
  form->addRow(T(u"CA certificate file:"_s), FCACert);
  FUser = new QLineEdit(this);
  FUser->setPlaceholderText(T(u"Your logon (Kerberos)"_s));
  form->addRow(T(u"User name:"_s), FUser);
  FPassword = new QLineEdit(this);
  FPassword->setEchoMode(QLineEdit::Password);
  form->addRow(T(u"Password:"_s), FPassword);
  layout->addLayout(form);
  layout->addStretch(1);
  // Toggling TLS re-runs UpdateEnabled, so the credential fields follow the checkbox.
  connect(FTls, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  UpdateEnabled();
}

void TDiscoveryActiveDirectoryPage::UpdateEnabled()
{
  // A password is never sent without TLS.
  const bool tls = FTls->isChecked();
  FCACert->setEnabled(tls);
  FUser->setEnabled(tls);
  FPassword->setEnabled(tls);
}

TActiveDirectorySettings TDiscoveryActiveDirectoryPage::Settings() const
{
  TActiveDirectorySettings settings;
  settings.IncludeDisabled = FIncludeDisabled->isChecked();
  settings.Server = FServer->text().trimmed();
  settings.UseTls = FTls->isChecked();
  // Without TLS, the CA file, user and password stay empty in the result, even if the disabled
  // fields still hold text.
  if (settings.UseTls) {
    settings.CACertFile = FCACert->text().trimmed();
    settings.BindUser = FUser->text().trimmed();
    // A password without a user is dropped, so a bind always has both or neither.
    settings.BindPassword = settings.BindUser.isEmpty() ? QString() : FPassword->text();
  }
  return settings;
}

void TDiscoveryActiveDirectoryPage::SetSettings(const TActiveDirectorySettings &ASettings)
{
  FIncludeDisabled->setChecked(ASettings.IncludeDisabled);
  FServer->setText(ASettings.Server);
  FTls->setChecked(ASettings.UseTls);
  FCACert->setText(ASettings.CACertFile);
  FUser->setText(ASettings.BindUser);
  FPassword->setText(ASettings.BindPassword);
  // Called explicitly because setChecked emits toggled only when the state changes; unchanged, the
  // connection above would not fire.
  UpdateEnabled();
}

void TDiscoveryActiveDirectoryPage::ApplyTo(TComputerSourceActiveDirectory &ASource) const
{
  ASource.SetSettings(Settings());
}
