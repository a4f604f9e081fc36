#include "delivery/SendMessageAccount.h"

#include "common/CommonSecrets.h"
#include "common/CommonText.h"
#include "logging/LoggingLogger.h"
#include "platform/SecretProtection.h"
#include "platform/SessionApi.h"

using namespace Qt::StringLiterals;

void TSendAccount::Normalize()
{
  User = Trim(User);
  Domain = Trim(Domain);
  // "DOMAIN\user" and "user@domain" name the domain too.
  if (Domain.isEmpty()) {
    if (const qsizetype slash = User.indexOf(u'\\'); slash > 0) {
      Domain = User.left(slash);
      User = User.mid(slash + 1);
    } else if (const qsizetype at = User.lastIndexOf(u'@'); at > 0) {
      Domain = User.mid(at + 1);
      User = User.left(at);
    }
  }
  if (User.isEmpty())
    SetDefaults();
}

void TSendAccount::LoadFromStorage(const ISettingsStorage &AStorage)
{
  SetDefaults();
  const QString &s = SettingsSectionSendAccount;
  User = AStorage.ReadString(s, u"User"_s, QString());
  Domain = AStorage.ReadString(s, u"Domain"_s, QString());
  SealedPassword = Trim(AStorage.ReadString(s, u"Password"_s, QString()));
  Normalize();
}

void TSendAccount::SaveToStorage(ISettingsStorage &AStorage) const
{
  const QString &s = SettingsSectionSendAccount;
  AStorage.WriteString(s, u"User"_s, User);
  AStorage.WriteString(s, u"Domain"_s, Domain);
  AStorage.WriteString(s, u"Password"_s, SealedPassword);
}

void TSendAccount::SetPassword(const QString &APassword)
{
  SealedPassword = ProtectSecret(APassword);
}

QString TSendAccount::Password() const
{
  return UnprotectSecret(SealedPassword);
}

TSendAccount EditSendAccount(const TSendAccount &AOld, const QString &AUser, const QString &ADomain,
                             const QString &ANewPassword, bool AForgetPassword)
{
  TSendAccount account;
  account.User = AUser;
  account.Domain = ADomain;
  if (!ANewPassword.isEmpty())
    account.SetPassword(ANewPassword);
  else if (!AForgetPassword)
    account.SealedPassword = AOld.SealedPassword;
  account.Normalize();
  return account;
}

void ApplySendAccount(const TSendAccount &AAccount)
{
  platform::TSessionAccount account;
  account.User = AAccount.User.toStdString();
  account.Domain = AAccount.Domain.toStdString();
  if (!account.User.empty() && AAccount.HasPassword()) {
    try {
      QByteArray password = AAccount.Password().toUtf8();
      account.Password.assign(password.constData(), std::size_t(password.size()));
      platform::SecureZero(password.data(), std::size_t(password.size()));
    } catch (const ESecretProtectionError &e) {
      LogWarning(u"SendMessage"_s, u"The stored password of the sending account %s can't be opened: %s"_s,
                 AAccount.User, e.Message());
    }
  }
  platform::SetSessionAccount(account);
  platform::SecureZero(account.Password.data(), account.Password.size());
}
