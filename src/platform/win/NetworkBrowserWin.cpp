#include "platform/NetworkBrowser.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <lm.h>

namespace platform {

namespace {

class TWinNetworkBrowser final : public INetworkBrowser
{
public:
  bool IsAvailable() const override { return true; }

  std::uint32_t Enumerate(std::uint32_t ATypeMask, const std::string &ADomain, std::vector<TBrowsedServer> &AServers,
                          const std::function<bool()> &ACancelled) override
  {
    const std::wstring domain = Utf8ToWide(ADomain);
    DWORD resume = 0;
    NET_API_STATUS status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA) {
      if (ACancelled())
        return ERROR_CANCELLED;
      LPBYTE buffer = nullptr;
      DWORD read = 0;
      DWORD total = 0;
      status = NetServerEnum(nullptr, 101, &buffer, MAX_PREFERRED_LENGTH, &read, &total, ATypeMask,
                             ADomain.empty() ? nullptr : domain.c_str(), &resume);
      if ((status == NERR_Success || status == ERROR_MORE_DATA) && buffer) {
        const auto *entries = reinterpret_cast<const SERVER_INFO_101 *>(buffer);
        for (DWORD i = 0; i < read; ++i)
          AServers.push_back({entries[i].sv101_name ? WideToUtf8(entries[i].sv101_name) : std::string(),
                              entries[i].sv101_comment ? WideToUtf8(entries[i].sv101_comment) : std::string()});
      }
      if (buffer)
        NetApiBufferFree(buffer);
    }
    return status;
  }
};

} // namespace

std::unique_ptr<INetworkBrowser> CreateNetworkBrowser() { return std::make_unique<TWinNetworkBrowser>(); }

} // namespace platform
