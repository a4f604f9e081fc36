// The caches sit on every status refresh, send and scanned address: a hit
// must stay one hash look-up under the lock, and an insertion into a full
// network cache (10000 entries, one eviction walk) must stay cheap.
#include "network/NetworkUtilsCache.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

static void BM_NetworkCacheHit(benchmark::State &AState)
{
  TNetworkCache cache;
  for (int i = 0; i < 5000; ++i)
    cache.Add(u"name:10.0."_s + QString::number(i / 256) + u'.' + QString::number(i % 256), u"PC"_s);
  const QString key = u"name:10.0.3.7"_s;
  QString value;
  bool negative = false;
  for (auto _ : AState)
    benchmark::DoNotOptimize(cache.TryGet(key, value, negative));
}
BENCHMARK(BM_NetworkCacheHit);

static void BM_NetworkCacheAddWhenFull(benchmark::State &AState)
{
  TNetworkCache cache;
  for (int i = 0; i < 10000; ++i)
    cache.Add(u"name:"_s + QString::number(i), u"PC"_s);
  int next = 10000;
  for (auto _ : AState)
    cache.Add(u"name:"_s + QString::number(next++), u"PC"_s);
}
BENCHMARK(BM_NetworkCacheAddWhenFull);

static void BM_DNSCacheForwardHit(benchmark::State &AState)
{
  TDNSCache cache;
  for (int i = 0; i < 1000; ++i)
    cache.AddForward(u"host"_s + QString::number(i) + u".corp.example"_s, u"10.0.0.1"_s);
  const QString name = u"HOST500.corp.example"_s;
  QString value;
  for (auto _ : AState)
    benchmark::DoNotOptimize(cache.TryGetForward(name, value));
}
BENCHMARK(BM_DNSCacheForwardHit);
