#include "platform/HostResolution.h"
#include "platform/PlatformText.h"
#include "platform/win/WinsockStartup.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

std::optional<std::uint32_t> ResolveNameToIPv4(const std::string &AName)
{
  if (AName.empty() || !EnsureWinsockStarted())
    return std::nullopt;
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW *list = nullptr;
  if (GetAddrInfoW(Utf8ToWide(AName).c_str(), nullptr, &hints, &list) != 0 || !list)
    return std::nullopt;
  std::optional<std::uint32_t> result;
  for (ADDRINFOW *item = list; item && !result; item = item->ai_next)
    if (item->ai_family == AF_INET && item->ai_addr)
      result = ntohl(reinterpret_cast<const sockaddr_in *>(item->ai_addr)->sin_addr.s_addr);
  FreeAddrInfoW(list);
  return result;
}

std::string ResolveIPv4ToName(std::uint32_t AAddress)
{
  if (!EnsureWinsockStarted())
    return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(AAddress);
  wchar_t host[1025] = {};
  if (GetNameInfoW(reinterpret_cast<const sockaddr *>(&address), sizeof(address), host, 1025, nullptr, 0,
                   NI_NAMEREQD) != 0)
    return {};
  return WideToUtf8(host);
}

// Windows' resolver has no per-call time-out: the look-up runs on a worker
// that owns its state together with the caller; when the caller stops
// waiting, the worker finishes on its own and its late answer is dropped.
std::string ResolveIPv4ToNameTimed(std::uint32_t AAddress, int ATimeoutMs)
{
  struct TShared
  {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::string Name;
  };
  auto shared = std::make_shared<TShared>();
  try {
    std::thread([shared, AAddress] {
      std::string name = ResolveIPv4ToName(AAddress);
      std::lock_guard lock(shared->Lock);
      shared->Name = std::move(name);
      shared->Finished = true;
      shared->Done.notify_all();
    }).detach();
  } catch (...) {
    return {};
  }
  std::unique_lock lock(shared->Lock);
  if (!shared->Done.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [&] { return shared->Finished; }))
    return {};
  return shared->Name;
}

bool SingleLabelNamesNeedLanQueries() { return false; }

} // namespace platform
