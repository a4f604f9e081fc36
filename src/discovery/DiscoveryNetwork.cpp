/*
 * Runs the network discovery source inside ExecuteDiscovery and maps server-type choices to
 * browser flags. StartDiscovery takes a snapshot of the platform hooks. It then either lists the
 * domains and their servers through the network browser or, when no browser is available, falls
 * back to a WS-Discovery probe. The hooks are shared process-wide behind HooksLock;
 * SetPlatformForTesting replaces them, and CurrentHooks fills any null one with the real
 * implementation.
 */
#include "discovery/DiscoveryNetwork.h"

#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkLanNames.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

struct TPlatformHooks
{
  TComputerSourceNetwork::TBrowserFactory Browser;
  TComputerSourceNetwork::TWsdRunner Wsd;
  TComputerSourceNetwork::TNameQuery NameQuery;
};

std::mutex HooksLock;
TPlatformHooks Hooks;

// Copies the hooks under the lock, so a run keeps its set even if SetPlatformForTesting changes
// them meanwhile.
TPlatformHooks CurrentHooks()
{
  std::lock_guard lock(HooksLock);
  TPlatformHooks hooks = Hooks;
  if (!hooks.Browser)
    hooks.Browser = [] { return platform::CreateNetworkBrowser(); };
  if (!hooks.Wsd)
    hooks.Wsd = DiscoverWsdComputers;
  if (!hooks.NameQuery)
    hooks.NameQuery = QueryLANName;
  return hooks;
}

// Entry i is the browser flag for bit i of TNetworkServerTypes, in TNetworkServerType order.
constexpr std::uint32_t TypeFlags[] = {0x00000001, 0x00000002, 0x00000004, 0x00000008, 0x00000010, 0x02000000};

} // namespace

std::uint32_t NetworkServerTypeMask(TNetworkServerTypes ATypes)
{
  std::uint32_t mask = 0;
  // Only the six defined bits are read. For example, bits 0 and 3 give TypeFlags[0] |
  // TypeFlags[3], and an empty set gives the browser's all-types value.
  for (int i = 0; i < 6; ++i)
    if (ATypes & (1u << i))
      mask |= TypeFlags[i];
  return mask == 0 ? platform::BrowserTypeAll : mask;
}

QString TComputerSourceNetwork::GetDisplayName() { return T(u"Network"_s); }

void TComputerSourceNetwork::SetPlatformForTesting(TBrowserFactory ABrowser, TWsdRunner AWsd, TNameQuery ANameQuery)
{
  std::lock_guard lock(HooksLock);
  Hooks = {std::move(ABrowser), std::move(AWsd), std::move(ANameQuery)};
}

void TComputerSourceNetwork::StartDiscovery()
{
  // Everything the task needs is captured by value before it starts.
  const std::uint32_t mask = NetworkServerTypeMask(FServerTypes);
  const TNetworkTimeouts timeouts = Timeouts();
  const TPlatformHooks hooks = CurrentHooks();
  ExecuteDiscovery([this, mask, timeouts, hooks](const ICancellationTokenPtr &AToken) {
    const auto cancelled = [AToken] { return AToken->IsCancelled(); };
    const std::unique_ptr<platform::INetworkBrowser> browser = hooks.Browser();
    if (!browser->IsAvailable()) {
      ReportStatus(u"Probing for computers (WS-Discovery)..."_s);
      TWsdOptions options;
      // The connect timeout bounds each metadata request and is kept between 500 and 5000 ms, so
      // 10000 becomes 5000.
      options.MetadataTimeoutMs = std::clamp(timeouts.ConnectTimeout, 500, 5000);
      // Each computer is reported as its metadata arrives, so the wizard
      // shows it while the others are still being asked.
      hooks.Wsd(
        options,
        [&](const TWsdComputer &AComputer) {
          // A cancelled run drops computers that are still arriving.
          if (AToken->IsCancelled())
            return;
          TDiscoveredComputer record(AComputer.Name, QString(), AComputer.Group);
          record.IPAddress = AComputer.Address;
          // No metadata: the name the address answers to on the LAN, else the address.
          if (record.Name.isEmpty())
            record.Name = hooks.NameQuery(AComputer.Address, 1000);
          if (record.Name.isEmpty())
            record.Name = AComputer.Address;
          DoComputerDiscovered(record);
        },
        cancelled);
      // Turns a cancellation during the probe into the usual cancel exception instead of a normal
      // finish.
      AToken->ThrowIfCancelled();
      return;
    }

    ReportStatus(u"Enumerating domains..."_s);
    std::vector<platform::TBrowsedServer> domainEntries;
    browser->Enumerate(platform::BrowserTypeDomainEnum, {}, domainEntries, cancelled);
    AToken->ThrowIfCancelled();
    QStringList domains;
    for (const platform::TBrowsedServer &entry : domainEntries) {
      domains << QString::fromStdString(entry.Name);
      LogDebug(u"Discovery"_s, u"Found domain: %s"_s, domains.last());
    }
    ReportStatus(u"Found %1 domains"_s.arg(domains.size()));
    if (domains.isEmpty())
      domains << QString(); // the machine's own domain or workgroup
    for (qsizetype i = 0; i < domains.size(); ++i) {
      AToken->ThrowIfCancelled();
      const QString &domain = domains[i];
      ReportStatus(u"Scanning domain: %1 (%2/%3)"_s.arg(domain).arg(i + 1).arg(domains.size()));
      // Progress counts the domains already done, for example 1 of 3 while the second is being
      // scanned.
      ReportProgress(static_cast<std::int32_t>(i), static_cast<std::int32_t>(domains.size()),
                     u"Scanning domain: %1"_s.arg(domain));
      std::vector<platform::TBrowsedServer> servers;
      // A failing listing is no error: the run keeps what it found.
      browser->Enumerate(mask, domain.toStdString(), servers, cancelled);
      for (const platform::TBrowsedServer &server : servers) {
        AToken->ThrowIfCancelled();
        // The domain name becomes the computer's group.
        DoComputerDiscovered(
          TDiscoveredComputer(QString::fromStdString(server.Name), QString::fromStdString(server.Comment), domain));
      }
    }
  });
}

void RegisterNetworkSource() { TSourceRegistry::Register(TComputerSourceNetwork::Class()); }
