#pragma once

#include <cstdlib>
#include <cstring>

// PIGEONPOST_BENCH_TINY=1 (set by <build>/bench/run-tiny.sh): a run on a
// tiny input, which shows only that the benchmark still builds and runs;
// its figures mean nothing.
inline bool BenchTiny()
{
  const char *value = std::getenv("PIGEONPOST_BENCH_TINY");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}
