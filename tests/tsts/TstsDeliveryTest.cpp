// Delivery to one computer from Linux, end to end: SendMessageToServer over
// the Linux session interface, the helper and the fake terminal servers of
// either interface generation. The fakes' records show what arrived.
#include "delivery/SendMessageSession.h"
#include "platform/SessionApi.h"
#include "support/QtPrinters.h"
#include "tsts/TstsTestBed.h"
#include "support/SetupSkip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace Qt::StringLiterals;

namespace {

class TstsDeliveryTest : public ::testing::Test
{
protected:
  static inline TTstsTestBed *GBed = nullptr;

  static void SetUpTestSuite()
  {
    // Host 5 refuses, in its RPC authentication, the account that its SMB
    // logon accepts.
    GBed = new TTstsTestBed("lsm:2 legacy:3 lsm0:4 lsm:5:rpc_password=Not-Pa55word");
    if (!GBed->SkipReason.empty())
      return;
    // What a user sets up: the account file. The RPC protection is the
    // default one (sealed calls).
    setenv("PIGEONPOST_TSTS_HELPER", GBed->Helper().c_str(), 1);
    setenv("PIGEONPOST_TSTS_CREDENTIALS", GBed->Credentials().c_str(), 1);
    unsetenv("PIGEONPOST_TSTS_RPC_PROTECTION");
    setenv("PIGEONPOST_TSTS_TIMEOUT", "4", 1);
  }
  static void TearDownTestSuite()
  {
    delete GBed;
    GBed = nullptr;
  }
  void SetUp() override
  {
    if (!GBed->SkipReason.empty())
      PP_SKIP_UNLESS_SET_UP(GBed->SkipReason);
    FApi = platform::CreateNativeSessionApi();
  }

  QString Host(int AHost) const { return QString::fromStdString(GBed->Address(AHost)); }
  // The sessions the fake at AHost was handed a message for, in order.
  static std::string Shown(int AHost)
  {
    std::string out;
    std::istringstream lines(GBed->Record(AHost));
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_search(line, m,
                            std::regex("\"op\": \"(ShowMessageBox|WinStationSendMessage)\", \"session\": (\\d+)")))
        out += (out.empty() ? "" : ",") + m[2].str();
    return out;
  }

  std::unique_ptr<platform::ISessionApi> FApi;
};

} // namespace

TEST_F(TstsDeliveryTest, ScopesSelectSessionsOnBothGenerations)
{
  // Fakes list: 0 Services (disconnected), 1 console (active), 2 RDP-Tcp#3
  // (disconnected), 3 RDP-Tcp#4 (idle), 65536 RDP-Tcp (listening, refuses).
  EXPECT_TRUE(SendMessageToServer(*FApi, Host(2), u"Notice"_s, u"Coffee in the kitchen."_s, 0x40, 10, ssActive));
  EXPECT_EQ(Shown(2), "1");
  const std::string lsm = GBed->Record(2);
  EXPECT_NE(lsm.find("\"title\": \"Notice\", \"text\": \"Coffee in the kitchen.\", \"style\": 64, \"timeout\": 10, "
                     "\"doNotWait\": true"),
            std::string::npos)
    << lsm;

  EXPECT_TRUE(SendMessageToServer(*FApi, Host(3), u"Warn"_s, u"Reboot at 5"_s, 0x30, 0, ssLoggedOn));
  EXPECT_EQ(Shown(3), "0,1,2");
  const std::string legacy = GBed->Record(3);
  EXPECT_NE(legacy.find("\"title\": \"Warn\", \"text\": \"Reboot at 5\", \"style\": 48, \"timeout\": 0"),
            std::string::npos)
    << legacy;

  // "console" in another case is the console; every session, the refusing
  // listener included, for all sessions.
  EXPECT_TRUE(SendMessageToServer(*FApi, Host(2), u"C"_s, u"c"_s, 0, 0, ssConsole));
  EXPECT_EQ(Shown(2), "1,1");
  EXPECT_TRUE(SendMessageToServer(*FApi, Host(3), u"A"_s, u"a"_s, 0x10, 0, ssAllSessions));
  EXPECT_EQ(Shown(3), "0,1,2,0,1,2,3,65536");
}

TEST_F(TstsDeliveryTest, FailuresReadAsOnWindows)
{
  const auto failure = [&](const QString &AHost) -> std::pair<QString, std::uint32_t> {
    try {
      SendMessageToServer(*FApi, AHost, u"T"_s, u"x"_s, 0x40, 0, ssAllSessions);
    } catch (const ESendMessageException &e) {
      return {e.Message(), e.ErrorCode()};
    }
    return {u"no failure"_s, 0};
  };
  EXPECT_EQ(failure(Host(4)), std::make_pair(u"No active sessions"_s, 0u));
  EXPECT_EQ(failure(Host(99)), std::make_pair(u"The RPC server is unavailable. (Error code: 0x6ba)"_s, 1722u));

  // The account refused by the RPC authentication, and a wrong password in
  // the account file (refused by the SMB logon): the same text.
  const auto logonFailure = std::make_pair(u"The user name or password is incorrect. (Error code: 0x52e)"_s, 1326u);
  EXPECT_EQ(failure(Host(5)), logonFailure);
  const std::string wrong = (GBed->Dir / "wrong-credentials").string();
  {
    std::ofstream out(wrong);
    out << "user=admin\ndomain=TESTDOM\npassword=not-it\n";
  }
  std::filesystem::permissions(wrong, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
  setenv("PIGEONPOST_TSTS_CREDENTIALS", wrong.c_str(), 1);
  const auto result = failure(Host(2));
  setenv("PIGEONPOST_TSTS_CREDENTIALS", GBed->Credentials().c_str(), 1);
  EXPECT_EQ(result, logonFailure);
}

TEST_F(TstsDeliveryTest, TheConnectionSaysHowItIsProtected)
{
  const struct
  {
    int Host;
    std::u16string Want;
  } cases[] = {
    {2, u"current interface, encrypted calls, user name and password"},
    {3, u"legacy interface, encrypted calls, user name and password"},
  };
  for (const auto &c : cases) {
    const platform::TServerHandle server = FApi->OpenServer(Host(c.Host).toStdU16String());
    ASSERT_NE(server, nullptr) << c.Host;
    EXPECT_EQ(FApi->DescribeConnection(server), c.Want);
    FApi->CloseServer(server);
  }
}

// An account or a setting that cannot be used fails every delivery with its
// reason, before any helper starts: never a logon without the account (the
// local user with no password, once per recipient, can lock an account).
TEST(TstsUnusableSetup, RefusedBeforeAnyHelperStarts)
{
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pp-tsts-unusable-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path started = dir / "started";
  const fs::path helper = dir / "helper";
  std::ofstream(helper) << "#!/bin/sh\ntouch '" << started.string() << "'\nexec sleep 30\n";
  fs::permissions(helper, fs::perms::owner_all);
  const fs::path credentials = dir / "credentials";
  std::ofstream(credentials) << "user=admin\ndomain=LAB\npassword=S3cret\n";
  fs::permissions(credentials,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  setenv("PIGEONPOST_TSTS_HELPER", helper.c_str(), 1);
  const auto failure = [] {
    const std::unique_ptr<platform::ISessionApi> api = platform::CreateNativeSessionApi();
    try {
      SendMessageToServer(*api, u"127.0.0.1"_s, u"T"_s, u"x"_s, 0x40, 0, ssAllSessions);
    } catch (const ESendMessageException &e) {
      EXPECT_EQ(e.ErrorCode(), 0u);
      return e.Message();
    }
    return u"no failure"_s;
  };

  const struct
  {
    const char *Credentials;
    const char *Protection;
    QString Want;
  } cases[] = {
    {credentials.c_str(), nullptr,
     u"the credentials file must be a regular file of this user that nobody else can read"_s},
    {(dir / "missing").c_str(), nullptr, u"cannot open the credentials file; no logon was attempted."_s},
    {nullptr, "bogus", u"PIGEONPOST_TSTS_RPC_PROTECTION=bogus is not a known protection"_s},
  };
  for (const auto &c : cases) {
    if (c.Credentials)
      setenv("PIGEONPOST_TSTS_CREDENTIALS", c.Credentials, 1);
    else
      unsetenv("PIGEONPOST_TSTS_CREDENTIALS");
    if (c.Protection)
      setenv("PIGEONPOST_TSTS_RPC_PROTECTION", c.Protection, 1);
    else
      unsetenv("PIGEONPOST_TSTS_RPC_PROTECTION");
    const QString message = failure();
    EXPECT_TRUE(message.contains(c.Want)) << message.toStdString();
    EXPECT_FALSE(message.contains(u"S3cret"_s));
    EXPECT_FALSE(fs::exists(started)) << c.Want.toStdString();
  }
  unsetenv("PIGEONPOST_TSTS_CREDENTIALS");
  unsetenv("PIGEONPOST_TSTS_RPC_PROTECTION");
  unsetenv("PIGEONPOST_TSTS_HELPER");
  fs::remove_all(dir);
}
