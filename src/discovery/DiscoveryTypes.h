#pragma once

#include "common/CommonErrors.h"

#include <QString>

#include <cstdint>
#include <functional>

// The records and errors every discovery source shares.

// A source kind; the order is the order in which the wizard offers them.
enum TSourceID : std::uint8_t
{
  sidNetwork,
  sidActiveDirectory,
  sidIPRange,
  sidHyperV,
  sidRDS,
  sidSCCM,
  sidWSUS
};

// One computer a source found.
struct TDiscoveredComputer
{
  TDiscoveredComputer() = default;
  TDiscoveredComputer(QString AName, QString ADescription, QString AGroupName)
    : Name(std::move(AName)), Description(std::move(ADescription)), GroupName(std::move(AGroupName))
  {}

  // The name (or address) that goes into the list.
  QString Name;
  QString Description;
  // Empty when the source knows no address.
  QString IPAddress;
  // The group the source suggests (a domain, a subnet, a host); empty for none.
  QString GroupName;

  bool operator==(const TDiscoveredComputer &) const = default;
};

struct TDiscoveryProgress
{
  TDiscoveryProgress() = default;
  TDiscoveryProgress(std::int32_t ACurrent, std::int32_t ATotal, QString AMessage);

  std::int32_t Current = 0;
  std::int32_t Total = 0;
  QString Message;
  // Current / Total * 100, rounded half to even; 0 when Total <= 0.
  std::int32_t PercentComplete = 0;
};

using TProgressCallback = std::function<void(const TDiscoveryProgress &AProgress)>;

// Time limits a source may use for its own connections.
struct TNetworkTimeouts
{
  std::int32_t ConnectTimeout = 5000;
  std::int32_t ReadTimeout = 10000;
  std::int32_t TotalTimeout = 30000;
  std::int32_t RetryCount = 2;
  std::int32_t RetryDelayMs = 1000;
};

class IDiscoveryProgressReporter
{
public:
  virtual ~IDiscoveryProgressReporter() = default;
  virtual void ReportProgress(std::int32_t ACurrent, std::int32_t ATotal, const QString &AMessage) = 0;
  virtual void SetProgressCallback(TProgressCallback ACallback) = 0;
};

// --- errors a source raises inside its run; the run ends with their message

class EDiscoveryException : public EError
{
public:
  explicit EDiscoveryException(const QString &AMessage) : EError(AMessage) {}
};

// "Network error on host "%s": %s (code: %d)"
class EDiscoveryNetworkException : public EDiscoveryException
{
public:
  EDiscoveryNetworkException(const QString &AHost, const QString &AMessage, std::int32_t AErrorCode);
  const QString &Host() const { return FHost; }
  std::int32_t ErrorCode() const { return FErrorCode; }

private:
  QString FHost;
  std::int32_t FErrorCode;
};

// A management-query failure; the server part is left out for the local machine.
class EDiscoveryWMIException : public EDiscoveryException
{
public:
  EDiscoveryWMIException(const QString &AServer, const QString &ANamespace, const QString &AMessage,
                         std::uint32_t AHResult);
  const QString &Server() const { return FServer; }
  const QString &Namespace() const { return FNamespace; }
  std::uint32_t HResult() const { return FHResult; }

private:
  QString FServer;
  QString FNamespace;
  std::uint32_t FHResult;
};
