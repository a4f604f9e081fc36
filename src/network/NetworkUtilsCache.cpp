/*
 * Implements two mutex-guarded, process-wide caches whose entry lifetimes are measured on an
 * injectable clock. TDNSCache keeps forward and reverse maps under AsciiLower keys and remembers
 * failed forward look-ups as empty values. It clears expired entries only when a map reaches its
 * size limit or when asked. TNetworkCache keeps one map of prefixed keys with a negative flag,
 * purges expired entries at most once a minute on insert, and evicts the least recently read entry
 * when full. In both, an entry expires exactly at its deadline and is erased by the read that
 * finds it so.
 */
#include "network/NetworkUtilsCache.h"

#include "common/CommonText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An empty function falls back to the steady clock, so production code passes nothing and tests
// pass their own clock.
TCacheNowFunc ClockOrDefault(TCacheNowFunc ANow)
{
  if (ANow)
    return ANow;
  return [] { return TCacheClock::now(); };
}

} // namespace

// ---------------------------------------------------------------- TDNSCache

TDNSCache::TDNSCache(int ACacheTTLSeconds, std::size_t AMaxEntries, TCacheNowFunc ANow)
  : FCacheTTL(ACacheTTLSeconds), FMaxEntries(AMaxEntries), FNow(ClockOrDefault(std::move(ANow)))
{}

TDNSCache &TDNSCache::Shared()
{
  // A function-local static is created once, thread-safely, on first use.
  static TDNSCache instance;
  return instance;
}

bool TDNSCache::TryGet(TMap &AMap, const QString &AKey, QString &AValue)
{
  // The same AsciiLower form is used here and in Store, so a look-up and a store of one name agree
  // on the key.
  const QString key = AsciiLower(AKey);
  std::lock_guard lock(FLock);
  auto it = AMap.find(key);
  if (it == AMap.end())
    return false;
  // An entry counts as expired at its deadline, not after it: with TTL 300, an entry stored at t
  // is a hit until just before t+300 and is erased by the first read at t+300 or later.
  if (!(FNow() < it->Expires)) {
    AMap.erase(it);
    return false;
  }
  AValue = it->Value;
  return true;
}

void TDNSCache::Add(TMap &AMap, const QString &AKey, const QString &AValue)
{
  // Empty results are not stored here. The only empty values in a map come from AddForwardFailure,
  // which is how TryGetForward reports a remembered failure as a hit with an empty address.
  if (AValue.isEmpty())
    return;
  Store(AMap, AKey, AValue, -1);
}

// ASeconds < 0: the cache's own lifetime.
void TDNSCache::Store(TMap &AMap, const QString &AKey, const QString &AValue, int ASeconds)
{
  if (AKey.isEmpty())
    return;
  const QString key = AsciiLower(AKey);
  std::lock_guard lock(FLock);
  const TCacheTimePoint now = FNow();
  // Only expired entries make room: a live answer is never thrown away, so a
  // busy cache may grow past the limit.
  if (static_cast<std::size_t>(AMap.size()) >= FMaxEntries)
    CleanExpiredLocked(now);
  // The cache TTL caps any explicit lifetime: NegativeTTLSeconds 60 with TTL 300 gives 60 s, but
  // after SetCacheTTL(30) a failure lasts 30 s.
  const int seconds = ASeconds < 0 ? FCacheTTL : std::min(ASeconds, FCacheTTL);
  AMap.insert(key, TDNSCacheEntry{AValue, now + std::chrono::seconds(seconds)});
}

bool TDNSCache::TryGetForward(const QString &AHostName, QString &AAddress)
{
  return TryGet(FForwardCache, AHostName, AAddress);
}

bool TDNSCache::TryGetReverse(const QString &AAddress, QString &AHostName)
{
  return TryGet(FReverseCache, AAddress, AHostName);
}

void TDNSCache::AddForward(const QString &AHostName, const QString &AAddress)
{
  Add(FForwardCache, AHostName, AAddress);
}

void TDNSCache::AddReverse(const QString &AAddress, const QString &AHostName)
{
  Add(FReverseCache, AAddress, AHostName);
}

void TDNSCache::AddForwardFailure(const QString &AHostName)
{
  Store(FForwardCache, AHostName, QString(), NegativeTTLSeconds);
}

void TDNSCache::CleanExpiredLocked(TCacheTimePoint ANow)
{
  // Expired entries are removed from both maps, whichever one reached the limit.
  for (TMap *map : {&FForwardCache, &FReverseCache})
    map->removeIf([ANow](const TMap::iterator &AIt) { return !(ANow < AIt->Expires); });
}

void TDNSCache::CleanExpired()
{
  std::lock_guard lock(FLock);
  CleanExpiredLocked(FNow());
}

void TDNSCache::Clear()
{
  std::lock_guard lock(FLock);
  FForwardCache.clear();
  FReverseCache.clear();
}

int TDNSCache::CacheTTL() const
{
  std::lock_guard lock(FLock);
  return FCacheTTL;
}

void TDNSCache::SetCacheTTL(int ASeconds)
{
  std::lock_guard lock(FLock);
  // Only entries stored afterwards get the new lifetime; existing deadlines stay as they were.
  FCacheTTL = ASeconds;
}

std::size_t TDNSCache::ForwardCount() const
{
  std::lock_guard lock(FLock);
  return static_cast<std::size_t>(FForwardCache.size());
}

std::size_t TDNSCache::ReverseCount() const
{
  std::lock_guard lock(FLock);
  return static_cast<std::size_t>(FReverseCache.size());
}

// ------------------------------------------------------------- TNetworkCache

TNetworkCache::TNetworkCache(const TCacheOptions &AOptions, TCacheNowFunc ANow)
  : FOptions(AOptions), FNow(ClockOrDefault(std::move(ANow)))
{
  // Starting the purge clock at construction puts the first periodic purge one minute after the
  // cache is created.
  FLastCleanup = FNow();
}

TNetworkCache &TNetworkCache::Shared()
{
  static TNetworkCache instance;
  return instance;
}

bool TNetworkCache::TryGet(const QString &AKey, QString &AValue, bool &AIsNegative)
{
  std::lock_guard lock(FLock);
  auto it = FCache.find(AKey);
  if (it == FCache.end())
    return false;
  const TCacheTimePoint now = FNow();
  if (!(now < it->ExpiresAt)) {
    FCache.erase(it);
    return false;
  }
  // A hit refreshes LastAccess, which MakeRoomLocked uses to choose the entry to evict.
  it->LastAccess = now;
  AValue = it->Value;
  AIsNegative = it->IsNegative;
  return true;
}

// A key starting with "mac:" gets MACTTL (3600 s by default); every other key gets DefaultTTL (300
// s).
void TNetworkCache::Add(const QString &AKey, const QString &AValue)
{
  // "mac:" is compared case-sensitively, like every key.
  AddWithTTL(AKey, AValue, AKey.startsWith(u"mac:"_s) ? FOptions.MACTTL : FOptions.DefaultTTL);
}

void TNetworkCache::AddWithTTL(const QString &AKey, const QString &AValue, int ASeconds)
{
  if (AKey.isEmpty())
    return;
  std::lock_guard lock(FLock);
  const TCacheTimePoint now = FNow();
  // A purge runs only when strictly more than 60 s have passed since the last one. Between purges,
  // expired entries stay until they are read or evicted.
  if (now - FLastCleanup > std::chrono::seconds(60)) {
    PurgeExpiredLocked(now);
    FLastCleanup = now;
  }
  MakeRoomLocked();
  // insert replaces any entry already under this key, including a negative one.
  FCache.insert(AKey, TCacheEntry{AValue, false, now + std::chrono::seconds(ASeconds), now});
}

void TNetworkCache::AddNegative(const QString &AKey)
{
  if (AKey.isEmpty())
    return;
  std::lock_guard lock(FLock);
  const TCacheTimePoint now = FNow();
  // Unlike AddWithTTL, this runs no periodic purge, and it uses NegativeTTL whatever the key's
  // prefix.
  MakeRoomLocked();
  FCache.insert(AKey, TCacheEntry{QString(), true, now + std::chrono::seconds(FOptions.NegativeTTL), now});
}

void TNetworkCache::MakeRoomLocked()
{
  // MaxSize 0 means unbounded. At the limit, one entry is evicted: the one with the earliest
  // LastAccess, set by its insert or its last hit. The linear scan makes each insert into a full
  // cache O(n).
  if (FOptions.MaxSize == 0 || static_cast<std::size_t>(FCache.size()) < FOptions.MaxSize)
    return;
  auto oldest = FCache.begin();
  for (auto it = FCache.begin(); it != FCache.end(); ++it)
    if (it->LastAccess < oldest->LastAccess)
      oldest = it;
  if (oldest != FCache.end())
    FCache.erase(oldest);
}

void TNetworkCache::PurgeExpiredLocked(TCacheTimePoint ANow)
{
  FCache.removeIf([ANow](const QHash<QString, TCacheEntry>::iterator &AIt) { return !(ANow < AIt->ExpiresAt); });
}

void TNetworkCache::Clear()
{
  std::lock_guard lock(FLock);
  FCache.clear();
}

std::size_t TNetworkCache::Count() const
{
  std::lock_guard lock(FLock);
  return static_cast<std::size_t>(FCache.size());
}
