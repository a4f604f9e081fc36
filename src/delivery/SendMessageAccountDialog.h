#pragma once

#include "delivery/SendMessageAccount.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

// Edits the Windows account the messages are sent with. The stored password
// is never shown: the field stays empty and a new text replaces it.
class TdlgSendAccount : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgSendAccount(const TSendAccount &AAccount, QWidget *AParent = nullptr);

  // The edited account; valid after the dialog was accepted.
  const TSendAccount &Account() const { return FAccount; }

  void accept() override;

private:
  TSendAccount FOld;
  TSendAccount FAccount;
  QLineEdit *edUser = nullptr;
  QLineEdit *edDomain = nullptr;
  QLineEdit *edPassword = nullptr;
  QCheckBox *cbForgetPassword = nullptr;
};

// Opens the dialog and, on OK, stores the account in the options file and
// hands it to the session interface.
void ShowSendAccountDialog(QWidget *AParent);
