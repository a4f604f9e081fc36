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
#include "fuzz/FuzzSupport.h"

#include "logging/LoggingLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;
using namespace ComputerListTest;

namespace {

using TReader = std::function<void(const QByteArray &, TComputerList &)>;

// Runs until FuzzSeconds(8) seconds pass or 200000 inputs are done, whichever comes first. The
// seeds themselves must load without any exception. After that, each mutated input may load or
// throw ESerializerException. Any other exception leaves the loop and fails the test.
void Fuzz(const char *AName, const std::vector<QByteArray> &ASeeds, const TReader &AReader)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FuzzSeconds(8));
  // Mixes a fixed constant with the hash of the reader's name, so each reader gets its own
  // sequence that repeats from run to run.
  TRandom random(0x9E3779B97F4A7C15ull ^ std::hash<std::string>()(AName));
  int runs = 0, loaded = 0;
  // The seeds themselves must load.
  for (const QByteArray &seed : ASeeds) {
    TComputerList list;
    // ASSERT in this void helper returns from Fuzz, so a seed that fails to load ends the fuzzing
    // of that reader.
    ASSERT_NO_THROW(AReader(seed, list)) << AName;
  }
  while (runs < 200000 && std::chrono::steady_clock::now() < deadline) {
    // Each round mutates a copy of one seed picked at random.
    const QByteArray input = Mutate(ASeeds[size_t(random.Below(qsizetype(ASeeds.size())))], random);
    TComputerList list;
    try {
      AReader(input, list);
      ++loaded;
    } catch (const ESerializerException &) {
      // A reader that throws must leave the list empty, so no half-loaded items reach the caller.
      EXPECT_EQ(list.ChildCount(), 0) << "a failed load added items";
    }
    ++runs;
  }
  std::printf("[fuzz] %s: %d inputs, %d loaded\n", AName, runs, loaded);
  // More than 100 inputs must have run, which catches a reader slow enough to use up the time on a
  // few inputs.
  EXPECT_GT(runs, 100);
}

class ComputerListFuzz : public ::testing::Test
{
protected:
  // Thousands of skipped-name warnings would only fill the log queue.
  void SetUp() override { SetLogLevel(llError); }
  // Restores the normal log level for the tests that follow.
  void TearDown() override { SetLogLevel(llInfo); }
  TFakeProtectionScope Protection;
  // Written by each serializer, this sample list gives every reader its first seed.
  std::unique_ptr<TComputerList> Sample = SampleList();
  TComputerListLoadReport Report;

  // What was loaded, with whatever it kept of other tools, is written so
  // that it reads back to as many items.
  void ReadsBack(const QByteArray &AWritten, const TComputerList &ALoaded,
                 void (*ARead)(const QByteArray &, TComputerList &, bool, TComputerListLoadReport &))
  {
    TComputerList again;
    try {
      // Reads with the same flag and Report as the first load. A throw here means a file this
      // program wrote cannot be read back; the failure shows at most the first 2000 bytes of it.
      ARead(AWritten, again, true, Report);
    } catch (const ESerializerException &e) {
      ADD_FAILURE() << "our own file does not load: " << e.Message().toStdString() << "\n"
                    << AWritten.left(2000).toStdString();
      return;
    }
    // Only computer counts are compared, since items that were kept may be written in another
    // form.
    EXPECT_EQ(again.ComputerCount(), ALoaded.ComputerCount());
  }
};

} // namespace

TEST_F(ComputerListFuzz, JsonReader)
{
  Fuzz("json",
       {TJsonComputerListSerializer::Write(*Sample, true),
        R"({"items":[{"type":"group","name":"G","items":[{"type":"computer","name":"A","checked":true}]}],
            "schemaVersion":"1.0","x":[1,2.5e3,null,{"y":"\u00e9\ud83d\ude00"}]})",
        R"({"items":[{"type":"computer","name":"A","o":{"p":[true,-1,18446744073709551615]},"q":""}],"r":{}})"},
       [&](const QByteArray &AData, TComputerList &AList) {
         TJsonComputerListSerializer::Read(AData, AList, true, Report);
         // Each JSON input that loads is written and read again, so the round trip is fuzzed along
         // with the reader.
         ReadsBack(TJsonComputerListSerializer::Write(AList, true), AList, &TJsonComputerListSerializer::Read);
       });
}

TEST_F(ComputerListFuzz, XmlReader)
{
  Fuzz("xml",
       {TXmlComputerListSerializer::Write(*Sample, true),
        "<?xml version=\"1.0\"?><!DOCTYPE ComputerList [<!ENTITY e \"x\">]><!-- c --><ComputerList>"
        "<Group Name=\"G&e;\" Expanded=\"true\"><Computer Name=\"A\" Checked=\"1\"/></Group></ComputerList>",
        "<ComputerList xmlns:v=\"urn:v\" v:a=\"1\"><Group Name=\"G\" o=\"x\"><Computer Name=\"A\" v:m=\"2\">"
        "<v:e k=\"1\">t &amp; u<f/><![CDATA[<c>]]></v:e><!--c--><?pi d?></Computer></Group></ComputerList>"},
       [&](const QByteArray &AData, TComputerList &AList) {
         TXmlComputerListSerializer::Read(AData, AList, true, Report);
         // XML gets the same write-and-read-back check as JSON.
         ReadsBack(TXmlComputerListSerializer::Write(AList, true), AList, &TXmlComputerListSerializer::Read);
       });
}

TEST_F(ComputerListFuzz, LegacyReader)
{
  Fuzz("rhf",
       {TRhfComputerListSerializer::Write(*Sample, true),
        "<List><Group><Name>G</Name><List><Computer><Name>A</Name><Checked>1</Checked></Computer></List>"
        "</Group></List>"},
       [&](const QByteArray &AData, TComputerList &AList) {
         // The legacy reader has no read-back step; only a clean load or a serializer exception is
         // required.
         TRhfComputerListSerializer::Read(AData, AList, true, Report);
       });
}

TEST_F(ComputerListFuzz, TextReader)
{
  TPlainTextComputerListSerializer text;
  // The second seed is given with an explicit length of 14 so that the zero bytes of its UTF-16
  // text are kept. The third mixes a bare CR, an LF, a comment line and bytes above 0x7F.
  Fuzz("txt", {text.Write(*Sample), QByteArray("\xFF\xFEP\0C\0|\0d\0\r\0\n\0", 14), "a|b\rc\n# x\n\x93q\x94"},
       [&](const QByteArray &AData, TComputerList &AList) { text.Read(AData, AList); });
}
