#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonOptionsManager.h"
#include "common/CommonSettingsStorage.h"

#include <QString>

// The Windows account the messages are sent with where the platform cannot
// use the user's own logon (Linux without a Kerberos ticket). Kept in the
// options file, section "SendAccount", with the password sealed for the
// current user (the same protection as passwords in list files). The
// password stays sealed in memory too: it is opened only to hand it to the
// session interface, so a password that cannot be opened (another user's
// options file) is never lost by saving.

inline const QString SettingsSectionSendAccount = QStringLiteral("SendAccount");

struct TSendAccount
{
  QString User;
  QString Domain;
  QString SealedPassword; // Base64 of the sealed password; empty: none

  static const TOptionTable<TSendAccount> &OptionTable();
  void SetDefaults() { *this = TSendAccount(); }
  void Normalize();
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;
  bool operator==(const TSendAccount &) const = default;

  bool HasPassword() const { return !SealedPassword.isEmpty(); }
  // Seals a new password (empty clears it). Raises ESecretProtectionError.
  void SetPassword(const QString &APassword);
  // Raises ESecretProtectionError when the stored password cannot be opened.
  QString Password() const;
};

// The account after an edit: a new password replaces the stored one, an
// empty one keeps it unless AForgetPassword; an empty user clears all.
// Raises ESecretProtectionError when the new password cannot be sealed.
TSendAccount EditSendAccount(const TSendAccount &AOld, const QString &AUser, const QString &ADomain,
                             const QString &ANewPassword, bool AForgetPassword);

using TSendAccountManager = TOptionsManager<TSendAccount>;

// Hands the account to the session interface with its password still
// sealed: it is opened for each logon. A password that cannot be opened is
// an error for every recipient (logged, never its text), and no logon is
// attempted.
void ApplySendAccount(const TSendAccount &AAccount);
