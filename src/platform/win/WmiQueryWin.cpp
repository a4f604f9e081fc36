/*
 * Runs WQL queries against the Windows management service over COM and turns each result object
 * into a map of property names to text. The connector locates the service and opens a namespace on
 * the local or a named computer. The services object it returns runs a query, and the enumerator
 * pulls one object per Next call, using the read timeout passed down from Connect. Every COM
 * failure becomes a TWmiError carrying readable text and the raw code. All of it expects COM to be
 * initialized on the calling thread, which RunWithCom arranges around a procedure.
 */
#include "platform/PlatformText.h"
#include "platform/WmiQuery.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdio>

namespace platform {

namespace {

// Releases a COM interface when it goes out of scope.
template <class T> class TComPtr
{
public:
  TComPtr() = default;
  explicit TComPtr(T *APointer) : FPointer(APointer) {}
  TComPtr(const TComPtr &) = delete;
  TComPtr &operator=(const TComPtr &) = delete;
  ~TComPtr()
  {
    if (FPointer)
      FPointer->Release();
  }
  T *Get() const { return FPointer; }
  T *operator->() const { return FPointer; }
  // Hands out the slot for a call's out-parameter; the holder should be empty then, because the
  // old pointer is overwritten without Release.
  T **Out() { return &FPointer; }
  // Gives up ownership without Release, so the wrapper that receives the pointer is the one that
  // releases it.
  T *Detach()
  {
    T *p = FPointer;
    FPointer = nullptr;
    return p;
  }

private:
  T *FPointer = nullptr;
};

// Owns a BSTR copy of a wide string; passing the explicit length keeps embedded null characters;
// the copy is freed on destruction.
class TBstr
{
public:
  explicit TBstr(const std::wstring &AText) : FValue(SysAllocStringLen(AText.data(), static_cast<UINT>(AText.size())))
  {}
  TBstr(const TBstr &) = delete;
  TBstr &operator=(const TBstr &) = delete;
  ~TBstr() { SysFreeString(FValue); }
  BSTR Get() const { return FValue; }

private:
  BSTR FValue;
};

// Turns an HRESULT into one line of UTF-8 text. It tries the system message table first, then the
// management service's status-text object, then the bare code, e.g. a code of 1 gives "Error
// 0x00000001".
std::string ErrorText(HRESULT AResult)
{
  wchar_t *buffer = nullptr;
  DWORD length =
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(AResult), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length == 0) {
    // The management service's own statuses are not in the system's table:
    // its status-text object words them.
    IWbemStatusCodeText *status = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemStatusCodeText, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemStatusCodeText,
                                   reinterpret_cast<void **>(&status))) &&
        status) {
      BSTR description = nullptr;
      if (SUCCEEDED(status->GetErrorCodeText(AResult, 0, 0, &description)) && description)
        text = WideToUtf8(description, SysStringLen(description));
      SysFreeString(description);
      status->Release();
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    }
  }
  // Trailing line breaks and spaces that the system text ends with are dropped, so the message
  // fits on one line.
  if (length > 0 && buffer) {
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
      --length;
    text = WideToUtf8(buffer, length);
  }
  // FormatMessage allocated the buffer itself, so it must go back through LocalFree whichever
  // branch produced the text.
  if (buffer)
    LocalFree(buffer);
  if (text.empty()) {
    char code[32];
    std::snprintf(code, sizeof code, "Error 0x%08lX", static_cast<unsigned long>(AResult));
    text = code;
  }
  return text;
}

// Throws the readable text together with the raw code, so callers can still match on the code.
[[noreturn]] void Fail(HRESULT AResult) { throw TWmiError(ErrorText(AResult), static_cast<std::uint32_t>(AResult)); }

// A property value as text: numbers in decimal, Booleans as "true"/"false";
// none for NULL and for values that have no text form.
std::optional<std::string> VariantText(VARIANT &AValue)
{
  // Booleans and strings are handled directly; an unset BSTR gives an empty string, not none.
  switch (AValue.vt) {
  case VT_EMPTY:
  case VT_NULL:
    return std::nullopt;
  case VT_BOOL:
    return std::string(AValue.boolVal != VARIANT_FALSE ? "true" : "false");
  case VT_BSTR:
    return AValue.bstrVal ? WideToUtf8(AValue.bstrVal, SysStringLen(AValue.bstrVal)) : std::string();
  default:
    break;
  }
  VARIANT text;
  VariantInit(&text);
  std::optional<std::string> result;
  // Numbers are converted without the user's locale, so "2" stays "2".
  if (SUCCEEDED(VariantChangeTypeEx(&text, &AValue,
                                    MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT),
                                    VARIANT_NOUSEROVERRIDE, VT_BSTR)) &&
      text.bstrVal)
    result = WideToUtf8(text.bstrVal, SysStringLen(text.bstrVal));
  VariantClear(&text);
  return result;
}

class TComEnumerator final : public IWmiEnumerator
{
public:
  TComEnumerator(IEnumWbemClassObject *AEnum, int AReadTimeoutMs) : FEnum(AEnum), FTimeoutMs(AReadTimeoutMs) {}

  // Fetches one object, waiting at most the read timeout (zero or less waits without limit);
  // returns none at the end of the results.
  std::optional<TWmiObject> Next() override
  {
    TComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    const long timeout = FTimeoutMs > 0 ? FTimeoutMs : static_cast<long>(WBEM_INFINITE);
    const HRESULT hr = FEnum->Next(timeout, 1, object.Out(), &returned);
    // WBEM_S_TIMEDOUT is a success code, so it must be caught before the FAILED test, or a stalled
    // server would look like the end of the results.
    if (hr == WBEM_S_TIMEDOUT)
      throw TWmiError("The WMI service did not answer in time", static_cast<std::uint32_t>(hr));
    if (FAILED(hr))
      Fail(hr);
    if (returned == 0 || !object.Get())
      return std::nullopt;
    TWmiObject result;
    // An object whose properties can't be walked comes back with no properties rather than failing
    // the whole query.
    if (FAILED(object->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY)))
      return result;
    BSTR name = nullptr;
    VARIANT value;
    VariantInit(&value);
    // NULL values and values with no text form are skipped, so a missing key means there was no
    // usable value. Name and value are released each round because Next fills them afresh.
    while (object->Next(0, &name, &value, nullptr, nullptr) == WBEM_S_NO_ERROR) {
      if (name) {
        if (auto text = VariantText(value))
          result.Properties[WideToUtf8(name, SysStringLen(name))] = std::move(*text);
        SysFreeString(name);
        name = nullptr;
      }
      VariantClear(&value);
    }
    object->EndEnumeration();
    return result;
  }

private:
  TComPtr<IEnumWbemClassObject> FEnum;
  int FTimeoutMs;
};

class TComServices final : public IWmiServices
{
public:
  TComServices(IWbemServices *AServices, int AReadTimeoutMs) : FServices(AServices), FTimeoutMs(AReadTimeoutMs) {}

  // Forward-only with immediate return: the call hands back an enumerator at once, and each result
  // is then pulled by Next under its timeout.
  std::unique_ptr<IWmiEnumerator> ExecQuery(const std::string &AWql) override
  {
    TBstr language(L"WQL");
    TBstr query(Utf8ToWide(AWql));
    TComPtr<IEnumWbemClassObject> enumerator;
    const HRESULT hr = FServices->ExecQuery(
      language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, enumerator.Out());
    if (FAILED(hr))
      Fail(hr);
    // The enumerator is a proxy of its own: it needs the same security as
    // the services object, or a remote server refuses to hand out results.
    CoSetProxyBlanket(enumerator.Get(), RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, COLE_DEFAULT_PRINCIPAL,
                      RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    return std::make_unique<TComEnumerator>(enumerator.Detach(), FTimeoutMs);
  }

private:
  TComPtr<IWbemServices> FServices;
  int FTimeoutMs;
};

class TComConnector final : public IWmiConnector
{
public:
  // An empty server or "." addresses the local computer; any other name goes in front of the
  // namespace, e.g. server srv1 and namespace root\cimv2 give \\srv1\root\cimv2.
  std::unique_ptr<IWmiServices> Connect(const std::string &AServer, const std::string &ANamespace,
                                        int AReadTimeoutMs) override
  {
    TComPtr<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<void **>(locator.Out()));
    if (FAILED(hr))
      Fail(hr);
    std::wstring path = Utf8ToWide(ANamespace);
    if (!AServer.empty() && AServer != ".")
      path = L"\\\\" + Utf8ToWide(AServer) + L"\\" + path;
    TBstr resource(path);
    TComPtr<IWbemServices> services;
    // No user and password: the running user's own logon is used.
    hr = locator->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr,
                                nullptr, services.Out());
    if (FAILED(hr))
      Fail(hr);
    // Packet privacy: the virtualization namespace refuses anything less,
    // and the results travel encrypted to a remote caller.
    hr = CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, COLE_DEFAULT_PRINCIPAL,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(hr))
      Fail(hr);
    return std::make_unique<TComServices>(services.Detach(), AReadTimeoutMs);
  }
};

} // namespace

std::unique_ptr<IWmiConnector> CreateNativeWmiConnector() { return std::make_unique<TComConnector>(); }

// The native service is available on this platform, so the answer is fixed at true.
bool NativeWmiAvailable() { return true; }

void RunWithCom(const std::function<void()> &AProc)
{
  // Joins the multithreaded apartment; a thread already in a single-threaded one gets a failure
  // code here, and AProc still runs in that apartment.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Only a successful call (S_OK or S_FALSE) is balanced; a thread already
  // in another apartment keeps it.
  struct TUninit
  {
    bool Active;
    ~TUninit()
    {
      if (Active)
        CoUninitialize();
    }
  } uninit{SUCCEEDED(init)};
  // The guard's destructor balances a successful initialization even when AProc throws.
  AProc();
}

} // namespace platform
