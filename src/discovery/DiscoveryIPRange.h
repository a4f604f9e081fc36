#pragma once

#include "discovery/DiscoveryBase.h"
#include "platform/NetworkAdapters.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The IP range source: every IPv4 address between a start and a stop address
// is probed in parallel on the application's pool, optionally named, and
// reported with a group named after its range or subnet. Also the local
// addresses from which the wizard proposes a range.

enum TIPRangeGroupNaming : std::uint8_t
{
  gnNone,
  gnRange,
  gnSubnet
};
enum TIPRangeSubnetMask : std::uint8_t
{
  smClass24,
  smClass16,
  smClass8
};
enum TIPRangeSubnetFormat : std::uint8_t
{
  sfWildcard,
  sfCIDR
};

// Ranges above this many addresses run only when the user confirmed them.
inline constexpr std::uint64_t IPRangeUnconfirmedLimit = 65536;
// At most this many addresses are probed at the same time.
inline constexpr int IPRangeMaxParallelProbes = 128;

class TComputerSourceIPRange : public TComputerSource<TComputerSourceIPRange>
{
public:
  static TSourceID GetSourceID() { return sidIPRange; }
  static QString GetDisplayName();

  void StartDiscovery() override;

  QString StartIP;
  QString StopIP;
  bool ResolveNames = true;
  bool OnlyLive = true;
  TIPRangeGroupNaming GroupNaming = gnSubnet;
  TIPRangeSubnetMask SubnetMask = smClass24;
  TIPRangeSubnetFormat SubnetFormat = sfWildcard;
  // Set once the user agreed to scan more than IPRangeUnconfirmedLimit addresses.
  bool LargeRangeConfirmed = false;

  // The number of addresses from start to stop (both included); 0 when a
  // text is not an address or the range is reversed. 64 bits: the full
  // range 0.0.0.0 - 255.255.255.255 holds 2^32.
  static std::uint64_t RangeSize(const QString &AStartIP, const QString &AStopIP);
  // The group name of an address under the given naming.
  static QString GroupNameOf(std::uint32_t AAddress, TIPRangeGroupNaming ANaming, TIPRangeSubnetMask AMask,
                             TIPRangeSubnetFormat AFormat, const QString &AStartText, const QString &AStopText);
};

// --- local addresses

struct TIPAddressInfo
{
  QString AdapterName;
  QString IPAddress;
  QString IPMask;
  std::uint32_t Context = 0;
};

class TIPAddressEnumerator
{
public:
  // Fills the list from the system's adapters; failures are logged and
  // leave it empty.
  void Enumerate();
  void Clear() { FAddresses.clear(); }
  int Count() const { return int(FAddresses.size()); }
  bool IsEmpty() const { return FAddresses.empty(); }
  const std::vector<TIPAddressInfo> &Addresses() const { return FAddresses; }
  std::vector<TIPAddressInfo>::const_iterator begin() const { return FAddresses.begin(); }
  std::vector<TIPAddressInfo>::const_iterator end() const { return FAddresses.end(); }
  // Tests add addresses without asking the system.
  void Add(const TIPAddressInfo &AInfo) { FAddresses.push_back(AInfo); }

private:
  std::vector<TIPAddressInfo> FAddresses;
};

struct TIPRangeResult
{
  QString StartIP;
  QString StopIP;
  bool Found = false;
};

// Where the adapter list comes from; tests install a scripted one (an empty
// function restores the system's).
using TAdapterSource = std::function<platform::TAdapterEnumeration()>;
void SetAdapterSourceForTesting(TAdapterSource ASource);

TIPAddressEnumerator EnumerateLocalAddresses();

// start = (address AND mask) + 1, stop = (address OR NOT mask) - 1; false when
// a text is not an address or the subnet holds no host (a /31 or /32).
bool CalcSubnetHostRange(const QString &AAddress, const QString &AMask, QString &AStart, QString &AStop);

// Asks the user to pick one of several addresses (the "Local IP address"
// dialog); true with the range of the chosen one.
using TLocalAddressChooser =
  std::function<bool(const TIPAddressEnumerator &AAddresses, QString &AStart, QString &AStop)>;
// The range of the local subnet: of the only (or, with AOnlyFirst, the first)
// address, or of the one AChoose picks when there are several.
TIPRangeResult DetectLocalIPRange(bool AOnlyFirst, const TLocalAddressChooser &AChoose);

// "/24" and "/16" of the settings page: the start address widened to its
// subnet's host range; false (boxes unchanged) when the start is no address.
bool WidenToSubnet(const QString &AStart, int APrefixLength, QString &ANewStart, QString &ANewStop);
