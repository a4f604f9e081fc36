/*
 * Starts fake terminal servers in network namespaces through tsts_testbed.py and tears them down
 * when the object is destroyed. The constructor stops early and sets SkipReason when it is not
 * running as root, when the helper is not built, when python3-impacket is missing, or when the
 * script fails. Otherwise it reads the namespace network number from state.json. Server addresses,
 * record files and helper paths all come from that number and the per-process folder.
 */
#pragma once

// Fake terminal servers in network namespaces for the session tests (see
// tsts_testbed.py): started once per test program, torn down at its end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

class TTstsTestBed
{
public:
  // AServers: "lsm:2 legacy:3 ..." as tsts_testbed.py takes them.
  explicit TTstsTestBed(const std::string &AServers)
  {
    namespace fs = std::filesystem;
    const fs::path helper = fs::path(PP_BINARY_DIR) / "bin" / "pigeonpost-tsts";
    if (geteuid() != 0)
      SkipReason = "needs root to create network namespaces";
    else if (!fs::exists(helper))
      SkipReason = "pigeonpost-tsts was not built (samba-dev missing)";
    else if (std::system("/usr/bin/python3 -c 'import impacket' >/dev/null 2>&1") != 0)
      SkipReason = "python3-impacket is not installed";
    if (!SkipReason.empty())
      return;
    // Named after the process id, so two test programs running at once get separate folders.
    Dir = fs::temp_directory_path() / ("pp-tsts-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    const std::string command = "/usr/bin/python3 " + Script() + " up " + Dir.string() + " " + helper.string() + " " +
                                AServers + " > " + (Dir / "up.log").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) {
      // The script's own output becomes the skip reason.
      SkipReason = "the test bed did not start: " + ReadText(Dir / "up.log");
      return;
    }
    std::smatch m;
    const std::string state = ReadText(Dir / "state.json");
    // Net stays 0 if state.json has no "net" entry.
    if (std::regex_search(state, m, std::regex("\"net\": (\\d+)")))
      Net = std::stoi(m[1]);
  }

  ~TTstsTestBed()
  {
    // Dir is set only after the three checks pass, so a failed start still runs "down" and removes
    // the folder.
    if (Dir.empty())
      return;
    const std::string command = "/usr/bin/python3 " + Script() + " down " + Dir.string();
    [[maybe_unused]] const int rc = std::system(command.c_str());
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  std::string Address(int AHost) const { return "10." + std::to_string(Net) + ".0." + std::to_string(AHost); }
  std::string Helper() const { return (Dir / "helper").string(); }
  std::string Credentials() const { return (Dir / "credentials").string(); }
  std::string Record(int AHost) const { return ReadText(Dir / ("record-" + Address(AHost) + ".jsonl")); }

  static std::string ReadText(const std::filesystem::path &APath)
  {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(APath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string SkipReason;
  std::filesystem::path Dir;
  int Net = 0;

private:
  static std::string Script() { return std::string(PP_SOURCE_DIR) + "/tests/tsts/tsts_testbed.py"; }
};
