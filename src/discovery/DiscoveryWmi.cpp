/*
 * Wraps the platform WMI layer for the discovery sources and turns its failures into discovery
 * exceptions. One shared connector is created on first use and opens namespaces. Callers then run
 * ExecWMIQuery on the services and call NextWMIObject until it returns none, reading properties
 * with WmiText, WmiInteger and WmiBoolean. The connector and a test flag share one mutex. A
 * connector installed through SetWmiConnectorForTesting replaces the platform one and makes
 * WmiUnavailableReason report nothing. RegisterManagementSources attaches that availability check
 * to three of the four sources it registers.
 */
#include "discovery/DiscoveryWmi.h"

#include "common/CommonFormat.h"
#include "discovery/DiscoveryHyperV.h"
#include "discovery/DiscoveryRds.h"
#include "discovery/DiscoverySccm.h"
#include "discovery/DiscoveryTypes.h"
#include "discovery/DiscoveryWsus.h"
#include "languages/LanguagesTranslation.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Guards GConnector and GConnectorForTesting, which Connector, SetWmiConnectorForTesting and
// WmiUnavailableReason each touch.
std::mutex GConnectorLock;
std::shared_ptr<platform::IWmiConnector> GConnector;
// True only while a non-null connector set through SetWmiConnectorForTesting is installed.
bool GConnectorForTesting = false;

// Creates the connector under the lock on first use and returns a shared_ptr copy, so the caller's
// connector stays alive even if a test swaps GConnector meanwhile.
std::shared_ptr<platform::IWmiConnector> Connector()
{
  std::lock_guard lock(GConnectorLock);
  if (!GConnector)
    GConnector = platform::CreateWmiConnector();
  return GConnector;
}

[[noreturn]] void ThrowQueryFailure(const platform::TWmiError &AError)
{
  const QString message = QString::fromUtf8(AError.what());
  // A zero HResult carries no code, so only a non-zero one is appended, as eight hex digits: 42
  // gives "(0x0000002A)".
  if (AError.HResult() != 0)
    throw EDiscoveryException(Format(u"WMI query failed: %s (0x%.8X)"_s, message, AError.HResult()));
  throw EDiscoveryException(Format(u"WMI query failed: %s"_s, message));
}

} // namespace

void RunWithCOM(const std::function<void()> &AProc) { platform::RunWithCom(AProc); }

std::unique_ptr<platform::IWmiServices> ConnectWMI(const QString &AServer, const QString &ANamespace,
                                                   int AReadTimeoutMs)
{
  try {
    return Connector()->Connect(AServer.toStdString(), ANamespace.toStdString(), AReadTimeoutMs);
  } catch (const platform::TWmiError &e) {
    // A system without WMI gets a plain translated EDiscoveryException; every other platform error
    // keeps server, namespace and HResult in an EDiscoveryWMIException.
    if (e.Unavailable())
      throw EDiscoveryException(
        T(u"WMI is not available on this system: the Hyper-V, RDS and SCCM sources work only on Windows"_s));
    throw EDiscoveryWMIException(AServer, ANamespace, QString::fromUtf8(e.what()), e.HResult());
  } catch (const std::exception &e) {
    // Any other standard exception counts as a connection failure with HResult 0.
    throw EDiscoveryWMIException(AServer, ANamespace, QString::fromUtf8(e.what()), 0);
  }
}

std::unique_ptr<platform::IWmiEnumerator> ExecWMIQuery(platform::IWmiServices &AServices, const QString &AWql)
{
  try {
    return AServices.ExecQuery(AWql.toStdString());
  } catch (const platform::TWmiError &e) {
    // ThrowQueryFailure is [[noreturn]], so this path needs no return statement.
    ThrowQueryFailure(e);
  } catch (const std::exception &e) {
    throw EDiscoveryException(Format(u"WMI query failed: %s"_s, QString::fromUtf8(e.what())));
  }
}

std::optional<platform::TWmiObject> NextWMIObject(platform::IWmiEnumerator &AEnumerator)
{
  try {
    return AEnumerator.Next();
  } catch (const platform::TWmiError &e) {
    ThrowQueryFailure(e);
  } catch (const std::exception &e) {
    throw EDiscoveryException(Format(u"WMI query failed: %s"_s, QString::fromUtf8(e.what())));
  }
}

QString WmiText(const platform::TWmiObject &AObject, const char *AName)
{
  const auto value = AObject.Value(AName);
  // An absent property gives an empty string, which WmiInteger and WmiBoolean then read as 0 and
  // false.
  return value ? QString::fromUtf8(*value) : QString();
}

qint64 WmiInteger(const platform::TWmiObject &AObject, const char *AName)
{
  bool ok = false;
  // Empty or non-numeric text fails the conversion: "12a" gives 0, "-5" gives -5.
  const qint64 value = WmiText(AObject, AName).toLongLong(&ok);
  return ok ? value : 0;
}

bool WmiBoolean(const platform::TWmiObject &AObject, const char *AName)
{
  const QString text = WmiText(AObject, AName);
  // The match is case-sensitive. "True" falls through to WmiInteger and yields false, "1" yields
  // true, and "false" fails the number conversion and yields false.
  if (text == u"true"_s)
    return true;
  return WmiInteger(AObject, AName) != 0;
}

void SetWmiConnectorForTesting(std::shared_ptr<platform::IWmiConnector> AConnector)
{
  std::lock_guard lock(GConnectorLock);
  // Passing null clears both the flag and the connector, so the next Connector call creates the
  // platform connector again.
  GConnectorForTesting = AConnector != nullptr;
  GConnector = std::move(AConnector);
}

QString WmiUnavailableReason()
{
  {
    std::lock_guard lock(GConnectorLock);
    // The lock is held only for the flag; platform::WmiAvailable runs outside it.
    if (GConnectorForTesting)
      return {};
  }
  return platform::WmiAvailable() ? QString() : T(u"needs WMI, which only Windows has"_s);
}

void RegisterManagementSources()
{
  // sourceClass is a copy, so setting GetUnavailableReason affects only what is registered here.
  for (TComputerSourceClass sourceClass :
       {TComputerSourceHyperV::Class(), TComputerSourceRDS::Class(), TComputerSourceSCCM::Class()}) {
    sourceClass.GetUnavailableReason = &WmiUnavailableReason;
    TSourceRegistry::Register(sourceClass);
  }
  // The WSUS source reads SQL rather than WMI, so it is registered with its class unchanged.
  TSourceRegistry::Register(TComputerSourceWSUS::Class());
}
