#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What a remote computer is asked to do when a shut-down tool runs.
struct TRemoteShutdownRequest
{
  // At least one of the two: the computer's name and its address (an IP
  // literal). The name is used where both are known; the address helps
  // where the name alone cannot be found.
  std::u16string ComputerName;
  std::u16string Address;
  // Shown to the users of the computer until it shuts down.
  std::u16string Message;
  std::uint32_t TimeoutSeconds = 30;
  // Applications with unsaved data are closed instead of holding the shutdown up.
  bool ForceAppsClosed = true;
  // An account of its own for this computer ("user", "DOMAIN\user" or
  // "user@domain"); empty: the program's own logon.
  std::u16string UserName;
  std::u16string Password;
};

// Asks a computer of the network to shut down: the system's own remote
// shutdown on Windows; Samba's "net rpc shutdown" elsewhere.
class IRemoteShutdown
{
public:
  virtual ~IRemoteShutdown() = default;
  // Blocks until the computer has answered (or the attempt has timed out).
  // False with a text for the person in AError.
  virtual bool Shutdown(const TRemoteShutdownRequest &ARequest, std::u16string &AError) = 0;
};

std::unique_ptr<IRemoteShutdown> CreateRemoteShutdown();

} // namespace platform
