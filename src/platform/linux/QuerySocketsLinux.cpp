#include "platform/QuerySockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

sockaddr_in MakeAddress(std::uint32_t AAddress, std::uint16_t APort)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(APort);
  address.sin_addr.s_addr = htonl(AAddress);
  return address;
}

int Fd(TSocketHandle AHandle) { return static_cast<int>(AHandle); }

// Waits for AEvents on one descriptor, retrying on EINTR within the same deadline.
bool PollOne(int AFd, short AEvents, int ATimeoutMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd item{AFd, AEvents, 0};
    const int result = ::poll(&item, 1, left > 0 ? static_cast<int>(left) : 0);
    if (result > 0)
      return true;
    if (result == 0 || errno != EINTR || left <= 0)
      return false;
  }
}

} // namespace

TQueryUdpSocket::~TQueryUdpSocket() { Close(); }

TQueryUdpSocket::TQueryUdpSocket(TQueryUdpSocket &&AOther) noexcept : FHandle(AOther.FHandle)
{
  AOther.FHandle = InvalidSocketHandle;
}

TQueryUdpSocket &TQueryUdpSocket::operator=(TQueryUdpSocket &&AOther) noexcept
{
  if (this != &AOther) {
    Close();
    FHandle = AOther.FHandle;
    AOther.FHandle = InvalidSocketHandle;
  }
  return *this;
}

bool TQueryUdpSocket::Open()
{
  Close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0)
    return false;
  FHandle = fd;
  return true;
}

void TQueryUdpSocket::Close()
{
  if (FHandle != InvalidSocketHandle)
    ::close(Fd(FHandle));
  FHandle = InvalidSocketHandle;
}

bool TQueryUdpSocket::Bind(std::uint32_t AAddress, std::uint16_t APort)
{
  const sockaddr_in address = MakeAddress(AAddress, APort);
  return IsOpen() && ::bind(Fd(FHandle), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

bool TQueryUdpSocket::SetReuseAddress(bool AOn)
{
  const int value = AOn ? 1 : 0;
  return IsOpen() && ::setsockopt(Fd(FHandle), SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) == 0;
}

bool TQueryUdpSocket::SetBroadcast(bool AOn)
{
  const int value = AOn ? 1 : 0;
  return IsOpen() && ::setsockopt(Fd(FHandle), SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) == 0;
}

bool TQueryUdpSocket::SetMulticastTtl(int ATtl)
{
  const unsigned char value = static_cast<unsigned char>(ATtl);
  return IsOpen() && ::setsockopt(Fd(FHandle), IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof(value)) == 0;
}

bool TQueryUdpSocket::SetMulticastInterface(std::uint32_t ALocalAddress)
{
  in_addr address{};
  address.s_addr = htonl(ALocalAddress);
  return IsOpen() && ::setsockopt(Fd(FHandle), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0;
}

bool TQueryUdpSocket::SendTo(std::uint32_t AAddress, std::uint16_t APort, const std::vector<std::uint8_t> &AData)
{
  if (!IsOpen())
    return false;
  const sockaddr_in address = MakeAddress(AAddress, APort);
  const ssize_t sent = ::sendto(Fd(FHandle), AData.data(), AData.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr *>(&address), sizeof(address));
  return sent == static_cast<ssize_t>(AData.size());
}

bool TQueryUdpSocket::ReceiveFrom(std::vector<std::uint8_t> &AData, std::size_t AMaxSize, std::uint32_t &AFromAddress,
                                  std::uint16_t &AFromPort)
{
  if (!IsOpen())
    return false;
  AData.resize(AMaxSize);
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  const ssize_t received =
    ::recvfrom(Fd(FHandle), AData.data(), AData.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
  if (received < 0 || from.sin_family != AF_INET) {
    AData.clear();
    return false;
  }
  AData.resize(static_cast<std::size_t>(received));
  AFromAddress = ntohl(from.sin_addr.s_addr);
  AFromPort = ntohs(from.sin_port);
  return true;
}

std::uint16_t TQueryUdpSocket::LocalPort() const
{
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (!IsOpen() || ::getsockname(Fd(FHandle), reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

bool WaitReadable(const std::vector<const TQueryUdpSocket *> &ASockets, int ATimeoutMs, std::vector<bool> &AReadable)
{
  AReadable.assign(ASockets.size(), false);
  std::vector<pollfd> items;
  items.reserve(ASockets.size());
  for (const TQueryUdpSocket *socket : ASockets)
    items.push_back(pollfd{socket && socket->IsOpen() ? Fd(socket->Handle()) : -1, POLLIN, 0});
  const int result = ::poll(items.data(), items.size(), ATimeoutMs < 0 ? 0 : ATimeoutMs);
  if (result <= 0)
    return false;
  for (std::size_t i = 0; i < items.size(); ++i)
    AReadable[i] = (items[i].revents & (POLLIN | POLLERR)) != 0;
  return true;
}

TQueryTcpStream::~TQueryTcpStream() { Close(); }

void TQueryTcpStream::Close()
{
  if (FHandle != InvalidSocketHandle)
    ::close(Fd(FHandle));
  FHandle = InvalidSocketHandle;
}

bool TQueryTcpStream::Connect(std::uint32_t AAddress, std::uint16_t APort, int ATimeoutMs)
{
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0)
    return false;
  FHandle = fd;
  const sockaddr_in address = MakeAddress(AAddress, APort);
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS || !PollOne(fd, POLLOUT, ATimeoutMs)) {
      Close();
      return false;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      Close();
      return false;
    }
  }
  return true;
}

bool TQueryTcpStream::SendAll(const std::vector<std::uint8_t> &AData, int ATimeoutMs)
{
  std::size_t done = 0;
  while (FHandle != InvalidSocketHandle && done < AData.size()) {
    const ssize_t sent = ::send(Fd(FHandle), AData.data() + done, AData.size() - done, MSG_NOSIGNAL);
    if (sent > 0)
      done += static_cast<std::size_t>(sent);
    else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!PollOne(Fd(FHandle), POLLOUT, ATimeoutMs))
        return false;
    } else
      return false;
  }
  return done == AData.size();
}

bool TQueryTcpStream::ReceiveExact(std::uint8_t *ABuffer, std::size_t ASize, int ATimeoutMs)
{
  std::size_t done = 0;
  while (FHandle != InvalidSocketHandle && done < ASize) {
    const ssize_t received = ::recv(Fd(FHandle), ABuffer + done, ASize - done, 0);
    if (received > 0)
      done += static_cast<std::size_t>(received);
    else if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!PollOne(Fd(FHandle), POLLIN, ATimeoutMs))
        return false;
    } else
      return false; // closed by the peer or failed
  }
  return done == ASize;
}

} // namespace platform
