/*
 * Reads computer entries from the directory through ADSI. One class finds a single computer's cn
 * under a search base. The other lists every computer account and hands each one to a callback,
 * which can stop the listing. Each call initializes COM for its own thread and undoes that only
 * when the initialization succeeded. Each call also releases its interfaces and closes its search
 * handles before it returns, so nothing is kept between calls. The two factory functions return
 * the classes behind the IDirectoryLookup and IComputerDirectory interfaces.
 */
#include "platform/DirectoryLookup.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <activeds.h>

#include <algorithm>

namespace platform {

namespace {

// The search through the directory services' search interface, with the
// caller's own logon (no prompt), a time limit and at most one result.
class TAdsiDirectoryLookup final : public IDirectoryLookup
{
public:
  // The first parameter is ignored. Any failure (bind, search, no row, no cn value) yields an
  // empty string. The timeout is rounded up to whole seconds, so 1 ms gives 1 s and 2000 ms gives
  // 2 s.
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
      // The result is not checked, so the search still runs if the server refuses a preference.
      search->SetSearchPreference(preferences, 3);
      std::wstring filter = Utf8ToWide(AFilter);
      LPWSTR attributes[] = {const_cast<LPWSTR>(L"cn")};
      ADS_SEARCH_HANDLE handle = nullptr;
      if (SUCCEEDED(search->ExecuteSearch(filter.data(), attributes, 1, &handle)) && handle) {
        // Compared with S_OK because "no more rows" is also a success code, and SUCCEEDED would
        // let an empty result through.
        if (search->GetFirstRow(handle) == S_OK) {
          ADS_SEARCH_COLUMN column{};
          if (SUCCEEDED(search->GetColumn(handle, attributes[0], &column))) {
            if (column.dwNumValues > 0 && column.pADsValues)
              result = WideToUtf8(column.pADsValues[0].CaseIgnoreString);
            // The cn value has already been copied into result, so the column's memory can be
            // freed here.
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

// The computer accounts through the directory services: the RootDSE for the
// naming context, then a paged subtree search (the search interface returns
// at most the server's size limit without a page size), referrals not chased.
class TAdsiDirectorySearch final : public IComputerDirectory
{
public:
  // Works in stages: it reads the RootDSE's defaultNamingContext, binds a search at that context,
  // then walks the rows. result.Stage records how far it got, and ErrorCode and ErrorText record
  // why it stopped. Ok is set only when the row walk ends without a failure code or the run-time
  // limit. A cancel or a false from the callback sets Stopped, but Ok can still be true.
  TDirectoryListing ListComputers(const TDirectoryConnection &AConnection,
                                  const std::function<bool(const TDirectoryComputer &)> &AOnComputer,
                                  const std::function<bool()> &ACancelled) override
  {
    TDirectoryListing result;
    // This check happens before COM or the network is touched, so the password is never sent in a
    // bind without TLS.
    if (!AConnection.BindUser.empty() && !AConnection.UseTls) {
      result.ErrorCode = 13; // confidentiality required
      result.ErrorText = "A user name and password are only sent over LDAPS";
      return result;
    }
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool uninitialize = SUCCEEDED(init);
    const std::wstring prefix =
      L"LDAP://" + (AConnection.Server.empty() ? std::wstring() : Utf8ToWide(AConnection.Server) + L"/");
    const std::wstring user = Utf8ToWide(AConnection.BindUser);
    std::wstring password = Utf8ToWide(AConnection.BindPassword);
    // Null credentials make ADsOpenObject bind with the caller's own logon.
    const LPCWSTR userArg = AConnection.BindUser.empty() ? nullptr : user.c_str();
    const LPCWSTR passwordArg = AConnection.BindUser.empty() ? nullptr : password.c_str();
    DWORD flags = ADS_SECURE_AUTHENTICATION;
    if (AConnection.UseTls)
      flags |= ADS_USE_SSL;
    // Keeps the HRESULT as the error code and prefers the system's message over the fixed text. It
    // leaves Stage as it is.
    auto fail = [&](HRESULT AResult, const char *AText) {
      result.ErrorCode = static_cast<int>(AResult);
      const std::u16string system = SystemErrorText(static_cast<std::uint32_t>(AResult));
      result.ErrorText = system.empty() ? std::string(AText) : Utf16ToUtf8(system);
    };

    IADs *root = nullptr;
    HRESULT hr = ADsOpenObject((prefix + L"RootDSE").c_str(), userArg, passwordArg, flags, IID_IADs,
                               reinterpret_cast<void **>(&root));
    if (FAILED(hr) || !root) {
      fail(hr, "Can't connect to the directory");
    } else {
      result.Stage = TDirectoryStage::dsRootDSE;
      VARIANT value;
      VariantInit(&value);
      BSTR property = SysAllocString(L"defaultNamingContext");
      hr = root->Get(property, &value);
      SysFreeString(property);
      if (SUCCEEDED(hr) && value.vt == VT_BSTR && value.bstrVal)
        result.NamingContext = WideToUtf8(value.bstrVal);
      VariantClear(&value);
      root->Release();
      if (result.NamingContext.empty())
        fail(FAILED(hr) ? hr : E_FAIL, "The directory names no naming context");
    }
    IDirectorySearch *search = nullptr;
    if (!result.NamingContext.empty()) {
      result.Stage = TDirectoryStage::dsSearch;
      hr = ADsOpenObject((prefix + Utf8ToWide(result.NamingContext)).c_str(), userArg, passwordArg, flags,
                         IID_IDirectorySearch, reinterpret_cast<void **>(&search));
      if (FAILED(hr) || !search) {
        // Stage is moved back so that this bind failure is reported as a connection failure, not a
        // search failure.
        result.Stage = TDirectoryStage::dsConnect;
        fail(hr, "Can't bind to the directory");
        search = nullptr;
      }
    }
    if (search) {
      ADS_SEARCHPREF_INFO preferences[4] = {};
      preferences[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
      preferences[0].vValue.dwType = ADSTYPE_INTEGER;
      preferences[0].vValue.Integer = ADS_SCOPE_SUBTREE;
      preferences[1].dwSearchPref = ADS_SEARCHPREF_PAGESIZE;
      preferences[1].vValue.dwType = ADSTYPE_INTEGER;
      // A page size of zero or less becomes 500. Setting any page size turns on paged results.
      preferences[1].vValue.Integer = static_cast<DWORD>(AConnection.PageSize > 0 ? AConnection.PageSize : 500);
      preferences[2].dwSearchPref = ADS_SEARCHPREF_CHASE_REFERRALS;
      preferences[2].vValue.dwType = ADSTYPE_INTEGER;
      preferences[2].vValue.Integer = ADS_CHASE_REFERRALS_NEVER;
      preferences[3].dwSearchPref = ADS_SEARCHPREF_TIMEOUT;
      preferences[3].vValue.dwType = ADSTYPE_INTEGER;
      // Rounded up like the lookup's time limit: 1500 ms becomes 2 s.
      preferences[3].vValue.Integer = static_cast<DWORD>((AConnection.TimeoutMs + 999) / 1000);
      search->SetSearchPreference(preferences, 4);
      std::wstring filter = L"(&(objectCategory=computer)(objectClass=computer))";
      LPWSTR attributes[] = {const_cast<LPWSTR>(L"name"), const_cast<LPWSTR>(L"description"),
                             const_cast<LPWSTR>(L"userAccountControl")};
      ADS_SEARCH_HANDLE handle = nullptr;
      hr = search->ExecuteSearch(filter.data(), attributes, 3, &handle);
      if (FAILED(hr) || !handle) {
        fail(hr, "LDAP search failed");
      } else {
        // The directory services fetch the pages inside GetNextRow: the
        // cancellation and the run-time limit are checked per row here.
        const ULONGLONG maxRunMs =
          static_cast<ULONGLONG>(AConnection.MaxRunMs > 0 ? AConnection.MaxRunMs : TDirectoryConnection().MaxRunMs);
        const ULONGLONG started = GetTickCount64();
        bool overTime = false;
        // The loop ends when GetFirstRow or GetNextRow returns anything but S_OK (no more rows, or
        // an error), or once Stopped is set.
        for (hr = search->GetFirstRow(handle); hr == S_OK && !result.Stopped; hr = search->GetNextRow(handle)) {
          if (ACancelled && ACancelled()) {
            result.Stopped = true;
            break;
          }
          // GetTickCount64 is unsigned and 64-bit, so the difference stays correct across the
          // whole run.
          if (GetTickCount64() - started >= maxRunMs) {
            overTime = true;
            break;
          }
          TDirectoryComputer computer;
          ADS_SEARCH_COLUMN column{};
          // Column 0 fills Name and column 1 fills Description. Only case-ignore string values are
          // taken, and the one column struct is freed after each read so it can be reused.
          for (int i = 0; i < 2; ++i)
            if (SUCCEEDED(search->GetColumn(handle, attributes[i], &column))) {
              if (column.dwNumValues > 0 && column.pADsValues && column.dwADsType == ADSTYPE_CASE_IGNORE_STRING &&
                  column.pADsValues[0].CaseIgnoreString)
                (i == 0 ? computer.Name : computer.Description) = WideToUtf8(column.pADsValues[0].CaseIgnoreString);
              search->FreeColumn(&column);
            }
          if (SUCCEEDED(search->GetColumn(handle, attributes[2], &column))) {
            if (column.dwNumValues > 0 && column.pADsValues && column.dwADsType == ADSTYPE_INTEGER)
              computer.UserAccountControl = column.pADsValues[0].Integer;
            search->FreeColumn(&column);
          }
          // A false return takes effect after GetNextRow has already been called, because the loop
          // condition tests Stopped after the increment.
          if (!AOnComputer(computer))
            result.Stopped = true;
        }
        // Overtime takes priority over an error code. The limit is shown in whole seconds rounded
        // up, so 1500 ms reads "2 s".
        if (overTime) {
          result.ErrorCode = 11; // administrative limit exceeded
          result.ErrorText = "The directory search took longer than " + std::to_string((maxRunMs + 999) / 1000) +
                             " s; the search was stopped";
        } else if (FAILED(hr)) {
          fail(hr, "LDAP search failed");
        } else {
          result.Ok = true;
        }
        search->CloseSearchHandle(handle);
      }
      search->Release();
    }
    // The wide copy of the password is overwritten with zeros on every path that reaches here.
    std::fill(password.begin(), password.end(), L'\0');
    if (uninitialize)
      CoUninitialize();
    return result;
  }
};

} // namespace

std::unique_ptr<IDirectoryLookup> CreateDirectoryLookup() { return std::make_unique<TAdsiDirectoryLookup>(); }

std::unique_ptr<IComputerDirectory> CreateComputerDirectory() { return std::make_unique<TAdsiDirectorySearch>(); }

} // namespace platform
