#include "platform/LocalHost.h"
#include "platform/PlatformText.h"
#include "platform/win/WinsockStartup.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <lmcons.h>

#include <atomic>

namespace platform {

namespace {

std::uint32_t ParseDotted(const char *AText)
{
  in_addr address{};
  return inet_pton(AF_INET, AText, &address) == 1 ? ntohl(address.s_addr) : 0;
}

} // namespace

std::string LocalComputerName()
{
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(buffer, &size))
    return {};
  return WideToUtf8(buffer, size);
}

std::string LocalUserName()
{
  wchar_t buffer[UNLEN + 1] = {};
  DWORD size = UNLEN + 1;
  if (!::GetUserNameW(buffer, &size) || size == 0)
    return {};
  return WideToUtf8(buffer, size - 1); // the length includes the terminator
}

std::vector<TLocalIPv4Address> GetLocalIPv4Addresses()
{
  std::vector<TLocalIPv4Address> result;
  ULONG size = 0;
  const DWORD first = ::GetAdaptersInfo(nullptr, &size);
  if ((first != ERROR_BUFFER_OVERFLOW && first != ERROR_INSUFFICIENT_BUFFER) || size == 0)
    return result;
  std::vector<unsigned char> buffer(size);
  auto *adapters = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
  if (::GetAdaptersInfo(adapters, &size) != NO_ERROR)
    return result;
  for (const IP_ADAPTER_INFO *adapter = adapters; adapter; adapter = adapter->Next)
    for (const IP_ADDR_STRING *entry = &adapter->IpAddressList; entry; entry = entry->Next) {
      // "0.0.0.0" marks an unused entry (an adapter without an address).
      const std::uint32_t address = ParseDotted(entry->IpAddress.String);
      if (address == 0)
        continue;
      result.push_back(TLocalIPv4Address{address, ParseDotted(entry->IpMask.String)});
    }
  return result;
}

namespace {

class TNotifyAddrChangeWatcher final : public IAddressChangeWatcher
{
public:
  TNotifyAddrChangeWatcher()
    : FStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      FChangeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
  {}
  ~TNotifyAddrChangeWatcher() override
  {
    CancelPending();
    if (FStopEvent)
      CloseHandle(FStopEvent);
    if (FChangeEvent)
      CloseHandle(FChangeEvent);
  }
  bool Valid() const { return FStopEvent && FChangeEvent; }

  TWaitResult Wait(int ATimeoutMs) override
  {
    if (WaitForSingleObject(FStopEvent, 0) == WAIT_OBJECT_0)
      return wrStopped;
    if (!FPending) {
      FOverlapped = OVERLAPPED{};
      FOverlapped.hEvent = FChangeEvent;
      HANDLE handle = nullptr;
      const DWORD result = NotifyAddrChange(&handle, &FOverlapped);
      if (result != ERROR_IO_PENDING)
        return wrFailed;
      FPending = true;
    }
    HANDLE events[2] = {FChangeEvent, FStopEvent};
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(ATimeoutMs));
    if (result == WAIT_OBJECT_0) {
      FPending = false;
      return wrChanged;
    }
    if (result == WAIT_OBJECT_0 + 1) {
      CancelPending();
      return wrStopped;
    }
    return result == WAIT_TIMEOUT ? wrTimeout : wrFailed;
  }

  void Stop() override { SetEvent(FStopEvent); }

private:
  void CancelPending()
  {
    if (FPending) {
      CancelIPChangeNotify(&FOverlapped);
      FPending = false;
    }
  }

  HANDLE FStopEvent;
  HANDLE FChangeEvent;
  OVERLAPPED FOverlapped{};
  bool FPending = false;
};

} // namespace

std::unique_ptr<IAddressChangeWatcher> CreateAddressChangeWatcher()
{
  auto watcher = std::make_unique<TNotifyAddrChangeWatcher>();
  if (!watcher->Valid())
    return nullptr;
  return watcher;
}

} // namespace platform
