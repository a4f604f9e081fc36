#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Facts about the local machine. Texts are UTF-8; addresses in host byte order.

struct TLocalIPv4Address
{
  std::uint32_t Address = 0;
  std::uint32_t Mask = 0;
};

// The computer's name (Windows: the NetBIOS name; Linux: the host name up to
// its first dot); empty when the system call fails. (Not "GetComputerName":
// the Windows headers make that name a macro.)
std::string LocalComputerName();
// The account the program runs under; empty when the system call fails.
std::string LocalUserName();
// IPv4 addresses of the interfaces that are up, loopback left out, in the
// system's order.
std::vector<TLocalIPv4Address> GetLocalIPv4Addresses();

// Waits for changes of the machine's IPv4 addresses.
class IAddressChangeWatcher
{
public:
  enum TWaitResult
  {
    wrChanged,
    wrTimeout,
    wrStopped,
    wrFailed
  };
  virtual ~IAddressChangeWatcher() = default;
  // Blocks until an address changes, Stop is called or ATimeoutMs passes.
  virtual TWaitResult Wait(int ATimeoutMs) = 0;
  // Wakes a waiting Wait (with wrStopped) and every later one; any thread.
  virtual void Stop() = 0;
};

// Nothing when the platform cannot watch (the caller then polls).
std::unique_ptr<IAddressChangeWatcher> CreateAddressChangeWatcher();

} // namespace platform
