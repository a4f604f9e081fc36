#include "platform/DirectoryLookup.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <activeds.h>

namespace platform {

namespace {

// The search through the directory services' search interface, with the
// caller's own logon (no prompt), a time limit and at most one result.
class TAdsiDirectoryLookup final : public IDirectoryLookup
{
public:
  std::string FindComputerCommonName(const std::string &, const std::string &ASearchBase, const std::string &AFilter,
                                     int ATimeoutMs) override
  {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool uninitialize = SUCCEEDED(init);
    std::string result;
    IDirectorySearch *search = nullptr;
    const std::wstring path = L"LDAP://" + Utf8ToWide(ASearchBase);
    if (SUCCEEDED(ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch,
                                reinterpret_cast<void **>(&search))) &&
        search) {
      ADS_SEARCHPREF_INFO preferences[3] = {};
      preferences[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
      preferences[0].vValue.dwType = ADSTYPE_INTEGER;
      preferences[0].vValue.Integer = ADS_SCOPE_SUBTREE;
      preferences[1].dwSearchPref = ADS_SEARCHPREF_TIME_LIMIT;
      preferences[1].vValue.dwType = ADSTYPE_INTEGER;
      preferences[1].vValue.Integer = static_cast<DWORD>((ATimeoutMs + 999) / 1000);
      preferences[2].dwSearchPref = ADS_SEARCHPREF_SIZE_LIMIT;
      preferences[2].vValue.dwType = ADSTYPE_INTEGER;
      preferences[2].vValue.Integer = 1;
      search->SetSearchPreference(preferences, 3);
      std::wstring filter = Utf8ToWide(AFilter);
      LPWSTR attributes[] = {const_cast<LPWSTR>(L"cn")};
      ADS_SEARCH_HANDLE handle = nullptr;
      if (SUCCEEDED(search->ExecuteSearch(filter.data(), attributes, 1, &handle)) && handle) {
        if (search->GetFirstRow(handle) == S_OK) {
          ADS_SEARCH_COLUMN column{};
          if (SUCCEEDED(search->GetColumn(handle, attributes[0], &column))) {
            if (column.dwNumValues > 0 && column.pADsValues)
              result = WideToUtf8(column.pADsValues[0].CaseIgnoreString);
            search->FreeColumn(&column);
          }
        }
        search->CloseSearchHandle(handle);
      }
      search->Release();
    }
    if (uninitialize)
      CoUninitialize();
    return result;
  }
};

} // namespace

std::unique_ptr<IDirectoryLookup> CreateDirectoryLookup() { return std::make_unique<TAdsiDirectoryLookup>(); }

} // namespace platform
