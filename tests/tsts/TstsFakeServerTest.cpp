// The client side against fake terminal servers in network namespaces: one
// that offers the newer interfaces, one that offers only the legacy one, and
// ones whose RPC authentication cannot seal, refuses the account that the
// SMB logon accepted, or knows no SPNEGO. The fakes authenticate RPC
// (NTLMSSP, in SPNEGO or not) and sign or seal every call.
// Needs root (namespaces), the helper (samba-dev at build time) and
// python3-impacket; skips with the reason otherwise.
#include "platform/linux/tsts/TstsClient.h"
#include "platform/linux/tsts/TstsErrors.h"
#include "tsts/TstsTestBed.h"
#include "support/SetupSkip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace tsts;
namespace fs = std::filesystem;

namespace {

class TstsFakeServerTest : public ::testing::Test
{
protected:
  static inline TTstsTestBed *GBed = nullptr;

  static void SetUpTestSuite()
  {
    GBed = new TTstsTestBed("lsm:2 legacy:3 lsm:5:refuse_privacy lsm:6:rpc_password=Not-Pa55word "
                            "lsm:7:refuse_spnego lsm:8 legacy:9");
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
  }

  static std::string Address(int AHost) { return GBed->Address(AHost); }
  static TOptions Options()
  {
    TOptions o;
    o.HelperPath = GBed->Helper();
    o.Timeout = std::chrono::seconds(4);
    return o;
  }
  static TCredentials Account() { return {"admin", "TESTDOM", "Pa55word!", {}}; }
  static std::string Record(int AHost) { return GBed->Record(AHost); }
  // The binds a record shows, in order: "authType:authLevel", " refused"
  // when the fake turned the bind down (9 SPNEGO; 6 privacy, 5 integrity,
  // 1 none).
  static std::string Binds(const std::string &ARecord)
  {
    std::string out;
    std::smatch m;
    const std::regex bind("\"op\": \"Bind\", \"authType\": (\\d+), \"authLevel\": (\\d+), \"accepted\": (\\w+)");
    for (auto it = ARecord.cbegin(); std::regex_search(it, ARecord.cend(), m, bind); it = m.suffix().first)
      out += (out.empty() ? "" : ",") + m[1].str() + ":" + m[2].str() + (m[3] == "true" ? "" : " refused");
    return out;
  }
};

} // namespace

TEST_F(TstsFakeServerTest, BothGenerationsListAndSend)
{
  struct TCase
  {
    int Host;
    TProtection Protection;
    int Generation;
    const char *SendRecord;
    const char *Binds;
  };
  const char *lsmSend = "\"op\": \"ShowMessageBox\", \"session\": 1";
  for (const TCase c : {
         TCase{2, TProtection::Privacy, 1, lsmSend, "9:6"},
         TCase{3, TProtection::Privacy, 2, "\"op\": \"WinStationSendMessage\", \"session\": 1", "9:6"},
         // A peer that cannot seal: privacy is tried, refused, and the
         // calls go signed instead.
         TCase{5, TProtection::Privacy, 1, lsmSend, "9:6 refused,9:5"},
         // A peer without SPNEGO: Samba binds again with plain NTLMSSP.
         TCase{7, TProtection::Privacy, 1, lsmSend, "9:6 refused,10:6"},
         // No RPC authentication at all, for peers that cannot do it.
         TCase{2, TProtection::None, 1, lsmSend, "0:1"},
       }) {
    SCOPED_TRACE(testing::Message() << c.Host << " " << c.Binds);
    const std::size_t seen = Record(c.Host).size();
    TOptions options = Options();
    options.Protection = c.Protection;
    TTstsServer server(options);
    ASSERT_EQ(server.Open(Address(c.Host), "", 0, Account()), 0u);
    EXPECT_EQ(server.Generation(), c.Generation);
    std::vector<TSessionEntry> sessions;
    ASSERT_EQ(server.ListSessions(sessions), 0u);
    ASSERT_EQ(sessions.size(), 5u);
    EXPECT_EQ(sessions[1].Name, u"console");
    EXPECT_EQ(sessions[1].State, 0u);
    EXPECT_EQ(sessions[4].SessionId, 65536u);
    EXPECT_EQ(sessions[4].State, 6u);

    std::uint32_t response = 0;
    const std::u16string title = u"Fire drill \u00e9\U0001F600";
    ASSERT_EQ(server.SendMessage(1, title, u"Leave now.\r\nOdd", 0x30, 10, false, response), 0u);
    EXPECT_EQ(response, 32001u);
    // The listener refuses: access denied, as Windows reports it.
    EXPECT_EQ(server.SendMessage(65536, u"t", u"x", 0, 0, false, response), ErrorAccessDenied);
    server.Close();

    const std::string record = Record(c.Host).substr(seen);
    EXPECT_EQ(Binds(record), c.Binds) << record;
    EXPECT_NE(record.find(c.SendRecord), std::string::npos) << record;
    EXPECT_NE(record.find("\"title\": \"Fire drill \\u00e9\\ud83d\\ude00\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"text\": \"Leave now.\\r\\nOdd\", \"style\": 48, \"timeout\": 10, \"doNotWait\": true"),
              std::string::npos)
      << record;
  }
  // The legacy listing went page by page until the server had no more.
  const std::string legacy = Record(3);
  EXPECT_NE(legacy.find("\"op\": \"WinStationEnumerate\", \"index\": 4"), std::string::npos) << legacy;
  EXPECT_NE(legacy.find("\"op\": \"WinStationCloseServer\""), std::string::npos) << legacy;
}

// Handles are closed after the message, with the connection, without the
// delivery waiting for it; the helper that did so serves the next server.
// Peers of its own: another test's closes may still be on their way.
TEST_F(TstsFakeServerTest, HandlesClosedAfterTheResult)
{
  for (const int host : {8, 9}) {
    SCOPED_TRACE(host);
    const std::size_t seen = Record(host).size();
    {
      TTstsServer server(Options());
      ASSERT_EQ(server.Open(Address(host), "", 0, Account()), 0u);
      std::vector<TSessionEntry> sessions;
      std::uint32_t response = 0;
      ASSERT_EQ(server.ListSessions(sessions), 0u);
      ASSERT_EQ(server.SendMessage(1, u"t", u"x", 0, 0, false, response), 0u);
      ASSERT_EQ(server.SendMessage(2, u"t", u"x", 0, 0, false, response), 0u);
    }
    // LSM: the enumeration's handle and both sessions'; legacy: the server's.
    const bool lsm = host == 8;
    const std::regex close(lsm ? "CloseHandle" : "WinStationCloseServer");
    const std::size_t want = lsm ? 3 : 1;
    std::string record;
    for (int i = 0; i < 200; ++i) {
      record = Record(host).substr(seen);
      if (static_cast<std::size_t>(
            std::distance(std::sregex_iterator(record.begin(), record.end(), close), std::sregex_iterator())) >= want)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(std::distance(std::sregex_iterator(record.begin(), record.end(), close), std::sregex_iterator()),
              static_cast<std::ptrdiff_t>(want))
      << record;
    const std::size_t lastSend = record.rfind(lsm ? "ShowMessageBox" : "WinStationSendMessage");
    ASSERT_NE(lastSend, std::string::npos) << record;
    EXPECT_LT(lastSend, record.find("Close")) << record;

    TTstsServer next(Options());
    EXPECT_EQ(next.Open(Address(host), "", 0, Account()), 0u);
  }
}

TEST_F(TstsFakeServerTest, FailuresCarryWindowsCodes)
{
  TTstsServer server(Options());
  // A wrong password, refused by the SMB logon; and one that the SMB logon
  // takes but the RPC authentication refuses. Neither is retried weaker.
  EXPECT_EQ(server.Open(Address(2), "", 0, {"admin", "TESTDOM", "wrong", {}}), ErrorLogonFailure);
  EXPECT_EQ(server.Open(Address(6), "", 0, Account()), ErrorLogonFailure);
  const std::string refused = Record(6);
  EXPECT_EQ(Binds(refused), "9:6") << refused;
  EXPECT_NE(refused.find("\"user\": \"admin\", \"domain\": \"TESTDOM\", \"accepted\": false"), std::string::npos)
    << refused;

  // Nobody answers at this address: unavailable, within the time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Open(Address(99), "", 0, Account()), ErrorRpcServerUnavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, Options().Timeout + std::chrono::seconds(3));

  // A helper that cannot be started fails the open and says why in words:
  // the computer is not to blame.
  TOptions missing = Options();
  missing.HelperPath = "/nonexistent/pigeonpost-tsts";
  TTstsServer none(missing);
  EXPECT_EQ(none.Open(Address(2), "", 0, Account()), ErrorRpcServerUnavailable);
  EXPECT_EQ(none.StartError(),
            "The session helper /nonexistent/pigeonpost-tsts can't be started: No such file or directory");
  EXPECT_TRUE(server.StartError().empty());
}

// Ten workers at once, each with its own server object and helper: all of
// them succeed (Samba's global state lives in the helpers, one per server).
TEST_F(TstsFakeServerTest, ParallelServersStayIndependent)
{
  std::atomic<int> delivered{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 10; ++i)
    workers.emplace_back([&, i] {
      TTstsServer server(Options());
      if (server.Open(Address(i % 2 ? 3 : 2), "", 0, Account()) != 0)
        return;
      std::vector<TSessionEntry> sessions;
      std::uint32_t response = 0;
      if (server.ListSessions(sessions) == 0 &&
          server.SendMessage(1, u"parallel", u"worker " + std::u16string(1, char16_t(u'0' + i)), 0, 0, false,
                             response) == 0)
        ++delivered;
    });
  for (auto &w : workers)
    w.join();
  EXPECT_EQ(delivered.load(), 10);
}

TEST(TstsCredentials, FileMustBePrivateAndWellFormed)
{
  const fs::path dir = fs::temp_directory_path() / ("pp-tsts-cred-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "credentials";
  {
    std::ofstream out(file);
    out << "# account for the session pipes\r\nuser=admin\r\ndomain=CORP\r\npassword=p=ss word\r\n";
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  TCredentials c;
  std::string error;
  ASSERT_TRUE(ReadCredentialsFile(file, c, error)) << error;
  EXPECT_EQ(c.User, "admin");
  EXPECT_EQ(c.Domain, "CORP");
  EXPECT_EQ(c.Password, "p=ss word");

  fs::permissions(file, fs::perms::group_read, fs::perm_options::add);
  EXPECT_FALSE(ReadCredentialsFile(file, c, error));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  {
    std::ofstream out(file);
    out << "user=admin\npassword secret\n";
  }
  EXPECT_FALSE(ReadCredentialsFile(file, c, error));
  EXPECT_EQ(error.find("secret"), std::string::npos);
  EXPECT_FALSE(ReadCredentialsFile((dir / "missing").string(), c, error));
  fs::remove_all(dir);
}

// A helper that never answers, or answers nonsense, costs at most the
// time-out and reads as "RPC server unavailable"; it is ended, not left.
TEST(TstsHelperFailures, SilentOrGarbledHelperIsEnded)
{
  const fs::path dir = fs::temp_directory_path() / ("pp-tsts-bad-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto script = [&](const char *AName, const char *ABody) {
    const fs::path path = dir / AName;
    std::ofstream(path) << "#!/bin/sh\n" << ABody << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  struct TCase
  {
    std::string Path;
    const char *What;
  };
  const TCase cases[] = {
    {script("silent", "exec sleep 30"), "silent"},
    {script("garbled", "printf 'hello world, not a frame'; exec sleep 30"), "garbled"},
    {script("gone", "exit 3"), "gone"},
  };
  for (const auto &c : cases) {
    TOptions options;
    options.HelperPath = c.Path;
    options.Timeout = std::chrono::seconds(1);
    TTstsServer server(options);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Open("127.0.0.1", "", 0, {"u", "d", "p", {}}), ErrorRpcServerUnavailable) << c.What;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.What;
    std::vector<TSessionEntry> sessions;
    EXPECT_EQ(server.ListSessions(sessions), ErrorRpcServerUnavailable) << c.What;
  }
  fs::remove_all(dir);
}
