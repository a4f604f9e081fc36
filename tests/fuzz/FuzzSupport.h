#pragma once

// Deterministic mutation fuzzing shared by the fuzz tests: a seed corpus
// with random bit flips, interesting bytes, inserts, deletions, repeats,
// cuts and splices. Fixed seeds, so a failure reproduces; bounded by
// iterations and by time so that it fits a CI run under the sanitizers.
// PP_FUZZ_SECONDS raises the time per target for longer runs by hand.

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class TRandom
{
public:
  explicit TRandom(std::uint64_t ASeed) : FState(ASeed ? ASeed : 1) {}
  std::uint64_t Next()
  {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
  }
  qsizetype Below(qsizetype ALimit) { return ALimit <= 0 ? 0 : qsizetype(Next() % std::uint64_t(ALimit)); }

private:
  std::uint64_t FState;
};

inline QByteArray Mutate(QByteArray AData, TRandom &ARandom)
{
  static const char interesting[] = {'<', '>', '"',  '{',  '}',  '[',    ']',    ',',    ':',    '\\', '&', ';',
                                     '#', '|', '\r', '\n', '\0', '\xFF', '\xFE', '\xC3', '\xEF', '1',  '-', 'e'};
  const int steps = 1 + int(ARandom.Below(8));
  for (int step = 0; step < steps; ++step) {
    const qsizetype at = ARandom.Below(AData.size() + 1);
    switch (ARandom.Below(7)) {
    case 0: // flip a bit
      if (!AData.isEmpty())
        AData[ARandom.Below(AData.size())] ^= char(1 << ARandom.Below(8));
      break;
    case 1: // an interesting byte
      if (!AData.isEmpty())
        AData[ARandom.Below(AData.size())] = interesting[ARandom.Below(sizeof(interesting))];
      break;
    case 2: // insert one
      AData.insert(at, interesting[ARandom.Below(sizeof(interesting))]);
      break;
    case 3: // delete a range
      AData.remove(at, ARandom.Below(16));
      break;
    case 4: { // repeat a chunk (deeper nesting, longer runs)
      const QByteArray chunk = AData.mid(at, ARandom.Below(64));
      const int times = 1 + int(ARandom.Below(40));
      for (int i = 0; i < times; ++i)
        AData.insert(at, chunk);
      break;
    }
    case 5: // cut the end
      AData.truncate(at);
      break;
    default: // splice in a piece from elsewhere
      AData.insert(at, AData.mid(ARandom.Below(AData.size()), ARandom.Below(32)));
      break;
    }
  }
  return AData;
}

inline int FuzzSeconds(int ADefault)
{
  if (const char *env = std::getenv("PP_FUZZ_SECONDS"))
    return std::max(1, std::atoi(env));
  return ADefault;
}

// Feeds mutations of ASeeds to AInput until the time or the iteration bound
// runs out. AInput must not crash, hang or trip a sanitizer on any of them;
// it answers whether the input was accepted (for the printed figure only).
inline void FuzzInputs(const char *AName, const std::vector<QByteArray> &ASeeds,
                       const std::function<bool(const QByteArray &)> &AInput, int ASeconds = 3)
{
  ASSERT_FALSE(ASeeds.empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FuzzSeconds(ASeconds));
  TRandom random(0x9E3779B97F4A7C15ull ^ std::hash<std::string>()(AName));
  int runs = 0, accepted = 0;
  while (runs < 200000 && std::chrono::steady_clock::now() < deadline) {
    accepted += AInput(Mutate(ASeeds[size_t(random.Below(qsizetype(ASeeds.size())))], random)) ? 1 : 0;
    ++runs;
  }
  std::printf("[fuzz] %s: %d inputs, %d accepted\n", AName, runs, accepted);
  EXPECT_GT(runs, 100);
}
