#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// A failure of the management query service. HResult is the COM status
// (0 when there is none); Unavailable marks a system that has no such service.
class TWmiError : public std::runtime_error
{
public:
  TWmiError(const std::string &AMessage, std::uint32_t AHResult, bool AUnavailable = false)
    : std::runtime_error(AMessage), FHResult(AHResult), FUnavailable(AUnavailable)
  {}
  std::uint32_t HResult() const { return FHResult; }
  bool Unavailable() const { return FUnavailable; }

private:
  std::uint32_t FHResult;
  bool FUnavailable;
};

// One result object. Every property that has a value is kept as UTF-8 text:
// numbers in decimal, Booleans as "true" or "false". A property without a
// value (NULL or not selected) is absent.
struct TWmiObject
{
  std::map<std::string, std::string> Properties;
  // Property names are matched without regard to ASCII case, as WMI does.
  std::optional<std::string> Value(const std::string &AName) const;
};

class IWmiEnumerator
{
public:
  virtual ~IWmiEnumerator() = default;
  // The next object, or none at the end. Raises TWmiError on a failure or
  // when the service does not answer within the connection's read time.
  virtual std::optional<TWmiObject> Next() = 0;
};

class IWmiServices
{
public:
  virtual ~IWmiServices() = default;
  // Runs a WQL query; the enumerator must not outlive this object. Raises TWmiError.
  virtual std::unique_ptr<IWmiEnumerator> ExecQuery(const std::string &AWql) = 0;
};

class IWmiConnector
{
public:
  virtual ~IWmiConnector() = default;
  // Connects to a namespace ("root\\cimv2") on a server (empty or "." for
  // this machine) with the running user's own credentials. AReadTimeoutMs
  // bounds each wait for the next result object. Raises TWmiError.
  virtual std::unique_ptr<IWmiServices> Connect(const std::string &AServer, const std::string &ANamespace,
                                                int AReadTimeoutMs) = 0;
};

// The system's service: COM on Windows; elsewhere every Connect raises an
// "unavailable" TWmiError.
std::unique_ptr<IWmiConnector> CreateNativeWmiConnector();
// Whether the system has that service (Windows only).
bool NativeWmiAvailable();

// A stand-in that answers from a JSON description (see docs/design.md,
// "Management sources"). On a malformed description it returns none and
// sets AError.
std::unique_ptr<IWmiConnector> CreateFixtureWmiConnector(const std::string &AJsonText, std::string &AError);

// The connector the program uses: the fixture file named by the environment
// variable PIGEONPOST_WMI_FIXTURE when it is set (so the sources can be run
// end to end without Windows), otherwise the native one. A fixture that
// cannot be read gives a connector whose Connect raises that error.
std::unique_ptr<IWmiConnector> CreateWmiConnector();
// Whether CreateWmiConnector can give a working connector: the system has
// the service, or PIGEONPOST_WMI_FIXTURE names a stand-in.
bool WmiAvailable();

// Runs AProc with COM initialised on the calling thread (multithreaded
// apartment) and uninitialises it afterwards, also when AProc raised.
// Elsewhere it just runs AProc.
void RunWithCom(const std::function<void()> &AProc);

} // namespace platform
