/*
 * Turns names into addresses and addresses into names, and TNameResolver chains several methods
 * for the latter. Forward and reverse DNS go through the shared DNS cache. Directory searches use
 * domain facts and a directory client that are created on first use under one lock and can be
 * replaced by the test hooks. QueryADName and TNameResolver::Resolve store results, failures
 * included, in the shared network cache under "ad:" and "name:" keys. TNameResolver guards only
 * its options with its lock; each Resolve takes a snapshot of them and runs its steps without
 * holding it.
 */
#include "network/NetworkResolver.h"

#include "common/CommonText.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkLanNames.h"
#include "network/NetworkLanNamesSmb.h"
#include "network/NetworkUtilsCache.h"
#include "platform/DirectoryLookup.h"
#include "platform/DomainJoin.h"
#include "platform/HostResolution.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Limit for the LAN name queries that ResolveHostToIP falls back to for single-label names.
constexpr int LANAddressTimeoutMs = 1000;

QString FromUtf8(const std::string &AText)
{
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

// ------------------------------------------------------------ domain

struct TDomainState
{
  std::mutex Lock;
  std::optional<platform::TDomainJoinInfo> Info;
  std::shared_ptr<platform::IDirectoryLookup> Directory;
};

TDomainState &DomainState()
{
  // A function-local static is created once, thread-safely, on first call, and is shared by the
  // domain functions and the test hooks.
  static TDomainState state;
  return state;
}

platform::TDomainJoinInfo DomainInfo()
{
  TDomainState &state = DomainState();
  std::lock_guard lock(state.Lock);
  // The join facts are read from the system once and then reused for the rest of the process.
  if (!state.Info)
    state.Info = platform::GetDomainJoinInfo();
  return *state.Info;
}

std::shared_ptr<platform::IDirectoryLookup> Directory()
{
  TDomainState &state = DomainState();
  std::lock_guard lock(state.Lock);
  // Created on first use; a null result is not stored as final, so creation is tried again on the
  // next call.
  if (!state.Directory)
    state.Directory = platform::CreateDirectoryLookup();
  return state.Directory;
}

QString SearchBaseOf(const QString &ADomain)
{
  // "corp.example.com" gives "DC=corp,DC=example,DC=com"; empty labels from doubled dots are
  // skipped.
  QStringList parts;
  for (const QString &label : ADomain.split(u'.', Qt::SkipEmptyParts))
    parts.append(u"DC="_s + label);
  return parts.join(u',');
}

QString SearchDirectory(const QString &AAttribute, const QString &AName, int ATimeoutMs)
{
  const QString domain = GetJoinedDomainName();
  auto directory = Directory();
  // Without a joined domain or a directory client there is nothing to search.
  if (domain.isEmpty() || !directory)
    return {};
  // Attribute cn and name "PC(1)" give (&(objectClass=computer)(cn=PC\281\29)), so the name cannot
  // change the structure of the filter.
  const QString filter = u"(&(objectClass=computer)("_s + AAttribute + u'=' + EscapeLDAPFilterValue(AName) + u"))"_s;
  try {
    const QString cn = Trim(FromUtf8(directory->FindComputerCommonName(
      domain.toStdString(), SearchBaseOf(domain).toStdString(), filter.toStdString(), ATimeoutMs)));
    // A directory answer is outside input like any other.
    return IsHostNameText(cn) ? cn : QString();
  } catch (...) {
    // Any exception from the directory client counts as no name.
    return {};
  }
}

} // namespace

// ------------------------------------------------------------------ DNS

QString ResolveHostToIP(const QString &AHostName)
{
  // The name is trimmed before the cache lookup, so " pc1 " and "pc1" share one entry.
  const QString name = Trim(AHostName);
  if (name.isEmpty())
    return {};
  QString cached;
  if (TDNSCache::Shared().TryGetForward(name, cached))
    return cached;
  QString result;
  if (const auto address = platform::ResolveNameToIPv4(name.toStdString()))
    result = IPv4ToString(*address);
  // Windows resolves its neighbours' single-label names by LLMNR and NetBIOS
  // when DNS has none; do the same elsewhere so that computer names work.
  if (result.isEmpty() && !name.contains(u'.') && platform::SingleLabelNamesNeedLanQueries())
    if (const auto address = QueryLANAddress(name, LANAddressTimeoutMs))
      result = IPv4ToString(*address);
  // A failure is remembered briefly too: each try of a name that is off the
  // network waits for the LAN queries' time-out.
  if (!result.isEmpty())
    TDNSCache::Shared().AddForward(name, result);
  else
    TDNSCache::Shared().AddForwardFailure(name);
  return result;
}

QString ResolveIPToHost(const QString &AAddress)
{
  // Text that is not a valid IPv4 address returns empty without touching the cache.
  const auto address = ParseIPv4(AAddress);
  if (!address)
    return {};
  QString cached;
  if (TDNSCache::Shared().TryGetReverse(AAddress, cached))
    return cached;
  const QString result = Trim(FromUtf8(platform::ResolveIPv4ToName(*address)));
  // Only names are cached here; a failed reverse look-up is tried again on the next call.
  if (!result.isEmpty())
    TDNSCache::Shared().AddReverse(AAddress, result);
  return result;
}

QString ResolveIPToHostTimeout(const QString &AAddress, int ATimeoutMs)
{
  const auto address = ParseIPv4(AAddress);
  if (!address)
    return {};
  QString cached;
  if (TDNSCache::Shared().TryGetReverse(AAddress, cached))
    return cached;
  // A time-out of 0 or less becomes 1 ms.
  const QString result = Trim(FromUtf8(platform::ResolveIPv4ToNameTimed(*address, std::max(ATimeoutMs, 1))));
  if (!result.isEmpty())
    TDNSCache::Shared().AddReverse(AAddress, result);
  return result;
}

// ------------------------------------------------------------------ domain

bool IsDomainMember() { return DomainInfo().Joined; }

QString GetJoinedDomainName() { return FromUtf8(DomainInfo().DomainName); }

QString EscapeLDAPFilterValue(const QString &AValue)
{
  QString result;
  result.reserve(AValue.size());
  // "a*b" becomes "a\2ab"; brackets, backslash and NUL are escaped the same way, and every other
  // character is copied.
  for (QChar c : AValue) {
    switch (c.unicode()) {
    case u'*':
      result += u"\\2a"_s;
      break;
    case u'(':
      result += u"\\28"_s;
      break;
    case u')':
      result += u"\\29"_s;
      break;
    case u'\\':
      result += u"\\5c"_s;
      break;
    case 0:
      result += u"\\00"_s;
      break;
    default:
      result += c;
    }
  }
  return result;
}

QString QueryADName(const QString &AAddress, int ATimeoutMs)
{
  const QString key = u"ad:"_s + AAddress;
  QString cached;
  bool negative = false;
  // Both a cached name and a cached failure end the call without any network traffic.
  if (TNetworkCache::Shared().TryGet(key, cached, negative))
    return negative ? QString() : cached;
  QString result;
  if (IsDomainMember()) {
    const auto start = std::chrono::steady_clock::now();
    // Returns the time left of ATimeoutMs, never below 0: with 3000 ms and 1200 spent on the
    // reverse look-up, 1800 remain for the searches.
    auto left = [&] {
      const auto used =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      return static_cast<int>(std::max<long long>(ATimeoutMs - used, 0));
    };
    // The reverse look-up is bounded too: a slow DNS server must not hold a
    // caller longer than its limit.
    const QString host = ResolveIPToHostTimeout(AAddress, std::max(left(), 1));
    if (IsHostNameText(host)) {
      if (left() > 0)
        result = SearchDirectory(u"dNSHostName"_s, host, left());
      // The fallback search by common name uses the first label, so "pc1.corp.example.com" gives
      // "pc1". It runs only if the first search found nothing and time remains.
      const QString label = host.section(u'.', 0, 0);
      if (result.isEmpty() && !label.isEmpty() && left() > 0)
        result = SearchDirectory(u"cn"_s, label, left());
    }
  }
  // A non-member, an unusable host name and an empty search all store a negative entry.
  if (result.isEmpty())
    TNetworkCache::Shared().AddNegative(key);
  else
    TNetworkCache::Shared().Add(key, result);
  return result;
}

void SetDirectoryLookupForTesting(std::shared_ptr<platform::IDirectoryLookup> ALookup)
{
  TDomainState &state = DomainState();
  std::lock_guard lock(state.Lock);
  state.Directory = std::move(ALookup);
}

void SetDomainForTesting(bool AJoined, const QString &ADomainName)
{
  TDomainState &state = DomainState();
  std::lock_guard lock(state.Lock);
  state.Info = platform::TDomainJoinInfo{AJoined, ADomainName.toStdString()};
}

// ------------------------------------------------------------------ resolver

TNameResolver::TNameResolver(const TNameResolverOptions &AOptions) : FOptions(AOptions) {}

TNameResolver &TNameResolver::Default()
{
  // Built with default options; SetOptions changes them for every caller of ResolveAddressToName.
  static TNameResolver resolver;
  return resolver;
}

TNameResolverOptions TNameResolver::Options() const
{
  // Returns a copy, so callers never read FOptions outside the lock.
  std::lock_guard lock(FLock);
  return FOptions;
}

void TNameResolver::SetOptions(const TNameResolverOptions &AOptions)
{
  std::lock_guard lock(FLock);
  FOptions = AOptions;
}

QString TNameResolver::Resolve(const QString &AAddress) const { return Resolve(AAddress, Options().Timeout); }

QString TNameResolver::Resolve(const QString &AAddress, std::uint32_t ATimeoutMs) const
{
  // One snapshot serves the whole call, so a concurrent SetOptions cannot mix two option sets
  // within one resolution.
  const TNameResolverOptions options = Options();
  if (!IsValidIPv4(AAddress))
    return {};
  const QString key = u"name:"_s + AAddress;
  if (options.CacheResults) {
    QString cached;
    bool negative = false;
    if (TNetworkCache::Shared().TryGet(key, cached, negative))
      return negative ? QString() : cached;
  }
  auto remember = [&](const QString &AName) {
    if (!options.CacheResults)
      return;
    if (AName.isEmpty())
      TNetworkCache::Shared().AddNegative(key);
    else
      TNetworkCache::Shared().Add(key, AName);
  };

  // The local machine is answered from its own facts; an empty name is returned here without being
  // cached as a failure.
  if (IsLocalAddress(AAddress)) {
    const QString name = GetLocalComputerName();
    if (!name.isEmpty() && options.CacheResults)
      TNetworkCache::Shared().Add(key, name);
    return name;
  }

  // Each step is bounded by its own limit; the overall Timeout bounds the
  // directory search, which has none of its own.
  QString name;
  // LAN name queries go only to addresses inside a local interface's subnet.
  if (IsOnLocalSubnet(AAddress))
    name = QueryLANName(AAddress, static_cast<int>(options.LANUDPTimeout));
  if (name.isEmpty() && options.EnableSMB)
    name = QuerySMBName(AAddress, static_cast<int>(options.SMBTimeout));
  if (name.isEmpty())
    name = ResolveIPToHostTimeout(AAddress, static_cast<int>(options.DNSTimeout));
  if (name.isEmpty() && options.EnableAD && IsDomainMember())
    name = QueryADName(AAddress, static_cast<int>(std::max<std::uint32_t>(ATimeoutMs, options.DNSTimeout)));
  // When caching is on, an empty outcome is stored as a negative entry, so later calls skip all
  // the steps.
  remember(name);
  return name;
}

QString ResolveAddressToName(const QString &AAddress, std::uint32_t ATimeoutMs)
{
  // Every call shares one resolver and its options but keeps its own timing, since no lock is held
  // during resolution.
  return TNameResolver::Default().Resolve(AAddress, ATimeoutMs);
}
