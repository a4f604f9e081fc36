// The name-pattern preview: every pattern, however it is built, costs at
// most the limit's worth of combinations. Figures: names up to the limit,
// lists of empty items (once 19 s on the GUI thread) and a long pattern.
#include "computerlist/ComputerListPatterns.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void Preview(benchmark::State &AState, const QString &APattern)
{
  for (auto _ : AState) {
    TPatternPreview preview = BuildPatternPreview(QString(), APattern);
    benchmark::DoNotOptimize(preview);
  }
}

void BM_ThreeRanges(benchmark::State &AState) { Preview(AState, u"[1-100][1-100][1-100]"_s); }
void BM_EmptyListItems(benchmark::State &AState) { Preview(AState, u"{,,,,,,,,,}"_s.repeated(9)); }
void BM_LongPattern(benchmark::State &AState) { Preview(AState, u"{a,b}"_s.repeated(500)); }

} // namespace

BENCHMARK(BM_ThreeRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyListItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongPattern)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
