// The real Linux protection on its key-file path (no Secret Service runs on
// the test machines), and a second Unix user.
#include "platform/SecretProtection.h"
#include "support/QtPrinters.h"
#include "support/SetupSkip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::vector<std::uint8_t> Bytes(const std::string &AText)
{
  return std::vector<std::uint8_t>(AText.begin(), AText.end());
}

class SecretProtection : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Home.isValid());
    FOldXdg = qgetenv("XDG_DATA_HOME");
    FOldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_DATA_HOME", Home.path().toLocal8Bit());
    // No session bus: the key file path is what runs here and in CI.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override
  {
    Restore("XDG_DATA_HOME", FOldXdg);
    Restore("DBUS_SESSION_BUS_ADDRESS", FOldBus);
    Restore("XDG_RUNTIME_DIR", FOldRuntime);
  }
  static void Restore(const char *AName, const QByteArray &AValue)
  {
    if (AValue.isNull())
      qunsetenv(AName);
    else
      qputenv(AName, AValue);
  }
  QString KeyFile() const { return Home.filePath(u"Tarnwick/Pigeonpost/keys/password.key"_s); }

  QTemporaryDir Home;
  std::vector<std::string> Warnings;
  std::unique_ptr<platform::ISecretProtection> Protection =
    platform::CreateSecretProtection([this](const std::string &AText) { Warnings.push_back(AText); });

private:
  QByteArray FOldXdg, FOldBus, FOldRuntime;
};

} // namespace

TEST_F(SecretProtection, SealsWithAPrivateKeyFileAndDetectsTampering)
{
  std::vector<std::uint8_t> sealed, again, opened;
  std::string error;
  ASSERT_TRUE(Protection->Protect(Bytes("p\xC3\xA4ss"), sealed, error)) << error;
  ASSERT_TRUE(Protection->Protect(Bytes("p\xC3\xA4ss"), again, error)) << error;
  EXPECT_NE(sealed, again); // a fresh nonce every time
  ASSERT_TRUE(Protection->Unprotect(sealed, opened, error)) << error;
  EXPECT_EQ(opened, Bytes("p\xC3\xA4ss"));
  EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("ss"), std::string::npos);

  struct stat st
  {};
  ASSERT_EQ(stat(KeyFile().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat(QFileInfo(KeyFile()).path().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(Warnings.size(), 1u); // the fallback is logged, once
  EXPECT_NE(Warnings[0].find("password.key"), std::string::npos);

  std::vector<std::uint8_t> tampered = sealed;
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(Protection->Unprotect(tampered, opened, error));
  EXPECT_FALSE(Protection->Unprotect(Bytes("short"), opened, error));

  // A key readable by others is refused rather than used.
  ASSERT_EQ(chmod(KeyFile().toLocal8Bit().constData(), 0644), 0);
  EXPECT_FALSE(Protection->Unprotect(sealed, opened, error));
  EXPECT_NE(error.find("readable by nobody else"), std::string::npos) << error;
  ASSERT_EQ(chmod(KeyFile().toLocal8Bit().constData(), 0600), 0);

  // Another account's key cannot open it.
  QTemporaryDir otherHome;
  qputenv("XDG_DATA_HOME", otherHome.path().toLocal8Bit());
  EXPECT_FALSE(Protection->Unprotect(sealed, opened, error)); // no key there, and none is made
  EXPECT_FALSE(QFile::exists(otherHome.filePath(u"Tarnwick/Pigeonpost/keys/password.key"_s)));
  std::vector<std::uint8_t> other;
  ASSERT_TRUE(Protection->Protect(Bytes("x"), other, error));
  EXPECT_FALSE(Protection->Unprotect(sealed, opened, error));
}

TEST_F(SecretProtection, ABlobOpensOnlyAsTheFieldItWasSealedFor)
{
  std::vector<std::uint8_t> account, list, unbound, opened;
  std::string error;
  ASSERT_TRUE(Protection->ProtectField(Bytes("pw"), "SendAccount/Password", account, error)) << error;
  ASSERT_TRUE(Protection->ProtectField(Bytes("pw"), "ComputerList/Password", list, error)) << error;
  // A blob of the unbound format, as sealed before fields were bound.
  ASSERT_TRUE(Protection->Protect(Bytes("old"), unbound, error)) << error;

  ASSERT_TRUE(Protection->UnprotectField(account, "SendAccount/Password", opened, error)) << error;
  EXPECT_EQ(opened, Bytes("pw"));
  // Moved to another field, or read without its field: refused.
  EXPECT_FALSE(Protection->UnprotectField(account, "ComputerList/Password", opened, error));
  EXPECT_FALSE(Protection->UnprotectField(list, "SendAccount/Password", opened, error));
  EXPECT_FALSE(Protection->Unprotect(account, opened, error));
  // A blob of the old format still opens, whatever the field.
  ASSERT_TRUE(Protection->UnprotectField(unbound, "SendAccount/Password", opened, error)) << error;
  EXPECT_EQ(opened, Bytes("old"));
}

TEST_F(SecretProtection, AnotherUnixUserCannotReadAStoredPassword)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the reader as another user";
  if (QStandardPaths::findExecutable(u"runuser"_s).isEmpty() || !getpwnam("nobody"))
    PP_SKIP_UNLESS_SET_UP("runuser or the user nobody is missing");
  // A folder nobody can enter, holding a copy of the driver and the list.
  QTemporaryDir shared;
  ASSERT_EQ(chmod(shared.path().toLocal8Bit().constData(), 0755), 0);
  const QString tool = shared.filePath(u"complist_tool"_s);
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(PP_COMPLIST_TOOL), tool));
  ASSERT_EQ(chmod(tool.toLocal8Bit().constData(), 0755), 0);
  const QString list = shared.filePath(u"list.json"_s);

  const auto run = [&](const QStringList &APrefix, const QString &AXdg, const QString &AVerb) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    env.remove(u"XDG_RUNTIME_DIR"_s);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = APrefix;
    arguments << u"env"_s << u"XDG_DATA_HOME="_s + AXdg << u"HOME=/nonexistent"_s << tool << AVerb << list
              << u"t0p-secret"_s;
    process.start(arguments.takeFirst(), arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll()).trimmed();
  };
  ASSERT_EQ(run({}, Home.path(), u"save"_s), u"saved"_s);
  ASSERT_EQ(chmod(list.toLocal8Bit().constData(), 0644), 0);
  EXPECT_EQ(run({}, Home.path(), u"load"_s), u"mode=Specified match=1 empty=0 unreadable=0"_s);
  const QStringList asNobody = {u"runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s};
  // With its own (absent) key, and when pointed at root's key folder.
  EXPECT_EQ(run(asNobody, shared.filePath(u"nobody-data"_s), u"load"_s),
            u"mode=Specified match=0 empty=1 unreadable=1"_s);
  EXPECT_EQ(run(asNobody, Home.path(), u"load"_s), u"mode=Specified match=0 empty=1 unreadable=1"_s);
}

// A list in a shared folder, saved by one administrator and ticked and
// saved again by another: the password the second one cannot open goes back
// as it was, and the file keeps its mode (its owner cannot be handed on by
// an ordinary user, which must not stop the save).
TEST_F(SecretProtection, AnotherUserSavingASharedListKeepsThePasswordAndTheMode)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the reader as another user";
  if (QStandardPaths::findExecutable(u"runuser"_s).isEmpty() || !getpwnam("nobody"))
    GTEST_SKIP() << "runuser or the user nobody is missing";
  QTemporaryDir shared;
  ASSERT_EQ(chmod(shared.path().toLocal8Bit().constData(), 0777), 0);
  const QString tool = shared.filePath(u"complist_tool"_s);
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(PP_COMPLIST_TOOL), tool));
  ASSERT_EQ(chmod(tool.toLocal8Bit().constData(), 0755), 0);
  const QString list = shared.filePath(u"list.json"_s);
  const auto run = [&](const QStringList &APrefix, const QString &AXdg, const QString &AVerb) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    env.remove(u"XDG_RUNTIME_DIR"_s);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = APrefix;
    arguments << u"env"_s << u"XDG_DATA_HOME="_s + AXdg << u"HOME=/nonexistent"_s << tool << AVerb << list
              << u"t0p-secret"_s;
    process.start(arguments.takeFirst(), arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll()).trimmed();
  };
  ASSERT_EQ(run({}, Home.path(), u"save"_s), u"saved"_s);
  ASSERT_EQ(chmod(list.toLocal8Bit().constData(), 0666), 0);
  const QStringList asNobody = {u"runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s};
  EXPECT_EQ(run(asNobody, shared.filePath(u"nobody-data"_s), u"resave"_s), u"saved"_s);
  struct stat info
  {};
  ASSERT_EQ(stat(list.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(info.st_uid, getpwnam("nobody")->pw_uid); // root's ownership cannot be handed on by nobody
  EXPECT_EQ(run({}, Home.path(), u"load"_s), u"mode=Specified match=1 empty=0 unreadable=0"_s);
}
