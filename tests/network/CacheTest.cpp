#include "network/NetworkUtilsCache.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct TManualClock
{
  TCacheTimePoint Now = TCacheTimePoint(1000s);
  TCacheNowFunc Func()
  {
    return [this] { return Now; };
  }
};

} // namespace

TEST(DNSCache, LifetimeCaseFoldingAndGrowthPastTheLimit)
{
  TManualClock clock;
  TDNSCache cache(300, 3, clock.Func());
  cache.AddForward(u"Host.Example"_s, u"10.0.0.1"_s);
  cache.AddReverse(u"10.0.0.1"_s, u"host.example"_s);
  cache.AddForward(u""_s, u"10.0.0.9"_s); // ignored
  cache.AddForward(u"empty"_s, u""_s); // ignored
  QString value;
  ASSERT_TRUE(cache.TryGetForward(u"HOST.example"_s, value));
  EXPECT_EQ(value, u"10.0.0.1"_s);
  ASSERT_TRUE(cache.TryGetReverse(u"10.0.0.1"_s, value));
  EXPECT_EQ(value, u"host.example"_s);
  EXPECT_FALSE(cache.TryGetForward(u"empty"_s, value));
  EXPECT_EQ(cache.ForwardCount(), 1u);

  clock.Now += 299s;
  EXPECT_TRUE(cache.TryGetForward(u"host.example"_s, value));
  clock.Now += 1s; // expiry is "now before Expires"
  EXPECT_FALSE(cache.TryGetForward(u"host.example"_s, value));
  EXPECT_EQ(cache.ForwardCount(), 0u); // the expired entry was removed

  // Live entries are never dropped to make room: the dictionary grows.
  for (int i = 0; i < 4; ++i)
    cache.AddForward(u"h"_s + QString::number(i), u"10.0.1.1"_s);
  EXPECT_EQ(cache.ForwardCount(), 4u);
  // At the limit, expired entries of both dictionaries are purged first.
  clock.Now += 301s;
  cache.AddForward(u"fresh"_s, u"10.0.2.2"_s);
  EXPECT_EQ(cache.ForwardCount(), 1u);
  EXPECT_EQ(cache.ReverseCount(), 0u);
}

// A failed forward look-up is remembered for the negative lifetime (or the
// cache's own, when that is shorter): a hit with no address, then gone; an
// answer found later replaces it.
TEST(DNSCache, FailedForwardLookUpsAreKeptBriefly)
{
  TManualClock clock;
  for (const auto &[ttl, kept] : {std::pair{300, TDNSCache::NegativeTTLSeconds}, std::pair{20, 20}}) {
    TDNSCache cache(ttl, 10, clock.Func());
    cache.AddForwardFailure(u"PC-Gone"_s);
    cache.AddForwardFailure(u""_s); // ignored
    QString value = u"stale"_s;
    ASSERT_TRUE(cache.TryGetForward(u"pc-gone"_s, value));
    EXPECT_EQ(value, u""_s);
    EXPECT_EQ(cache.ForwardCount(), 1u);
    clock.Now += std::chrono::seconds(kept - 1);
    EXPECT_TRUE(cache.TryGetForward(u"PC-GONE"_s, value));
    clock.Now += 1s;
    EXPECT_FALSE(cache.TryGetForward(u"pc-gone"_s, value)) << ttl;

    cache.AddForwardFailure(u"pc-gone"_s);
    cache.AddForward(u"pc-gone"_s, u"10.0.0.5"_s);
    ASSERT_TRUE(cache.TryGetForward(u"pc-gone"_s, value));
    EXPECT_EQ(value, u"10.0.0.5"_s);
  }
}

TEST(NetworkCache, LifetimesByKindAndNegativeEntries)
{
  TManualClock clock;
  TNetworkCache cache(TCacheOptions(), clock.Func());
  cache.Add(u"mac:10.0.0.1"_s, u"00-11-22-33-44-55"_s);
  cache.Add(u"name:10.0.0.1"_s, u"PC1"_s);
  cache.Add(u"MAC:10.0.0.2"_s, u"x"_s); // prefix is case-sensitive: default lifetime
  cache.AddNegative(u"smb:10.0.0.3"_s);
  cache.Add(u""_s, u"ignored"_s);
  cache.AddNegative(u""_s);
  EXPECT_EQ(cache.Count(), 4u);

  QString value = u"unchanged"_s;
  bool negative = false;
  ASSERT_TRUE(cache.TryGet(u"smb:10.0.0.3"_s, value, negative));
  EXPECT_TRUE(negative);
  EXPECT_TRUE(value.isEmpty());
  EXPECT_FALSE(cache.TryGet(u"NAME:10.0.0.1"_s, value, negative)); // keys are exact

  struct Probe
  {
    TCacheTimePoint::duration After;
    QString Key;
    bool Present;
  };
  const Probe probes[] = {
    {59s, u"smb:10.0.0.3"_s, true},    {60s, u"smb:10.0.0.3"_s, false},  {299s, u"name:10.0.0.1"_s, true},
    {300s, u"name:10.0.0.1"_s, false}, {300s, u"MAC:10.0.0.2"_s, false}, {3599s, u"mac:10.0.0.1"_s, true},
    {3600s, u"mac:10.0.0.1"_s, false},
  };
  const TCacheTimePoint start = clock.Now;
  for (const Probe &probe : probes) {
    clock.Now = start + probe.After;
    EXPECT_EQ(cache.TryGet(probe.Key, value, negative), probe.Present) << probe.Key.toStdString();
  }
}

TEST(NetworkCache, EvictsTheLeastRecentlyUsedOneAtATime)
{
  TManualClock clock;
  TCacheOptions options;
  options.MaxSize = 3;
  TNetworkCache cache(options, clock.Func());
  for (const char16_t *key : {u"a", u"b", u"c"}) {
    cache.Add(QString::fromUtf16(key), u"v"_s);
    clock.Now += 1s;
  }
  QString value;
  bool negative = false;
  ASSERT_TRUE(cache.TryGet(u"a"_s, value, negative)); // "a" read: now "b" is the oldest
  clock.Now += 1s;
  cache.AddNegative(u"d"_s);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_FALSE(cache.TryGet(u"b"_s, value, negative));
  EXPECT_TRUE(cache.TryGet(u"a"_s, value, negative));
  // Replacing a key at the limit still removes one entry (the oldest, "c").
  clock.Now += 1s;
  cache.Add(u"a"_s, u"w"_s);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_FALSE(cache.TryGet(u"c"_s, value, negative));
  ASSERT_TRUE(cache.TryGet(u"a"_s, value, negative));
  EXPECT_EQ(value, u"w"_s);

  // Expired entries are purged once a minute by the next Add.
  clock.Now += 400s;
  cache.Add(u"e"_s, u"v"_s);
  EXPECT_EQ(cache.Count(), 1u);
}

TEST(NetworkCache, MixedUseFromEightThreads)
{
  TCacheOptions options;
  options.MaxSize = 200;
  TNetworkCache cache(options);
  TDNSCache dns(300, 50);
  std::atomic<int> wrongValues{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const QString key = u"name:10.0."_s + QString::number(t) + u'.' + QString::number(i % 300);
        if (i % 3 == 0)
          cache.AddNegative(key);
        else
          cache.Add(key, key);
        QString value;
        bool negative = false;
        if (cache.TryGet(key, value, negative) && !negative && value != key)
          ++wrongValues;
        dns.AddForward(key, u"10.0.0.1"_s);
        dns.TryGetForward(key.toUpper(), value);
        if (i % 100 == 0)
          dns.CleanExpired();
      }
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(wrongValues.load(), 0);
  EXPECT_LE(cache.Count(), 200u);
}
