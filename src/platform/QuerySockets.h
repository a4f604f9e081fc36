#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Small IPv4 UDP and TCP sockets for the LAN name queries: non-blocking,
// every wait bounded. Addresses and ports are in host byte order.

using TSocketHandle = std::intptr_t;
constexpr TSocketHandle InvalidSocketHandle = -1;

class TQueryUdpSocket
{
public:
  TQueryUdpSocket() = default;
  ~TQueryUdpSocket();
  TQueryUdpSocket(const TQueryUdpSocket &) = delete;
  TQueryUdpSocket &operator=(const TQueryUdpSocket &) = delete;
  TQueryUdpSocket(TQueryUdpSocket &&AOther) noexcept;
  TQueryUdpSocket &operator=(TQueryUdpSocket &&AOther) noexcept;

  bool Open();
  bool IsOpen() const { return FHandle != InvalidSocketHandle; }
  void Close();
  bool Bind(std::uint32_t AAddress, std::uint16_t APort);
  bool SetReuseAddress(bool AOn);
  bool SetBroadcast(bool AOn);
  bool SetMulticastTtl(int ATtl);
  // Multicast leaves through the interface that owns this local address.
  bool SetMulticastInterface(std::uint32_t ALocalAddress);
  bool SendTo(std::uint32_t AAddress, std::uint16_t APort, const std::vector<std::uint8_t> &AData);
  // One datagram of at most AMaxSize bytes; false when none is waiting.
  bool ReceiveFrom(std::vector<std::uint8_t> &AData, std::size_t AMaxSize, std::uint32_t &AFromAddress,
                   std::uint16_t &AFromPort);
  std::uint16_t LocalPort() const;
  TSocketHandle Handle() const { return FHandle; }

private:
  TSocketHandle FHandle = InvalidSocketHandle;
};

// Waits at most ATimeoutMs until one of the sockets is readable; AReadable
// gets one flag per socket. Returns false on timeout or error.
bool WaitReadable(const std::vector<const TQueryUdpSocket *> &ASockets, int ATimeoutMs, std::vector<bool> &AReadable);

class TQueryTcpStream
{
public:
  TQueryTcpStream() = default;
  ~TQueryTcpStream();
  TQueryTcpStream(const TQueryTcpStream &) = delete;
  TQueryTcpStream &operator=(const TQueryTcpStream &) = delete;

  // Non-blocking connect, waiting at most ATimeoutMs.
  bool Connect(std::uint32_t AAddress, std::uint16_t APort, int ATimeoutMs);
  void Close();
  bool SendAll(const std::vector<std::uint8_t> &AData, int ATimeoutMs);
  // Exactly ASize bytes, each wait for more bounded by ATimeoutMs.
  bool ReceiveExact(std::uint8_t *ABuffer, std::size_t ASize, int ATimeoutMs);

private:
  TSocketHandle FHandle = InvalidSocketHandle;
};

} // namespace platform
