#pragma once

#include "discovery/DiscoveryBase.h"
#include "network/NetworkWsDiscovery.h"
#include "platform/NetworkBrowser.h"

#include <cstdint>
#include <functional>
#include <memory>

// The computers of the Windows network: on Windows the network browser's
// lists, domain by domain; where there is no browser (Linux), the computers
// that answer a WS-Discovery probe on the local links with their name and
// workgroup or domain, and for those whose metadata cannot be read, the name
// their address gives by NetBIOS, LLMNR or mDNS.

enum TNetworkServerType : std::uint8_t
{
  nstWorkstation,
  nstServer,
  nstSQLServer,
  nstDomainController,
  nstBackupDC,
  nstTerminalServer
};
// Bit n = member n.
using TNetworkServerTypes = std::uint8_t;
constexpr TNetworkServerTypes AllNetworkServerTypes = 0x3F;
constexpr TNetworkServerTypes NetworkServerTypeBit(TNetworkServerType AType)
{
  return static_cast<TNetworkServerTypes>(1u << AType);
}
// The browser's server-type flags of the set; all types for an empty set.
std::uint32_t NetworkServerTypeMask(TNetworkServerTypes ATypes);

class TComputerSourceNetwork : public TComputerSource<TComputerSourceNetwork>
{
public:
  static TSourceID GetSourceID() { return sidNetwork; }
  static QString GetDisplayName();

  TNetworkServerTypes ServerTypes() const { return FServerTypes; }
  void SetServerTypes(TNetworkServerTypes AValue) { FServerTypes = AValue; }

  void StartDiscovery() override;

  // Stand-ins for tests (null restores the real ones).
  using TBrowserFactory = std::function<std::unique_ptr<platform::INetworkBrowser>()>;
  using TWsdRunner = std::function<void(const TWsdOptions &, const std::function<void(const TWsdComputer &)> &,
                                        const std::function<bool()> &)>;
  using TNameQuery = std::function<QString(const QString &AAddress, int ATimeoutMs)>;
  static void SetPlatformForTesting(TBrowserFactory ABrowser, TWsdRunner AWsd, TNameQuery ANameQuery);

private:
  TNetworkServerTypes FServerTypes = AllNetworkServerTypes;
};

// Registers the class with TSourceRegistry (the discovery module's start calls it).
void RegisterNetworkSource();
