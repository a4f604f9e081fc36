// Parallel delivery through the session helper: 100 recipients spread over
// 10 fake terminal servers on 10 addresses in a network namespace, sent by
// 10 workers. Prints the ratio of the measured time to the time of one
// delivery x 100 / 10; the target is at most 1.5 (no hidden serialisation,
// e.g. a lock around Samba, would allow that).
//
//   bench_tsts_parallel [DELAY_MS]   (root; needs python3-impacket and the helper)
//
// With PIGEONPOST_BENCH_TINY: 4 recipients over 2 servers, 2 workers.
#include "BenchTiny.h"
#include "platform/linux/tsts/TstsClient.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tsts;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

const int Servers = BenchTiny() ? 2 : 10;
const int Recipients = BenchTiny() ? 4 : 100;
const int Workers = BenchTiny() ? 2 : 10;

bool DeliverOne(const TOptions &AOptions, const std::string &AAddress)
{
  TTstsServer server(AOptions);
  if (server.Open(AAddress, "", 0, {"admin", "TESTDOM", "Pa55word!", {}}) != 0)
    return false;
  std::vector<TSessionEntry> sessions;
  std::uint32_t response = 0;
  return server.ListSessions(sessions) == 0 &&
         server.SendMessage(1, u"Benchmark", u"One of a hundred.", 0x40, 0, false, response) == 0;
}

} // namespace

int main(int argc, char **argv)
{
  const int delayMs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (geteuid() != 0) {
    std::puts("skipped: needs root to create network namespaces");
    return 77;
  }
  const fs::path helper = fs::path(PP_BINARY_DIR) / "bin" / "pigeonpost-tsts";
  const fs::path dir = fs::temp_directory_path() / ("pp-tsts-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string script = std::string(PP_SOURCE_DIR) + "/tests/tsts/tsts_testbed.py";
  // Each reply of the fakes waits ADelay ms (default 200), as a real
  // network's round trip would; without it the fakes (pure Python SMB and
  // RPC) and the helpers only compete for this machine's cores and the
  // figure measures the processor, not the design.
  std::string up = "PP_TSTS_FAKE_DELAY_MS=" + std::to_string(delayMs) + " /usr/bin/python3 " + script + " up " +
                   dir.string() + " " + helper.string();
  for (int i = 0; i < Servers; ++i)
    up += " lsm:" + std::to_string(10 + i);
  up += " > " + (dir / "up.log").string() + " 2>&1";
  const auto down = [&] {
    const std::string command = "/usr/bin/python3 " + script + " down " + dir.string();
    [[maybe_unused]] const int rc = std::system(command.c_str());
    fs::remove_all(dir);
  };
  if (std::system(up.c_str()) != 0) {
    std::puts("the test bed did not start");
    down();
    return 1;
  }
  std::ifstream stateFile(dir / "state.json");
  std::stringstream state;
  state << stateFile.rdbuf();
  std::smatch m;
  const std::string text = state.str();
  std::regex_search(text, m, std::regex("\"net\": (\\d+)"));
  const std::string prefix = "10." + m[1].str() + ".0.";

  TOptions options;
  options.HelperPath = (dir / "helper").string();
  options.Timeout = std::chrono::seconds(10);

  // One delivery, sequentially, averaged over every server (the first
  // round warms each fake up).
  for (int i = 0; i < Servers; ++i)
    DeliverOne(options, prefix + std::to_string(10 + i));
  const auto singleStart = TClock::now();
  for (int i = 0; i < Servers; ++i)
    DeliverOne(options, prefix + std::to_string(10 + i));
  const double single = std::chrono::duration<double>(TClock::now() - singleStart).count() / Servers;

  std::atomic<int> next{0}, delivered{0};
  const auto start = TClock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w)
    workers.emplace_back([&] {
      for (int job; (job = next++) < Recipients;)
        if (DeliverOne(options, prefix + std::to_string(10 + job % Servers)))
          ++delivered;
    });
  for (auto &t : workers)
    t.join();
  const double total = std::chrono::duration<double>(TClock::now() - start).count();
  down();

  const double ideal = single * Recipients / Workers;
  std::printf("round trip of the fakes: %d ms\n", delayMs);
  std::printf("one delivery: %.1f ms; %d recipients, %d workers, %d servers: %.1f ms (%d delivered)\n", single * 1000,
              Recipients, Workers, Servers, total * 1000, delivered.load());
  std::printf("ratio to one delivery x %d / %d: %.2f (target <= 1.5)\n", Recipients, Workers, total / ideal);
  return delivered.load() == Recipients ? 0 : 1;
}
