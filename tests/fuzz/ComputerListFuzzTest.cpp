// Mutation fuzzing of the four list readers. Deterministic (fixed seeds) so
// a failure reproduces; bounded by iterations and by time. Each input must
// either load or fail with a serializer error: no crash, no hang, no
// sanitizer report. PP_FUZZ_SECONDS raises the time per reader for longer
// runs by hand.
#include "computerlist/ComputerListSerializersJson.h"
#include "computerlist/ComputerListSerializersLegacy.h"
#include "computerlist/ComputerListSerializersText.h"
#include "computerlist/ComputerListSerializersXml.h"
#include "computerlist/ComputerListTestSupport.h"

#include "logging/LoggingLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

namespace {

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

QByteArray Mutate(QByteArray AData, TRandom &ARandom)
{
  static const char interesting[] = {'<', '>', '"', '{', '}', '[', ']', ',', ':', '\\', '&', ';', '#', '|',
                                     '\r', '\n', '\0', '\xFF', '\xFE', '\xC3', '\xEF', '1', '-', 'e'};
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

using TReader = std::function<void(const QByteArray &, TComputerList &)>;

void Fuzz(const char *AName, const std::vector<QByteArray> &ASeeds, const TReader &AReader)
{
  int seconds = 8;
  if (const char *env = std::getenv("PP_FUZZ_SECONDS"))
    seconds = std::max(1, std::atoi(env));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  TRandom random(0x9E3779B97F4A7C15ull ^ std::hash<std::string>()(AName));
  int runs = 0, loaded = 0;
  // The seeds themselves must load.
  for (const QByteArray &seed : ASeeds) {
    TComputerList list;
    ASSERT_NO_THROW(AReader(seed, list)) << AName;
  }
  while (runs < 200000 && std::chrono::steady_clock::now() < deadline) {
    const QByteArray input = Mutate(ASeeds[size_t(random.Below(qsizetype(ASeeds.size())))], random);
    TComputerList list;
    try {
      AReader(input, list);
      ++loaded;
    } catch (const ESerializerException &) {
      EXPECT_EQ(list.ChildCount(), 0) << "a failed load added items";
    }
    ++runs;
  }
  std::printf("[fuzz] %s: %d inputs, %d loaded\n", AName, runs, loaded);
  EXPECT_GT(runs, 100);
}

class ComputerListFuzz : public ::testing::Test
{
protected:
  // Thousands of skipped-name warnings would only fill the log queue.
  void SetUp() override { SetLogLevel(llError); }
  void TearDown() override { SetLogLevel(llInfo); }
  TFakeProtectionScope Protection;
  std::unique_ptr<TComputerList> Sample = SampleList();
  TComputerListLoadReport Report;
};

} // namespace

TEST_F(ComputerListFuzz, JsonReader)
{
  Fuzz("json",
       {TJsonComputerListSerializer::Write(*Sample, true),
        R"({"items":[{"type":"group","name":"G","items":[{"type":"computer","name":"A","checked":true}]}],
            "schemaVersion":"1.0","x":[1,2.5e3,null,{"y":"\u00e9\ud83d\ude00"}]})"},
       [&](const QByteArray &AData, TComputerList &AList) {
         TJsonComputerListSerializer::Read(AData, AList, true, Report);
       });
}

TEST_F(ComputerListFuzz, XmlReader)
{
  Fuzz("xml",
       {TXmlComputerListSerializer::Write(*Sample, true),
        "<?xml version=\"1.0\"?><!DOCTYPE ComputerList [<!ENTITY e \"x\">]><!-- c --><ComputerList>"
        "<Group Name=\"G&e;\" Expanded=\"true\"><Computer Name=\"A\" Checked=\"1\"/></Group></ComputerList>"},
       [&](const QByteArray &AData, TComputerList &AList) {
         TXmlComputerListSerializer::Read(AData, AList, true, Report);
       });
}

TEST_F(ComputerListFuzz, LegacyReader)
{
  Fuzz("rhf",
       {TRhfComputerListSerializer::Write(*Sample, true),
        "<List><Group><Name>G</Name><List><Computer><Name>A</Name><Checked>1</Checked></Computer></List>"
        "</Group></List>"},
       [&](const QByteArray &AData, TComputerList &AList) {
         TRhfComputerListSerializer::Read(AData, AList, true, Report);
       });
}

TEST_F(ComputerListFuzz, TextReader)
{
  TPlainTextComputerListSerializer text;
  Fuzz("txt", {text.Write(*Sample), QByteArray("\xFF\xFEP\0C\0|\0d\0\r\0\n\0", 14), "a|b\rc\n# x\n\x93q\x94"},
       [&](const QByteArray &AData, TComputerList &AList) { text.Read(AData, AList); });
}
