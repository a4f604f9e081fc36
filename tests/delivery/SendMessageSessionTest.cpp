/*
 * Tests SendMessageToServer against a scripted session interface, which reads a JSON scenario of
 * servers and sessions and appends one JSON line per call to a record file. The fixture writes the
 * scenario into a temporary directory, creates the interface, and reads the record back as the
 * list of operations or of the sessions messages were sent to. This shows which sessions each
 * scope selects and that every path releases and closes what it opened. It also shows how failures
 * turn into exceptions and that records stay whole when written from several threads. Mock
 * interfaces cover the cases the scenario cannot express: failures without a system code and
 * messages that are too long.
 */
#include "delivery/SendMessageSession.h"
#include "platform/SessionApi.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace Qt::StringLiterals;
using ::testing::_;
using ::testing::Return;

namespace {

// One computer with the usual mix of sessions: the services session (which
// refuses messages), the console, a listener, an idle and a disconnected
// user session; a second computer whose console is spelt in lower case.
const char *const OfficeScenario = R"({
  "servers": {
    "PC1": {"sessions": [
      {"id": 0, "station": "Services", "state": "Disconnected", "accepts": false},
      {"id": 1, "station": "Console", "state": "Active", "accepts": true},
      {"id": 65536, "station": "RDP-Tcp", "state": "Listen", "accepts": false},
      {"id": 3, "station": "RDP-Tcp#1", "state": "Idle", "accepts": true},
      {"id": 4, "station": "RDP-Tcp#2", "state": "Disconnected", "accepts": true}
    ]},
    "pc2": {"sessions": [{"id": 7, "station": "console", "state": "Connected"}]},
    "empty": {"sessions": []},
    "refusing": {"sessions": [{"id": 1, "station": "Console", "state": "Active", "accepts": false}]},
    "rpc-down": {"listError": 1722},
    "denied": {"openError": 5},
    "slow": {"sessions": [{"id": 2, "station": "Console", "state": "Active"}], "delayMs": 5}
  }
})";

// Each Load overwrites scenario.json in the same directory and replaces FApi, so a test can load
// several scenarios one after another.
class TScriptedDelivery : public ::testing::Test
{
protected:
  void Load(const char *AScenario)
  {
    ASSERT_TRUE(FDir.isValid());
    QFile file(FDir.filePath(u"scenario.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AScenario);
    file.close();
    // A parse error is written into FError; the malformed-scenario test still makes calls through
    // the interface returned here.
    FApi = platform::CreateScriptedSessionApi(file.fileName().toStdString(), RecordPath().toStdString(), FError);
  }
  QString RecordPath() const { return FDir.filePath(u"record.jsonl"_s); }
  std::vector<QJsonObject> Records() const
  {
    std::vector<QJsonObject> lines;
    QFile file(RecordPath());
    if (!file.open(QIODevice::ReadOnly))
      return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
      if (!line.isEmpty())
        lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
  }
  std::vector<int> SentTo(const QString &AServer, TSessionScope AScope)
  {
    // Deletes the record first so only this call's operations are read back.
    QFile::remove(RecordPath());
    try {
      SendMessageToServer(*FApi, AServer, u"T"_s, u"x"_s, 0x40, 0, AScope);
    } catch (const ESendMessageException &) {}
    std::vector<int> sessions;
    for (const QJsonObject &r : Records())
      if (r[u"op"_s].toString() == u"send"_s)
        sessions.push_back(r[u"session"_s].toInt());
    return sessions;
  }
  std::vector<QString> Ops()
  {
    std::vector<QString> ops;
    for (const QJsonObject &r : Records())
      ops.push_back(r[u"op"_s].toString());
    return ops;
  }

  QTemporaryDir FDir;
  std::unique_ptr<platform::ISessionApi> FApi;
  std::u16string FError;
};

} // namespace

TEST_F(TScriptedDelivery, ScopesSelectTheirSessions)
{
  Load(OfficeScenario);
  ASSERT_TRUE(FError.empty());
  using V = std::vector<int>;
  // All sessions means all five, including the services session and the listener, which both
  // refuse.
  EXPECT_EQ(SentTo(u"PC1"_s, ssAllSessions), (V{0, 1, 65536, 3, 4}));
  EXPECT_EQ(SentTo(u"PC1"_s, ssActive), (V{1}));
  // Logged-on picks the active and the disconnected sessions (ids 0, 1 and 4) and leaves out the
  // listener and the idle session.
  EXPECT_EQ(SentTo(u"PC1"_s, ssLoggedOn), (V{0, 1, 4})); // disconnected yes; listener, idle no
  EXPECT_EQ(SentTo(u"PC1"_s, ssConsole), (V{1}));
  EXPECT_EQ(SentTo(u"Pc2"_s, ssConsole), (V{7})); // station and server names in another case
  // pc2's only session is Connected, not Active, so the active scope selects nothing.
  EXPECT_EQ(SentTo(u"pc2"_s, ssActive), (V{}));
}

TEST_F(TScriptedDelivery, OneAcceptingSessionIsSuccessAndEveryPathFreesAndCloses)
{
  Load(OfficeScenario);
  // Services and the listener refuse, the rest accept: a silent partial refusal.
  EXPECT_TRUE(SendMessageToServer(*FApi, u"pc1"_s, u"T"_s, u"x"_s, 0x30, 0, ssAllSessions));
  // One open and one enumerate, a send to each of the five sessions, then the session list is
  // freed and the server closed.
  EXPECT_EQ(Ops(), (std::vector<QString>{u"open"_s, u"enumerate"_s, u"send"_s, u"send"_s, u"send"_s, u"send"_s,
                                         u"send"_s, u"free"_s, u"close"_s}));
  QFile::remove(RecordPath());
  EXPECT_THROW(SendMessageToServer(*FApi, u"rpc-down"_s, u"T"_s, u"x"_s, 0, 0, ssAllSessions), ESendMessageException);
  // The listing failed, so there is no list to free, but the server is still closed.
  EXPECT_EQ(Ops(), (std::vector<QString>{u"open"_s, u"enumerate"_s, u"close"_s}));
  QFile::remove(RecordPath());
  EXPECT_THROW(SendMessageToServer(*FApi, u"empty"_s, u"T"_s, u"x"_s, 0, 0, ssAllSessions), ESendMessageException);
  // An empty list is still freed before the close, and the call throws because nothing was
  // selected.
  EXPECT_EQ(Ops(), (std::vector<QString>{u"open"_s, u"enumerate"_s, u"free"_s, u"close"_s}));
}

TEST_F(TScriptedDelivery, FailuresCarryTheirCodeAndText)
{
  Load(OfficeScenario);
  struct Case
  {
    QString Server;
    TSessionScope Scope;
    QString Message;
    std::uint32_t Code;
  };
  const Case cases[] = {
    {u"pc2"_s, ssActive, u"No active sessions"_s, 0},
    {u"empty"_s, ssAllSessions, u"No active sessions"_s, 0},
    // Every selected session refused: the refusal, not "No active sessions".
    {u"refusing"_s, ssAllSessions, u"Access is denied. (Error code: 0x5)"_s, 5},
    {u"rpc-down"_s, ssAllSessions, u"The RPC server is unavailable. (Error code: 0x6ba)"_s, 0x6BA},
    {u"denied"_s, ssAllSessions, u"Access is denied. (Error code: 0x5)"_s, 5},
    {u"unknown-host"_s, ssAllSessions, u"The network path was not found. (Error code: 0x35)"_s, 53},
  };
  for (const Case &c : cases) {
    try {
      SendMessageToServer(*FApi, c.Server, u"T"_s, u"x"_s, 0, 0, c.Scope);
      ADD_FAILURE() << "no exception for " << c.Server.toStdString();
    } catch (const ESendMessageException &e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Server.toStdString();
      EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(e.ServerName(), c.Server);
      // Every one of these failures is a server-level failure, so no session id is attached.
      EXPECT_EQ(e.SessionID(), 0u);
    }
  }
}

TEST_F(TScriptedDelivery, SendPassesByteLengthsStyleAndTimeoutUnchanged)
{
  Load(OfficeScenario);
  // The title is 5 UTF-16 units, so 10 bytes; the text "ab\r\ncd" is 6 units, so 12 bytes.
  const QString title = u"Hi \U0001F600"_s; // 3 + a surrogate pair = 5 UTF-16 units
  ASSERT_TRUE(SendMessageToServer(*FApi, u"slow"_s, title, u"ab\r\ncd"_s, 0x30, 0, ssConsole));
  const std::vector<QJsonObject> records = Records();
  // open, enumerate, send, free and close: the single console session gives one send, at index 2.
  ASSERT_EQ(records.size(), 5u);
  const QJsonObject &send = records[2];
  EXPECT_EQ(send[u"op"_s].toString(), u"send"_s);
  EXPECT_EQ(send[u"server"_s].toString(), u"slow"_s);
  EXPECT_EQ(send[u"title"_s].toString(), title);
  EXPECT_EQ(send[u"titleBytes"_s].toInt(), 10);
  EXPECT_EQ(send[u"textBytes"_s].toInt(), 12);
  EXPECT_EQ(send[u"style"_s].toInt(), 0x30);
  EXPECT_EQ(send[u"timeout"_s].toInt(), 0);
  EXPECT_EQ(send[u"wait"_s].toBool(), false);
  // The scenario's 5 ms delay has to fall between the send's start and end stamps; at least 4 ms
  // is required.
  EXPECT_GE(send[u"t1"_s].toInteger() - send[u"t0"_s].toInteger(), 4); // delayMs is spent inside the send
}

TEST_F(TScriptedDelivery, RecordStaysWholeUnderManyThreads)
{
  Load(OfficeScenario);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 25; ++i)
        SendMessageToServer(*FApi, u"PC1"_s, u"T"_s, QString(200, u'x'), 0, 0, ssAllSessions);
    });
  for (std::thread &t : threads)
    t.join();
  QFile file(RecordPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // 8 threads × 25 deliveries × 9 records (open, enumerate, five sends, free, close) = 1800 lines,
  // plus the empty piece after the final newline.
  ASSERT_EQ(lines.size(), 8 * 25 * 9 + 1); // 9 calls per delivery, then the final empty piece
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    QJsonParseError error{};
    QJsonDocument::fromJson(lines[i], &error);
    // Every line has to parse on its own, so records from different threads never interleave
    // within a line.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
  }
}

TEST_F(TScriptedDelivery, MalformedScenarioNamesFileAndFaultAndFailsEveryDelivery)
{
  const std::pair<const char *, QString> cases[] = {
    {R"({"servers": {"a": {"sessions": [{"id": 1, "state": "Sleeping"}]}}})", u"unknown state \"Sleeping\""_s},
    {R"({"servers": [1, 2]})", u"\"servers\" must be an object"_s},
    {R"({"default": {"openError": -4}})", u"\"openError\" must be an integer"_s},
    {R"({"servers": )", u"not valid JSON"_s},
  };
  for (const auto &[scenario, fault] : cases) {
    Load(scenario);
    const QString error = QString::fromStdU16String(FError);
    // The error names the scenario file's path as well as the specific fault.
    EXPECT_TRUE(error.contains(FDir.filePath(u"scenario.json"_s))) << error.toStdString();
    EXPECT_TRUE(error.contains(fault)) << error.toStdString();
    try {
      SendMessageToServer(*FApi, u"a"_s, u"T"_s, u"x"_s, 0, 0, ssAllSessions);
      ADD_FAILURE() << "delivered with a broken scenario";
    } catch (const ESendMessageException &e) {
      // With a broken scenario every delivery fails, and the exception carries the same fault
      // text.
      EXPECT_TRUE(e.Message().contains(fault)) << e.Message().toStdString();
    }
  }
}

TEST_F(TScriptedDelivery, DefaultEntryServesUnlistedServers)
{
  Load(R"({"default": {"sessions": [{"id": 9, "station": "Console", "state": "Active"}]}})");
  // A server not named in the scenario uses the "default" entry's sessions.
  EXPECT_EQ(SentTo(u"anything"_s, ssActive), (std::vector<int>{9}));
}

namespace {
class TMockSessionApi : public platform::ISessionApi
{
public:
  MOCK_METHOD(platform::TServerHandle, OpenServer, (const std::u16string &), (override));
  MOCK_METHOD(bool, EnumerateSessions,
              (platform::TServerHandle, std::uint32_t, std::uint32_t, platform::TSessionArray &), (override));
  MOCK_METHOD(bool, SendSessionMessage,
              (platform::TServerHandle, std::uint32_t, const std::u16string &, std::uint32_t, const std::u16string &,
               std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t &, bool),
              (override));
  MOCK_METHOD(void, FreeMemory, (void *), (override));
  MOCK_METHOD(void, CloseServer, (platform::TServerHandle), (override));
  MOCK_METHOD(std::uint32_t, LastError, (), (override));
  MOCK_METHOD(std::u16string, SystemMessage, (std::uint32_t), (override));
};
} // namespace

// Covers two failures that report code 0: the open fails, or the listing fails; both must still
// throw.
TEST(Delivery, FailureWithoutSystemCodeIsStillAFailure)
{
  // A null handle with code 0 must not go on to list the local computer's sessions.
  TMockSessionApi api;
  EXPECT_CALL(api, OpenServer(_)).WillOnce(Return(nullptr));
  EXPECT_CALL(api, LastError()).WillRepeatedly(Return(0));
  EXPECT_CALL(api, EnumerateSessions).Times(0);
  EXPECT_CALL(api, SendSessionMessage).Times(0);
  try {
    SendMessageToServer(api, u"pc"_s, u"T"_s, u"x"_s, 0, 0, ssAllSessions);
    ADD_FAILURE() << "no exception";
  } catch (const ESendMessageException &e) {
    // With code 0 the message has no "(Error code: ...)" suffix.
    EXPECT_EQ(e.ErrorCode(), 0u);
    EXPECT_FALSE(e.Message().contains(u"Error code"_s));
  }

  TMockSessionApi listing;
  int handle = 0;
  EXPECT_CALL(listing, OpenServer(_)).WillOnce(Return(&handle));
  EXPECT_CALL(listing, EnumerateSessions(&handle, 0u, 1u, _)).WillOnce(Return(false));
  EXPECT_CALL(listing, LastError()).WillRepeatedly(Return(0));
  // After a failed listing the server is closed exactly once and nothing is sent.
  EXPECT_CALL(listing, CloseServer(&handle)).Times(1);
  EXPECT_CALL(listing, SendSessionMessage).Times(0);
  EXPECT_THROW(SendMessageToServer(listing, u"pc"_s, u"T"_s, u"x"_s, 0, 0, ssAllSessions), ESendMessageException);
}

TEST(Delivery, LinuxReportsAnUnreachableServerAndShowsLocalMessages)
{
#ifdef _WIN32
  GTEST_SKIP() << "Linux behaviour";
#else
  // A session helper that cannot start is named as the cause, not reported
  // as an unreachable computer (the helper's own failures, which read as
  // Windows reports them, are the session tests' part).
  setenv("PIGEONPOST_TSTS_HELPER", "/nonexistent/pigeonpost-tsts", 1);
  const std::unique_ptr<platform::ISessionApi> api = platform::CreateNativeSessionApi();
  try {
    SendMessageToServer(*api, u"pc.invalid"_s, u"T"_s, u"x"_s, 0, 0, ssAllSessions);
    ADD_FAILURE() << "no exception";
  } catch (const ESendMessageException &e) {
    // The message names the helper's path and the system's reason, not an unreachable computer.
    EXPECT_EQ(e.Message(),
              u"The session helper /nonexistent/pigeonpost-tsts can't be started: No such file or directory"_s);
  }
  // Unset so later tests use the default helper path.
  unsetenv("PIGEONPOST_TSTS_HELPER");

  platform::SetLocalMessagePresenter(nullptr);
  // With no local presenter set, showing a message in the current session fails.
  EXPECT_FALSE(SendMessageToCurrentSession(*api, u"T"_s, u"x"_s, 0x40, 5));
  QString shown;
  std::uint32_t shownTimeout = 0;
  platform::SetLocalMessagePresenter(
    [&](const std::u16string &ATitle, const std::u16string &, std::uint32_t, std::uint32_t ATimeout) {
      shown = QString::fromStdU16String(ATitle);
      shownTimeout = ATimeout;
      return true;
    });
  // The presenter's return value becomes the result; the title and the timeout reach it unchanged.
  EXPECT_TRUE(SendMessageToCurrentSession(*api, u"Preview"_s, u"x"_s, 0x40, 5));
  // Cleared right after use so the lambda, which refers to locals on this stack, is not left
  // installed.
  platform::SetLocalMessagePresenter(nullptr);
  EXPECT_EQ(shown, u"Preview"_s);
  EXPECT_EQ(shownTimeout, 5u);
#endif
}

namespace {
// An interface whose newer generation carries 10 characters and whose open
// server (an older generation) only 5.
class TLimitedSessionApi : public TMockSessionApi
{
public:
  std::size_t MaxMessageLength() override { return 10; }
  // These override the limits only; every other call stays a mock and can be given expectations as
  // usual.
  std::size_t ServerMaxMessageLength(platform::TServerHandle) override { return 5; }
};

// Returns the refusal message, or "sent" if nothing was thrown; every refusal is expected to carry
// code 0.
QString RefusalOf(platform::ISessionApi &AApi, const QString &ATitle, const QString &AText)
{
  try {
    SendMessageToServer(AApi, u"pc"_s, ATitle, AText, 0, 0, ssAllSessions);
  } catch (const ESendMessageException &e) {
    EXPECT_EQ(e.ErrorCode(), 0u);
    return e.Message();
  }
  return u"sent"_s;
}
} // namespace

TEST(Delivery, AMessageLongerThanTheInterfaceCarriesIsRefusedBeforeItIsSent)
{
  // Longer than any interface carries (title or text): not even opened.
  for (const auto &[title, text] : {std::pair{u"T"_s, u"12345678901"_s}, std::pair{u"12345678901"_s, u"x"_s}}) {
    TLimitedSessionApi api;
    // The length check against the interface's own limit runs before any server is opened.
    EXPECT_CALL(api, OpenServer(_)).Times(0);
    EXPECT_EQ(RefusalOf(api, title, text),
              u"The message is too long for the computer's session interface: it carries at most 10 characters "
              "in the title and in the text, and this message has 11"_s);
  }

  // Longer than the interface the computer answered on: nothing is listed or sent.
  TLimitedSessionApi api;
  int handle = 0;
  EXPECT_CALL(api, OpenServer(_)).WillOnce(Return(&handle));
  EXPECT_CALL(api, EnumerateSessions).Times(0);
  EXPECT_CALL(api, SendSessionMessage).Times(0);
  EXPECT_CALL(api, CloseServer(&handle)).Times(1);
  // Six characters fits the interface's limit of 10 but not the open server's 5, so the server is
  // closed without listing or sending.
  EXPECT_TRUE(RefusalOf(api, u"T"_s, u"123456"_s).contains(u"at most 5 characters"_s));
}
