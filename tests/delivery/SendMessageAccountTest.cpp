/*
 * Checks the sending account from editing through storage to the session interface, with a fake
 * secret protection installed for each test so sealing can be counted or made to fail.
 * EditSendAccount builds an account from an old one and the form fields. SaveToStorage and
 * LoadFromStorage carry it through a memory settings store with the password sealed.
 * ApplySendAccount hands it to the process-wide session credentials.
 */
#include "common/CommonSecrets.h"
#include "delivery/SendMessageAccount.h"
#include "fakes/FakeSecretProtection.h"
#include "fakes/MemorySettingsStorage.h"
#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#if defined(__linux__)
#include "platform/linux/tsts/TstsClient.h"
#endif

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SendAccountTest : public ::testing::Test
{
protected:
  void SetUp() override { SetSecretProtection(FProtection); }
  // Uninstalls the fake and applies an empty account, so neither outlives the test that set it.
  void TearDown() override
  {
    SetSecretProtection(nullptr);
    ApplySendAccount(TSendAccount());
  }
  std::shared_ptr<TFakeSecretProtection> FProtection = std::make_shared<TFakeSecretProtection>();
};

TEST_F(SendAccountTest, StoredWithTheSealedPasswordOnly)
{
  // The user is trimmed on the way in, and the password, with its separators and braces, must come
  // back character for character.
  TSendAccount account = EditSendAccount({}, u" admin "_s, u"LAB"_s, u"S3cret=;{ENTER}"_s, false);
  TMemorySettingsStorage storage;
  account.SaveToStorage(storage);
  const QString stored = storage.ReadString(SettingsSectionSendAccount, u"Password"_s, QString());
  EXPECT_FALSE(stored.isEmpty());
  // The stored value is the sealed form, not the plain password.
  EXPECT_FALSE(stored.contains(u"S3cret"_s));
  EXPECT_EQ(storage.ReadString(SettingsSectionSendAccount, u"User"_s, QString()), u"admin"_s);

  TSendAccount loaded;
  loaded.LoadFromStorage(storage);
  EXPECT_EQ(loaded, account);
  EXPECT_EQ(loaded.Password(), u"S3cret=;{ENTER}"_s);
}

TEST_F(SendAccountTest, EditsKeepReplaceOrForgetThePassword)
{
  const TSendAccount old = EditSendAccount({}, u"admin"_s, u"LAB"_s, u"one"_s, false);
  // An empty password keeps the old one, a new one replaces it, and the forget flag drops it even
  // when no new password is given.
  EXPECT_EQ(EditSendAccount(old, u"admin"_s, u"LAB"_s, QString(), false).Password(), u"one"_s);
  EXPECT_EQ(EditSendAccount(old, u"admin"_s, u"LAB"_s, u"two"_s, false).Password(), u"two"_s);
  EXPECT_FALSE(EditSendAccount(old, u"admin"_s, u"LAB"_s, QString(), true).HasPassword());
  // No user: nothing is kept at all.
  EXPECT_EQ(EditSendAccount(old, u"  "_s, u"LAB"_s, QString(), false), TSendAccount());

  struct Case
  {
    QString User, Domain, WantUser, WantDomain;
  } cases[] = {
    {u"LAB\\admin"_s, {}, u"admin"_s, u"LAB"_s},
    {u"admin@lab.example"_s, {}, u"admin"_s, u"lab.example"_s},
    {u"LAB\\admin"_s, u"OTHER"_s, u"LAB\\admin"_s, u"OTHER"_s}, // an explicit domain wins
    {u"\\admin"_s, {}, u"\\admin"_s, {}},
  };
  for (const Case &c : cases) {
    const TSendAccount a = EditSendAccount({}, c.User, c.Domain, QString(), false);
    EXPECT_EQ(a.User, c.WantUser) << c.User.toStdString();
    EXPECT_EQ(a.Domain, c.WantDomain) << c.User.toStdString();
  }
}

TEST_F(SendAccountTest, APasswordOfAnotherUserIsAnErrorAndNeverLost)
{
  TMemorySettingsStorage storage;
  EditSendAccount({}, u"admin"_s, u"LAB"_s, u"S3cret"_s, false).SaveToStorage(storage);
  const QString sealed = storage.ReadString(SettingsSectionSendAccount, u"Password"_s, QString());

  // From here the fake opens seals as a different user, so the loaded password cannot be unsealed.
  FProtection->SetUser("bob");
  TSendAccount loaded;
  loaded.LoadFromStorage(storage);
  ApplySendAccount(loaded);
#if defined(__linux__)
  // Never the account without its password (a failed logon for every
  // recipient): an error that names the cause, and no logon.
  const tsts::TCredentials c = tsts::CurrentCredentials();
  EXPECT_EQ(c.Password, "");
  EXPECT_NE(c.Error.find("The stored password of the sending account admin can't be opened (sealed by another user)"),
            std::string::npos)
    << c.Error;
#endif

  // Saving the account that failed to unseal writes back the very sealed text it read, so the
  // password survives for the user who sealed it.
  TMemorySettingsStorage again;
  loaded.SaveToStorage(again);
  EXPECT_EQ(again.ReadString(SettingsSectionSendAccount, u"Password"_s, QString()), sealed);
}

TEST_F(SendAccountTest, ASealingFailureRaises)
{
  // EditSendAccount lets the fake's failure escape as ESecretProtectionError.
  FProtection->SetFailProtect(true);
  EXPECT_THROW(EditSendAccount({}, u"admin"_s, {}, u"pw"_s, false), ESecretProtectionError);
}

#if defined(__linux__)
TEST_F(SendAccountTest, TheAppliedAccountReachesTheSessionInterface)
{
  ApplySendAccount(EditSendAccount({}, u"admin"_s, u"LAB"_s, u"S3cret"_s, false));
  // Still sealed: opened only when a logon needs it, each time.
  EXPECT_EQ(FProtection->UnprotectCalls(), 0);
  const tsts::TCredentials c = tsts::CurrentCredentials();
  EXPECT_EQ(FProtection->UnprotectCalls(), 1);
  EXPECT_EQ(c.User, "admin");
  EXPECT_EQ(c.Domain, "LAB");
  EXPECT_EQ(c.Password, "S3cret");
  EXPECT_EQ(c.Error, "");
  // An empty account clears the credentials the session interface reports.
  ApplySendAccount(TSendAccount());
  EXPECT_EQ(tsts::CurrentCredentials().User, "");
}
#endif

} // namespace
