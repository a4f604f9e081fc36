#include "tools/CommandListCredentialsDialog.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TDlgGetUserNameAndPassword::TDlgGetUserNameAndPassword(QWidget *AParent, const QString &AComputerName,
                                                       const QString &AUserName)
  : QDialog(AParent)
{
  setObjectName(u"TDlgGetUserNameAndPassword"_s);
  setWindowTitle(T(u"Connect as..."_s));
  lblComputer = new QLabel(Format(T(u"Credentials for %s"_s), AComputerName), this);
  lblComputer->setObjectName(u"lblComputer"_s);
  lblComputer->setTextFormat(Qt::PlainText);
  edUserName = new QLineEdit(AUserName, this);
  edUserName->setObjectName(u"edUserName"_s);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName(u"edPassword"_s);
  edPassword->setEchoMode(QLineEdit::Password);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *Form = new QFormLayout(this);
  Form->addRow(lblComputer);
  Form->addRow(T(u"User name"_s), edUserName);
  Form->addRow(T(u"Password"_s), edPassword);
  Form->addRow(Buttons);
  const auto UpdateOk = [this] { Buttons->button(QDialogButtonBox::Ok)->setEnabled(!UserName().isEmpty()); };
  connect(edUserName, &QLineEdit::textChanged, this, UpdateOk);
  UpdateOk();
  if (!AUserName.isEmpty())
    edPassword->setFocus();
}

QString TDlgGetUserNameAndPassword::UserName() const { return Trim(edUserName->text()); }

QString TDlgGetUserNameAndPassword::Password() const { return edPassword->text(); }

bool TDlgGetUserNameAndPassword::Execute(QWidget *AParent, const QString &AComputerName, QString &AUserName,
                                         QString &APassword)
{
  TDlgGetUserNameAndPassword Dialog(AParent, AComputerName, AUserName);
  TranslateForm(&Dialog);
  if (Dialog.exec() != QDialog::Accepted)
    return false;
  AUserName = Dialog.UserName();
  APassword = Dialog.Password();
  return true;
}
