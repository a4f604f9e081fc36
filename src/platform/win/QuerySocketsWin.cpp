#include "platform/QuerySockets.h"
#include "platform/win/WinsockStartup.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>

namespace platform {

bool EnsureWinsockStarted()
{
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

namespace {

SOCKET Sock(TSocketHandle AHandle) { return static_cast<SOCKET>(AHandle); }

sockaddr_in MakeAddress(std::uint32_t AAddress, std::uint16_t APort)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(APort);
  address.sin_addr.s_addr = htonl(AAddress);
  return address;
}

bool SetNonBlocking(SOCKET ASocket)
{
  u_long on = 1;
  return ioctlsocket(ASocket, FIONBIO, &on) == 0;
}

// select on one socket for reading or writing (a failed connect shows in the except set).
bool WaitOne(SOCKET ASocket, bool AWrite, int ATimeoutMs)
{
  fd_set readSet, writeSet, exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&exceptSet);
  FD_SET(ASocket, AWrite ? &writeSet : &readSet);
  FD_SET(ASocket, &exceptSet);
  timeval timeout{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
  const int result = select(0, &readSet, &writeSet, &exceptSet, &timeout);
  return result > 0 && !FD_ISSET(ASocket, &exceptSet);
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
  if (!EnsureWinsockStarted())
    return false;
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET)
    return false;
  if (!SetNonBlocking(handle)) {
    closesocket(handle);
    return false;
  }
  FHandle = static_cast<TSocketHandle>(handle);
  return true;
}

void TQueryUdpSocket::Close()
{
  if (FHandle != InvalidSocketHandle)
    closesocket(Sock(FHandle));
  FHandle = InvalidSocketHandle;
}

bool TQueryUdpSocket::Bind(std::uint32_t AAddress, std::uint16_t APort)
{
  const sockaddr_in address = MakeAddress(AAddress, APort);
  return IsOpen() && bind(Sock(FHandle), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

bool TQueryUdpSocket::SetReuseAddress(bool AOn)
{
  const BOOL value = AOn ? TRUE : FALSE;
  return IsOpen() && setsockopt(Sock(FHandle), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&value),
                                sizeof(value)) == 0;
}

bool TQueryUdpSocket::SetBroadcast(bool AOn)
{
  const BOOL value = AOn ? TRUE : FALSE;
  return IsOpen() && setsockopt(Sock(FHandle), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&value),
                                sizeof(value)) == 0;
}

bool TQueryUdpSocket::SetMulticastTtl(int ATtl)
{
  const DWORD value = static_cast<DWORD>(ATtl);
  return IsOpen() && setsockopt(Sock(FHandle), IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char *>(&value),
                                sizeof(value)) == 0;
}

bool TQueryUdpSocket::SetMulticastInterface(std::uint32_t ALocalAddress)
{
  in_addr address{};
  address.s_addr = htonl(ALocalAddress);
  return IsOpen() && setsockopt(Sock(FHandle), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char *>(&address),
                                sizeof(address)) == 0;
}

bool TQueryUdpSocket::SendTo(std::uint32_t AAddress, std::uint16_t APort, const std::vector<std::uint8_t> &AData)
{
  if (!IsOpen())
    return false;
  const sockaddr_in address = MakeAddress(AAddress, APort);
  const int sent = sendto(Sock(FHandle), reinterpret_cast<const char *>(AData.data()), static_cast<int>(AData.size()),
                          0, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
  return sent == static_cast<int>(AData.size());
}

bool TQueryUdpSocket::ReceiveFrom(std::vector<std::uint8_t> &AData, std::size_t AMaxSize, std::uint32_t &AFromAddress,
                                  std::uint16_t &AFromPort)
{
  if (!IsOpen())
    return false;
  AData.resize(AMaxSize);
  sockaddr_in from{};
  int fromLength = sizeof(from);
  const int received = recvfrom(Sock(FHandle), reinterpret_cast<char *>(AData.data()), static_cast<int>(AData.size()),
                                0, reinterpret_cast<sockaddr *>(&from), &fromLength);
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
  int length = sizeof(address);
  if (!IsOpen() || getsockname(Sock(FHandle), reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

bool WaitReadable(const std::vector<const TQueryUdpSocket *> &ASockets, int ATimeoutMs, std::vector<bool> &AReadable)
{
  AReadable.assign(ASockets.size(), false);
  fd_set readSet;
  FD_ZERO(&readSet);
  bool any = false;
  for (const TQueryUdpSocket *socket : ASockets)
    if (socket && socket->IsOpen()) {
      FD_SET(Sock(socket->Handle()), &readSet);
      any = true;
    }
  if (!any) {
    Sleep(static_cast<DWORD>(ATimeoutMs > 0 ? ATimeoutMs : 0));
    return false;
  }
  timeval timeout{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
  if (select(0, &readSet, nullptr, nullptr, &timeout) <= 0)
    return false;
  for (std::size_t i = 0; i < ASockets.size(); ++i)
    AReadable[i] = ASockets[i] && ASockets[i]->IsOpen() && FD_ISSET(Sock(ASockets[i]->Handle()), &readSet);
  return true;
}

TQueryTcpStream::~TQueryTcpStream() { Close(); }

void TQueryTcpStream::Close()
{
  if (FHandle != InvalidSocketHandle)
    closesocket(Sock(FHandle));
  FHandle = InvalidSocketHandle;
}

bool TQueryTcpStream::Connect(std::uint32_t AAddress, std::uint16_t APort, int ATimeoutMs)
{
  Close();
  if (!EnsureWinsockStarted())
    return false;
  const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET)
    return false;
  FHandle = static_cast<TSocketHandle>(handle);
  if (!SetNonBlocking(handle)) {
    Close();
    return false;
  }
  const sockaddr_in address = MakeAddress(AAddress, APort);
  if (connect(handle, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK || !WaitOne(handle, true, ATimeoutMs)) {
      Close();
      return false;
    }
    int error = 0;
    int length = sizeof(error);
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0 || error != 0) {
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
    const int sent = send(Sock(FHandle), reinterpret_cast<const char *>(AData.data() + done),
                          static_cast<int>(AData.size() - done), 0);
    if (sent > 0)
      done += static_cast<std::size_t>(sent);
    else if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!WaitOne(Sock(FHandle), true, ATimeoutMs))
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
    const int received =
      recv(Sock(FHandle), reinterpret_cast<char *>(ABuffer + done), static_cast<int>(ASize - done), 0);
    if (received > 0)
      done += static_cast<std::size_t>(received);
    else if (received < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!WaitOne(Sock(FHandle), false, ATimeoutMs))
        return false;
    } else
      return false;
  }
  return done == ASize;
}

} // namespace platform
