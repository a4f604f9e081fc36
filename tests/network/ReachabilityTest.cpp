// Reachability against real peers on the loopback network.
#include "network/NetworkReachability.h"
#include "network/NetworkStatusPoller.h"
#include "common/CommonTasks.h"
#include "platform/NetworkProbe.h"

#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"
#include "support/SetupSkip.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using TClock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so a wall-clock change during a test cannot distort the measured
// durations that the timing assertions compare against.
std::int64_t MsSince(TClock::time_point AStart)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count();
}

// A TCP socket bound to 127.0.0.1 on a free port.
struct TLocalSocket
{
  // -1 means no descriptor; Close checks it and resets it, so calling Close and then the
  // destructor closes the socket once.
  int Fd = -1;
  std::uint16_t Port = 0;
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; Port stays
  // 0 if either call fails, which the tests assert against. A negative ABacklog leaves the socket
  // bound but not listening, so a connect to that port is refused; 0 or more makes it a listener.
  explicit TLocalSocket(int ABacklog = -1)
  {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (::bind(Fd, reinterpret_cast<sockaddr *>(&sa), len) == 0 &&
        ::getsockname(Fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
      Port = ntohs(sa.sin_port);
    if (ABacklog >= 0)
      ::listen(Fd, ABacklog);
  }
  // The destructor closes the descriptor, so the socket lives exactly as long as the object;
  // containers of these are reserved up front so they never move their elements.
  ~TLocalSocket() { Close(); }
  void Close()
  {
    if (Fd >= 0)
      ::close(Fd);
    Fd = -1;
  }
};

// Fills the accept queue of a listener that never accepts: SYNs to it then
// go unanswered, as to a silent host. AClients keeps the queued connections.
bool FillAcceptQueue(const TLocalSocket &AListener, std::vector<TLocalSocket> &AClients)
{
  AClients.reserve(16); // no reallocation: a copy would close a queued connection
  // Each client makes a non-blocking connect. While the listener's queue has room, the connect
  // completes and poll sees POLLOUT. Once the queue is full, the SYN goes unanswered and poll
  // times out after 500 ms, which is the signal to return true. If all 16 connects complete, the
  // function returns false and the caller's assertion fails.
  for (int i = 0; i < 16; ++i) {
    TLocalSocket &client = AClients.emplace_back();
    ::fcntl(client.Fd, F_SETFL, O_NONBLOCK);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(AListener.Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client.Fd, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    // POLLOUT reports that a non-blocking connect has finished, whether it succeeded or failed.
    pollfd pfd{client.Fd, POLLOUT, 0};
    if (::poll(&pfd, 1, 500) == 0) // a loopback connect completes in microseconds when queued
      return true;
  }
  return false;
}

// A port that was bound and released: nothing listens there, the kernel refuses.
std::uint16_t ClosedPort()
{
  // The socket is bound but never listens, and is closed on return. The port it held then has
  // nothing behind it, so a connect there gets a refusal instead of silence.
  TLocalSocket s;
  return s.Port;
}

// Tests never reach a real name server.
struct TStubResolver
{
  TStubResolver()
  {
    SetReachabilityResolver(
      [](const QString &AHost) -> QString { return SameName(AHost) ? u"127.0.0.1"_s : QString(); });
  }
  ~TStubResolver() { SetReachabilityResolver(nullptr); }
  static bool SameName(const QString &AHost) { return AHost == u"loopback-peer"_s; }
};

} // namespace

// Octets are read as decimal, so "010" is 10. A three-part address or an octet above 255 gives 0.
// Timeouts are clamped to 1..10000 and ports to 1..65535, so 0 and -5 both become 1, and 70000
// becomes 65535.
TEST(Reachability, AddressHelpersAndClamps)
{
  EXPECT_EQ(IPv4ToUInt32(u"010.0.0.1"_s), 0x0A000001u); // decimal, never octal
  EXPECT_EQ(IPv4ToUInt32(u"10.0.0"_s), 0u);
  EXPECT_EQ(IPv4ToUInt32(u"10.0.0.256"_s), 0u);
  EXPECT_EQ(UInt32ToIPv4(0xC0A80001u), u"192.168.0.1"_s);
  EXPECT_EQ(ClampCheckTimeout(0), 1u);
  EXPECT_EQ(ClampCheckTimeout(-5), 1u);
  EXPECT_EQ(ClampCheckTimeout(300), 300u);
  EXPECT_EQ(ClampCheckTimeout(20000), 10000u);
  EXPECT_EQ(ClampCheckPort(0), 1u);
  EXPECT_EQ(ClampCheckPort(139), 139u);
  EXPECT_EQ(ClampCheckPort(70000), 65535u);
}

TEST(Reachability, OpenRefusedAndSkippedPorts)
{
  // The open port is served by an outside program, as a real peer would be.
  QProcess peer;
  // The child prints its bound port and then blocks reading stdin. It keeps listening until
  // closeWriteChannel ends that read.
  peer.start(u"python3"_s, {u"-c"_s, u"import socket,sys\n"
                                     "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(16)\n"
                                     "print(s.getsockname()[1], flush=True); sys.stdin.read()"_s});
  if (!peer.waitForStarted(5000) || !peer.waitForReadyRead(10000))
    PP_SKIP_UNLESS_SET_UP("python3 is not available to serve a port");
  const std::uint16_t open = std::uint16_t(peer.readAllStandardOutput().trimmed().toUInt());
  ASSERT_NE(open, 0);
  const std::uint16_t closed = ClosedPort();
  TStubResolver resolver;

  // An open port answers with a round-trip time between 0 and the 300 ms limit.
  const std::int32_t rtt = CheckPort(u"127.0.0.1"_s, open, 300);
  EXPECT_GE(rtt, 0);
  EXPECT_LE(rtt, 300);
  EXPECT_TRUE(IsPortOpen(u"loopback-peer"_s, open, 300)); // a name goes through the resolver
  EXPECT_TRUE(CheckHostState(u"127.0.0.1"_s, cstTCPConnect, 300, open));

  const auto start = TClock::now();
  // Results come back in the order of the requested ports. Port 0 cannot be dialled and is
  // reported silent with RTT -1, while the released port is refused, also with -1.
  const std::vector<TPortResult> results = CheckPorts(u"127.0.0.1"_s, {open, 0, closed}, 5000);
  // A refusal ends the wait long before the time-out (timing itself is measured in bench/).
  EXPECT_LT(MsSince(start), 2500);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Outcome, poOpen);
  EXPECT_GE(results[0].RTTms, 0);
  EXPECT_EQ(results[1].Outcome, poSilent);
  EXPECT_EQ(results[1].RTTms, -1);
  EXPECT_EQ(results[2].Outcome, poRefused);
  EXPECT_EQ(results[2].RTTms, -1);
  // A refused port makes a TCP-connect state check fail.
  EXPECT_FALSE(CheckHostState(u"127.0.0.1"_s, cstTCPConnect, 300, closed));
  peer.closeWriteChannel();
  peer.waitForFinished(5000);
}

TEST(Reachability, PortWhoseSynsAreDroppedIsSilentAfterTheTimeout)
{
  // A listener that never accepts, with its queue filled: further SYNs go unanswered.
  TLocalSocket listener(0);
  ASSERT_NE(listener.Port, 0);
  std::vector<TLocalSocket> clients;
  ASSERT_TRUE(FillAcceptQueue(listener, clients)) << "the accept queue did not fill";

  const auto start = TClock::now();
  // A dropped SYN gets no answer, so CheckPort gives -1 only after roughly the whole 300 ms limit;
  // the lower bound of 250 allows for timer slack.
  EXPECT_EQ(CheckPort(u"127.0.0.1"_s, listener.Port, 300), -1);
  const std::int64_t elapsed = MsSince(start);
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 5000);
  EXPECT_EQ(CheckPorts(u"127.0.0.1"_s, {listener.Port}, 300).front().Outcome, poSilent);

  // Cancellation stops the wait between slices.
  const ICancellationTokenSourcePtr source = TCancellationTokenSource::Create();
  // The source is cancelled after 100 ms. CheckPorts, given a 10000 ms limit, must return well
  // before that limit, and the unanswered port still counts as silent.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source->Cancel();
  });
  const auto cancelStart = TClock::now();
  const std::vector<TPortResult> cancelled = CheckPorts(u"127.0.0.1"_s, {listener.Port}, 10000, source->GetToken());
  canceller.join();
  EXPECT_LT(MsSince(cancelStart), 5000);
  EXPECT_EQ(cancelled.front().Outcome, poSilent);
}

TEST(Reachability, TwoHundredPortsAtOnceAboveDescriptor1023)
{
  // Occupy the low descriptors so that the probe sockets get numbers above
  // 1023, where select() would fail; poll() must not care.
  std::vector<int> filler;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Only the soft limit is raised, and only when the hard limit allows 1600. Otherwise no filler
  // is opened and the probes use whatever descriptors are free.
  if (limit.rlim_cur < 1600 && limit.rlim_max >= 1600) {
    limit.rlim_cur = 1600;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur >= 1600)
    while (filler.size() < 1030) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        break;
      filler.push_back(fd);
    }

  std::vector<TLocalSocket> listeners;
  // Reserving 150 slots keeps the vector from reallocating, which would move sockets that have to
  // stay open for the whole check.
  listeners.reserve(150);
  std::vector<std::uint16_t> ports;
  // The first 150 ports are listeners with a backlog of 64 and the last 50 are released ports, so
  // results[0..149] must all be open and results[150..199] all refused.
  for (int i = 0; i < 150; ++i)
    ports.push_back(listeners.emplace_back(64).Port);
  for (int i = 0; i < 50; ++i)
    ports.push_back(ClosedPort());

  const std::vector<TPortResult> results = CheckPorts(u"127.0.0.1"_s, ports, 3000);
  ASSERT_EQ(results.size(), 200u);
  int open = 0, refused = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    if (i < 150) {
      open += results[i].Outcome == poOpen;
      EXPECT_GE(results[i].RTTms, 0);
    } else {
      refused += results[i].Outcome == poRefused;
    }
  }
  EXPECT_EQ(open, 150);
  EXPECT_EQ(refused, 50);
  // The filler descriptors are closed only after the check, so they keep the probe sockets high
  // for its whole duration.
  for (int fd : filler)
    ::close(fd);
}

TEST(Reachability, NamesThatDoNotResolveAreNotProbed)
{
  // Apart from the exact name "loopback-peer", no name resolves, so "no-such-host" never yields an
  // address to probe.
  TStubResolver resolver;
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  const TLogLevel level = GlobalLogger()->GetMinLevel();
  // The failure is logged at debug level, so the level is lowered for the test and restored
  // afterwards.
  GlobalLogger()->SetMinLevel(llDebug);

  EXPECT_EQ(PingHost(u"no-such-host"_s, 300), -1);
  EXPECT_FALSE(IsHostReachable(u""_s, 300));
  EXPECT_EQ(CheckPort(u"no-such-host"_s, 80, 300), -1);
  // With cstNone the host counts as up without any probe, even though its name does not resolve;
  // with cstPing it does not.
  EXPECT_TRUE(CheckHostState(u"no-such-host"_s, cstNone, 300, 80));
  EXPECT_FALSE(CheckHostState(u"no-such-host"_s, cstPing, 300, 80));

  // Records are read only after the logger reports idle, so a line still being written is not
  // missed.
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  GlobalLogger()->SetMinLevel(level);
  GlobalLogger()->RemoveWriter(writer);
  bool logged = false;
  for (const TLogRecord &r : writer->Records())
    logged |= r.FCategory == u"NetworkUtils"_s && r.FLevel == llDebug &&
              r.FMessage == u"CheckPorts: no-such-host is not an address this can dial"_s;
  EXPECT_TRUE(logged);
}

TEST(Reachability, PingAnswersOnLoopbackAlsoInParallel)
{
  const platform::TIcmpMethod method = platform::AvailableIcmpMethod();
  if (method == platform::imNone)
    GTEST_SKIP() << "no ICMP method is allowed for this user";
  RecordProperty("IcmpMethod", platform::IcmpMethodName(method));
  std::printf("ICMP method for uid %d: %s\n", int(::getuid()), platform::IcmpMethodName(method));

  const std::int32_t rtt = PingHost(u"127.0.0.2"_s, 1000);
  EXPECT_GE(rtt, 0);
  EXPECT_LE(rtt, 1000);
  EXPECT_TRUE(CheckHostState(u"127.0.0.2"_s, cstPing, 1000, 0));

  // Every request has its own identifier: parallel pings each see their own reply.
  std::vector<std::int32_t> results(16, -3);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = PingHost(u"127.0.0."_s + QString::number(i + 1), 2000); });
  for (std::thread &t : threads)
    t.join();
  for (size_t i = 0; i < results.size(); ++i)
    EXPECT_GE(results[i], 0) << "127.0.0." << i + 1;
}

TEST(Reachability, PingWorksForAnUnprivilegedUser)
{
  // Switching to nobody needs root and runuser; without them the test is skipped.
  if (::getuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0)
    PP_SKIP_UNLESS_SET_UP("needs root and runuser to switch to the user nobody");
  const QString driver = QStringLiteral(PP_PING_DRIVER);
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(u"/usr/sbin/runuser"_s, {u"-u"_s, u"nobody"_s, u"--"_s, driver, u"127.0.0.2"_s});
  ASSERT_TRUE(process.waitForFinished(30000));
  const QString output = QString::fromLocal8Bit(process.readAll());
  std::printf("as nobody: %s", qPrintable(output));
  // When nobody cannot read or run the driver from the build folder, the test skips instead of
  // failing.
  if (output.contains(u"Permission denied"_s) || output.contains(u"cannot execute"_s))
    GTEST_SKIP() << "the user nobody cannot run the driver from this build folder: " << output.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(u"method="_s)) << output.toStdString();
  EXPECT_FALSE(output.contains(u"method=none"_s)) << output.toStdString();
}

TEST(Reachability, PingUsesADatagramSocketWhereTheSystemAllowsIt)
{
  // ping_group_range is per network namespace: a private one lets nobody use
  // ICMP datagram sockets there without touching the machine's setting.
  if (::getuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0)
    PP_SKIP_UNLESS_SET_UP("needs root to create a network namespace");
  // Adding the process id gives a namespace name that will not clash with another concurrent run.
  const QString ns = u"pp-ping-%1"_s.arg(::getpid());
  // Returns the process's exit code, or -1 if the process runs past 30 s or does not exit
  // normally. When AOutput is given, it also fills it with the merged stdout and stderr.
  const auto run = [](const QStringList &AArgs, QString *AOutput = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AArgs.front(), AArgs.mid(1));
    if (!p.waitForFinished(30000))
      return -1;
    if (AOutput)
      *AOutput = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  if (run({u"ip"_s, u"netns"_s, u"add"_s, ns}) != 0)
    GTEST_SKIP() << "network namespaces are not available";
  // The cleanup runs in its destructor, so the namespace is deleted even when an ASSERT below
  // returns early.
  struct TCleanup
  {
    std::function<void()> Fn;
    ~TCleanup() { Fn(); }
  } cleanup{[&] { run({u"ip"_s, u"netns"_s, u"del"_s, ns}); }};
  ASSERT_EQ(run({u"ip"_s, u"-n"_s, ns, u"link"_s, u"set"_s, u"lo"_s, u"up"_s}), 0);
  // The range 0..2147483647 admits every group id, so nobody may open ICMP datagram sockets in
  // this namespace.
  ASSERT_EQ(
    run({u"ip"_s, u"netns"_s, u"exec"_s, ns, u"sysctl"_s, u"-qw"_s, u"net.ipv4.ping_group_range=0 2147483647"_s}), 0);
  QString output;
  const int code = run({u"ip"_s, u"netns"_s, u"exec"_s, ns, u"/usr/sbin/runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s,
                        QStringLiteral(PP_PING_DRIVER), u"127.0.0.2"_s},
                       &output);
  std::printf("as nobody with ICMP datagram sockets allowed: %s", qPrintable(output));
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains(u"method=ICMP datagram socket"_s)) << output.toStdString();
}

// A status check of many silent computers leaves room on the shared pool:
// work started meanwhile (a send, a scan, a tool's look-up) runs before a
// single check has ended, instead of queueing behind the whole batch.
TEST(Reachability, LongStatusCheckLeavesThePoolRoomForOtherWork)
{
  TLocalSocket listener(0);
  ASSERT_NE(listener.Port, 0);
  std::vector<TLocalSocket> clients;
  ASSERT_TRUE(FillAcceptQueue(listener, clients)) << "the accept queue did not fill";

  TStatusPoller poller(u"Test"_s);
  poller.SetCheckState(cstTCPConnect);
  poller.SetCheckTCPPort(listener.Port);
  poller.SetCheckTimeout(3000);
  const int names = 2 * ApplicationThreadPool().maxThreadCount();
  poller.CheckNames(QStringList(names, u"127.0.0.1"_s));
  ASSERT_EQ(poller.PendingChecks(), names);

  std::atomic<int> pendingWhenRun{-1};
  RunInBackground([&] { pendingWhenRun = poller.PendingChecks(); });
  const auto start = TClock::now();
  while (pendingWhenRun.load() < 0 && MsSince(start) < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pendingWhenRun.load(), names) << "the task waited for checks to end";
  // Stop ends the outstanding checks, so WaitForBackgroundTasks can finish within its 30 s limit.
  poller.Stop();
  ASSERT_TRUE(WaitForBackgroundTasks(30000));
}
