/*
 * Keeps one process-wide snapshot of the local computer name, user name and IPv4 interfaces. It is
 * read from the platform on demand and marked stale by a background monitor when addresses change.
 * Every public reader goes through CurrentLocalState, which starts the monitor once, takes the
 * state mutex, refreshes a stale snapshot and hands the held lock back, so the caller copies its
 * value under it. Subnet answers are memoized per address text until the next refresh or
 * invalidation.
 */
#include "network/NetworkLocalHost.h"

#include "common/CommonText.h"
#include "network/NetworkIPv4.h"
#include "platform/LocalHost.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QString FromUtf8(const std::string &AText)
{
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

// ------------------------------------------------------------ local facts

// Watches address changes on its own thread and marks the local facts stale.
class TNetworkChangeMonitor
{
public:
  TNetworkChangeMonitor() : FWatcher(platform::CreateAddressChangeWatcher())
  {
    // FWatcher is declared before FThread, so the watcher exists before Run starts reading it.
    FThread = std::thread([this] { Run(); });
  }
  ~TNetworkChangeMonitor() { SignalStop(); }

  // FStop is set under the lock so that the WaitStop predicate sees it. Stopping the watcher wakes
  // a blocking Wait, and the join then waits for Run to return.
  void SignalStop()
  {
    {
      std::lock_guard lock(FStopLock);
      FStop = true;
    }
    FStopSignal.notify_all();
    if (FWatcher)
      FWatcher->Stop();
    if (FThread.joinable())
      FThread.join();
  }

private:
  bool WaitStop(int AMilliseconds)
  {
    std::unique_lock lock(FStopLock);
    // True when a stop arrives within the time, false on timeout.
    return FStopSignal.wait_for(lock, std::chrono::milliseconds(AMilliseconds), [this] { return FStop; });
  }

  void Run()
  {
    for (;;) {
      if (!FWatcher) {
        // Nothing to watch with: read the facts again every few seconds.
        if (WaitStop(5000))
          return;
        InvalidateLocalHostInfo();
        continue;
      }
      // A timeout only loops back to wait again. A change marks the facts stale, and the next
      // reader refreshes them.
      switch (FWatcher->Wait(60000)) {
      case platform::IAddressChangeWatcher::wrChanged:
        InvalidateLocalHostInfo();
        break;
      case platform::IAddressChangeWatcher::wrStopped:
        return;
      case platform::IAddressChangeWatcher::wrTimeout:
        break;
      case platform::IAddressChangeWatcher::wrFailed:
        // After a watcher failure, it waits 5 s (or until a stop) before marking the facts stale
        // and trying again, so a watcher that keeps failing does not spin.
        if (WaitStop(5000))
          return;
        InvalidateLocalHostInfo();
        break;
      }
    }
  }

  std::unique_ptr<platform::IAddressChangeWatcher> FWatcher;
  std::thread FThread;
  std::mutex FStopLock;
  std::condition_variable FStopSignal;
  bool FStop = false;
};

struct TLocalState
{
  std::mutex Lock;
  TLocalHostInfo Info;
  // The state starts stale, so the first reader fills it.
  bool Stale = true;
  QSet<QString> Addresses;
  QHash<QString, bool> SubnetMemo;
};

TLocalState &LocalState()
{
  static TLocalState state;
  return state;
}

void EnsureMonitor()
{
  // The state is created first so that it is destroyed after the monitor,
  // whose thread may still touch it while the program ends.
  LocalState();
  static TNetworkChangeMonitor monitor;
}

// The caller must hold AState.Lock.
void RefreshLocked(TLocalState &AState)
{
  TLocalHostInfo info;
  info.ComputerName = FromUtf8(platform::LocalComputerName());
  info.UserName = FromUtf8(platform::LocalUserName());
  for (const platform::TLocalIPv4Address &address : platform::GetLocalIPv4Addresses()) {
    TNetworkInterface item;
    item.IP = IPv4ToString(address.Address);
    item.Mask = IPv4ToString(address.Mask);
    item.MaskBits = address.Mask;
    item.Network = address.Address & address.Mask;
    info.IPAddresses.append(item.IP);
    info.Interfaces.append(item);
  }
  info.Initialized = true;
  AState.Addresses.clear();
  for (const QString &address : std::as_const(info.IPAddresses))
    AState.Addresses.insert(AsciiLower(address));
  // Loopback texts are always counted as local, whatever the interface list holds.
  AState.Addresses.insert(u"127.0.0.1"_s);
  AState.Addresses.insert(u"::1"_s);
  AState.SubnetMemo.clear();
  AState.Info = info;
  AState.Stale = false;
}

TLocalState &CurrentLocalState(std::unique_lock<std::mutex> &ALock)
{
  EnsureMonitor();
  TLocalState &state = LocalState();
  // The lock moves into the caller's object, so it stays held until that object is destroyed,
  // after the return value has been copied.
  ALock = std::unique_lock(state.Lock);
  if (state.Stale)
    RefreshLocked(state);
  return state;
}

} // namespace

// ------------------------------------------------------------ local machine

TLocalHostInfo GetLocalHostInfo()
{
  std::unique_lock<std::mutex> lock;
  return CurrentLocalState(lock).Info;
}

QString GetLocalComputerName()
{
  std::unique_lock<std::mutex> lock;
  return CurrentLocalState(lock).Info.ComputerName;
}

QString GetLocalUserName()
{
  std::unique_lock<std::mutex> lock;
  return CurrentLocalState(lock).Info.UserName;
}

bool IsLocalAddress(const QString &AAddress)
{
  std::unique_lock<std::mutex> lock;
  // The text is trimmed and lowercased to match the stored set.
  return CurrentLocalState(lock).Addresses.contains(AsciiLower(Trim(AAddress)));
}

bool IsOnLocalSubnet(const QString &AAddress)
{
  std::unique_lock<std::mutex> lock;
  TLocalState &state = CurrentLocalState(lock);
  auto memo = state.SubnetMemo.constFind(AAddress);
  if (memo != state.SubnetMemo.constEnd())
    return *memo;
  bool result = false;
  if (const auto address = ParseIPv4(AAddress))
    for (const TNetworkInterface &item : std::as_const(state.Info.Interfaces))
      if ((*address & item.MaskBits) == item.Network) {
        result = true;
        break;
      }
  // Bounded: the memo is emptied at every address change, and garbage texts
  // from a scan must not grow it without limit.
  if (state.SubnetMemo.size() >= 65536)
    state.SubnetMemo.clear();
  state.SubnetMemo.insert(AAddress, result);
  return result;
}

void InvalidateLocalHostInfo()
{
  TLocalState &state = LocalState();
  std::lock_guard lock(state.Lock);
  state.Stale = true;
  state.SubnetMemo.clear();
}
