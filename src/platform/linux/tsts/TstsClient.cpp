/*
 * Drives a helper process that makes terminal-server RPC calls for one computer per TTstsServer.
 * Requests go over a Unix socket pair as length-prefixed frames whose first byte picks the kind
 * ('O' open, 'C' call, 'Q' deferred call, 'R' reset); replies carry a status, a fallback code and
 * a payload. Open starts or reuses a helper and learns which interface generation the computer
 * speaks; ListSessions and SendMessage then go through Call. Handle closes are deferred and go out
 * with the reset in Release, which parks the helper in an idle pool. One long-lived thread starts
 * every helper.
 */
#include "platform/linux/tsts/TstsClient.h"

#include "platform/linux/tsts/TstsErrors.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace tsts {

namespace {

// Legacy listing asks for 32 sessions per call and stops paging after 2048 calls, which caps it at
// 65536 entries.
constexpr std::uint32_t EntriesPerPage = 32;
constexpr int MaxPages = 2048;

// Set by SetCredentialsProvider. CurrentCredentials copies it out under the lock, so the provider
// itself runs unlocked.
std::mutex GProviderLock;
TCredentialsProvider GProvider;

// Helpers that finished with a server and were reset, kept for the next one:
// Samba's start-up costs about as much processor time as a delivery. The
// lock guards only taking and returning an entry, never a call.
// A helper goes back while it still closes the last server's handles and
// connection (its reset is answered later): the delivery need not wait for
// that, only the next server that takes the helper does.
struct TIdleHelper
{
  pid_t Pid;
  int Socket;
  std::string Path;
  // The time the helper was returned. After IdleLifetime it is ended instead of reused.
  std::chrono::steady_clock::time_point Since;
  // How long the next taker waits for the answer to the reset sent at return; Release derives it
  // from the number of frames it sent.
  std::chrono::milliseconds ResetWait;
};
// At most 16 helpers wait in the pool; once it is full, a return fails and Release stops the
// helper instead. A helper idle for longer than 60 seconds is ended the next time any server takes
// from the pool.
constexpr std::size_t MaxIdleHelpers = 16;
constexpr auto IdleLifetime = std::chrono::seconds(60);
std::mutex GIdleLock;
std::vector<TIdleHelper> GIdle;

// Closes the socket, kills the helper and reaps it with a blocking waitpid, so no zombie is left.
// The helper gets no chance to log off.
void EndHelper(pid_t APid, int ASocket)
{
  close(ASocket);
  kill(APid, SIGKILL);
  int status = 0;
  waitpid(APid, &status, 0);
}

// Takes the first unexpired helper whose path matches and prunes every expired one along the way.
// Expired helpers are ended after the lock is released, so the blocking waitpid never runs while
// the lock is held.
bool TakeIdleHelper(const std::string &APath, pid_t &APid, int &ASocket, std::chrono::milliseconds &AResetWait)
{
  std::vector<TIdleHelper> expired;
  bool found = false;
  {
    std::lock_guard lock(GIdleLock);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = GIdle.begin(); it != GIdle.end();) {
      if (now - it->Since > IdleLifetime) {
        expired.push_back(*it);
        it = GIdle.erase(it);
      } else if (!found && it->Path == APath) {
        APid = it->Pid;
        ASocket = it->Socket;
        AResetWait = it->ResetWait;
        found = true;
        it = GIdle.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto &h : expired)
    EndHelper(h.Pid, h.Socket);
  return found;
}

// On false, the caller still owns the pid and the socket.
bool ReturnIdleHelper(const std::string &APath, pid_t APid, int ASocket, std::chrono::milliseconds AResetWait)
{
  std::lock_guard lock(GIdleLock);
  if (GIdle.size() >= MaxIdleHelpers)
    return false;
  GIdle.push_back({APid, ASocket, APath, std::chrono::steady_clock::now(), AResetWait});
  return true;
}

// Helpers are started from one thread that lives as long as the program: a
// helper asks the kernel to end it when the thread that started it ends
// (PR_SET_PDEATHSIG follows the starting thread, not the process), while
// the workers that open servers come and go and hand helpers on to others.
class TSpawner
{
public:
  static TSpawner &Instance()
  {
    // Never destroyed: its thread may be needed until the very end.
    static TSpawner *spawner = new TSpawner();
    return *spawner;
  }

  // The request lives on the caller's stack. That works because the caller returns only after the
  // spawner thread has set Done, and the thread never touches the request after that. The return
  // value is posix_spawn's error number, or 0 on success.
  int Spawn(pid_t &APid, const char *APath, const posix_spawn_file_actions_t *AActions, char *const AArgv[])
  {
    TRequest request{APath, AActions, AArgv};
    std::unique_lock lock(FLock);
    FQueue.push_back(&request);
    FWake.notify_one();
    // notify_all wakes every waiting caller, and each one checks its own Done flag.
    FDone.wait(lock, [&] { return request.Done; });
    APid = request.Pid;
    return request.Result;
  }

private:
  struct TRequest
  {
    const char *Path;
    const posix_spawn_file_actions_t *Actions;
    char *const *Argv;
    pid_t Pid = -1;
    int Result = 0;
    bool Done = false;
  };

  TSpawner()
  {
    std::thread([this] { Run(); }).detach();
  }

  void Run()
  {
    std::unique_lock lock(FLock);
    for (;;) {
      FWake.wait(lock, [&] { return !FQueue.empty(); });
      TRequest *request = FQueue.front();
      FQueue.erase(FQueue.begin());
      // The lock is dropped while spawning so other callers can queue. The file actions and argv
      // stay valid because their owner is blocked in Spawn.
      lock.unlock();
      pid_t pid = -1;
      // posix_spawn uses the path as given, with no PATH search.
      const int result = posix_spawn(&pid, request->Path, request->Actions, nullptr, request->Argv, environ);
      lock.lock();
      request->Pid = pid;
      request->Result = result;
      request->Done = true;
      FDone.notify_all();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FDone;
  std::vector<TRequest *> FQueue;
};

// Writes the value little-endian: 0x01020304 becomes the bytes 04 03 02 01. GetU32 reads it back
// the same way.
void PutU32(TBytes &AOut, std::uint32_t AValue)
{
  for (int i = 0; i < 4; ++i)
    AOut.push_back(static_cast<std::uint8_t>(AValue >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t *AData)
{
  return std::uint32_t(AData[0]) | (std::uint32_t(AData[1]) << 8) | (std::uint32_t(AData[2]) << 16) |
         (std::uint32_t(AData[3]) << 24);
}

// A string is written as its byte length in four little-endian bytes, then its bytes, with no
// terminator. "abc" becomes 03 00 00 00 61 62 63.
void PutString(TBytes &AOut, const std::string &AText)
{
  PutU32(AOut, static_cast<std::uint32_t>(AText.size()));
  AOut.insert(AOut.end(), AText.begin(), AText.end());
}

// The helper beside the program (the build folder, a portable copy), else
// where an install puts it (libexec/pigeonpost next to bin).
std::string HelperBesideProgram()
{
  char path[PATH_MAX];
  // readlink does not terminate its result, so the returned count n sets the string's length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return {};
  std::string exe(path, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos)
    return {};
  const std::string folder = exe.substr(0, slash + 1);
  const std::string beside = folder + "pigeonpost-tsts";
  const std::string installed = folder + PIGEONPOST_BIN_TO_HELPER + "/pigeonpost-tsts";
  // The installed path is chosen only when no executable helper sits beside the program and the
  // installed one is executable. Otherwise the beside path is returned even if it is missing, so a
  // later start error names that path.
  if (access(beside.c_str(), X_OK) != 0 && access(installed.c_str(), X_OK) == 0)
    return installed;
  return beside;
}

// Time left until ADeadline in whole milliseconds for poll.
int MillisecondsLeft(std::chrono::steady_clock::time_point ADeadline)
{
  const auto left =
    std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now()).count();
  // A deadline already past gives 0, so poll only checks readiness. A very long wait is capped at
  // INT_MAX.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

std::uint32_t HResultCode(std::uint32_t AResult) { return HResultToWin32(AResult); }

} // namespace

void SetCredentialsProvider(TCredentialsProvider AProvider)
{
  std::lock_guard lock(GProviderLock);
  GProvider = std::move(AProvider);
}

// A registered provider comes first. Without one, the file named in the environment is read. With
// neither, empty credentials without an error are returned.
TCredentials CurrentCredentials()
{
  TCredentialsProvider provider;
  {
    std::lock_guard lock(GProviderLock);
    provider = GProvider;
  }
  if (provider)
    return provider();
  TCredentials credentials;
  const char *file = std::getenv("PIGEONPOST_TSTS_CREDENTIALS");
  std::string error;
  if (file && *file && !ReadCredentialsFile(file, credentials, error)) {
    // Never a logon without the account that was asked for: that would try
    // the local user with no password, once for every computer.
    credentials = {};
    credentials.Error = "The account file " + std::string(file) +
                        " (PIGEONPOST_TSTS_CREDENTIALS) can't be used: " + error + "; no logon was attempted.";
  }
  return credentials;
}

bool ReadCredentialsFile(const std::string &APath, TCredentials &ACredentials, std::string &AError)
{
  // O_NOFOLLOW refuses a file whose last path part is a symbolic link.
  const int fd = open(APath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    AError = "cannot open the credentials file";
    return false;
  }
  struct stat st
  {};
  // The file must be a regular file owned by the effective user, with no group or other permission
  // bits, and smaller than 4096 bytes. Otherwise nothing is read, but the descriptor is still
  // closed below.
  const bool safe = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
                    st.st_size < 4096;
  std::string text;
  text.reserve(8192); // never reallocated: one buffer to wipe
  if (safe) {
    char buffer[4096];
    ssize_t n = 0;
    // Reading stops once 4096 bytes have been gathered. Each read adds at most 4096 bytes, so the
    // text stays at 8191 bytes or fewer and the reserved buffer never grows, even if the file grew
    // after fstat.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096)
      text.append(buffer, static_cast<std::size_t>(n));
    explicit_bzero(buffer, sizeof buffer);
  }
  // The file holds the password: its text is wiped on every way out.
  struct TWipe
  {
    std::string &Text;
    ~TWipe() { explicit_bzero(Text.data(), Text.size()); }
  } wipe{text};
  close(fd);
  if (!safe) {
    AError = "the credentials file must be a regular file of this user that nobody else can read";
    return false;
  }
  TCredentials result;
  std::size_t start = 0;
  // Lines are split on '\n'. Trailing '\r' and spaces are stripped, and blank lines and lines
  // starting with '#' are skipped. Every other line must be key=value, split at the first '=',
  // with no trimming. Example: "password=a=b" gives the value "a=b", while "user =x" fails because
  // its key is "user ".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    const TWipe wipeLine{line};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      AError = "a line of the credentials file has no '='";
      return false;
    }
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    const TWipe wipeValue{value};
    // A repeated key overwrites the earlier value.
    if (key == "user")
      result.User = value;
    else if (key == "domain")
      result.Domain = value;
    else if (key == "password")
      result.Password = value;
    else {
      AError = "unknown key in the credentials file: " + key;
      return false;
    }
  }
  // ACredentials changes only on success.
  ACredentials = std::move(result);
  return true;
}

TOptions OptionsFromEnvironment()
{
  TOptions options;
  if (const char *helper = std::getenv("PIGEONPOST_TSTS_HELPER"); helper && *helper)
    options.HelperPath = helper;
  // Only a whole decimal number from 1 to 600 is accepted. Values such as "30s", "0" or "900"
  // leave the timeout that TOptions already holds.
  if (const char *timeout = std::getenv("PIGEONPOST_TSTS_TIMEOUT"); timeout && *timeout) {
    char *end = nullptr;
    const long seconds = std::strtol(timeout, &end, 10);
    if (end && *end == 0 && seconds > 0 && seconds <= 600)
      options.Timeout = std::chrono::seconds(seconds);
  }
  // "privacy" leaves Protection as it was and "none" lowers it. Any other value sets Error, and
  // the session layer then refuses before any helper starts.
  if (const char *protection = std::getenv("PIGEONPOST_TSTS_RPC_PROTECTION"); protection && *protection) {
    if (std::strcmp(protection, "none") == 0)
      options.Protection = TProtection::None;
    else if (std::strcmp(protection, "privacy") != 0)
      options.Error = "PIGEONPOST_TSTS_RPC_PROTECTION=" + std::string(protection) +
                      " is not a known protection (\"privacy\" or \"none\"); nothing was sent.";
  }
  return options;
}

TTstsServer::TTstsServer(TOptions AOptions) : FOptions(std::move(AOptions))
{
  // An empty or unset PIGEONPOST_TSTS_HELPER falls back to the helper found beside the program or
  // in the install folder.
  if (FOptions.HelperPath.empty())
    FOptions.HelperPath = HelperBesideProgram();
}

TTstsServer::~TTstsServer() { Close(); }

// With AReuse, idle helpers for the same path are tried one after another. Each must answer, with
// status 0 and within its stored wait, the reset it was parked with; otherwise it is ended and the
// next one is tried. When none is left, a new helper is spawned.
bool TTstsServer::Start(bool AReuse)
{
  std::chrono::milliseconds resetWait{0};
  while (AReuse && TakeIdleHelper(FOptions.HelperPath, FPid, FToHelper, resetWait)) {
    // One socket serves both directions, so both fields hold the same descriptor and only one
    // close is ever needed.
    FFromHelper = FToHelper;
    // The answer to the reset it was returned with: a helper that does not
    // finish its cleaning up in time is not used.
    std::uint32_t status = 1, fallback = 0;
    TBytes payload;
    if (Receive(std::chrono::steady_clock::now() + resetWait, status, fallback, payload) && status == 0) {
      FReused = true;
      return true;
    }
    EndHelper(FPid, FToHelper);
    FPid = -1;
    FToHelper = FFromHelper = -1;
  }
  FReused = false;
  int fds[2];
  // A socket pair rather than pipes: writing to a helper that died must not
  // raise SIGPIPE in the program (send with MSG_NOSIGNAL).
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // Standard error goes to /dev/null unless PIGEONPOST_TSTS_DEBUG is set; in that case the helper
  // inherits the program's standard error.
  if (!std::getenv("PIGEONPOST_TSTS_DEBUG"))
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The helper checks that its parent is still this process once it has
  // asked to be ended with it.
  std::string parent = std::to_string(getpid());
  // argv[0] is a fixed name and argv[1] is this process's pid in decimal.
  char *argv[] = {const_cast<char *>("pigeonpost-tsts"), parent.data(), nullptr};
  pid_t pid = -1;
  const int rc = TSpawner::Instance().Spawn(pid, FOptions.HelperPath.c_str(), &actions, argv);
  posix_spawn_file_actions_destroy(&actions);
  // The child's end is closed here whether or not the spawn worked. A started helper keeps its own
  // copies on descriptors 0 and 1.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    FStartError = "The session helper " + FOptions.HelperPath +
                  " can't be started: " + std::error_code(rc, std::generic_category()).message();
    return false;
  }
  FPid = pid;
  FToHelper = fds[0];
  FFromHelper = fds[0];
  return true;
}

// After end of input, the helper gets 500 ms to exit, checked every 5 ms, and is then killed.
// Either way it is reaped before the descriptors are closed.
void TTstsServer::Stop()
{
  if (FToHelper >= 0) {
    // End of input asks the helper to log off and leave.
    shutdown(FToHelper, SHUT_WR);
  }
  if (FPid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(FPid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
    FPid = -1;
  }
  if (FToHelper >= 0)
    close(FToHelper);
  FToHelper = FFromHelper = -1;
}

bool TTstsServer::Exchange(const TBytes &ARequest, std::uint32_t &AStatus, std::uint32_t &AFallback, TBytes &APayload)
{
  // One deadline covers both the write and the whole reply. It runs two seconds past the timeout
  // that Open sent to the helper.
  const auto deadline = std::chrono::steady_clock::now() + FOptions.Timeout + std::chrono::seconds(2);
  return Send({ARequest}, deadline) && Receive(deadline, AStatus, AFallback, APayload);
}

bool TTstsServer::Send(const std::vector<TBytes> &ARequests, std::chrono::steady_clock::time_point ADeadline)
{
  if (FToHelper < 0)
    return false;
  const auto deadline = ADeadline;
  TBytes frame;
  // Several requests go out in one buffer, each behind its 4-byte length. A reset alone is written
  // as 01 00 00 00 52.
  for (const TBytes &request : ARequests) {
    PutU32(frame, static_cast<std::uint32_t>(request.size()));
    frame.insert(frame.end(), request.begin(), request.end());
  }
  std::size_t sent = 0;
  while (sent < frame.size()) {
    pollfd p{FToHelper, POLLOUT, 0};
    // Each write waits for writability up to the shared deadline. A timeout or poll error returns
    // false, possibly with only part of the frame sent.
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
      return false;
    const ssize_t n = send(FToHelper, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  explicit_bzero(frame.data(), frame.size()); // it may have held a password
  return true;
}

bool TTstsServer::Receive(std::chrono::steady_clock::time_point ADeadline, std::uint32_t &AStatus,
                          std::uint32_t &AFallback, TBytes &APayload)
{
  if (FFromHelper < 0)
    return false;
  const auto deadline = ADeadline;
  TBytes reply;
  std::size_t want = 4;
  bool haveLength = false;
  // The 4-byte length is read first, then exactly that many more bytes and never beyond them, so
  // the next reply stays in the socket. The length must be between 8 and 1 MiB. Example: a length
  // of 10 gives 14 bytes in all: status at offset 4, fallback at offset 8, and two payload bytes
  // from offset 12.
  while (reply.size() < want) {
    pollfd p{FFromHelper, POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
      return false;
    std::uint8_t buffer[16384];
    const ssize_t n = recv(FFromHelper, buffer, std::min(sizeof buffer, want - reply.size()), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    reply.insert(reply.end(), buffer, buffer + n);
    if (!haveLength && reply.size() == 4) {
      const std::uint32_t length = GetU32(reply.data());
      if (length < 8 || length > (1u << 20))
        return false;
      want = 4 + length;
      haveLength = true;
    }
  }
  AStatus = GetU32(reply.data() + 4);
  AFallback = GetU32(reply.data() + 8);
  APayload.assign(reply.begin() + 12, reply.end());
  return true;
}

// Sends the deferred closes and a reset in one write and, if the pool takes the helper, hands it
// over without waiting for the answers. If no helper is running, the send fails, or the pool is
// full, the helper is stopped instead.
void TTstsServer::Release()
{
  // std::move leaves the vector valid but unspecified, so it is cleared to keep later Release
  // calls from resending anything.
  std::vector<TBytes> frames = std::move(FDeferred);
  FDeferred.clear();
  if (FPid > 0 && FToHelper >= 0) {
    // The deferred closes, then the reset, in one write; nothing waits for
    // them here: the next user of the helper reads the reset's answer.
    const auto wait = (FOptions.Timeout + std::chrono::seconds(2)) * static_cast<int>(frames.size() + 1);
    frames.push_back(TBytes{'R'});
    if (Send(frames, std::chrono::steady_clock::now() + FOptions.Timeout) &&
        ReturnIdleHelper(FOptions.HelperPath, FPid, FToHelper,
                         std::chrono::duration_cast<std::chrono::milliseconds>(wait))) {
      FPid = -1;
      FToHelper = FFromHelper = -1;
      return;
    }
  }
  Stop();
}

void TTstsServer::Defer(TInterface AInterface, std::uint16_t AOpnum, const TBytes &AStub)
{
  // The interface byte follows the operation byte, then the opnum low byte first, then the stub
  // unchanged.
  TBytes request{'Q', static_cast<std::uint8_t>(AInterface), static_cast<std::uint8_t>(AOpnum & 0xFF),
                 static_cast<std::uint8_t>(AOpnum >> 8)};
  request.insert(request.end(), AStub.begin(), AStub.end());
  FDeferred.push_back(std::move(request));
}

std::uint32_t TTstsServer::Open(const std::string &AHost, const std::string &AAddress, std::size_t ALongest,
                                const TCredentials &ACredentials)
{
  // A previous connection is closed first. That returns its helper to the pool, where Start may
  // take this very helper back.
  Close();
  if (!Start(true))
    return ErrorRpcServerUnavailable;
  TBytes request{'O'};
  // The timeout is sent in whole seconds and never below 1, so a sub-second setting is not sent as
  // 0.
  PutU32(request, static_cast<std::uint32_t>(std::max<long long>(
                    1, std::chrono::duration_cast<std::chrono::seconds>(FOptions.Timeout).count())));
  request.push_back(static_cast<std::uint8_t>(FOptions.Protection));
  PutString(request, AHost);
  PutString(request, ACredentials.User);
  PutString(request, ACredentials.Domain);
  PutString(request, ACredentials.Password);
  PutString(request, AAddress);
  PutU32(request, static_cast<std::uint32_t>(std::min<std::size_t>(ALongest, UINT32_MAX)));
  std::uint32_t status = 0, fallback = 0;
  TBytes payload;
  bool exchanged = Exchange(request, status, fallback, payload);
  // Only a reused helper gets a second try, since it may have ended while idle. A freshly started
  // helper that fails is not retried.
  if (!exchanged && FReused) {
    // The idle helper had gone; a fresh one gets the same request.
    Stop();
    exchanged = Start(false) && Exchange(request, status, fallback, payload);
  }
  // The request held the password.
  explicit_bzero(request.data(), request.size());
  if (!exchanged) {
    Stop();
    return ErrorRpcServerUnavailable;
  }
  // The computer refused, but the helper still answered, so it goes back to the pool rather than
  // being killed.
  if (status != 0) {
    Release();
    return NtStatusToWin32(status, fallback);
  }
  // Payload byte 0 is the generation, 1 or 2. Bytes 1 and 2, when present, give the protection
  // level and the logon source; each stays 0 when absent.
  if (payload.empty() || (payload[0] != 1 && payload[0] != 2)) {
    Stop();
    return ErrorRpcProtocolError;
  }
  FGeneration = payload[0];
  FAuthLevel = payload.size() > 1 ? payload[1] : 0;
  FLogonSource = payload.size() > 2 ? payload[2] : 0;
  // Only the legacy interface, and the message is longer than it carries:
  // the helper did not connect to it.
  if (FGeneration == 2 && payload.size() > 3 && payload[3] == 1)
    return 0;
  if (FGeneration == 2) {
    TBytes reply;
    // The legacy interface needs its own server handle before it can list or send. On failure, the
    // generation is cleared and the helper is released.
    std::uint32_t code = Call(ifLegacy, opWinStationOpenServer, EncodeWinStationOpenServer(), reply);
    std::uint32_t result = 0;
    bool ok = false;
    if (code == 0 && !DecodeWinStationOpenServer(reply, FLegacyServer, result, ok))
      code = ErrorBadStubData;
    // ok false with a zero result becomes the generic RPC failure.
    if (code == 0 && !ok)
      code = result ? NtStatusToWin32(result) : ErrorRpcCallFailed;
    if (code != 0) {
      FGeneration = 0;
      Release();
      return code;
    }
  }
  return 0;
}

std::uint32_t TTstsServer::Call(TInterface AInterface, std::uint16_t AOpnum, const TBytes &AStub, TBytes &AReply)
{
  TBytes request{'C', static_cast<std::uint8_t>(AInterface), static_cast<std::uint8_t>(AOpnum & 0xFF),
                 static_cast<std::uint8_t>(AOpnum >> 8)};
  request.insert(request.end(), AStub.begin(), AStub.end());
  std::uint32_t status = 0, fallback = 0;
  // After a transport failure, the generation is zero. Later listing and sending on this server
  // then return ErrorRpcServerUnavailable, and no deferred close is queued.
  if (!Exchange(request, status, fallback, AReply)) {
    // A helper that stopped answering is ended: the call timed out.
    Stop();
    FGeneration = 0;
    return ErrorRpcServerUnavailable;
  }
  // A nonzero status is mapped to a Win32 code, with the fallback used where the status alone does
  // not map.
  return status == 0 ? 0 : NtStatusToWin32(status, fallback);
}

std::uint32_t TTstsServer::ListSessions(std::vector<TSessionEntry> &ASessions)
{
  ASessions.clear();
  if (!Connected())
    return ErrorRpcServerUnavailable;
  if (FGeneration == 1)
    return ListLsm(ASessions);
  if (FGeneration == 2)
    return ListLegacy(ASessions);
  return ErrorRpcServerUnavailable;
}

// Opens an enumeration handle, fetches the results in one call and queues the handle's close. Any
// failure after the open leaves the list empty.
std::uint32_t TTstsServer::ListLsm(std::vector<TSessionEntry> &ASessions)
{
  TBytes reply;
  std::uint32_t code = Call(ifEnum, opOpenEnum, EncodeOpenEnum(), reply);
  if (code != 0)
    return code;
  TContextHandle handle;
  std::uint32_t result = 0;
  if (!DecodeOpenEnum(reply, handle, result))
    return ErrorBadStubData;
  if (result != 0)
    return HResultCode(result);
  code = Call(ifEnum, opGetEnumResult, EncodeGetEnumResult(handle, 1), reply);
  if (code == 0 && !DecodeGetEnumResult(reply, ASessions, result))
    code = ErrorBadStubData;
  if (code == 0 && result != 0)
    code = HResultCode(result);
  // Closed with the connection: its answer changes nothing.
  if (FGeneration != 0)
    Defer(ifEnum, opCloseEnum, EncodeCloseHandle(handle));
  if (code != 0)
    ASessions.clear();
  return code;
}

// Pages through the sessions from index 0, each reply giving the next start index.
// StatusNoMoreEntries or an empty page ends the list successfully. An error on any page is
// returned, and the pages already read stay in ASessions.
std::uint32_t TTstsServer::ListLegacy(std::vector<TSessionEntry> &ASessions)
{
  std::uint32_t index = 0;
  for (int page = 0; page < MaxPages; ++page) {
    TBytes reply;
    const std::uint32_t code =
      Call(ifLegacy, opWinStationEnumerate, EncodeWinStationEnumerate(FLegacyServer, EntriesPerPage, index), reply);
    if (code != 0)
      return code;
    std::vector<TSessionEntry> chunk;
    std::uint32_t next = 0, result = 0;
    bool ok = false;
    if (!DecodeWinStationEnumerate(reply, chunk, next, result, ok))
      return ErrorBadStubData;
    if (result == StatusNoMoreEntries)
      return 0;
    if (!ok || result != 0)
      return result ? NtStatusToWin32(result) : ErrorRpcCallFailed;
    if (chunk.empty())
      return 0;
    // A total above MaxEntries is treated as a malformed reply.
    if (ASessions.size() + chunk.size() > MaxEntries)
      return ErrorBadStubData;
    ASessions.insert(ASessions.end(), chunk.begin(), chunk.end());
    index = next;
  }
  // A server that never says "no more": what it listed so far stands.
  return 0;
}

// !AWait is passed to both encoders as the do-not-wait flag. On the current interface, a session
// handle is opened, the message box is shown, and the handle's close is queued for the next
// release.
std::uint32_t TTstsServer::SendMessage(std::uint32_t ASessionId, const std::u16string &ATitle,
                                       const std::u16string &AText, std::uint32_t AStyle, std::uint32_t ATimeoutSeconds,
                                       bool AWait, std::uint32_t &AResponse)
{
  AResponse = 0;
  if (!Connected())
    return ErrorRpcServerUnavailable;
  TBytes reply;
  if (FGeneration == 2) {
    std::uint32_t code = Call(
      ifLegacy, opWinStationSendMessage,
      EncodeWinStationSendMessage(FLegacyServer, ASessionId, ATitle, AText, AStyle, ATimeoutSeconds, !AWait), reply);
    std::uint32_t result = 0;
    bool ok = false;
    if (code == 0 && !DecodeWinStationSendMessage(reply, AResponse, result, ok))
      code = ErrorBadStubData;
    if (code == 0 && !ok)
      code = result ? NtStatusToWin32(result) : ErrorRpcCallFailed;
    return code;
  }
  if (FGeneration != 1)
    return ErrorRpcServerUnavailable;
  std::uint32_t code = Call(ifSession, opOpenSession, EncodeOpenSession(ASessionId), reply);
  if (code != 0)
    return code;
  TContextHandle handle;
  std::uint32_t result = 0;
  if (!DecodeOpenSession(reply, handle, result))
    return ErrorBadStubData;
  if (result != 0)
    return HResultCode(result);
  code = Call(ifSession, opShowMessageBox, EncodeShowMessageBox(handle, ATitle, AText, AStyle, ATimeoutSeconds, !AWait),
              reply);
  if (code == 0 && !DecodeShowMessageBox(reply, AResponse, result))
    code = ErrorBadStubData;
  if (code == 0 && result != 0)
    code = HResultCode(result);
  if (FGeneration != 0)
    Defer(ifSession, opCloseSession, EncodeCloseHandle(handle));
  return code;
}

// Queues the close of the legacy server handle, clears the connection state and releases the
// helper. A second Close finds no helper and only clears state again.
void TTstsServer::Close()
{
  if (FGeneration == 2 && !FLegacyServer.IsNull())
    Defer(ifLegacy, opWinStationCloseServer, EncodeWinStationCloseServer(FLegacyServer));
  FLegacyServer = {};
  FGeneration = 0;
  Release();
}

} // namespace tsts
