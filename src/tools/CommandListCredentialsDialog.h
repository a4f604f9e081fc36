#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// "Connect as...": asks for the user name and password a tool runs with,
// for a computer whose credentials are to be asked each time.
class TDlgGetUserNameAndPassword : public QDialog
{
  Q_OBJECT

public:
  TDlgGetUserNameAndPassword(QWidget *AParent, const QString &AComputerName, const QString &AUserName);

  QString UserName() const;
  QString Password() const;

  // Runs the prompt; on OK AUserName and APassword receive what was typed
  // (the user name trimmed, the password as typed).
  static bool Execute(QWidget *AParent, const QString &AComputerName, QString &AUserName, QString &APassword);

  QLabel *lblComputer = nullptr;
  QLineEdit *edUserName = nullptr;
  QLineEdit *edPassword = nullptr;
  QDialogButtonBox *Buttons = nullptr;
};
