#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TBrowsedServer
{
  std::string Name; // UTF-8
  std::string Comment;
};

// The Windows network browser's lists: the domains and workgroups it knows,
// and the servers of one of them filtered by server-type flags.
class INetworkBrowser
{
public:
  virtual ~INetworkBrowser() = default;
  // False where the platform has no browser (Linux): callers use another way.
  virtual bool IsAvailable() const = 0;
  // Every entry of the list for ATypeMask in ADomain (empty: the machine's
  // own domain or workgroup), taking more pages while the browser says there
  // are more; ACancelled is asked before each call and ends the listing. The
  // browser's result code of the last call (0 when complete); the entries
  // read before a failure are kept.
  virtual std::uint32_t Enumerate(std::uint32_t ATypeMask, const std::string &ADomain,
                                  std::vector<TBrowsedServer> &AServers, const std::function<bool()> &ACancelled) = 0;
};

constexpr std::uint32_t BrowserTypeDomainEnum = 0x80000000u;
constexpr std::uint32_t BrowserTypeAll = 0xFFFFFFFFu;

std::unique_ptr<INetworkBrowser> CreateNetworkBrowser();

} // namespace platform
