// Reachability probes on Linux. ICMP: an unprivileged datagram socket where
// net.ipv4.ping_group_range allows it, else a raw socket (root or
// CAP_NET_RAW), else the system's ping program, which carries the
// capability itself. TCP: non-blocking connects watched with poll(), which,
// unlike select(), works for descriptors above 1023.
#include "platform/NetworkProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

using TClock = std::chrono::steady_clock;

constexpr size_t EchoDataSize = 32;
constexpr const char *PingProgram = "/usr/bin/ping";

class TFd
{
public:
  explicit TFd(int AFd = -1) : FFd(AFd) {}
  ~TFd()
  {
    if (FFd >= 0)
      ::close(FFd);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }

private:
  int FFd;
};

std::int64_t MsSince(TClock::time_point AStart)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count();
}

int RemainingMs(TClock::time_point ADeadline)
{
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
  return left < 0 ? 0 : int(left);
}

sockaddr_in MakeAddress(std::uint32_t AAddress, std::uint16_t APort)
{
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(APort);
  sa.sin_addr.s_addr = htonl(AAddress);
  return sa;
}

std::uint16_t Checksum(const std::uint8_t *AData, size_t ASize)
{
  std::uint32_t sum = 0;
  for (size_t i = 0; i + 1 < ASize; i += 2)
    sum += std::uint32_t(AData[i]) << 8 | AData[i + 1];
  if (ASize % 2)
    sum += std::uint32_t(AData[ASize - 1]) << 8;
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

// Every raw-socket request gets its own identifier, so that parallel pings
// (a raw socket sees every ICMP reply on the host) never take each other's.
std::uint16_t NextIdentifier()
{
  static std::atomic<std::uint32_t> next{std::uint32_t(::getpid()) * 7919u};
  return std::uint16_t(next.fetch_add(1, std::memory_order_relaxed));
}

void BuildEcho(std::uint8_t (&APacket)[8 + EchoDataSize], std::uint16_t AId, std::uint16_t ASeq)
{
  std::memset(APacket, 0, sizeof(APacket));
  APacket[0] = ICMP_ECHO;
  APacket[4] = std::uint8_t(AId >> 8);
  APacket[5] = std::uint8_t(AId);
  APacket[6] = std::uint8_t(ASeq >> 8);
  APacket[7] = std::uint8_t(ASeq);
  const std::uint16_t sum = Checksum(APacket, sizeof(APacket));
  APacket[2] = std::uint8_t(sum >> 8);
  APacket[3] = std::uint8_t(sum);
}

int OpenIcmpSocket(int AType) { return ::socket(AF_INET, AType | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP); }

// Sends one request on an open ICMP socket and waits for the matching reply.
// Datagram sockets deliver the ICMP message alone (the kernel sets and
// filters the identifier); raw sockets deliver the IP header too and every
// reply on the host.
std::int32_t EchoOnSocket(int AFd, bool ARaw, std::uint32_t AAddress, std::uint32_t ATimeoutMs)
{
  const std::uint16_t id = NextIdentifier();
  const std::uint16_t seq = std::uint16_t(id ^ 0x5A5A);
  std::uint8_t packet[8 + EchoDataSize];
  BuildEcho(packet, id, seq);
  const sockaddr_in to = MakeAddress(AAddress, 0);
  const auto start = TClock::now();
  const auto deadline = start + std::chrono::milliseconds(ATimeoutMs);
  if (::sendto(AFd, packet, sizeof(packet), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) < 0)
    return -1;
  std::uint8_t buffer[1500];
  for (;;) {
    const int wait = RemainingMs(deadline);
    if (wait <= 0)
      return -1;
    pollfd pfd{AFd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, wait);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return -1;
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t got = ::recvfrom(AFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      return -1;
    }
    if (from.sin_addr.s_addr != htonl(AAddress))
      continue;
    size_t offset = 0;
    if (ARaw) {
      if (got < 20)
        continue;
      offset = size_t(buffer[0] & 0x0F) * 4;
      if (offset < 20)
        continue;
    }
    if (size_t(got) < offset + 8)
      continue;
    const std::uint8_t *icmp = buffer + offset;
    if (icmp[0] != ICMP_ECHOREPLY || icmp[1] != 0)
      continue;
    const std::uint16_t replyId = std::uint16_t(icmp[4] << 8 | icmp[5]);
    const std::uint16_t replySeq = std::uint16_t(icmp[6] << 8 | icmp[7]);
    if (replySeq != seq || (ARaw && replyId != id))
      continue;
    return std::int32_t(MsSince(start));
  }
}

bool HelperAvailable() { return ::access(PingProgram, X_OK) == 0; }

// Runs the ping program directly (no shell) on a dotted address that was
// built here from a number, so nothing from outside reaches its command line.
std::int32_t EchoWithHelper(std::uint32_t AAddress, std::uint32_t ATimeoutMs)
{
  char address[INET_ADDRSTRLEN] = {};
  const in_addr in{htonl(AAddress)};
  if (!::inet_ntop(AF_INET, &in, address, sizeof(address)))
    return -1;
  char wait[32];
  std::snprintf(wait, sizeof(wait), "%u.%03u", ATimeoutMs / 1000, ATimeoutMs % 1000);
  std::string program = PingProgram;
  std::string a0 = "ping", a1 = "-n", a2 = "-c1", a3 = "-s32", a4 = "-W", a6 = address;
  std::string a5 = wait;
  char *const argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
  // A fixed environment: the output is parsed, so its language must not vary.
  std::string e0 = "LC_ALL=C", e1 = "PATH=/usr/bin:/bin";
  char *const envp[] = {e0.data(), e1.data(), nullptr};

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return -1;
  TFd readEnd(pipeFds[0]);
  const auto start = TClock::now();
  const auto deadline = start + std::chrono::milliseconds(ATimeoutMs);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(pipeFds[1], STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDERR_FILENO);
    }
    ::close_range(3, ~0U, 0);
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string output;
  char chunk[512];
  bool timedOut = false;
  for (;;) {
    const int remaining = RemainingMs(deadline);
    if (remaining <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{readEnd.Get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, remaining);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    const ssize_t got = ::read(readEnd.Get(), chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    if (output.size() < 64 * 1024)
      output.append(chunk, size_t(got));
  }
  if (timedOut)
    ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  // "... icmp_seq=1 ttl=64 time=0.046 ms"
  const size_t at = output.find("time=");
  if (at == std::string::npos)
    return std::int32_t(MsSince(start));
  const double ms = std::strtod(output.c_str() + at + 5, nullptr);
  if (!(ms >= 0) || ms > double(ATimeoutMs))
    return std::int32_t(MsSince(start));
  return std::int32_t(std::floor(ms));
}

bool DatagramRefused(int AError)
{
  return AError == EACCES || AError == EPERM || AError == EPROTONOSUPPORT || AError == EAFNOSUPPORT;
}

} // namespace

bool EnsureSocketLibrary() { return true; }

const char *IcmpMethodName(TIcmpMethod AMethod)
{
  switch (AMethod) {
  case imDatagram:
    return "ICMP datagram socket";
  case imRaw:
    return "raw ICMP socket";
  case imHelper:
    return "ping program";
  case imIcmpApi:
    return "ICMP helper API";
  case imNone:
    break;
  }
  return "none";
}

TIcmpMethod AvailableIcmpMethod()
{
  if (TFd dgram(OpenIcmpSocket(SOCK_DGRAM)); dgram)
    return imDatagram;
  if (TFd raw(OpenIcmpSocket(SOCK_RAW)); raw)
    return imRaw;
  return HelperAvailable() ? imHelper : imNone;
}

TEchoResult SendIcmpEcho(std::uint32_t AAddress, std::uint32_t ATimeoutMs)
{
  TEchoResult result;
  {
    TFd dgram(OpenIcmpSocket(SOCK_DGRAM));
    if (dgram) {
      result.Method = imDatagram;
      result.RoundTripMs = EchoOnSocket(dgram.Get(), false, AAddress, ATimeoutMs);
      return result;
    }
    if (!DatagramRefused(errno) && errno != ENOSYS) {
      // Allowed but failing (out of descriptors...): this host's ping fails,
      // the system is not without a method.
      result.Method = imDatagram;
      return result;
    }
  }
  {
    TFd raw(OpenIcmpSocket(SOCK_RAW));
    if (raw) {
      result.Method = imRaw;
      result.RoundTripMs = EchoOnSocket(raw.Get(), true, AAddress, ATimeoutMs);
      return result;
    }
  }
  if (HelperAvailable()) {
    result.Method = imHelper;
    result.RoundTripMs = EchoWithHelper(AAddress, ATimeoutMs);
  }
  return result;
}

std::vector<TConnectProbe> ProbeTcpPorts(std::uint32_t AAddress, const std::vector<std::uint16_t> &APorts,
                                         std::uint32_t ATimeoutMs, const std::function<bool()> &ACancelled)
{
  std::vector<TConnectProbe> result(APorts.size());
  std::vector<int> fds(APorts.size(), -1);
  struct TCloser
  {
    std::vector<int> &Fds;
    ~TCloser()
    {
      for (int fd : Fds)
        if (fd >= 0)
          ::close(fd);
    }
  } closer{fds};

  const auto start = TClock::now();
  const auto deadline = start + std::chrono::milliseconds(ATimeoutMs);
  std::vector<size_t> pending;
  for (size_t i = 0; i < APorts.size(); ++i) {
    if (APorts[i] == 0)
      continue;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      result[i].SocketError = errno ? errno : -1;
      continue;
    }
    fds[i] = fd;
    const sockaddr_in to = MakeAddress(AAddress, APorts[i]);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) == 0) {
      result[i] = {coOpen, 0, 0};
    } else if (errno == EINPROGRESS || errno == EINTR) {
      pending.push_back(i);
    } else if (errno == ECONNREFUSED) {
      result[i].Outcome = coRefused;
    }
  }

  const int slice = ACancelled ? 50 : int(ATimeoutMs);
  std::vector<pollfd> pfds;
  while (!pending.empty()) {
    if (ACancelled && ACancelled())
      break;
    const int remaining = RemainingMs(deadline);
    if (remaining < 1)
      break;
    pfds.clear();
    for (size_t i : pending)
      pfds.push_back({fds[i], POLLOUT, 0});
    const int ready = ::poll(pfds.data(), pfds.size(), std::min(remaining, slice));
    // Anything but a signal is a fault that waiting longer will not mend
    // (the pending ports stay "no answer").
    if (ready < 0 && errno != EINTR)
      break;
    if (ready <= 0)
      continue;
    std::vector<size_t> still;
    for (size_t k = 0; k < pending.size(); ++k) {
      const size_t i = pending[k];
      if (!(pfds[k].revents & (POLLOUT | POLLERR | POLLHUP))) {
        still.push_back(i);
        continue;
      }
      // A refused connect comes back writable with the error pending.
      int error = 0;
      socklen_t len = sizeof(error);
      if (::getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        error = errno;
      if (error == 0)
        result[i] = {coOpen, std::int32_t(MsSince(start)), 0};
      else
        result[i].Outcome = coRefused;
    }
    pending.swap(still);
  }
  return result;
}

} // namespace platform
