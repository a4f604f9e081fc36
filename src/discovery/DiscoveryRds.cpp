/*
 * Lists the RD Session Host servers known to a server's RDS management WMI namespace as discovered
 * computers. StartDiscovery runs a WMI query inside COM within ExecuteDiscovery and reports each
 * named host under an "RDS" group. Unless offline hosts are wanted, it keeps only hosts whose
 * ServerState is online or, when no state is reported, that answer ProbeHost. Tests replace the
 * probe through SetHostProbeForTesting, guarded by GProbeLock.
 */
#include "discovery/DiscoveryRds.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "discovery/DiscoveryWmi.h"
#include "languages/LanguagesTranslation.h"
#include "network/NetworkReachability.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// ServerState of a session host that takes connections.
constexpr qint64 KServerStateOnline = 1;
// How long a host without a reported state may take to answer a ping.
constexpr int KProbeTimeoutMs = 500;

std::mutex GProbeLock;
TComputerSourceRDS::THostProbe GProbe;

// Copies the probe under the lock and calls it outside, so a slow probe never holds the lock;
// without a test probe, reachability is checked instead.
bool ProbeHost(const QString &AHost)
{
  TComputerSourceRDS::THostProbe probe;
  {
    std::lock_guard lock(GProbeLock);
    probe = GProbe;
  }
  if (probe)
    return probe(AHost, KProbeTimeoutMs);
  return IsHostReachable(AHost, KProbeTimeoutMs);
}

} // namespace

QString TComputerSourceRDS::GetDisplayName() { return T(u"RDS"_s); }

void TComputerSourceRDS::SetHostProbeForTesting(THostProbe AProbe)
{
  std::lock_guard lock(GProbeLock);
  GProbe = std::move(AProbe);
}

void TComputerSourceRDS::StartDiscovery()
{
  // An empty server means the local machine, which is passed to WMI as ".".
  const QString server = Trim(FServer);
  const bool includeOffline = FIncludeOffline;
  const int readTimeout = Timeouts().ReadTimeout;
  ExecuteDiscovery([this, server, includeOffline, readTimeout](const ICancellationTokenPtr &AToken) {
    RunWithCOM([&] {
      ReportStatus(Format(u"Connecting to RDS on %s..."_s, server.isEmpty() ? u"localhost"_s : server));
      const auto services = ConnectWMI(server.isEmpty() ? u"."_s : server, u"root\\cimv2\\rdms"_s, readTimeout);
      const auto objects = ExecWMIQuery(*services, u"SELECT Name, ServerState FROM Win32_RDSHServer"_s);
      ReportStatus(u"Enumerating RD Session Host servers..."_s);
      // For example, server "srv1" gives the group "RDS (srv1)", and no server gives "RDS".
      const QString group = server.isEmpty() ? u"RDS"_s : Format(u"RDS (%s)"_s, server);
      for (;;) {
        AToken->ThrowIfCancelled();
        const auto object = NextWMIObject(*objects);
        if (!object)
          break;
        AToken->ThrowIfCancelled();
        const QString name = WmiText(*object, "Name");
        if (name.isEmpty())
          continue;
        if (!includeOffline) {
          // A reported state decides on its own; only hosts without one are pinged, using
          // KProbeTimeoutMs.
          const bool online =
            object->Value("ServerState") ? WmiInteger(*object, "ServerState") == KServerStateOnline : ProbeHost(name);
          if (!online) {
            ReportStatus(Format(u"Skipping offline session host: %s"_s, name));
            continue;
          }
          AToken->ThrowIfCancelled();
        }
        DoComputerDiscovered(TDiscoveredComputer(name, QString(), group));
      }
    });
  });
}
