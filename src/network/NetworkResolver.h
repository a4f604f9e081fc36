#pragma once

#include "network/NetworkLocalHost.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {
class IDirectoryLookup;
}

// Names to addresses and back: DNS with a cache, domain membership and the
// directory, and the resolver that tries several methods in turn (the local
// machine's facts are in NetworkLocalHost.h). Every
// call blocks its caller for a bounded time, never raises, and is safe from
// any thread.

// ---- DNS

// The first IPv4 address of a name ("" if none); single-label names that DNS
// does not know are tried by LLMNR and NetBIOS on the local subnets (Linux).
QString ResolveHostToIP(const QString &AHostName);
// The DNS name of an address ("" if none), without a time limit of its own.
QString ResolveIPToHost(const QString &AAddress);
// The same, giving "" once ATimeoutMs has passed; a late answer is dropped.
QString ResolveIPToHostTimeout(const QString &AAddress, int ATimeoutMs);

// ---- domain

bool IsDomainMember();
QString GetJoinedDomainName();
// The directory's common name of the computer at AAddress, cached under "ad:".
QString QueryADName(const QString &AAddress, int ATimeoutMs = 3000);
// RFC 4515 escaping of a value put into an LDAP filter.
QString EscapeLDAPFilterValue(const QString &AValue);

// Test hooks: a stand-in directory and domain facts.
void SetDirectoryLookupForTesting(std::shared_ptr<platform::IDirectoryLookup> ALookup);
void SetDomainForTesting(bool AJoined, const QString &ADomainName);

// ---- resolver

struct TNameResolverOptions
{
  std::uint32_t Timeout = 3000; // ms; the directory search's limit
  bool EnableAD = true;
  bool EnableSMB = true;
  bool CacheResults = true;
  std::uint32_t LANUDPTimeout = 1000;
  std::uint32_t DNSTimeout = 2000;
  std::uint32_t SMBTimeout = 2000;
};

class TNameResolver
{
public:
  explicit TNameResolver(const TNameResolverOptions &AOptions = TNameResolverOptions());
  static TNameResolver &Default();

  TNameResolverOptions Options() const;
  void SetOptions(const TNameResolverOptions &AOptions);

  // The computer name at an IPv4 address, "" when no method finds one. The
  // methods run in order (local address, LAN queries on a local subnet, SMB,
  // reverse DNS, directory), each within its own limit (ATimeoutMs bounds the
  // directory search); results and failures are cached under "name:".
  QString Resolve(const QString &AAddress) const;
  QString Resolve(const QString &AAddress, std::uint32_t ATimeoutMs) const;

private:
  mutable std::mutex FLock; // guards FOptions only, never a resolution
  TNameResolverOptions FOptions;
};

// Resolves through the shared resolver, ATimeoutMs bounding the directory
// search. Calls run in parallel: one slow server holds up only its own caller.
QString ResolveAddressToName(const QString &AAddress, std::uint32_t ATimeoutMs);
