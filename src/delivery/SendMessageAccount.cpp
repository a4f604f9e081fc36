/*
 * Keeps the sending account's user, domain and sealed password, reads and writes them through an
 * option table, and hands them to the session interface. Loading trims and normalizes the fields.
 * EditSendAccount builds a fresh account from dialog input and carries the old sealed password
 * over when no new one is typed and forgetting is not asked. The password is stored and passed on
 * still sealed: ApplySendAccount gives the session interface a callback that opens it on demand.
 */
#include "delivery/SendMessageAccount.h"

#include "common/CommonFormat.h"
#include "common/CommonSecrets.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/SecretProtection.h"
#include "platform/SessionApi.h"

using namespace Qt::StringLiterals;

namespace {
// The field the password is sealed for.
const QString SendAccountPasswordField = QStringLiteral("SendAccount/Password");
} // namespace

const TOptionTable<TSendAccount> &TSendAccount::OptionTable()
{
  using T = TOptionTable<TSendAccount>;
  // Built once, on first use. The "Password" key maps to SealedPassword, so the options file only
  // ever holds the sealed text.
  static const T table(SettingsSectionSendAccount, {
                                                     T::String(u"User"_s, &TSendAccount::User),
                                                     T::String(u"Domain"_s, &TSendAccount::Domain),
                                                     T::String(u"Password"_s, &TSendAccount::SealedPassword),
                                                   });
  return table;
}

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
  // An empty user resets every field, the sealed password included.
  if (User.isEmpty())
    SetDefaults();
}

void TSendAccount::LoadFromStorage(const ISettingsStorage &AStorage)
{
  OptionTable().Load(AStorage, *this);
  // Trimmed here because Normalize leaves SealedPassword alone; without it, whitespace in the file
  // would make HasPassword true.
  SealedPassword = Trim(SealedPassword);
  Normalize();
}

void TSendAccount::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }

void TSendAccount::SetPassword(const QString &APassword)
{
  SealedPassword = ProtectSecret(APassword, SendAccountPasswordField);
}

QString TSendAccount::Password() const { return UnprotectSecret(SealedPassword, SendAccountPasswordField); }

TSendAccount EditSendAccount(const TSendAccount &AOld, const QString &AUser, const QString &ADomain,
                             const QString &ANewPassword, bool AForgetPassword)
{
  // Starts from defaults, so nothing of AOld survives except a sealed password that is explicitly
  // kept.
  TSendAccount account;
  account.User = AUser;
  account.Domain = ADomain;
  if (!ANewPassword.isEmpty())
    account.SetPassword(ANewPassword);
  else if (!AForgetPassword)
    account.SealedPassword = AOld.SealedPassword;
  // Runs after the password is set, so an empty user drops even a password that was just sealed.
  account.Normalize();
  return account;
}

void ApplySendAccount(const TSendAccount &AAccount)
{
  platform::TSessionAccount account;
  account.User = AAccount.User.toStdString();
  account.Domain = AAccount.Domain.toStdString();
  // With no user or no stored password, OpenPassword stays unset.
  if (!account.User.empty() && AAccount.HasPassword()) {
    // Opened at each logon and wiped once handed over; a password that
    // cannot be opened fails every delivery with the reason, and no logon
    // is attempted without it.
    account.OpenPassword = [AAccount](std::string &APassword, std::string &AError) {
      try {
        QString password = AAccount.Password();
        QByteArray utf8 = password.toUtf8();
        // The UTF-16 copy is wiped as soon as the UTF-8 bytes exist, and the UTF-8 buffer right
        // after being copied out. Wiping APassword is left to the caller.
        platform::SecureZero(password.data(), std::size_t(password.size()) * sizeof(QChar));
        APassword.assign(utf8.constData(), std::size_t(utf8.size()));
        platform::SecureZero(utf8.data(), std::size_t(utf8.size()));
        return true;
      } catch (const ESecretProtectionError &e) {
        // Names the user and the protection error, never the password text.
        const QString reason = Format(T(u"The stored password of the sending account %s can't be opened (%s); "
                                        "no logon was attempted. Enter it again under Message > Sending account."_s),
                                      AAccount.User, e.Message());
        AError = reason.toStdString();
        return false;
      }
    };
  }
  platform::SetSessionAccount(account);
}
