// Run: cmake -DPIGEONPOST_BENCH=ON ... && ./build/bench/bench_reachability
// Expectations: a refused port well under 50 ms, an open port under 10 ms,
// 200 ports in one call about as long as one, a loopback ping under 10 ms.
#include "logging/LoggingLogger.h"
#include "network/NetworkReachability.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A loopback listener; with AListen an accepting thread drains its queue,
// since a full queue would turn the port silent after a few thousand runs.
struct TListener
{
  int Fd = -1;
  std::uint16_t Port = 0;
  std::thread Acceptor;
  explicit TListener(bool AListen)
  {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ::bind(Fd, reinterpret_cast<sockaddr *>(&sa), len);
    ::getsockname(Fd, reinterpret_cast<sockaddr *>(&sa), &len);
    Port = ntohs(sa.sin_port);
    if (AListen) {
      ::listen(Fd, 4096);
      Acceptor = std::thread([fd = Fd] {
        for (;;) {
          const int client = ::accept(fd, nullptr, nullptr);
          if (client < 0)
            return;
          ::close(client);
        }
      });
    }
  }
  ~TListener()
  {
    ::shutdown(Fd, SHUT_RDWR); // wakes the accepting thread
    if (Acceptor.joinable())
      Acceptor.join();
    ::close(Fd);
  }
};

void BM_CheckPortRefused(benchmark::State &AState)
{
  std::uint16_t port = 0;
  {
    TListener closed(false);
    port = closed.Port;
  }
  for (auto _ : AState)
    benchmark::DoNotOptimize(CheckPorts(u"127.0.0.1"_s, {port}, 300));
}
BENCHMARK(BM_CheckPortRefused)->Unit(benchmark::kMillisecond);

void BM_CheckPortOpen(benchmark::State &AState)
{
  TListener open(true);
  for (auto _ : AState)
    benchmark::DoNotOptimize(CheckPort(u"127.0.0.1"_s, open.Port, 300));
}
BENCHMARK(BM_CheckPortOpen)->Unit(benchmark::kMillisecond);

void BM_CheckPorts200(benchmark::State &AState)
{
  std::vector<std::unique_ptr<TListener>> listeners;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 200; ++i)
    ports.push_back(listeners.emplace_back(std::make_unique<TListener>(true))->Port);
  for (auto _ : AState)
    benchmark::DoNotOptimize(CheckPorts(u"127.0.0.1"_s, ports, 1000));
}
BENCHMARK(BM_CheckPorts200)->Unit(benchmark::kMillisecond);

void BM_PingLoopback(benchmark::State &AState)
{
  for (auto _ : AState)
    benchmark::DoNotOptimize(PingHost(u"127.0.0.2"_s, 1000));
}
BENCHMARK(BM_PingLoopback)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
  InitGlobalLogger();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeGlobalLogger();
  return 0;
}
