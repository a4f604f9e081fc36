/*
 * Lists the virtual machines of a Hyper-V host through WMI as discovered computers, all under one
 * group named after the host. StartDiscovery takes a snapshot of the server, the IncludeOff flag
 * and the read timeout. The run then connects to the virtualization namespace inside RunWithCOM
 * and reports one computer per returned object.
 */
#include "discovery/DiscoveryHyperV.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "discovery/DiscoveryWmi.h"

using namespace Qt::StringLiterals;

namespace {
// EnabledState of a running machine.
constexpr qint64 KEnabledStateRunning = 2;
} // namespace

QString TComputerSourceHyperV::GetDisplayName() { return u"Hyper-V"_s; }

void TComputerSourceHyperV::StartDiscovery()
{
  const QString server = Trim(FServer);
  const bool includeOff = FIncludeOff;
  const int readTimeout = Timeouts().ReadTimeout;
  ExecuteDiscovery([this, server, includeOff, readTimeout](const ICancellationTokenPtr &AToken) {
    RunWithCOM([&] {
      ReportStatus(Format(u"Connecting to Hyper-V on %s..."_s, server.isEmpty() ? u"localhost"_s : server));
      const auto services = ConnectWMI(server, u"root\\virtualization\\v2"_s, readTimeout);
      const auto objects = ExecWMIQuery(
        *services, u"SELECT ElementName, EnabledState FROM Msvm_ComputerSystem WHERE Caption = \"Virtual Machine\""_s);
      ReportStatus(u"Enumerating virtual machines..."_s);
      const QString group = server.isEmpty() ? u"Hyper-V"_s : Format(u"Hyper-V (%s)"_s, server);
      for (;;) {
        // Cancellation is checked before and after each fetch, because fetching the next object
        // may wait on the host.
        AToken->ThrowIfCancelled();
        const auto object = NextWMIObject(*objects);
        if (!object)
          break;
        AToken->ThrowIfCancelled();
        // EnabledState 2 means running; with includeOff false every other state is skipped.
        if (!includeOff && WmiInteger(*object, "EnabledState") != KEnabledStateRunning)
          continue;
        DoComputerDiscovered(TDiscoveredComputer(WmiText(*object, "ElementName"), QString(), group));
      }
    });
  });
}
