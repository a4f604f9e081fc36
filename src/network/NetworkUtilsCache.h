#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

// Process-wide caches of look-up results. Both run on a monotonic clock, so
// a change of the wall clock neither expires nor revives entries; tests pass
// their own clock.

using TCacheClock = std::chrono::steady_clock;
using TCacheTimePoint = TCacheClock::time_point;
using TCacheNowFunc = std::function<TCacheTimePoint()>;

struct TDNSCacheEntry
{
  QString Value;
  TCacheTimePoint Expires;
};

// Forward (name -> IPv4) and reverse (IPv4 -> name) DNS answers.
class TDNSCache
{
public:
  static constexpr int DefaultTTLSeconds = 300;
  static constexpr std::size_t DefaultMaxEntries = 1000;
  // How long a failed forward look-up is remembered (never longer than the
  // cache's own lifetime): a name that is off the network costs the LAN
  // queries' wait once, not once per recipient or per step of a send.
  static constexpr int NegativeTTLSeconds = 60;

  explicit TDNSCache(int ACacheTTLSeconds = DefaultTTLSeconds, std::size_t AMaxEntries = DefaultMaxEntries,
                     TCacheNowFunc ANow = {});
  TDNSCache(const TDNSCache &) = delete;
  TDNSCache &operator=(const TDNSCache &) = delete;

  // The shared instance, created on first use.
  static TDNSCache &Shared();

  // A remembered failure is a hit with an empty address.
  bool TryGetForward(const QString &AHostName, QString &AAddress);
  bool TryGetReverse(const QString &AAddress, QString &AHostName);
  void AddForward(const QString &AHostName, const QString &AAddress);
  void AddReverse(const QString &AAddress, const QString &AHostName);
  void AddForwardFailure(const QString &AHostName);
  void CleanExpired();
  void Clear();

  int CacheTTL() const;
  void SetCacheTTL(int ASeconds);
  std::size_t ForwardCount() const;
  std::size_t ReverseCount() const;

private:
  using TMap = QHash<QString, TDNSCacheEntry>;
  bool TryGet(TMap &AMap, const QString &AKey, QString &AValue);
  void Add(TMap &AMap, const QString &AKey, const QString &AValue);
  void Store(TMap &AMap, const QString &AKey, const QString &AValue, int ASeconds);
  void CleanExpiredLocked(TCacheTimePoint ANow);

  TMap FForwardCache;
  TMap FReverseCache;
  mutable std::mutex FLock;
  int FCacheTTL;
  std::size_t FMaxEntries;
  TCacheNowFunc FNow;
};

struct TCacheOptions
{
  std::size_t MaxSize = 10000;
  int DefaultTTL = 300; // seconds
  int NegativeTTL = 60; // seconds
  int MACTTL = 3600; // seconds
};

struct TCacheEntry
{
  QString Value;
  bool IsNegative = false;
  TCacheTimePoint ExpiresAt;
  TCacheTimePoint LastAccess;
};

// Results of the other look-ups under prefixed keys ("name:", "smb:", "ad:",
// "mac:" + address), negative results included. Keys are case-sensitive.
class TNetworkCache
{
public:
  explicit TNetworkCache(const TCacheOptions &AOptions = TCacheOptions(), TCacheNowFunc ANow = {});
  TNetworkCache(const TNetworkCache &) = delete;
  TNetworkCache &operator=(const TNetworkCache &) = delete;

  static TNetworkCache &Shared();

  bool TryGet(const QString &AKey, QString &AValue, bool &AIsNegative);
  void Add(const QString &AKey, const QString &AValue);
  void AddWithTTL(const QString &AKey, const QString &AValue, int ASeconds);
  void AddNegative(const QString &AKey);
  void Clear();
  std::size_t Count() const;
  TCacheOptions Options() const { return FOptions; }

private:
  void MakeRoomLocked();
  void PurgeExpiredLocked(TCacheTimePoint ANow);

  QHash<QString, TCacheEntry> FCache;
  mutable std::mutex FLock;
  const TCacheOptions FOptions;
  TCacheNowFunc FNow;
  TCacheTimePoint FLastCleanup;
};
