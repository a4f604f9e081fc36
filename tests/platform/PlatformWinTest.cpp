// The Win32 implementations of the platform seam against the system's own
// calls. Under Wine some of those calls are stubs: a check that meets one
// says so (GTEST_SKIP with what is missing) instead of passing on a guess.
#include "common/CommonSecrets.h"
#include "computerlist/ComputerListSerializers.h"
#include "computerlist/ComputerListTestSupport.h"
#include "delivery/SendMessageAccount.h"
#include "delivery/SendMessageSession.h"
#include "platform/FileSignature.h"
#include "platform/LocalHost.h"
#include "platform/NeighbourTable.h"
#include "platform/NetworkProbe.h"
#include "platform/PlatformText.h"
#include "platform/SessionApi.h"
#include "platform/ShellExecute.h"
#include "platform/SystemEnvironment.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <winver.h>
#include <wintrust.h>
#include <softpub.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr std::uint32_t Loopback = 0x7F000001u;

// Wine answers unimplemented calls with ERROR_CALL_NOT_IMPLEMENTED.
bool IsWine()
{
  // ntdll is loaded in every Windows process, and only Wine's copy exports wine_get_version, so
  // looking it up tells Wine from Windows.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A listening TCP socket on 127.0.0.1 (connections wait in its backlog).
class TLoopbackListener
{
public:
  // The socket binds to port 0 so the system picks a free port, which getsockname then reads back;
  // any failed step leaves FPort at 0, which the tests assert against.
  TLoopbackListener()
  {
    FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(Loopback);
    int length = sizeof(address);
    if (FSocket == INVALID_SOCKET || bind(FSocket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(FSocket, 8) != 0 || getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    FPort = ntohs(address.sin_port);
  }
  ~TLoopbackListener() { Close(); }
  // Resetting FSocket after closing makes the destructor's later call do nothing, so the tests may
  // close a listener early.
  void Close()
  {
    if (FSocket != INVALID_SOCKET)
      closesocket(FSocket);
    FSocket = INVALID_SOCKET;
  }
  std::uint16_t Port() const { return FPort; }

private:
  SOCKET FSocket = INVALID_SOCKET;
  std::uint16_t FPort = 0;
};

class PlatformWin : public ::testing::Test
{
protected:
  // Every test in this fixture opens sockets or probes, so the socket library must be started
  // first.
  void SetUp() override { ASSERT_TRUE(platform::EnsureSocketLibrary()); }
};

} // namespace

TEST_F(PlatformWin, IcmpEchoToLoopbackIsAnsweredThroughTheIcmpHelper)
{
  // The ICMP helper is the method expected to be available here, and each echo reports which
  // method it used.
  EXPECT_EQ(platform::AvailableIcmpMethod(), platform::imIcmpApi);
  const platform::TEchoResult result = platform::SendIcmpEcho(Loopback, 2000);
  EXPECT_EQ(result.Method, platform::imIcmpApi);
  // A negative round trip means that no reply came within the 2000 ms timeout.
  EXPECT_GE(result.RoundTripMs, 0) << "no echo reply from 127.0.0.1";
  EXPECT_LT(result.RoundTripMs, 2000);
}

TEST_F(PlatformWin, TcpProbeTellsOpenFromRefused)
{
  TLoopbackListener open;
  ASSERT_NE(open.Port(), 0);
  // The second listener's port was free a moment ago and is closed at once, so a connect to it is
  // refused rather than left waiting.
  TLoopbackListener closed;
  const std::uint16_t refusedPort = closed.Port();
  ASSERT_NE(refusedPort, 0);
  closed.Close();

  // Results come back in the order of the ports given, so index 0 is the listening port and index
  // 1 the refused one.
  const std::vector<platform::TConnectProbe> probes =
    platform::ProbeTcpPorts(Loopback, {open.Port(), refusedPort}, 3000, nullptr);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(int(probes[0].Outcome), int(platform::coOpen));
  EXPECT_GE(probes[0].RTTms, 0);
  EXPECT_EQ(probes[0].SocketError, 0);
  EXPECT_EQ(int(probes[1].Outcome), int(platform::coRefused));
  // A refused port has no round trip, which is reported as -1.
  EXPECT_EQ(probes[1].RTTms, -1);
}

TEST_F(PlatformWin, TcpProbeStopsWhenCancelled)
{
  TLoopbackListener open;
  int polls = 0;
  // The callback is already true on its first poll, so the probe stops before it can decide; only
  // coRefused is ruled out, because the port is listening.
  const auto probes = platform::ProbeTcpPorts(Loopback, {open.Port()}, 3000, [&polls] { return ++polls > 0; });
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_NE(int(probes[0].Outcome), int(platform::coRefused));
}

TEST(PlatformWinText, WideTextAndSystemTextsConvertWithoutLoss)
{
  // A character outside the BMP (a surrogate pair in UTF-16) and an umlaut.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x90\xA6";
  // The 11 UTF-8 bytes (two 2-byte letters and one 4-byte character) become 7 UTF-16 units, with
  // the 4-byte character as a surrogate pair.
  const std::wstring wide = platform::Utf8ToWide(utf8);
  EXPECT_EQ(wide, std::wstring(L"Gr\u00FC\u00DF \U0001F426"));
  EXPECT_EQ(platform::WideToUtf8(wide.c_str()), utf8);
  // The length argument counts wide characters, so 2 takes only "Gr".
  EXPECT_EQ(platform::WideToUtf8(wide.c_str(), 2), "Gr");
  // A null pointer converts to an empty string in both directions.
  EXPECT_EQ(platform::FromWide(nullptr), u"");
  EXPECT_EQ(platform::WideToUtf8(nullptr), "");
  EXPECT_EQ(platform::ToWide(u"\u00FC"), L"\u00FC");
  const std::u16string text = u"x";
  EXPECT_EQ(platform::WidePointer(text)[0], L'x');

  // The system's words without the CR LF that would break a log line; none
  // for a code the system does not know.
  const std::u16string denied = platform::SystemErrorText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(denied.empty());
  EXPECT_EQ(denied.find_first_of(u"\r\n"), std::u16string::npos);
  EXPECT_NE(denied.back(), u' ');
  // A code the system has no text for gives an empty string rather than a placeholder.
  EXPECT_TRUE(platform::SystemErrorText(0x2000FFFFu).empty());
}

TEST(PlatformWinHost, NamesAndAdaptersAreRead)
{
  EXPECT_FALSE(platform::LocalComputerName().empty());
  EXPECT_FALSE(platform::LocalUserName().empty());
  const std::vector<platform::TLocalIPv4Address> addresses = platform::GetLocalIPv4Addresses();
  if (addresses.empty())
    GTEST_SKIP() << "the machine has no IPv4 interface besides loopback";
  for (const platform::TLocalIPv4Address &a : addresses) {
    // Addresses whose top byte is 127 (loopback) and the all-zero address must not be listed.
    EXPECT_NE(a.Address >> 24, 127u) << "loopback listed";
    EXPECT_NE(a.Address, 0u);
    // A mask is ones followed by zeros: its complement plus one is a power of two.
    const std::uint32_t hostBits = ~a.Mask;
    // For example, mask 0xFFFFFF00 gives host bits 0xFF, and 0xFF AND 0x100 is 0; mask 0xFF00FF00
    // gives 0x00FF00FF, and 0x00FF00FF AND 0x00FF0100 is 0x00FF0000, so it fails.
    EXPECT_EQ(hostBits & (hostBits + 1), 0u) << std::hex << a.Mask;
    // An all-zero mask passes the check above (0xFFFFFFFF plus one wraps to 0), so it is ruled out
    // separately.
    EXPECT_NE(a.Mask, 0u);
  }
}

TEST(PlatformWinHost, AddressWatcherWakesOnStop)
{
  const std::unique_ptr<platform::IAddressChangeWatcher> watcher = platform::CreateAddressChangeWatcher();
  // A null watcher means the system lacks the call, which makes the test skip rather than fail.
  if (!watcher)
    GTEST_SKIP() << "NotifyAddrChange is not available";
  // Stop comes before Wait, so Wait must report wrStopped rather than run out its 2000 ms timeout.
  watcher->Stop();
  EXPECT_EQ(watcher->Wait(2000), platform::IAddressChangeWatcher::wrStopped);
}

namespace {

// The native calls with the local server standing for an opened one: what
// the delivery does with the real enumeration when opening needs no network.
class TLocalServerApi final : public platform::ISessionApi
{
public:
  // Every call except opening and closing goes to the native API with CurrentServerHandle,
  // whatever handle the caller passes.
  TLocalServerApi() : FNative(platform::CreateNativeSessionApi()) {}
  // Returns the address of FToken as a handle that is never null; CloseServer below ignores it.
  platform::TServerHandle OpenServer(const std::u16string &) override { return &FToken; }
  bool EnumerateSessions(platform::TServerHandle, std::uint32_t AReserved, std::uint32_t AVersion,
                         platform::TSessionArray &AArray) override
  {
    return FNative->EnumerateSessions(platform::CurrentServerHandle, AReserved, AVersion, AArray);
  }
  bool SendSessionMessage(platform::TServerHandle, std::uint32_t ASessionId, const std::u16string &ATitle,
                          std::uint32_t ATitleBytes, const std::u16string &AText, std::uint32_t ATextBytes,
                          std::uint32_t AStyle, std::uint32_t ATimeoutSeconds, std::uint32_t &AResponse,
                          bool AWait) override
  {
    return FNative->SendSessionMessage(platform::CurrentServerHandle, ASessionId, ATitle, ATitleBytes, AText,
                                       ATextBytes, AStyle, ATimeoutSeconds, AResponse, AWait);
  }
  void FreeMemory(void *AMemory) override { FNative->FreeMemory(AMemory); }
  void CloseServer(platform::TServerHandle) override {}
  std::uint32_t LastError() override { return FNative->LastError(); }
  std::u16string SystemMessage(std::uint32_t ACode) override { return FNative->SystemMessage(ACode); }

private:
  std::unique_ptr<platform::ISessionApi> FNative;
  int FToken = 0;
};

} // namespace

TEST(PlatformWinSessions, OpeningAComputerGivesAHandleOrTheSystemsReason)
{
  const std::unique_ptr<platform::ISessionApi> api = platform::CreateNativeSessionApi();
  // Opening the local machine by address may succeed or fail; a success ends the test, and a
  // failure is checked for its code and text.
  const platform::TServerHandle server = api->OpenServer(u"127.0.0.1");
  if (server) {
    api->CloseServer(server);
    return;
  }
  const std::uint32_t code = api->LastError();
  ASSERT_NE(code, 0u) << "a failed open must leave its error code";
  const std::u16string text = api->SystemMessage(code);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(u'\n'), std::u16string::npos);
  // The delivery reports the same code and text.
  try {
    // Sending through the same API must fail with the code of the failed open, and with its system
    // text at the start of the exception's message.
    SendMessageToServer(*api, u"127.0.0.1"_s, u"T"_s, u"x"_s, 0x40, 5, ssAllSessions);
    ADD_FAILURE() << "a send through an unopened server succeeded";
  } catch (const ESendMessageException &e) {
    EXPECT_EQ(e.ErrorCode(), code);
    EXPECT_TRUE(e.Message().startsWith(QString::fromStdU16String(text))) << e.Message().toStdString();
  }
  // The stub skip comes last, so the code and message checks above still run under Wine.
  if (code == ERROR_CALL_NOT_IMPLEMENTED && IsWine())
    GTEST_SKIP() << "Wine's WTSOpenServerW is a stub: " << QString::fromStdU16String(text).toStdString();
}

TEST(PlatformWinSessions, AnEmptyEnumerationIsNoActiveSessions)
{
  TLocalServerApi api;
  platform::TSessionArray sessions;
  // The handle argument is ignored by TLocalServerApi, so &api only fills the slot; the native
  // array's memory is freed before the skip below.
  ASSERT_TRUE(api.EnumerateSessions(&api, 0, 1, sessions)) << api.LastError();
  const bool empty = sessions.Sessions.empty();
  api.FreeMemory(sessions.Memory);
  if (!empty)
    GTEST_SKIP() << "this machine has sessions: the empty enumeration needs Wine's WTSEnumerateSessionsW";
  try {
    // With no sessions, the send fails with its own message and error code 0 rather than a system
    // code.
    SendMessageToServer(api, u"127.0.0.1"_s, u"T"_s, u"x"_s, 0x40, 5, ssAllSessions);
    ADD_FAILURE() << "a send without sessions succeeded";
  } catch (const ESendMessageException &e) {
    EXPECT_EQ(e.Message(), u"No active sessions"_s);
    EXPECT_EQ(e.ErrorCode(), 0u);
  }
}

namespace {

class PlatformWinSecrets : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The serializers must be registered before the factory can pick one by file extension.
    RegisterComputerListSerializers();
    SetSecretProtection(nullptr); // the real DPAPI
  }
};

} // namespace

TEST_F(PlatformWinSecrets, DpapiSealsAndOpensAListPassword)
{
  QTemporaryDir dir;
  const std::unique_ptr<TComputerList> sample = ComputerListTest::SampleList();
  // Each format is saved with its password, its bytes are searched for the clear text, and the
  // file is loaded again to give back the same password.
  for (const QString &name : {u"p.json"_s, u"p.xml"_s, u"p.rhf"_s}) {
    const QString file = dir.filePath(name);
    auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(file);
    serializer->SaveToFile(sample.get(), file, true);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_FALSE(bytes.contains(ComputerListTest::LongPassword.toUtf8())) << "password stored in clear";
    TComputerList loaded;
    TComputerListSerializerFactory::CreateSerializerByExtension(file)->LoadFromFile(&loaded, file, true);
    // The sample list's first child is the group that carries the long password.
    auto *office = static_cast<TGroupObject *>(loaded.GetChild(0));
    EXPECT_EQ(office->UserPassword(), ComputerListTest::LongPassword) << name.toStdString();
  }
}

TEST_F(PlatformWinSecrets, DpapiSealsTheSendingAccountAndRefusesADamagedSeal)
{
  TSendAccount account;
  account.User = u"admin"_s;
  // A non-ASCII letter and a character outside the BMP check that the seal keeps UTF-16 text
  // whole.
  account.SetPassword(u"p\u00E4ss \U0001F600"_s);
  ASSERT_TRUE(account.HasPassword());
  const QByteArray blob = QByteArray::fromBase64(account.SealedPassword.toLatin1());
  const QString clear = u"p\u00E4ss"_s;
  EXPECT_FALSE(blob.contains(clear.toUtf8()));
  // The clear text is searched for both as UTF-8 and as raw UTF-16 bytes, so neither encoding may
  // show through the seal.
  EXPECT_FALSE(blob.contains(QByteArray(reinterpret_cast<const char *>(clear.utf16()), clear.size() * 2)));
  EXPECT_EQ(account.Password(), u"p\u00E4ss \U0001F600"_s);

  QByteArray sealed = QByteArray::fromBase64(account.SealedPassword.toLatin1());
  ASSERT_GT(sealed.size(), 8);
  // Flipping one bit five bytes from the end damages the seal; reading the password must then
  // throw instead of returning altered text.
  sealed[sealed.size() - 5] = char(sealed[sealed.size() - 5] ^ 0x01);
  account.SealedPassword = QString::fromLatin1(sealed.toBase64());
  EXPECT_THROW((void)account.Password(), ESecretProtectionError);
}

TEST(PlatformWinRegistry, InstallerLanguageComesFromTheRegistry)
{
  const wchar_t *const keyPath = L"Software\\Tarnwick\\Seatwarden";
  HKEY key = nullptr;
  DWORD disposition = 0;
  // The key is created if it is absent, and disposition records whether this test created it, so
  // that only then is it deleted afterwards.
  const LSTATUS created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                          nullptr, &key, &disposition);
  if (created == ERROR_ACCESS_DENIED)
    GTEST_SKIP() << "writing HKEY_LOCAL_MACHINE needs an administrator";
  ASSERT_EQ(created, ERROR_SUCCESS);
  // Keep what an installation may have stored there.
  wchar_t previous[64] = {};
  // One character is held back from the size given, so the zeroed buffer stays terminated even if
  // the stored value was not.
  DWORD previousSize = sizeof(previous) - sizeof(wchar_t);
  DWORD previousType = 0;
  const bool hadValue = RegQueryValueExW(key, L"DefaultLang", nullptr, &previousType,
                                         reinterpret_cast<BYTE *>(previous), &previousSize) == ERROR_SUCCESS;
  const auto set = [key](const wchar_t *AValue) {
    return RegSetValueExW(key, L"DefaultLang", 0, REG_SZ, reinterpret_cast<const BYTE *>(AValue),
                          DWORD((wcslen(AValue) + 1) * sizeof(wchar_t)));
  };
  ASSERT_EQ(set(L"de"), ERROR_SUCCESS);
  EXPECT_EQ(platform::CreateSystemEnvironment()->InstallerLanguageCode(), u"de");
  ASSERT_EQ(RegDeleteValueW(key, L"DefaultLang"), ERROR_SUCCESS);
  // With the value deleted, the installer language code is empty.
  EXPECT_EQ(platform::CreateSystemEnvironment()->InstallerLanguageCode(), u"");

  // An earlier value is written back with its original type and size before the key is closed.
  if (hadValue)
    RegSetValueExW(key, L"DefaultLang", 0, previousType, reinterpret_cast<const BYTE *>(previous), previousSize);
  RegCloseKey(key);
  if (disposition == REG_CREATED_NEW_KEY)
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath);
}

TEST(PlatformWinEnvironment, KnownFoldersExist)
{
  const auto environment = platform::CreateSystemEnvironment();
  // Each folder must be non-empty, must have no trailing backslash and must exist on disk.
  for (const std::u16string &folder : {environment->UserAppDataFolder(), environment->CommonAppDataFolder()}) {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), u'\\');
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(folder.c_str()));
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  }
}

// A service, or a task that runs while nobody is logged on, gets a window
// station nobody sees: a window there would wait for ever. A chosen Qt
// platform (offscreen) still runs the window.
TEST(PlatformWinEnvironment, AHiddenWindowStationHasNoDisplayUnlessAPlatformIsChosen)
{
  wchar_t chosen[64] = {};
  // The current QT_QPA_PLATFORM is saved so that it can be restored at the end.
  const bool hadChoice = GetEnvironmentVariableW(L"QT_QPA_PLATFORM", chosen, 64) > 0;
  HWINSTA original = GetProcessWindowStation();
  HWINSTA hidden = CreateWindowStationW(L"pp-test-hidden", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(hidden, nullptr) << GetLastError();
  USEROBJECTFLAGS flags{};
  ASSERT_TRUE(GetUserObjectInformationW(hidden, UOI_FLAGS, &flags, sizeof(flags), nullptr));
  // The new station must not be visible, or the check below would prove nothing.
  ASSERT_EQ(flags.dwFlags & WSF_VISIBLE, 0u);
  ASSERT_TRUE(SetProcessWindowStation(hidden));
  // With no platform chosen, HasDisplay must answer no in the hidden station; with offscreen
  // chosen, it must answer yes.
  SetEnvironmentVariableW(L"QT_QPA_PLATFORM", nullptr);
  const bool hiddenHasDisplay = platform::HasDisplay();
  SetEnvironmentVariableW(L"QT_QPA_PLATFORM", L"offscreen");
  const bool offscreenHasDisplay = platform::HasDisplay();
  // The original station and variable are restored before the results are checked, so the
  // remaining tests run in the usual station.
  SetProcessWindowStation(original);
  CloseWindowStation(hidden);
  SetEnvironmentVariableW(L"QT_QPA_PLATFORM", hadChoice ? chosen : nullptr);
  EXPECT_FALSE(hiddenHasDisplay);
  EXPECT_TRUE(offscreenHasDisplay);
}

TEST(PlatformWinNeighbours, TheTableIsReadAndAgreesWithTheHostsUnderWine)
{
  std::vector<platform::TNeighbourEntry> entries;
  ASSERT_TRUE(platform::ReadNeighbourTable(entries));
  for (const platform::TNeighbourEntry &e : entries) {
    // Each entry's type must lie in 1 to 4 and its hardware address must fit in 8 bytes.
    EXPECT_GE(e.Type, 1u);
    EXPECT_LE(e.Type, 4u);
    EXPECT_LE(e.PhysicalLength, 8u);
  }
  // Wine builds the table from the Linux one: every complete Linux entry
  // must be there with the same hardware address.
  if (!IsWine())
    return;
  // Wine maps the Linux root to drive Z:, so this path reads the host's /proc/net/arp.
  std::ifstream hostTable("Z:\\proc\\net\\arp");
  if (!hostTable)
    GTEST_SKIP() << "the host's neighbour table (/proc/net/arp) cannot be read through Wine";
  std::string line;
  // The first line is the column header, so it is skipped.
  std::getline(hostTable, line);
  int compared = 0;
  while (std::getline(hostTable, line)) {
    std::istringstream fields(line);
    std::string address, hwType, flags, mac;
    // Lines that do not parse into four fields, or whose hex flags lack bit 0x2 (a complete
    // entry), are skipped.
    if (!(fields >> address >> hwType >> flags >> mac) || !(std::stoul(flags, nullptr, 16) & 0x2))
      continue;
    unsigned a[4] = {}, m[6] = {};
    ASSERT_EQ(std::sscanf(address.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]), 4);
    ASSERT_EQ(std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), 6);
    const std::uint32_t ip = (a[0] << 24) | (a[1] << 16) | (a[2] << 8) | a[3];
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [ip](const platform::TNeighbourEntry &e) { return e.Address == ip; });
    ASSERT_NE(found, entries.end()) << address << " missing";
    ASSERT_EQ(found->PhysicalLength, 6u) << address;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(found->Physical[std::size_t(i)], m[i]) << address;
    ++compared;
  }
  // If no line was complete, nothing was compared, and the test skips instead of passing.
  if (compared == 0)
    GTEST_SKIP() << "the host's neighbour table has no complete entry to compare";
}

TEST(PlatformWinShell, OpensAHarmlessProgramAndReportsAMissingFile)
{
  QTemporaryDir dir;
  const QString marker = QDir::toNativeSeparators(dir.filePath(u"marker.txt"_s));
  // cmd writes "done" into marker.txt, which gives the test visible proof that the program started
  // by the shell ran.
  const std::u16string parameters = QString(u"/c echo done> \""_s + marker + u"\""_s).toStdU16String();
  std::u16string error;
  ASSERT_TRUE(platform::ShellExecuteFile(u"open", u"cmd.exe", parameters,
                                         QDir::toNativeSeparators(dir.path()).toStdU16String(), SW_HIDE, error))
    << QString::fromStdU16String(error).toStdString();
  bool written = false;
  // The started program runs on its own, so the file is polled every 50 ms, at most 200 times
  // (about 10 s).
  for (int i = 0; i < 200 && !written; ++i) {
    QThread::msleep(50);
    written = QFileInfo(marker).size() > 0;
  }
  EXPECT_TRUE(written) << "the program the shell started did not run";

  // A missing program must fail and fill in the error text.
  EXPECT_FALSE(platform::ShellExecuteFile(u"open", u"Z:\\no-such-folder\\nothing-here.exe", u"", u"", SW_HIDE, error));
  EXPECT_FALSE(error.empty());
}

namespace {

QString NativePath(const char *APath)
{
  // Turns a build-time path into an absolute path with backslashes for the Win32 calls.
  return QDir::toNativeSeparators(QFileInfo(QString::fromUtf8(APath)).absoluteFilePath());
}

} // namespace

TEST(PlatformWinSignature, PinnedSignerPassesAndAChangedByteIsRefused)
{
#ifndef PP_SIGNED_SAMPLE
  GTEST_SKIP() << "openssl and osslsigncode were not found at build time: no signed sample";
#else
  QFile pinFile(QString::fromUtf8(PP_SIGNER_SHA256_FILE));
  ASSERT_TRUE(pinFile.open(QIODevice::ReadOnly));
  const std::string pin = pinFile.readAll().trimmed().toStdString();
  // The pin must be 64 hex characters, the size of a SHA-256 fingerprint.
  ASSERT_EQ(pin.size(), 64u);
  const std::u16string signedPath = NativePath(PP_SIGNED_SAMPLE).toStdU16String();

  // The file is checked once with the pin and once without, so trust from the pin can be told
  // apart from the system's own trust.
  const platform::TFileSignatureCheck pinned = platform::VerifyFileSignature(signedPath, {pin});
  const platform::TFileSignatureCheck unpinned = platform::VerifyFileSignature(signedPath, {});
  const std::string status = QString::number(pinned.Status, 16).toStdString();
  const std::string text = QString::fromStdU16String(unpinned.Error).toStdString();
  EXPECT_EQ(pinned.SignerSha256, pin);
  EXPECT_TRUE(pinned.Passed) << "status 0x" << status;
  // The test certificate has no trusted root: only the pin vouches for it.
  // Wine's trust provider does not check the chain's root and trusts it.
  const bool wineTrustsUnknownRoots = IsWine() && unpinned.TrustedBySystem;
  if (!wineTrustsUnknownRoots) {
    EXPECT_FALSE(pinned.TrustedBySystem);
    EXPECT_TRUE(pinned.TrustedByPin);
    EXPECT_FALSE(unpinned.Passed);
    EXPECT_FALSE(unpinned.Error.empty());
  }

  // One changed byte inside the signed code.
  QTemporaryDir dir;
  const QString changed = dir.filePath(u"changed.exe"_s);
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(PP_SIGNED_SAMPLE), changed));
  QFile file(changed);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  ASSERT_GT(bytes.size(), 0x600);
  // The byte at 0x500 is flipped; the size assertion ensures it exists, and the digest check must
  // then fail with TRUST_E_BAD_DIGEST even though the pin matches.
  bytes[0x500] = char(bytes[0x500] ^ 0x01);
  file.seek(0);
  file.write(bytes);
  file.close();
  const platform::TFileSignatureCheck damaged =
    platform::VerifyFileSignature(QDir::toNativeSeparators(changed).toStdU16String(), {pin});
  EXPECT_FALSE(damaged.Passed) << "a changed file passed";
  EXPECT_EQ(damaged.Status, std::uint32_t(TRUST_E_BAD_DIGEST)) << std::hex << damaged.Status;

  const platform::TFileSignatureCheck unsignedFile =
    platform::VerifyFileSignature(NativePath(PP_UNSIGNED_SAMPLE).toStdU16String(), {pin});
  EXPECT_FALSE(unsignedFile.Passed);
  EXPECT_EQ(unsignedFile.Status, std::uint32_t(TRUST_E_NOSIGNATURE)) << std::hex << unsignedFile.Status;
  // The skip comes after the damaged-file and unsigned-file checks, so those still count under
  // Wine.
  if (wineTrustsUnknownRoots)
    GTEST_SKIP() << "Wine's WinVerifyTrust trusts a signer whose root is not trusted (status 0 for the test "
                    "certificate): the pin decision was not exercised; the changed byte and the missing "
                    "signature were refused";
#endif
}

// The update check gets the Windows installer as a package (.msi), signed
// like the executables.
TEST(PlatformWinSignature, PinnedSignerPassesForAnInstallerPackage)
{
#ifndef PP_SIGNED_PACKAGE
  GTEST_SKIP() << "wixl, openssl or osslsigncode were not found at build time: no signed package";
#else
  QFile pinFile(QString::fromUtf8(PP_SIGNER_SHA256_FILE));
  ASSERT_TRUE(pinFile.open(QIODevice::ReadOnly));
  const std::string pin = pinFile.readAll().trimmed().toStdString();
  const platform::TFileSignatureCheck pinned =
    platform::VerifyFileSignature(NativePath(PP_SIGNED_PACKAGE).toStdU16String(), {pin});
  EXPECT_TRUE(pinned.Passed) << "status 0x" << std::hex << pinned.Status;
  EXPECT_EQ(pinned.SignerSha256, pin);
  const platform::TFileSignatureCheck unsignedPackage =
    platform::VerifyFileSignature(NativePath(PP_UNSIGNED_PACKAGE).toStdU16String(), {pin});
  EXPECT_FALSE(unsignedPackage.Passed);
  // An unsigned package fails and yields no signer fingerprint.
  EXPECT_TRUE(unsignedPackage.SignerSha256.empty());
#endif
}

#ifdef PP_PROGRAM_EXE
TEST(PlatformWinProgram, TheExecutableCarriesItsVersionAndIcon)
{
  const std::wstring exe = NativePath(PP_PROGRAM_EXE).toStdWString();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize));
  // The fixed version packs four 16-bit parts into two 32-bit words, high half first, so
  // 0x00020003 and 0x00040005 read as 2.3.4.5.
  const QString fixedVersion = u"%1.%2.%3.%4"_s.arg(HIWORD(fixed->dwFileVersionMS))
                                 .arg(LOWORD(fixed->dwFileVersionMS))
                                 .arg(HIWORD(fixed->dwFileVersionLS))
                                 .arg(LOWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(fixedVersion, QStringLiteral(PP_PROGRAM_VERSION));
  // Looks up a named entry in one string table; a missing entry gives an empty QString, which then
  // fails the comparison.
  const auto text = [&info](const wchar_t *AName) {
    wchar_t *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + AName;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
      return QString();
    return QString::fromWCharArray(value);
  };
  EXPECT_EQ(text(L"FileVersion"), QStringLiteral(PP_PROGRAM_VERSION));
  EXPECT_EQ(text(L"CompanyName"), QStringLiteral(PP_PROGRAM_COMPANY));
  EXPECT_EQ(text(L"ProductName"), QStringLiteral(PP_PROGRAM_PRODUCT));
  EXPECT_EQ(text(L"OriginalFilename"), u"pigeonpost.exe"_s);

  const HMODULE module =
    LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr)
    << "no application icon";
  // The icon must load at 32 by 32, and the loaded copy is destroyed before the module is freed.
  const HICON icon = static_cast<HICON>(LoadImageW(module, L"IDI_ICON1", IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon)
    DestroyIcon(icon);
  FreeLibrary(module);
}
#endif
