// A scripted stand-in for the session interface: a scenario file says, per
// server, which sessions exist and whether they accept a message; every call
// is appended to a record file as one JSON line. The format is a contract
// with outside test drivers (see the README): keep it stable.
#include "platform/PlatformText.h"
#include "platform/SessionApi.h"
#include "platform/WindowsErrors.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace platform {

namespace {

// Largest accepted "delayMs" (600000 ms, ten minutes); ReadCode rejects anything above it, so one
// scripted send cannot sleep longer.
constexpr std::uint32_t MaxDelayMs = 600000;

// Kept per thread, like a system last-error code: each worker's LastError() reports its own last
// open, enumerate or send, and free and close leave it unchanged.
thread_local std::uint32_t GLastError = 0;

// Sessions and Accepts are parallel, filled together in ReadServer, so Accepts[i] answers for
// Sessions[i]. A non-zero OpenError or ListError is the code the open or the enumeration fails
// with; DelayMs is slept before each send.
struct TScenarioServer
{
  std::vector<TSessionInfo> Sessions;
  std::vector<bool> Accepts;
  std::uint32_t OpenError = 0;
  std::uint32_t ListError = 0;
  std::uint32_t DelayMs = 0;
};

// Servers holds name and settings pairs, searched in order by Find; Default, when present, answers
// for any name that is not listed.
struct TScenario
{
  std::vector<std::pair<std::u16string, TScenarioServer>> Servers;
  std::optional<TScenarioServer> Default;
};

// What an open handle points to. Scenario points into the API object's const FScenario, so it
// stays valid as long as that object lives. OpenServer allocates it and CloseServer deletes it.
struct TScriptedServer
{
  std::u16string Name;
  const TScenarioServer *Scenario;
};

// Thrown while reading the scenario; CreateScriptedSessionApi turns its text into the setup error.
class EScenarioError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The index equals the TSessionConnectState value, so the position of the matching name is stored
// as the state ("Idle" gives 5).
const char *const StateNames[] = {"Active", "Connected", "ConnectQuery", "Shadow", "Disconnected",
                                  "Idle",   "Listen",    "Reset",        "Down",   "Init"};

// A missing key reads as 0. A present value must be an integer from 0 to AMax, else it throws:
// "delayMs": 700000 with AMax 600000 throws, naming the place and the range.
std::uint32_t ReadCode(const nlohmann::json &AObject, const char *AKey, const std::string &AWhere,
                       std::uint32_t AMax = std::numeric_limits<std::uint32_t>::max())
{
  const auto it = AObject.find(AKey);
  if (it == AObject.end())
    return 0;
  if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > std::int64_t(AMax))
    throw EScenarioError(AWhere + ": \"" + AKey + "\" must be an integer from 0 to " + std::to_string(AMax));
  return std::uint32_t(it->get<std::int64_t>());
}

// Only "id" and "state" are required per session; "station" defaults to empty and "accepts" to
// true. AWhere prefixes every error, with sessions counted from 1.
TScenarioServer ReadServer(const nlohmann::json &AObject, const std::string &AWhere)
{
  if (!AObject.is_object())
    throw EScenarioError(AWhere + " must be an object");
  TScenarioServer server;
  server.OpenError = ReadCode(AObject, "openError", AWhere);
  server.ListError = ReadCode(AObject, "listError", AWhere);
  server.DelayMs = ReadCode(AObject, "delayMs", AWhere, MaxDelayMs);
  if (const auto sessions = AObject.find("sessions"); sessions != AObject.end()) {
    if (!sessions->is_array())
      throw EScenarioError(AWhere + ": \"sessions\" must be an array");
    for (size_t i = 0; i < sessions->size(); ++i) {
      const nlohmann::json &entry = (*sessions)[i];
      const std::string where = AWhere + ", session " + std::to_string(i + 1);
      if (!entry.is_object())
        throw EScenarioError(where + " must be an object");
      if (!entry.contains("id"))
        throw EScenarioError(where + ": \"id\" is missing");
      TSessionInfo info;
      info.SessionId = ReadCode(entry, "id", where);
      if (const auto station = entry.find("station"); station != entry.end()) {
        if (!station->is_string())
          throw EScenarioError(where + ": \"station\" must be a string");
        info.StationName = Utf8ToUtf16(station->get<std::string>());
      }
      const auto state = entry.find("state");
      if (state == entry.end() || !state->is_string())
        throw EScenarioError(where + ": \"state\" must be one of Active, Connected, ConnectQuery, Shadow, "
                                     "Disconnected, Idle, Listen, Reset, Down, Init");
      bool known = false;
      for (std::uint32_t s = 0; s < std::size(StateNames); ++s)
        if (state->get<std::string>() == StateNames[s]) {
          info.State = s;
          known = true;
        }
      if (!known)
        throw EScenarioError(where + ": unknown state \"" + state->get<std::string>() + "\"");
      bool accepts = true;
      if (const auto a = entry.find("accepts"); a != entry.end()) {
        if (!a->is_boolean())
          throw EScenarioError(where + ": \"accepts\" must be true or false");
        accepts = a->get<bool>();
      }
      server.Sessions.push_back(std::move(info));
      server.Accepts.push_back(accepts);
    }
  }
  return server;
}

// Reads the whole file before parsing, so that JSON faults surface as EScenarioError with the
// parser's text. Both "servers" and "default" are optional; a scenario with neither makes every
// open fail with ErrorBadNetPath.
TScenario LoadScenario(const std::string &AFile)
{
  std::ifstream in(AFile, std::ios::binary);
  if (!in)
    throw EScenarioError("the file cannot be read");
  std::stringstream content;
  content << in.rdbuf();
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(content.str());
  } catch (const nlohmann::json::exception &e) {
    throw EScenarioError(std::string("not valid JSON (") + e.what() + ")");
  }
  if (!root.is_object())
    throw EScenarioError("the top level must be an object");
  TScenario scenario;
  if (const auto servers = root.find("servers"); servers != root.end()) {
    if (!servers->is_object())
      throw EScenarioError("\"servers\" must be an object");
    // nlohmann::json objects keep their keys sorted, so Servers is in key order rather than file
    // order. Of two names that differ only in ASCII case, Find returns the one that sorts first.
    for (const auto &[name, value] : servers->items())
      scenario.Servers.emplace_back(Utf8ToUtf16(name), ReadServer(value, "server \"" + name + "\""));
  }
  if (const auto def = root.find("default"); def != root.end())
    scenario.Default = ReadServer(*def, "\"default\"");
  return scenario;
}

std::int64_t NowMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
    .count();
}

class TScriptedSessionApi final : public ISessionApi
{
public:
  TScriptedSessionApi(TScenario AScenario, std::string ARecordFile, std::u16string ASetupError)
    : FScenario(std::move(AScenario)), FRecordFile(std::move(ARecordFile)), FSetupError(std::move(ASetupError))
  {}

  // A setup error fails every open with ErrorInvalidData, which SystemMessage maps back to the
  // setup text. A name with no entry and no default fails with ErrorBadNetPath; otherwise
  // OpenError decides. A handle exists only on success.
  TServerHandle OpenServer(const std::u16string &AServerName) override
  {
    const std::int64_t t0 = NowMs();
    const TScenarioServer *scenario = nullptr;
    std::uint32_t error = 0;
    if (!FSetupError.empty()) {
      error = ErrorInvalidData;
    } else {
      scenario = Find(AServerName);
      if (!scenario)
        error = ErrorBadNetPath;
      else
        error = scenario->OpenError;
    }
    TServerHandle handle = nullptr;
    if (error == 0)
      handle = new TScriptedServer{AServerName, scenario};
    GLastError = error;
    Record(Line("open", AServerName, t0, error == 0, error));
    return handle;
  }

  // Only AReserved 0 and AVersion 1 are accepted. AArray is cleared first, so a failure leaves it
  // empty. On success the sessions are copied and Memory gets a block naming the server, which
  // FreeMemory deletes and records.
  bool EnumerateSessions(TServerHandle AServer, std::uint32_t AReserved, std::uint32_t AVersion,
                         TSessionArray &AArray) override
  {
    const std::int64_t t0 = NowMs();
    AArray = {};
    auto *server = static_cast<TScriptedServer *>(AServer);
    std::uint32_t error = 0;
    if (!server || AReserved != 0 || AVersion != 1)
      error = ErrorInvalidParameter;
    else
      error = server->Scenario->ListError;
    if (error == 0) {
      AArray.Sessions = server->Scenario->Sessions;
      AArray.Memory = new TSessionArrayBlock{server->Name};
    }
    GLastError = error;
    Record(Line("enumerate", server ? server->Name : std::u16string(), t0, error == 0, error));
    return error == 0;
  }

  bool SendSessionMessage(TServerHandle AServer, std::uint32_t ASessionId, const std::u16string &ATitle,
                          std::uint32_t ATitleBytes, const std::u16string &AText, std::uint32_t ATextBytes,
                          std::uint32_t AStyle, std::uint32_t ATimeoutSeconds, std::uint32_t &AResponse,
                          bool AWait) override
  {
    const std::int64_t t0 = NowMs();
    auto *server = static_cast<TScriptedServer *>(AServer);
    std::uint32_t error = 0;
    if (server) {
      // The delay comes before the lookup, so it also applies to sends that then fail; a null
      // server skips it.
      std::this_thread::sleep_for(std::chrono::milliseconds(server->Scenario->DelayMs));
      error = ErrorSessionNotFound;
      const auto &sessions = server->Scenario->Sessions;
      // The first session with the id decides: an unknown id fails with ErrorSessionNotFound, and
      // a session with "accepts": false fails with ErrorAccessDenied.
      for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].SessionId == ASessionId) {
          error = server->Scenario->Accepts[i] ? 0 : ErrorAccessDenied;
          break;
        }
    }
    // A null server is the caller's own session: always shown.
    AResponse = 0;
    GLastError = error;
    // The byte counts are recorded as the caller passed them, not derived from the texts.
    nlohmann::ordered_json line = Line("send", server ? server->Name : std::u16string(), t0, error == 0, error);
    line["session"] = ASessionId;
    line["title"] = Utf16ToUtf8(ATitle);
    line["titleBytes"] = ATitleBytes;
    line["text"] = Utf16ToUtf8(AText);
    line["textBytes"] = ATextBytes;
    line["style"] = AStyle;
    line["timeout"] = ATimeoutSeconds;
    line["wait"] = AWait;
    Record(line);
    return error == 0;
  }

  // Records ok false for a null block; LastError is left unchanged.
  void FreeMemory(void *AMemory) override
  {
    const std::int64_t t0 = NowMs();
    auto *block = static_cast<TSessionArrayBlock *>(AMemory);
    const std::u16string name = block ? block->Server : std::u16string();
    delete block;
    Record(Line("free", name, t0, block != nullptr, 0));
  }

  void CloseServer(TServerHandle AServer) override
  {
    const std::int64_t t0 = NowMs();
    auto *server = static_cast<TScriptedServer *>(AServer);
    const std::u16string name = server ? server->Name : std::u16string();
    delete server;
    Record(Line("close", name, t0, server != nullptr, 0));
  }

  std::uint32_t LastError() override { return GLastError; }

  // A setup error explains ErrorInvalidData; other codes use the Windows error text when one is
  // known, else a generic "Scripted error N.".
  std::u16string SystemMessage(std::uint32_t ACode) override
  {
    if (ACode == ErrorInvalidData && !FSetupError.empty())
      return FSetupError;
    if (std::u16string text = WindowsErrorText(ACode); !text.empty())
      return text;
    return u"Scripted error " + Utf8ToUtf16(std::to_string(ACode)) + u".";
  }

private:
  struct TSessionArrayBlock
  {
    std::u16string Server;
  };

  // Matches each listed name case-insensitively in ASCII, and the first match wins; the default,
  // when set, covers every other name.
  const TScenarioServer *Find(const std::u16string &AName) const
  {
    for (const auto &[name, server] : FScenario.Servers)
      if (SameTextAscii(name, AName))
        return &server;
    return FScenario.Default ? &*FScenario.Default : nullptr;
  }

  // ordered_json keeps insertion order, so every line starts with op, server, t0, t1, ok and error
  // in that order. t1 is taken here, after the call's work and any delay.
  static nlohmann::ordered_json Line(const char *AOp, const std::u16string &AServer, std::int64_t AT0, bool AOk,
                                     std::uint32_t AError)
  {
    nlohmann::ordered_json line;
    line["op"] = AOp;
    line["server"] = Utf16ToUtf8(AServer);
    line["t0"] = AT0;
    line["t1"] = NowMs();
    line["ok"] = AOk;
    line["error"] = AError;
    return line;
  }

  void Record(const nlohmann::ordered_json &ALine)
  {
    if (FRecordFile.empty())
      return;
    // Invalid UTF-8 cannot occur (texts are re-encoded), but never let a
    // record fault a delivery.
    const std::string text = ALine.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Opened for each line, so that a reader may move or truncate the
    // record between calls; the lock keeps lines whole and in order.
    std::lock_guard lock(FRecordLock);
    // Append mode puts each line at the current end, even after the file was truncated; a file
    // that cannot be opened just drops the line.
    std::FILE *record = std::fopen(FRecordFile.c_str(), "ab");
    if (!record)
      return;
    std::fwrite(text.data(), 1, text.size(), record);
    std::fclose(record);
  }

private:
  const TScenario FScenario;
  const std::string FRecordFile;
  const std::u16string FSetupError;
  std::mutex FRecordLock;
};

} // namespace

// An unusable scenario still yields an API, with an empty scenario and AError as its setup error,
// so every open fails and the reason reaches SystemMessage. AError is cleared first, so success
// leaves it empty.
std::unique_ptr<ISessionApi> CreateScriptedSessionApi(const std::string &AScenarioFile, const std::string &ARecordFile,
                                                      std::u16string &AError)
{
  AError.clear();
  TScenario scenario;
  try {
    scenario = LoadScenario(AScenarioFile);
  } catch (const EScenarioError &e) {
    AError = u"Session scenario file \"" + Utf8ToUtf16(AScenarioFile) + u"\" is not usable: " + Utf8ToUtf16(e.what());
    scenario = {};
  }
  return std::make_unique<TScriptedSessionApi>(std::move(scenario), ARecordFile, AError);
}

} // namespace platform
