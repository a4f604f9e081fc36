/*
 * Reports WMI as absent on Linux. Connecting always throws a TWmiError, the availability check
 * returns false, and RunWithCom just calls the procedure without any COM set-up around it.
 */
#include "platform/WmiQuery.h"

namespace platform {

namespace {

class TUnavailableConnector final : public IWmiConnector
{
public:
  std::unique_ptr<IWmiServices> Connect(const std::string &, const std::string &, int) override
  {
    throw TWmiError("WMI is not available on this system: the Hyper-V, RDS and SCCM sources work only on Windows", 0,
                    true);
  }
};

} // namespace

std::unique_ptr<IWmiConnector> CreateNativeWmiConnector() { return std::make_unique<TUnavailableConnector>(); }

bool NativeWmiAvailable() { return false; }

void RunWithCom(const std::function<void()> &AProc) { AProc(); }

} // namespace platform
