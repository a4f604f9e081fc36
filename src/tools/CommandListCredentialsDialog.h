#pragma once

#include <QDialog>

#include <functional>

class QAction;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// "Connect as...": whom a tool runs as on a computer whose credentials are
// asked each time: the current user, or a user name and password.
class TDlgGetUserNameAndPassword : public QDialog
{
  Q_OBJECT

public:
  // "The following user" is selected when a user name is passed.
  TDlgGetUserNameAndPassword(QWidget *AParent, const QString &AComputerName, const QString &AUserName,
                             const QString &APassword = QString());

  bool IsCurrentUser() const;
  // Empty for the current user; the user name trimmed, the password as typed.
  QString UserName() const;
  QString Password() const;
  bool IsPasswordShown() const;

  // OK: the current user closes at once; a named user needs a name and,
  // without a password, a yes to going on.
  void accept() override;

  // Runs the prompt; on OK AUserName and APassword receive the answer (both
  // empty for the current user).
  static bool Execute(QWidget *AParent, const QString &AComputerName, QString &AUserName, QString &APassword);

  // The message boxes, replaceable so that tests answer them without a modal loop.
  std::function<void(QWidget *AParent, const QString &AText)> ShowError;
  std::function<bool(QWidget *AParent, const QString &AText)> ConfirmEmptyPassword;

  QLabel *lblComputer = nullptr;
  QGroupBox *gbCredentials = nullptr;
  QRadioButton *actCurrentUser = nullptr;
  QRadioButton *actFolllowingUser = nullptr;
  QLineEdit *edUserName = nullptr;
  QLineEdit *edPassword = nullptr;
  QAction *actShowPassword = nullptr;
  QDialogButtonBox *Buttons = nullptr;

private:
  void UpdateControls();
  void SetPasswordShown(bool AShown);
};
