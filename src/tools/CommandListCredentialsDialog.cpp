/*
 * Builds and runs the "Connect as..." prompt. The constructor lays out the radio pair, the two
 * edits and the show-password action, checks a radio according to whether a user name was passed,
 * and connects the toggles to UpdateControls and SetPasswordShown. UserName and Password read the
 * edits only while the named-user radio is checked, so the current user always yields two empty
 * strings. accept() checks those readings before it closes the dialog. Execute builds a dialog on
 * the stack, runs it modally and copies the two readings back only on OK.
 */
#include "tools/CommandListCredentialsDialog.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"
#include "tools/CommandListImages.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TDlgGetUserNameAndPassword::TDlgGetUserNameAndPassword(QWidget *AParent, const QString &AComputerName,
                                                       const QString &AUserName, const QString &APassword)
  : QDialog(AParent)
{
  setObjectName(u"TDlgGetUserNameAndPassword"_s);
  setWindowTitle(T(u"Connect as..."_s));
  // The default message boxes; accept() calls them through these members, so a test can replace
  // either one after construction.
  ShowError = [](QWidget *AParent, const QString &AText) { QMessageBox::critical(AParent, T(u"Error"_s), AText); };
  ConfirmEmptyPassword = [](QWidget *AParent, const QString &AText) {
    // Cancel is the default button, so Enter or closing the box counts as a no and the credentials
    // dialog stays open.
    return QMessageBox::warning(AParent, T(u"Warning"_s), AText, QMessageBox::Yes | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Yes;
  };

  lblComputer = new QLabel(Format(T(u"Credentials for %s"_s), AComputerName), this);
  lblComputer->setObjectName(u"lblComputer"_s);
  // Plain text, so a computer name containing markup characters is shown as typed rather than
  // rendered.
  lblComputer->setTextFormat(Qt::PlainText);
  gbCredentials = new QGroupBox(T(u"Credentials"_s), this);
  gbCredentials->setObjectName(u"gbCredentials"_s);
  actCurrentUser = new QRadioButton(T(u"Current user"_s), gbCredentials);
  actCurrentUser->setObjectName(u"actCurrentUser"_s);
  actFolllowingUser = new QRadioButton(T(u"The following user"_s), gbCredentials);
  actFolllowingUser->setObjectName(u"actFolllowingUser"_s);
  edUserName = new QLineEdit(AUserName, gbCredentials);
  edUserName->setObjectName(u"edUserName"_s);
  edPassword = new QLineEdit(APassword, gbCredentials);
  edPassword->setObjectName(u"edPassword"_s);
  edPassword->setEchoMode(QLineEdit::Password);
  edUserName->setPlaceholderText(T(u"User name"_s));
  edPassword->setPlaceholderText(T(u"Password"_s));
  // The trailing action on the password edit is checkable; its toggled state drives
  // SetPasswordShown, which switches the echo mode and the icon.
  actShowPassword = edPassword->addAction(ShowPasswordIcon(false), QLineEdit::TrailingPosition);
  actShowPassword->setObjectName(u"actShowPassword"_s);
  actShowPassword->setCheckable(true);
  actShowPassword->setToolTip(T(u"Show password"_s));
  connect(actShowPassword, &QAction::toggled, this, [this](bool AShown) { SetPasswordShown(AShown); });
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *Form = new QFormLayout(gbCredentials);
  Form->addRow(actCurrentUser);
  Form->addRow(actFolllowingUser);
  Form->addRow(T(u"User name"_s), edUserName);
  Form->addRow(T(u"Password"_s), edPassword);
  auto *Layout = new QVBoxLayout(this);
  Layout->addWidget(lblComputer);
  Layout->addWidget(gbCredentials);
  Layout->addWidget(Buttons);

  (AUserName.isEmpty() ? actCurrentUser : actFolllowingUser)->setChecked(true);
  // Sets the enabled state for the initial choice by hand, because the toggled connection below
  // does not exist yet.
  UpdateControls();
  // Only the named-user radio is watched: with two exclusive buttons it toggles whenever the
  // choice changes in either direction.
  connect(actFolllowingUser, &QRadioButton::toggled, this, [this](bool AChecked) {
    UpdateControls();
    if (AChecked)
      edUserName->setFocus();
  });
  // A known user with no password puts the cursor straight into the password field; otherwise
  // focus stays at its default.
  if (!AUserName.isEmpty() && APassword.isEmpty())
    edPassword->setFocus();
}

bool TDlgGetUserNameAndPassword::IsCurrentUser() const { return !actFolllowingUser->isChecked(); }

// The edits are ignored while the current user is chosen, even if they still hold text from
// earlier.
QString TDlgGetUserNameAndPassword::UserName() const { return IsCurrentUser() ? QString() : Trim(edUserName->text()); }

QString TDlgGetUserNameAndPassword::Password() const { return IsCurrentUser() ? QString() : edPassword->text(); }

// Read from the echo mode rather than the action's checked state, so it reports what
// SetPasswordShown last applied.
bool TDlgGetUserNameAndPassword::IsPasswordShown() const { return edPassword->echoMode() == QLineEdit::Normal; }

void TDlgGetUserNameAndPassword::UpdateControls()
{
  const bool Named = actFolllowingUser->isChecked();
  edUserName->setEnabled(Named);
  edPassword->setEnabled(Named);
  // The show-password action follows the edits, so a disabled password field cannot be revealed.
  actShowPassword->setEnabled(Named);
}

void TDlgGetUserNameAndPassword::SetPasswordShown(bool AShown)
{
  edPassword->setEchoMode(AShown ? QLineEdit::Normal : QLineEdit::Password);
  actShowPassword->setIcon(ShowPasswordIcon(AShown));
  actShowPassword->setToolTip(AShown ? T(u"Hide password"_s) : T(u"Show password"_s));
}

void TDlgGetUserNameAndPassword::accept()
{
  // The current user needs no checks and closes at once.
  if (!IsCurrentUser()) {
    if (UserName().isEmpty()) {
      edUserName->setFocus();
      ShowError(this, T(u"User name can't be empty"_s));
      return;
    }
    // An empty password is accepted only when the confirmation returns true; false keeps the
    // dialog open with its entries intact.
    if (Password().isEmpty() && !ConfirmEmptyPassword(this, T(u"User password is empty! Continue?"_s)))
      return;
  }
  QDialog::accept();
}

bool TDlgGetUserNameAndPassword::Execute(QWidget *AParent, const QString &AComputerName, QString &AUserName,
                                         QString &APassword)
{
  // The dialog lives on the stack, so its readings are copied after exec() returns and before it
  // is destroyed.
  TDlgGetUserNameAndPassword Dialog(AParent, AComputerName, AUserName, APassword);
  TranslateForm(&Dialog);
  // On cancel, AUserName and APassword keep what the caller passed in.
  if (Dialog.exec() != QDialog::Accepted)
    return false;
  AUserName = Dialog.UserName();
  APassword = Dialog.Password();
  return true;
}
