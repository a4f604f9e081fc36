#pragma once

#include "platform/WmiQuery.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The management-query (WMI) helpers of the Hyper-V, RDS and SCCM sources.
// They turn the platform's failures into the discovery errors whose message
// ends the run: EDiscoveryWMIException for a connection, EDiscoveryException
// for a query, and a plain EDiscoveryException where the system has no WMI.

// Runs AProc with COM initialised on the calling thread (and uninitialised
// afterwards, also when AProc raised); elsewhere just runs it.
void RunWithCOM(const std::function<void()> &AProc);

// Connects to ANamespace on AServer (empty for this machine) with the
// running user's credentials. AReadTimeoutMs bounds each wait for a result.
std::unique_ptr<platform::IWmiServices> ConnectWMI(const QString &AServer, const QString &ANamespace,
                                                   int AReadTimeoutMs);
// Runs a WQL query; the enumerator must not outlive AServices.
std::unique_ptr<platform::IWmiEnumerator> ExecWMIQuery(platform::IWmiServices &AServices, const QString &AWql);
// The next result object, or none at the end.
std::optional<platform::TWmiObject> NextWMIObject(platform::IWmiEnumerator &AEnumerator);

// A property as text; empty when it has no value.
QString WmiText(const platform::TWmiObject &AObject, const char *AName);
// A property read as an integer; 0 when it has no value or is no number.
qint64 WmiInteger(const platform::TWmiObject &AObject, const char *AName);
// A property read as a Boolean: "true" or a non-zero number.
bool WmiBoolean(const platform::TWmiObject &AObject, const char *AName);

// Replaces the connector the helpers use (none: the program's own, see
// platform::CreateWmiConnector). For tests.
void SetWmiConnectorForTesting(std::shared_ptr<platform::IWmiConnector> AConnector);

// Why the WMI sources cannot run here (translated); empty when they can: on
// Windows, with PIGEONPOST_WMI_FIXTURE set, or with a connector for testing.
QString WmiUnavailableReason();

// Registers the Hyper-V, RDS, SCCM and WSUS sources with TSourceRegistry, in
// that order (after the network, directory and IP range sources).
void RegisterManagementSources();
