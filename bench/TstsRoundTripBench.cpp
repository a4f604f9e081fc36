// What one delivery costs on the wire: the session helper reaches a fake
// terminal server through a relay (tsts_relay.py) that holds every chunk
// for half the round trip in each direction and counts SMB commands and
// pipe calls. Prints, for one delivery to one session (account logon,
// packet privacy) and to four sessions: the round trips the caller waited
// for until the result and until the delivery was done, the round trips the
// relay saw, bytes and chunks on the wire, what was sent; then the wall time
// of 100 recipients over 10 peers against the ideal (one delivery x 100 /
// 10 workers).
//
//   bench_tsts_round_trips [RTT_MS]   (root; needs python3-impacket and the helper; default 50)
//
// With PIGEONPOST_BENCH_TINY: a 10 ms round trip, 4 recipients over 2 peers.
#include "BenchTiny.h"
#include "platform/linux/tsts/TstsClient.h"

#include <atomic>
#include <chrono>
#include <cmath>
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

const int Peers = BenchTiny() ? 2 : 10;
const int Recipients = BenchTiny() ? 4 : 100;
const int Workers = BenchTiny() ? 2 : 10;

struct TTimes
{
  double Opened = 0; // seconds until the pipes were bound
  double Result = 0; // seconds until the last message was answered
  double Done = 0; // seconds until the server was closed
  bool Ok = false;
};

TTimes DeliverTo(const TOptions &AOptions, const std::string &AAddress, const std::vector<std::uint32_t> &ASessions)
{
  TTimes times;
  const auto start = TClock::now();
  {
    TTstsServer server(AOptions);
    if (server.Open(AAddress, "", 0, {"admin", "TESTDOM", "Pa55word!", {}}) != 0)
      return times;
    times.Opened = std::chrono::duration<double>(TClock::now() - start).count();
    std::vector<TSessionEntry> sessions;
    times.Ok = server.ListSessions(sessions) == 0;
    for (const std::uint32_t id : ASessions) {
      std::uint32_t response = 0;
      times.Ok = times.Ok && server.SendMessage(id, u"Benchmark", u"Round trips.", 0x40, 0, false, response) == 0;
    }
    times.Result = std::chrono::duration<double>(TClock::now() - start).count();
  }
  times.Done = std::chrono::duration<double>(TClock::now() - start).count();
  return times;
}

std::string ReadFile(const fs::path &APath)
{
  std::ifstream in(APath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The relay's line for the next connection that carried data (it ends once
// the helper has cleaned up, which may be after the delivery returned);
// AEmpty counts the connections before it that carried nothing.
std::string NextStats(const fs::path &AStats, std::size_t &ASeen, int &AEmpty)
{
  AEmpty = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string text = ReadFile(AStats);
    const auto end = text.find('\n', ASeen);
    if (end == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      continue;
    }
    std::string line = text.substr(ASeen, end - ASeen);
    ASeen = end + 1;
    if (line.find("\"bytes\": 0,") == std::string::npos)
      return line;
    ++AEmpty;
  }
  return "{}";
}

void Report(const char *AWhat, const TTimes &ATimes, const std::string &AStats, int AEmpty, double ARtt)
{
  std::smatch m;
  std::regex_search(AStats, m, std::regex("\"turns\": (\\d+)"));
  const std::string turns = m[1].str();
  std::printf("%s: open after %.1f round trips, result after %.1f, done after %.1f; the relay saw %s round trips (+1 "
              "TCP handshake)\n",
              AWhat, ATimes.Opened / ARtt, ATimes.Result / ARtt, ATimes.Done / ARtt, turns.c_str());
  // The relay accepts at once, so TCP handshakes cost nothing here; on a
  // real network each connection opened before the result adds one.
  std::printf("  TCP connections that carried nothing: %d; with every handshake delayed too: %.1f round trips to "
              "the result\n  %s\n",
              AEmpty, AEmpty + 1 + ATimes.Result / ARtt, AStats.c_str());
}

} // namespace

int main(int argc, char **argv)
{
  const int rttMs = BenchTiny() ? 10 : (argc > 1 ? std::atoi(argv[1]) : 50);
  if (geteuid() != 0) {
    std::puts("skipped: needs root to create network namespaces");
    return 77;
  }
  const fs::path helper = fs::path(PP_BINARY_DIR) / "bin" / "pigeonpost-tsts";
  const fs::path dir = fs::temp_directory_path() / ("pp-tsts-rtt-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string script = std::string(PP_SOURCE_DIR) + "/tests/tsts/tsts_testbed.py";
  std::string up = "/usr/bin/python3 " + script + " up " + dir.string() + " " + helper.string();
  for (int i = 0; i < Peers; ++i)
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
  const std::string state = ReadFile(dir / "state.json");
  std::smatch m;
  std::regex_search(state, m, std::regex("\"net\": (\\d+)"));
  const std::string prefix = "10." + m[1].str() + ".0.";
  std::regex_search(state, m, std::regex("\"srv\": \"(\\w+)\""));
  const std::string srv = m[1].str();
  std::regex_search(state, m, std::regex("\"cli\": \"(\\w+)\""));
  const std::string device = "vs" + m[1].str().substr(3);

  // The relay: peer i's fake on .(10+i), reached through .(110+i). It runs
  // in the peers' namespace, which "down" empties.
  std::string relay = "ip netns exec " + srv + " /usr/bin/python3 " + PP_SOURCE_DIR + "/bench/tsts_relay.py " +
                      std::to_string(rttMs / 2) + " " + (dir / "stats.jsonl").string();
  std::string addresses;
  for (int i = 0; i < Peers; ++i) {
    addresses += "ip -n " + srv + " addr add " + prefix + std::to_string(110 + i) + "/24 dev " + device + " && ";
    relay += " " + prefix + std::to_string(110 + i) + ":445=" + prefix + std::to_string(10 + i) + ":445";
  }
  relay += " > " + (dir / "relay.log").string() + " 2>&1 &";
  if (std::system((addresses + "true").c_str()) != 0 || std::system(relay.c_str()) != 0) {
    std::puts("the relay did not start");
    down();
    return 1;
  }
  for (int i = 0; i < 200 && ReadFile(dir / "relay.log").find("ready") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));

  TOptions options;
  options.HelperPath = (dir / "helper").string();
  options.Timeout = std::chrono::seconds(10);
  const double rtt = rttMs / 1000.0;
  const fs::path stats = dir / "stats.jsonl";
  std::size_t seen = 0;
  int empty = 0, oneEmpty = 0, fourEmpty = 0;
  const std::string first = prefix + "110";

  // A first delivery starts the helper (Samba's start-up is not the wire's).
  DeliverTo(options, first, {1});
  NextStats(stats, seen, empty);
  const TTimes one = DeliverTo(options, first, {1});
  const std::string oneStats = NextStats(stats, seen, oneEmpty);
  const TTimes four = DeliverTo(options, first, {0, 1, 2, 3});
  const std::string fourStats = NextStats(stats, seen, fourEmpty);
  std::printf("round trip of the relay: %d ms\n", rttMs);
  Report("one session", one, oneStats, oneEmpty, rtt);
  Report("four sessions", four, fourStats, fourEmpty, rtt);
  std::printf("each further session: %.1f round trips\n", (four.Result - one.Result) / rtt / 3);

  std::atomic<int> next{0}, delivered{0};
  const auto start = TClock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w)
    workers.emplace_back([&] {
      for (int job; (job = next++) < Recipients;)
        if (DeliverTo(options, prefix + std::to_string(110 + job % Peers), {1}).Ok)
          ++delivered;
    });
  for (auto &t : workers)
    t.join();
  const double total = std::chrono::duration<double>(TClock::now() - start).count();
  down();

  const double ideal = one.Done * Recipients / Workers;
  std::printf("%d recipients over %d peers, %d workers: %.0f ms, ideal %.0f ms (ratio %.2f; %d delivered)\n",
              Recipients, Peers, Workers, total * 1000, ideal * 1000, total / ideal, delivered.load());
  return one.Ok && four.Ok && delivered.load() == Recipients ? 0 : 1;
}
