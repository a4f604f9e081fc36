/*
 * Runs SQL text through ADO, using only late-bound automation calls by name. TAdoConnection
 * creates an ADODB.Connection object on its first Open, sets its timeouts and opens it. Open must
 * come before Execute. Each Execute hands the returned recordset to TAdoRows, which yields one row
 * per Next as optional strings. TDispatch holds one IDispatch reference and calls members by name,
 * while TBstr, TVariant, Int, Text and Missing build and release the arguments. Every failure
 * becomes a TSqlError through Fail or a direct throw.
 */
#include "platform/PlatformText.h"
#include "platform/SqlQuery.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <vector>

namespace platform {

namespace {

// ADO is reached through its automation interface (IDispatch, as scripts
// use it): the C++ interface header of the cross-compiler does not compile
// as C++, and late binding works with every installed ADO version.

class TBstr
{
public:
  explicit TBstr(const std::string &AText)
  {
    // An explicit length is passed, so the BSTR keeps the whole converted text, including any
    // embedded NULs.
    const std::wstring text = Utf8ToWide(AText);
    FValue = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  TBstr(const TBstr &) = delete;
  TBstr &operator=(const TBstr &) = delete;
  ~TBstr()
  {
    // The string may hold a password: wipe it before it is freed.
    if (FValue)
      SecureZeroMemory(FValue, SysStringByteLen(FValue));
    SysFreeString(FValue);
  }
  BSTR Get() const { return FValue; }

private:
  BSTR FValue = nullptr;
};

// A VARIANT that clears itself.
struct TVariant
{
  VARIANT Value;
  TVariant() { VariantInit(&Value); }
  TVariant(const TVariant &) = delete;
  TVariant &operator=(const TVariant &) = delete;
  // Clearing releases whatever the variant holds, such as a BSTR or an interface reference.
  ~TVariant() { VariantClear(&Value); }
};

class TDispatch
{
public:
  TDispatch() = default;
  // Takes over a reference without AddRef; the destructor releases it exactly once.
  explicit TDispatch(IDispatch *AObject) : FObject(AObject) {}
  TDispatch(const TDispatch &) = delete;
  TDispatch &operator=(const TDispatch &) = delete;
  // The source is emptied, so only the new owner releases the reference.
  TDispatch(TDispatch &&AOther) noexcept : FObject(AOther.FObject) { AOther.FObject = nullptr; }
  ~TDispatch()
  {
    if (FObject)
      FObject->Release();
  }
  IDispatch *Get() const { return FObject; }
  // Gives the slot to calls that write a new reference; any held reference is not released first,
  // and both callers use it only on an empty object.
  IDispatch **Out() { return &FObject; }

  // Invokes a method or property by name; the arguments are given in their
  // natural order. The status and, on failure, the automation error text.
  HRESULT Invoke(const wchar_t *AName, WORD AFlags, std::vector<VARIANT> AArguments, VARIANT *AResult,
                 std::string &AError) const
  {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(AName);
    HRESULT hr = FObject->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
      return hr;
    // IDispatch expects arguments last to first: {Text, Missing, Int(1)} is passed as Int(1),
    // Missing, Text. The VARIANT copies are shallow and never cleared here, so borrowed BSTRs stay
    // owned by the caller.
    std::vector<VARIANT> reversed(AArguments.rbegin(), AArguments.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    parameters.cArgs = static_cast<UINT>(reversed.size());
    // Automation requires the value of a property put to be named DISPID_PROPERTYPUT.
    if (AFlags & DISPATCH_PROPERTYPUT) {
      parameters.rgdispidNamedArgs = &named;
      parameters.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    hr = FObject->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, AFlags, &parameters, AResult, &exception, nullptr);
    // Exception details exist only for DISP_E_EXCEPTION. The deferred fill-in completes them, and
    // a non-zero scode replaces hr so Fail reports the provider's own code.
    if (hr == DISP_E_EXCEPTION) {
      if (exception.pfnDeferredFillIn)
        exception.pfnDeferredFillIn(&exception);
      if (exception.bstrDescription)
        AError = WideToUtf8(exception.bstrDescription, SysStringLen(exception.bstrDescription));
      if (exception.scode)
        hr = exception.scode;
    }
    // EXCEPINFO starts zeroed and SysFreeString ignores null, so freeing all three strings works
    // on every path.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  }

private:
  IDispatch *FObject = nullptr;
};

VARIANT Int(long AValue)
{
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = AValue;
  return v;
}

VARIANT Text(BSTR AValue)
{
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = AValue; // borrowed: the caller keeps it alive and frees it
  return v;
}

VARIANT Missing()
{
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  // The automation way to leave out an optional argument.
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

std::string SystemText(HRESULT AResult)
{
  wchar_t *buffer = nullptr;
  const DWORD length =
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(AResult), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer)
    text = WideToUtf8(buffer, length);
  if (buffer)
    LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

[[noreturn]] void Fail(HRESULT AResult, const std::string &AError, const char *AFallback)
{
  // Text is chosen in this order: the automation error text, then the system text for the code,
  // then the fixed fallback.
  std::string text = AError.empty() ? SystemText(AResult) : AError;
  throw TSqlError(text.empty() ? std::string(AFallback) : text);
}

std::optional<std::string> VariantText(VARIANT &AValue)
{
  // Database nulls and empty values give nullopt, and so does any value that cannot become text.
  if (AValue.vt == VT_EMPTY || AValue.vt == VT_NULL)
    return std::nullopt;
  if (AValue.vt == VT_BSTR)
    return AValue.bstrVal ? WideToUtf8(AValue.bstrVal, SysStringLen(AValue.bstrVal)) : std::string();
  TVariant text;
  // Numbers and dates are converted without the user's locale settings.
  if (FAILED(VariantChangeTypeEx(&text.Value, &AValue,
                                 MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT),
                                 VARIANT_NOUSEROVERRIDE, VT_BSTR)))
    return std::nullopt;
  return text.Value.bstrVal ? WideToUtf8(text.Value.bstrVal, SysStringLen(text.Value.bstrVal)) : std::string();
}

TDispatch TakeObject(VARIANT &AValue)
{
  TDispatch object;
  if (AValue.vt == VT_DISPATCH && AValue.pdispVal) {
    *object.Out() = AValue.pdispVal;
    // The VARIANT keeps its own reference, which TVariant clears later, so the new owner needs one
    // of its own.
    AValue.pdispVal->AddRef();
  }
  return object;
}

class TAdoRows final : public ISqlRows
{
public:
  explicit TAdoRows(TDispatch ARecordset) : FRecordset(std::move(ARecordset)) {}
  ~TAdoRows() override
  {
    std::string ignored;
    // Closes the recordset when the rows object goes away; close errors are ignored.
    if (FRecordset.Get())
      FRecordset.Invoke(L"Close", DISPATCH_METHOD, {}, nullptr, ignored);
  }
  TAdoRows(const TAdoRows &) = delete;
  TAdoRows &operator=(const TAdoRows &) = delete;

  bool Next(std::vector<std::optional<std::string>> &ARow) override
  {
    ARow.clear();
    std::string error;
    HRESULT hr = S_OK;
    // The first call reads the row the recordset already stands on; only later calls move forward.
    if (FStarted) {
      hr = FRecordset.Invoke(L"MoveNext", DISPATCH_METHOD, {}, nullptr, error);
      if (FAILED(hr))
        Fail(hr, error, "Reading a row failed");
    }
    FStarted = true;
    TVariant atEnd;
    hr = FRecordset.Invoke(L"EOF", DISPATCH_PROPERTYGET, {}, &atEnd.Value, error);
    if (FAILED(hr))
      Fail(hr, error, "Reading a row failed");
    // Anything other than a boolean false counts as the end of the rows.
    if (atEnd.Value.vt != VT_BOOL || atEnd.Value.boolVal != VARIANT_FALSE)
      return false;
    TVariant fieldsValue;
    hr = FRecordset.Invoke(L"Fields", DISPATCH_PROPERTYGET, {}, &fieldsValue.Value, error);
    if (FAILED(hr))
      Fail(hr, error, "Reading a row failed");
    TDispatch fields = TakeObject(fieldsValue.Value);
    if (!fields.Get())
      throw TSqlError("Reading a row failed");
    TVariant countValue;
    hr = fields.Invoke(L"Count", DISPATCH_PROPERTYGET, {}, &countValue.Value, error);
    if (FAILED(hr) || countValue.Value.vt != VT_I4)
      Fail(hr, error, "Reading a row failed");
    for (long i = 0; i < countValue.Value.lVal; ++i) {
      TVariant fieldValue;
      // Both flags are given because Item is called as a collection accessor with the column
      // index.
      hr = fields.Invoke(L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {Int(i)}, &fieldValue.Value, error);
      if (FAILED(hr))
        Fail(hr, error, "Reading a column failed");
      TDispatch field = TakeObject(fieldValue.Value);
      TVariant content;
      if (!field.Get() || FAILED(hr = field.Invoke(L"Value", DISPATCH_PROPERTYGET, {}, &content.Value, error)))
        Fail(hr, error, "Reading a column failed");
      // Columns are appended in the order of the Fields collection.
      ARow.push_back(VariantText(content.Value));
    }
    return true;
  }

private:
  TDispatch FRecordset;
  bool FStarted = false;
};

class TAdoConnection final : public ISqlConnection
{
public:
  ~TAdoConnection() override
  {
    std::string ignored;
    // Close is sent only after a successful Open.
    if (FConnection.Get() && FOpen)
      FConnection.Invoke(L"Close", DISPATCH_METHOD, {}, nullptr, ignored);
  }

  void Open(const std::string &AConnectionString, int ATimeoutSeconds) override
  {
    if (FOpen)
      throw TSqlError("The connection is already open");
    std::string error;
    HRESULT hr = S_OK;
    // The object is created once and kept, so a later Open after a failed one reuses it.
    if (!FConnection.Get()) {
      CLSID type{};
      hr = CLSIDFromProgID(L"ADODB.Connection", &type);
      if (SUCCEEDED(hr))
        hr = CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void **>(FConnection.Out()));
      if (FAILED(hr))
        Fail(hr, error, "ADO is not available");
    }
    // A timeout of 0 or less becomes 0; for example, -5 is sent as 0.
    const long timeout = ATimeoutSeconds > 0 ? ATimeoutSeconds : 0;
    // The results of both timeout writes are ignored, but they can leave text in error, which is
    // why it is cleared before Open.
    FConnection.Invoke(L"CommandTimeout", DISPATCH_PROPERTYPUT, {Int(timeout)}, nullptr, error);
    FConnection.Invoke(L"ConnectionTimeout", DISPATCH_PROPERTYPUT, {Int(timeout)}, nullptr, error);
    // The connection string may hold a password; the provider never sees a
    // window to prompt in, so it cannot ask for one either.
    TBstr text(AConnectionString);
    error.clear();
    hr =
      FConnection.Invoke(L"Open", DISPATCH_METHOD, {Text(text.Get()), Missing(), Missing(), Int(-1)}, nullptr, error);
    if (FAILED(hr))
      Fail(hr, error, "Couldn't connect to the database");
    FOpen = true;
  }

  std::unique_ptr<ISqlRows> Execute(const std::string &ASql) override
  {
    if (!FOpen)
      throw TSqlError("The connection is not open");
    TBstr text(ASql);
    TVariant result;
    std::string error;
    // Options: adCmdText (1).
    const HRESULT hr =
      FConnection.Invoke(L"Execute", DISPATCH_METHOD, {Text(text.Get()), Missing(), Int(1)}, &result.Value, error);
    if (FAILED(hr))
      Fail(hr, error, "The query failed");
    TDispatch recordset = TakeObject(result.Value);
    // If the result holds no automation object, there are no rows to read, so an exception is
    // thrown.
    if (!recordset.Get())
      throw TSqlError("The query returned no rows");
    return std::make_unique<TAdoRows>(std::move(recordset));
  }

private:
  TDispatch FConnection;
  bool FOpen = false;
};

} // namespace

std::unique_ptr<ISqlConnection> CreateSqlConnection() { return std::make_unique<TAdoConnection>(); }

// Connection strings for this platform are expected in OLE DB form.
TSqlConnectionStringKind SqlConnectionStringKind() { return TSqlConnectionStringKind::OleDb; }

} // namespace platform
