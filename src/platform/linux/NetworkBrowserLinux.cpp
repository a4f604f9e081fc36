#include "platform/NetworkBrowser.h"

namespace platform {

namespace {

// Browsing through SMB1 is gone from current Linux systems; the network
// source finds computers by WS-Discovery here instead.
class TNoNetworkBrowser final : public INetworkBrowser
{
public:
  bool IsAvailable() const override { return false; }
  std::uint32_t Enumerate(std::uint32_t, const std::string &, std::vector<TBrowsedServer> &,
                          const std::function<bool()> &) override
  {
    return 50; // not supported
  }
};

} // namespace

std::unique_ptr<INetworkBrowser> CreateNetworkBrowser() { return std::make_unique<TNoNetworkBrowser>(); }

} // namespace platform
