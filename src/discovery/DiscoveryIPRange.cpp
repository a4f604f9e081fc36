/*
 * Implements the IP range source and the helpers that propose a range from the machine's own
 * addresses. StartDiscovery checks the range, refuses a large one unless it is confirmed, and
 * takes a snapshot of the settings. The run spreads the addresses over up to
 * IPRangeMaxParallelProbes pool workers, which claim indexes from a shared counter, probe,
 * optionally resolve a name, and report. The local-address part reads the adapters (through the
 * test hook when one is installed), turns an address and mask into a host range, and picks the
 * address whose range is offered.
 */
#include "discovery/DiscoveryIPRange.h"

#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkReachability.h"
#include "network/NetworkResolver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
const QString DiscoveryCategory = u"Discovery"_s;
const QString AddressesCategory = u"IPAddresses"_s;

struct TScanSettings
{
  std::uint32_t Start = 0;
  std::uint32_t Stop = 0;
  QString StartText;
  QString StopText;
  bool ResolveNames = true;
  bool OnlyLive = true;
  TIPRangeGroupNaming GroupNaming = gnSubnet;
  TIPRangeSubnetMask SubnetMask = smClass24;
  TIPRangeSubnetFormat SubnetFormat = sfWildcard;
  TCheckStateType CheckState = cstPing;
  std::int32_t CheckTimeout = 300;
  std::int32_t CheckPort = 139;
};

QString Part(std::uint32_t AAddress, int AIndex) { return QString::number((AAddress >> (24 - 8 * AIndex)) & 0xFF); }
} // namespace

QString TComputerSourceIPRange::GetDisplayName() { return T(u"IP Range"_s); }

std::uint64_t TComputerSourceIPRange::RangeSize(const QString &AStartIP, const QString &AStopIP)
{
  const auto start = ParseIPv4(AStartIP);
  const auto stop = ParseIPv4(AStopIP);
  if (!start || !stop || *stop < *start)
    return 0;
  return std::uint64_t(*stop) - std::uint64_t(*start) + 1;
}

QString TComputerSourceIPRange::GroupNameOf(std::uint32_t AAddress, TIPRangeGroupNaming ANaming,
                                            TIPRangeSubnetMask AMask, TIPRangeSubnetFormat AFormat,
                                            const QString &AStartText, const QString &AStopText)
{
  switch (ANaming) {
  case gnNone:
    return {};
  case gnRange:
    // Uses the texts as entered, not texts rebuilt from the parsed addresses.
    return AStartText + u" - "_s + AStopText;
  case gnSubnet:
    break;
  }
  const bool cidr = AFormat == sfCIDR;
  switch (AMask) {
  case smClass24:
    return Part(AAddress, 0) + u'.' + Part(AAddress, 1) + u'.' + Part(AAddress, 2) + (cidr ? u".0/24"_s : u".x"_s);
  case smClass16:
    return Part(AAddress, 0) + u'.' + Part(AAddress, 1) + (cidr ? u".0.0/16"_s : u".x.x"_s);
  case smClass8:
    break;
  }
  return Part(AAddress, 0) + (cidr ? u".0.0.0/8"_s : u".x.x.x"_s);
}

void TComputerSourceIPRange::StartDiscovery()
{
  const auto start = ParseIPv4(StartIP);
  const auto stop = ParseIPv4(StopIP);
  // A text that is no address is refused like a reversed range: read as
  // 0.0.0.0 it would start a scan of everything below the stop address.
  if (!start || !stop || *stop < *start) {
    CompleteWithError(T(u"Invalid IP range"_s));
    return;
  }
  const std::uint64_t count = std::uint64_t(*stop) - std::uint64_t(*start) + 1;
  if (count > IPRangeUnconfirmedLimit && !LargeRangeConfirmed) {
    CompleteWithError(Format(T(u"The range holds %d addresses; ranges of more than %d addresses are scanned only "
                               "when confirmed"_s),
                             count, IPRangeUnconfirmedLimit));
    return;
  }
  // The run reads only this snapshot, so changing the public fields or the base settings during a
  // run has no effect until the next start.
  TScanSettings settings;
  settings.Start = *start;
  settings.Stop = *stop;
  settings.StartText = StartIP;
  settings.StopText = StopIP;
  settings.ResolveNames = ResolveNames;
  settings.OnlyLive = OnlyLive;
  settings.GroupNaming = GroupNaming;
  settings.SubnetMask = SubnetMask;
  settings.SubnetFormat = SubnetFormat;
  settings.CheckState = CheckState();
  settings.CheckTimeout = CheckTimeout();
  settings.CheckPort = CheckTCPPort();

  ExecuteDiscovery([this, settings](const ICancellationTokenPtr &AToken) {
    // 64 bits throughout: the full range holds 2^32 addresses, and the last
    // one must not wrap round to the first.
    const std::uint64_t n = std::uint64_t(settings.Stop) - std::uint64_t(settings.Start) + 1;
    LogDebug(DiscoveryCategory, u"IP range scan: %s - %s (%d addresses)"_s, settings.StartText, settings.StopText, n);
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> stopped{false};

    // The shared flag stops every worker once any one of them sees the cancellation. The token is
    // checked again after the probe, which may take up to the check timeout, so a cancelled run
    // reports nothing more.
    auto probeOne = [&](std::uint64_t AIndex) {
      if (stopped.load() || AToken->IsCancelled()) {
        stopped = true;
        return;
      }
      const auto address = static_cast<std::uint32_t>(settings.Start + AIndex);
      const std::uint32_t lastByte = address & 0xFF;
      if (lastByte == 0 || lastByte == 255)
        return;
      const QString text = IPv4ToString(address);
      const bool alive = CheckHostState(text, settings.CheckState, settings.CheckTimeout, settings.CheckPort);
      QString name;
      if (alive && settings.ResolveNames && !AToken->IsCancelled())
        name = ResolveAddressToName(text, ClampCheckTimeout(settings.CheckTimeout));
      if (!alive && settings.OnlyLive)
        return;
      if (stopped.load() || AToken->IsCancelled()) {
        stopped = true;
        return;
      }
      TDiscoveredComputer computer(text, name,
                                   GroupNameOf(address, settings.GroupNaming, settings.SubnetMask,
                                               settings.SubnetFormat, settings.StartText, settings.StopText));
      computer.IPAddress = text;
      DoComputerDiscovered(computer);
    };

    // A parallel loop: workers on the pool take the next index until none is
    // left or the run is cancelled; the body waits for all of them.
    const int workers = int(std::min<std::uint64_t>(n, IPRangeMaxParallelProbes));
    std::mutex lock;
    std::condition_variable allDone;
    int running = workers;
    for (int i = 0; i < workers; ++i)
      RunInBackground(BindToRun([&] {
        try {
          // fetch_add hands each index to exactly one worker; the counter may pass n by one per
          // worker, and the index < n test ends that worker.
          for (std::uint64_t index = next.fetch_add(1); index < n && !stopped.load(); index = next.fetch_add(1))
            probeOne(index);
        } catch (...) {
          // A probe never raises; a failure to report (no memory) ends this worker only.
          stopped = true;
        }
        std::lock_guard guard(lock);
        // The count changes under the lock, so the waiting body cannot miss the last notification.
        if (--running == 0)
          allDone.notify_all();
      }));
    std::unique_lock wait(lock);
    allDone.wait(wait, [&] { return running == 0; });
    wait.unlock();
    // A cancelled run raises here, so it completes with the cancellation instead of a count.
    AToken->ThrowIfCancelled();
  });
}

// --- local addresses

namespace {
std::mutex GAdapterSourceLock;
TAdapterSource GAdapterSource;

// The hook is copied under the lock and called outside it, so a slow enumeration does not hold the
// lock.
platform::TAdapterEnumeration ReadAdapters()
{
  TAdapterSource source;
  {
    std::lock_guard guard(GAdapterSourceLock);
    source = GAdapterSource;
  }
  return source ? source() : platform::EnumerateNetworkAdapters();
}
} // namespace

void SetAdapterSourceForTesting(TAdapterSource ASource)
{
  std::lock_guard guard(GAdapterSourceLock);
  GAdapterSource = std::move(ASource);
}

void TIPAddressEnumerator::Enumerate()
{
  LogDebug(AddressesCategory, u"Enumerating network adapters..."_s);
  // Clearing first makes a repeated call replace the list instead of adding to it.
  Clear();
  const platform::TAdapterEnumeration adapters = ReadAdapters();
  if (adapters.ErrorCode == platform::AdapterErrorNoData) {
    LogDebug(AddressesCategory, u"No network adapters found"_s);
    return;
  }
  if (adapters.ErrorCode != 0) {
    LogDebug(AddressesCategory, u"GetAdaptersInfo failed with error code: %d"_s, adapters.ErrorCode);
    return;
  }
  for (const platform::TNetworkAdapter &adapter : adapters.Adapters) {
    const QString description = QString::fromStdString(adapter.Description);
    for (const platform::TAdapterIPv4Entry &entry : adapter.Entries) {
      const QString address = QString::fromStdString(entry.Address);
      const auto value = ParseIPv4(address);
      if (!value)
        break;
      if (*value == 0)
        continue;
      FAddresses.push_back(TIPAddressInfo{description, address, QString::fromStdString(entry.Mask), entry.Context});
    }
  }
  LogDebug(AddressesCategory, u"Found %d adapters with %d IP addresses"_s, int(adapters.Adapters.size()),
           int(FAddresses.size()));
}

TIPAddressEnumerator EnumerateLocalAddresses()
{
  TIPAddressEnumerator addresses;
  try {
    addresses.Enumerate();
  } catch (const std::exception &e) {
    LogError(AddressesCategory, Format(T(u"Couldn't enumerate local IP addresses: %s"_s), ExceptionMessage(e)));
    throw;
  }
  LogDebug(AddressesCategory, u"Enumerated %d local IP addresses"_s, addresses.Count());
  return addresses;
}

bool CalcSubnetHostRange(const QString &AAddress, const QString &AMask, QString &AStart, QString &AStop)
{
  const auto address = ParseIPv4(AAddress);
  const auto mask = ParseIPv4(AMask);
  if (!address || !mask)
    return false;
  const std::uint64_t start = std::uint64_t(*address & *mask) + 1;
  const std::uint64_t stopPlusOne = std::uint64_t(*address | ~*mask);
  // The first test keeps the subtraction from wrapping when address OR NOT mask is 0.
  if (stopPlusOne < 1 || stopPlusOne - 1 < start)
    return false;
  AStart = IPv4ToString(std::uint32_t(start));
  AStop = IPv4ToString(std::uint32_t(stopPlusOne - 1));
  return true;
}

TIPRangeResult DetectLocalIPRange(bool AOnlyFirst, const TLocalAddressChooser &AChoose)
{
  LogDebug(AddressesCategory, u"Detecting local IP range (OnlyFirst=%s)..."_s, AOnlyFirst ? u"True"_s : u"False"_s);
  TIPRangeResult result;
  TIPAddressEnumerator addresses;
  // A failed enumeration leaves the list empty and is answered as no adapters.
  try {
    addresses = EnumerateLocalAddresses();
  } catch (...) {
    // Logged by the enumeration; no range to offer.
  }
  if (addresses.IsEmpty()) {
    LogDebug(AddressesCategory, u"No network adapters found"_s);
    return result;
  }
  if (addresses.Count() == 1 || AOnlyFirst) {
    const TIPAddressInfo &first = addresses.Addresses().front();
    result.Found = CalcSubnetHostRange(first.IPAddress, first.IPMask, result.StartIP, result.StopIP);
    if (result.Found)
      LogDebug(AddressesCategory, u"Detected IP range from first adapter: %s - %s"_s, result.StartIP, result.StopIP);
    else
      LogDebug(AddressesCategory, u"Failed to calculate IP range from first adapter"_s);
    return result;
  }
  // With several addresses and no chooser, the result stays not found.
  result.Found = AChoose && AChoose(addresses, result.StartIP, result.StopIP);
  return result;
}

bool WidenToSubnet(const QString &AStart, int APrefixLength, QString &ANewStart, QString &ANewStop)
{
  const std::uint32_t value = IPv4ToUInt32(AStart);
  if (value == 0)
    return false;
  if (APrefixLength == 16) {
    const std::uint32_t base = value & 0xFFFF0000u;
    ANewStart = IPv4ToString(base | 0x0001u);
    ANewStop = IPv4ToString(base | 0xFFFEu);
  } else {
    const std::uint32_t base = value & 0xFFFFFF00u;
    ANewStart = IPv4ToString(base | 0x01u);
    ANewStop = IPv4ToString(base | 0xFEu);
  }
  return true;
}
