// A status check of the whole list (TComputerListController::Update, TCP
// connect check) over 1 000 addresses, half of them listening and half
// refusing, against the ideal hosts / workers x one check's time:
//
// - on loopback (127.0.1.1..127.0.4.250), where one check is a few syscalls
//   and the ratio measures nothing but per-check overhead on this machine's
//   cores;
// - through a link with a real round trip: 1 000 hosts 10.201.x.y in a
//   network namespace of the bench's own, behind a delay line (a relay
//   between two TUN devices that holds every packet RoundTripMs / 2 in each
//   direction, as a netem qdisc on a veth pair would; this kernel has no
//   sch_netem). Needs root; skips otherwise.
//
// Besides, the parts of one check's cost on its own (Overhead_*), to see
// where the loopback time goes.
//
//   sudo build-rel/bench/computerlist/bench_statuscheck
//
// With PIGEONPOST_BENCH_TINY: 20 hosts instead of 1 000.
//
// Traffic goes only to 127.0.0.0/8 and to the hosts of the namespace the
// bench creates; as root the whole process first moves into a network
// namespace of its own, so not even its routes touch the machine's.
#include "BenchTiny.h"
#include "common/CommonTasks.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListDialogs.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkReachability.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const int Hosts = BenchTiny() ? 20 : 1000;
constexpr int CheckTimeoutMs = 1000;
constexpr int RoundTripMs = 20;

// Set once the process lives in a network namespace of its own.
bool GPrivateNetns = false;

bool RunCommand(const std::vector<std::string> &AArgs)
{
  std::vector<char *> argv;
  for (const std::string &arg : AArgs)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SetLinkUp(const char *AName)
{
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  ifreq request{};
  std::strncpy(request.ifr_name, AName, IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

// Before any thread exists: as root, leave the machine's network namespace
// for a fresh one with only loopback (brought up here).
void EnterPrivateNetns()
{
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0)
    return;
  GPrivateNetns = SetLinkUp("lo");
}

int OpenTun(const char *AName)
{
  const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, AName, IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint32_t Addr(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
  return (A << 24) | (B << 16) | (C << 8) | D;
}

// Hosts 0..499 listen, 500..999 refuse: x.y.(1..2).(1..250) and x.y.(3..4).(1..250).
std::uint32_t HostAddress(std::uint32_t APrefix, int AIndex)
{
  return APrefix | ((1u + std::uint32_t(AIndex) / 250) << 8) | (1u + std::uint32_t(AIndex) % 250);
}

int Listen(std::uint32_t AAddress, std::uint16_t APort)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(APort);
  addr.sin_addr.s_addr = htonl(AAddress);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t LocalPort(int AFd)
{
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(AFd, reinterpret_cast<sockaddr *>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A delay line between two TUN devices: every packet read from one is
// written to the other RoundTripMs / 2 later, in order.
class TDelayLine
{
public:
  TDelayLine(int AFdA, int AFdB, std::chrono::microseconds AOneWay)
    : FFds{AFdA, AFdB}, FOneWay(AOneWay), FStop(::eventfd(0, EFD_CLOEXEC))
  {
    FThread = std::thread([this] { Run(); });
  }
  ~TDelayLine()
  {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(FStop, &one, sizeof one);
    FThread.join();
    ::close(FStop);
  }

private:
  using TClock = std::chrono::steady_clock;
  struct TPacket
  {
    TClock::time_point Due;
    std::vector<char> Data;
  };

  void Run()
  {
    std::deque<TPacket> queues[2]; // queues[i]: read from FFds[i], to the other
    char buffer[65536];
    for (;;) {
      // Until the first packet due (to the microsecond: a millisecond
      // poll would add up to one to every hop).
      std::optional<std::chrono::nanoseconds> timeout;
      const auto now = TClock::now();
      for (const auto &queue : queues)
        if (!queue.empty()) {
          const auto wait = std::max(std::chrono::nanoseconds(0), queue.front().Due - now);
          timeout = timeout ? std::min(*timeout, wait) : wait;
        }
      pollfd pfds[3] = {{FFds[0], POLLIN, 0}, {FFds[1], POLLIN, 0}, {FStop, POLLIN, 0}};
      timespec wait{};
      if (timeout)
        wait = {std::time_t(timeout->count() / 1000000000), long(timeout->count() % 1000000000)};
      if (::ppoll(pfds, 3, timeout ? &wait : nullptr, nullptr) < 0 && errno != EINTR)
        return;
      if (pfds[2].revents)
        return;
      for (int i = 0; i < 2; ++i)
        if (pfds[i].revents & POLLIN)
          for (;;) {
            const ssize_t n = ::read(FFds[i], buffer, sizeof buffer);
            if (n <= 0)
              break;
            queues[i].push_back({TClock::now() + FOneWay, std::vector<char>(buffer, buffer + n)});
            ++FPackets;
          }
      const auto later = TClock::now();
      for (int i = 0; i < 2; ++i)
        while (!queues[i].empty() && queues[i].front().Due <= later) {
          const std::vector<char> &data = queues[i].front().Data;
          [[maybe_unused]] const auto written = ::write(FFds[1 - i], data.data(), data.size());
          queues[i].pop_front();
        }
      timespec cpu{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
      FCpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
    }
  }

public:
  // Packets relayed so far, and the relay thread's CPU time in ms.
  std::atomic<std::int64_t> FPackets{0};
  std::atomic<double> FCpuMs{0};

private:
  int FFds[2];
  std::chrono::microseconds FOneWay;
  int FStop;
  std::thread FThread;
};

// 1 000 hosts 10.201.x.y in the namespace "ppbench-<pid>", reached from the
// bench's own namespace (10.200.0.1) through the delay line. Hosts are a
// local route on the namespace's loopback: those with a listener accept,
// the rest answer a SYN with a reset. Everything goes when this does.
class TDelayedHosts
{
public:
  static constexpr std::uint32_t Prefix = (10u << 24) | (201u << 16);

  TDelayedHosts() : FName("ppbench-" + std::to_string(::getpid())) {}
  ~TDelayedHosts()
  {
    FDelay.reset();
    for (int fd : FListeners)
      ::close(fd);
    if (FHostsTun >= 0)
      ::close(FHostsTun);
    if (FClientTun >= 0)
      ::close(FClientTun); // the device and its routes go with it
    if (FCreated)
      RunCommand({"ip", "netns", "del", FName});
  }

  // "" when ready, else why not.
  std::string Setup()
  {
    if (!GPrivateNetns)
      return ::geteuid() != 0 ? "needs root (network namespaces)" : "no network namespace of its own";
    if (!RunCommand({"ip", "netns", "add", FName}))
      return "ip netns add failed";
    FCreated = true;
    FClientTun = OpenTun("ppbc0");
    if (FClientTun < 0)
      return "no TUN device";
    const std::string ns = FName;
    const std::vector<std::vector<std::string>> commands = {
      {"ip", "link", "set", "ppbc0", "up", "txqueuelen", "10000"},
      {"ip", "addr", "add", "10.200.0.1/32", "dev", "ppbc0"},
      {"ip", "route", "add", "10.201.0.0/16", "dev", "ppbc0", "src", "10.200.0.1"},
    };
    for (const auto &command : commands)
      if (!RunCommand(command))
        return "client side setup failed";
    // The hosts' TUN and listeners must be made inside their namespace: a
    // thread of its own enters it and ends.
    std::string error;
    std::thread inside([&] {
      const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
        error = "cannot enter the namespace";
        if (nsFd >= 0)
          ::close(nsFd);
        return;
      }
      ::close(nsFd);
      FHostsTun = OpenTun("ppbh0");
      if (FHostsTun < 0) {
        error = "no TUN device in the namespace";
        return;
      }
      const std::vector<std::vector<std::string>> hostCommands = {
        {"ip", "-n", ns, "link", "set", "lo", "up"},
        {"ip", "-n", ns, "link", "set", "ppbh0", "up", "txqueuelen", "10000"},
        {"ip", "-n", ns, "route", "add", "10.200.0.0/24", "dev", "ppbh0"},
        {"ip", "-n", ns, "route", "add", "local", "10.201.0.0/16", "dev", "lo"},
      };
      for (const auto &command : hostCommands)
        if (!RunCommand(command)) {
          error = "namespace setup failed";
          return;
        }
      for (int i = 0; i < Hosts / 2; ++i) {
        const int fd = Listen(HostAddress(Prefix, i), FPort);
        if (fd < 0) {
          error = "cannot listen in the namespace";
          return;
        }
        if (FPort == 0)
          FPort = LocalPort(fd);
        FListeners.push_back(fd);
      }
    });
    inside.join();
    if (!error.empty())
      return error;
    FDelay = std::make_unique<TDelayLine>(FClientTun, FHostsTun, std::chrono::microseconds(RoundTripMs * 1000 / 2));
    return {};
  }

  std::uint16_t Port() const { return FPort; }
  const TDelayLine &Delay() const { return *FDelay; }

private:
  std::string FName;
  bool FCreated = false;
  int FClientTun = -1;
  int FHostsTun = -1;
  std::uint16_t FPort = 0;
  std::vector<int> FListeners;
  std::unique_ptr<TDelayLine> FDelay;
};

QStringList HostNames(std::uint32_t APrefix)
{
  QStringList names;
  for (int i = 0; i < Hosts; ++i)
    names.append(IPv4ToString(HostAddress(APrefix, i)));
  return names;
}

// One check's own time: the fastest of a sample of both kinds, one after
// another (the best, as the whole check's figure is its best round; on a
// loaded machine a mean swings with the load and flatters the ratio).
double SingleCheckMs(const QStringList &ANames, std::uint16_t APort, int ASample)
{
  double best = 1e9;
  for (int i = 0; i < ASample; ++i) {
    QElapsedTimer one;
    one.start();
    CheckHostState(ANames[(i * Hosts / ASample + i) % Hosts], cstTCPConnect, CheckTimeoutMs, APort);
    best = std::min(best, double(one.nsecsElapsed()) / 1e6);
  }
  return best;
}

// The whole-list check through the controller, timed from Update() until
// every result has been applied on the main thread.
void MeasureStatusCheck(benchmark::State &AState, const QStringList &ANames, std::uint16_t APort, int ASample)
{
  TComputerListOptions options;
  TComputerListManager::GetInstance()->ApplyOptions(options);
  TComputerListController controller(std::make_shared<TComputerListWidgetPrompts>(), true, false);
  for (const QString &name : ANames)
    controller.AddComputerObject(name, QString(), nullptr);
  controller.SetCheckState(cstTCPConnect);
  controller.SetCheckTCPPort(APort);
  controller.SetCheckTimeout(CheckTimeoutMs);
  const double singleMs = SingleCheckMs(ANames, APort, ASample);
  const int workers = std::min(ApplicationThreadPool().maxThreadCount(), Hosts);
  double bestMs = 1e9;
  int online = 0;
  for (auto _ : AState) {
    QElapsedTimer timer;
    timer.start();
    controller.Update();
    QDeadlineTimer deadline(30000);
    while (controller.PendingStatusChecks() > 0 && !deadline.hasExpired()) {
      QCoreApplication::sendPostedEvents();
      QThread::usleep(100);
    }
    QCoreApplication::sendPostedEvents();
    bestMs = std::min(bestMs, double(timer.nsecsElapsed()) / 1e6);
    online = 0;
    for (const TComputerListItem *item : controller.ComputerList()->Children())
      online += static_cast<const TComputerObject *>(item)->IsOnline() ? 1 : 0;
    // The next round must change every status again, or it would cost less.
    for (const QString &name : ANames)
      controller.SetComputerOnlineStatus(name, false);
  }
  const double idealMs = double(Hosts) / workers * singleMs;
  AState.counters["single_check_ms"] = singleMs;
  AState.counters["workers"] = workers;
  AState.counters["best_ms"] = bestMs;
  AState.counters["ideal_ms"] = idealMs;
  AState.counters["ratio"] = bestMs / idealMs;
  AState.counters["online"] = online;
}

// 500 listeners on 127.0.1.1..127.0.2.250 (one port); 127.0.3.1..127.0.4.250 refuse.
void BM_StatusCheckLoopback(benchmark::State &AState)
{
  std::vector<int> fds;
  std::uint16_t port = 0;
  for (int i = 0; i < Hosts / 2; ++i) {
    const int fd = Listen(HostAddress(Addr(127, 0, 0, 0), i), port);
    if (fd < 0) {
      AState.SkipWithError("cannot listen on loopback");
      break;
    }
    if (port == 0)
      port = LocalPort(fd);
    fds.push_back(fd);
  }
  if (fds.size() == std::size_t(Hosts / 2))
    MeasureStatusCheck(AState, HostNames(Addr(127, 0, 0, 0)), port, 100);
  for (int fd : fds)
    ::close(fd);
}
BENCHMARK(BM_StatusCheckLoopback)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_StatusCheckDelayedLink(benchmark::State &AState)
{
  TDelayedHosts hosts;
  const std::string error = hosts.Setup();
  if (!error.empty()) {
    AState.SkipWithError(error.c_str());
    return;
  }
  MeasureStatusCheck(AState, HostNames(TDelayedHosts::Prefix), hosts.Port(), 10);
  AState.counters["relay_packets"] = double(hosts.Delay().FPackets.load());
  AState.counters["relay_cpu_ms"] = hosts.Delay().FCpuMs.load();
}
BENCHMARK(BM_StatusCheckDelayedLink)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The floor of this harness: the same 1 000 checks from 256 plain threads
// that exist before the clock starts (no controller, pool or main thread),
// through the same delay line. What the controller adds is the difference.
void BM_BareChecksDelayedLink(benchmark::State &AState)
{
  TDelayedHosts hosts;
  const std::string error = hosts.Setup();
  if (!error.empty()) {
    AState.SkipWithError(error.c_str());
    return;
  }
  const QStringList names = HostNames(TDelayedHosts::Prefix);
  const int workers = std::min(ApplicationThreadPool().maxThreadCount(), Hosts);
  const double singleMs = SingleCheckMs(names, hosts.Port(), 10);
  double bestMs = 1e9;
  for (auto _ : AState) {
    std::atomic<int> next{0};
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        go.wait();
        for (int i = next++; i < Hosts; i = next++)
          CheckHostState(names[i], cstTCPConnect, CheckTimeoutMs, hosts.Port());
      });
    QThread::msleep(50);
    QElapsedTimer timer;
    timer.start();
    go.count_down();
    for (std::thread &thread : threads)
      thread.join();
    bestMs = std::min(bestMs, double(timer.nsecsElapsed()) / 1e6);
  }
  const double idealMs = double(Hosts) / workers * singleMs;
  AState.counters["single_check_ms"] = singleMs;
  AState.counters["best_ms"] = bestMs;
  AState.counters["ideal_ms"] = idealMs;
  AState.counters["ratio"] = bestMs / idealMs;
}
BENCHMARK(BM_BareChecksDelayedLink)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- the parts of one check

// The kernel's floor: socket, non-blocking connect (refused at once), close.
void BM_Overhead_ConnectSyscalls(benchmark::State &AState)
{
  const sockaddr_in to = [] {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9);
    a.sin_addr.s_addr = htonl(Addr(127, 0, 3, 1));
    return a;
  }();
  for (auto _ : AState) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    benchmark::DoNotOptimize(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to));
    ::close(fd);
  }
}
BENCHMARK(BM_Overhead_ConnectSyscalls)->Unit(benchmark::kMicrosecond);

// One check of a dotted address, refused.
void BM_Overhead_CheckHostState(benchmark::State &AState)
{
  const QString host = u"127.0.3.1"_s;
  for (auto _ : AState)
    benchmark::DoNotOptimize(CheckHostState(host, cstTCPConnect, CheckTimeoutMs, 9));
}
BENCHMARK(BM_Overhead_CheckHostState)->Unit(benchmark::kMicrosecond);

// 1 000 empty tasks through the application pool, until all have run.
void BM_Overhead_PoolDispatch1000(benchmark::State &AState)
{
  for (auto _ : AState) {
    std::atomic<int> left{Hosts};
    for (int i = 0; i < Hosts; ++i)
      RunInBackground([&left] { --left; });
    while (left.load() > 0)
      QThread::yieldCurrentThread();
  }
}
BENCHMARK(BM_Overhead_PoolDispatch1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1 000 results posted to the main thread and applied (status and model).
void BM_Overhead_PostAndApply1000(benchmark::State &AState)
{
  TComputerListController controller(std::make_shared<TComputerListWidgetPrompts>(), true, false);
  const QStringList names = HostNames(Addr(127, 0, 0, 0));
  for (const QString &name : names)
    controller.AddComputerObject(name, QString(), nullptr);
  const IRunFlagPtr alive = TRunFlag::Create(true);
  QPointer<TComputerListController> self(&controller);
  bool online = true;
  for (auto _ : AState) {
    for (int i = 0; i < Hosts; ++i)
      PostToMainThread(QCoreApplication::instance(), alive, nullptr, [self, name = names[i], online] {
        if (self)
          self->SetComputerOnlineStatus(name, online && (name.size() % 2 == 0));
      });
    QCoreApplication::sendPostedEvents();
    online = !online;
  }
}
BENCHMARK(BM_Overhead_PostAndApply1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
  EnterPrivateNetns();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  InitGlobalLogger();
  {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  FinalizeGlobalLogger();
  return 0;
}
