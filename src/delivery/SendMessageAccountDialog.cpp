/*
 * Shows a form with the account's user and domain, an empty password field and, only when a
 * password is stored, a box to forget it. On OK, accept builds the new account with
 * EditSendAccount from the fields and FOld, whose sealed password is carried over when kept. A
 * sealing failure shows an error and keeps the dialog open. ShowSendAccountDialog then hands the
 * result to the options manager, the session interface and the settings file, in that order.
 */
#include "delivery/SendMessageAccountDialog.h"

#include "common/CommonSecrets.h"
#include "common/CommonSettingsManager.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// FOld and FAccount start equal; only accept replaces FAccount.
TdlgSendAccount::TdlgSendAccount(const TSendAccount &AAccount, QWidget *AParent)
  : QDialog(AParent), FOld(AAccount), FAccount(AAccount)
{
  setObjectName(u"dlgSendAccount"_s);
  setWindowTitle(T(u"Sending account"_s));
  auto *note = new QLabel(T(u"The Windows account used to reach the other computers when you have no Kerberos "
                            u"ticket. The password is stored sealed for your user account."_s));
  note->setWordWrap(true);
  edUser = new QLineEdit(AAccount.User);
  edUser->setObjectName(u"edUser"_s);
  edUser->setPlaceholderText(T(u"user, DOMAIN\\user or user@domain"_s));
  edDomain = new QLineEdit(AAccount.Domain);
  edDomain->setObjectName(u"edDomain"_s);
  // Never filled from the stored account, so the sealed text is never shown or edited.
  edPassword = new QLineEdit;
  edPassword->setObjectName(u"edPassword"_s);
  edPassword->setEchoMode(QLineEdit::Password);
  if (AAccount.HasPassword())
    edPassword->setPlaceholderText(T(u"(stored; type a new one to replace it)"_s));
  cbForgetPassword = new QCheckBox(T(u"Forget the stored password"_s));
  cbForgetPassword->setObjectName(u"cbForgetPassword"_s);
  // Hidden, and so left unchecked, when there is nothing stored to forget.
  cbForgetPassword->setVisible(AAccount.HasPassword());

  auto *form = new QFormLayout;
  form->addRow(T(u"User name"_s), edUser);
  form->addRow(T(u"Domain"_s), edDomain);
  form->addRow(T(u"Password"_s), edPassword);
  form->addRow(QString(), cbForgetPassword);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &TdlgSendAccount::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TdlgSendAccount::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

void TdlgSendAccount::accept()
{
  try {
    FAccount =
      EditSendAccount(FOld, edUser->text(), edDomain->text(), edPassword->text(), cbForgetPassword->isChecked());
  } catch (const ESecretProtectionError &e) {
    // Returns without QDialog::accept, so the dialog stays open with the typed values.
    QMessageBox::critical(this, T(u"Error"_s), e.Message());
    return;
  }
  // Clears the plaintext from the widget once it has been sealed.
  edPassword->clear();
  QDialog::accept();
}

void ShowSendAccountDialog(QWidget *AParent)
{
  TdlgSendAccount dialog(TSendAccountManager::GetInstance().GetOptions(), AParent);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The in-memory options and the session account are updated even when no settings storage
  // exists.
  TSendAccountManager::GetInstance().ApplyOptions(dialog.Account());
  ApplySendAccount(dialog.Account());
  // Stored at once, so that a command-line send uses it from now on.
  if (ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage()) {
    TSendAccountManager::GetInstance().SaveToStorage(*storage);
    if (!TSettingsManager::GetInstance().Flush())
      LogError(u"Settings"_s, u"Couldn't save the settings file"_s);
  }
  // Only the user name is logged.
  if (dialog.Account().User.isEmpty())
    LogInfo(u"SendMessage"_s, u"Sending account cleared"_s);
  else
    LogInfo(u"SendMessage"_s, u"Sending account set to %s"_s, dialog.Account().User);
}
