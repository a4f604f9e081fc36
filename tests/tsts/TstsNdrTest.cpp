// Layouts of the session calls, checked against bytes written out by hand
// from the published interface definitions (not produced by our encoder).
#include "platform/linux/tsts/TstsNdr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tsts;

namespace {

// Turns a hex string into bytes two digits at a time, so "0a10" gives {0x0a, 0x10}. The i + 1 <
// size bound drops a trailing odd digit, and std::stoul throws on a pair that is not hex.
TBytes Hex(const std::string &AHex)
{
  TBytes out;
  for (std::size_t i = 0; i + 1 < AHex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(AHex.substr(i, 2), nullptr, 16)));
  return out;
}

// Gives hex text for ABytes zero bytes at two digits per byte. Zeros(20) is 40 characters, the
// same length as the 20-byte HandleHex.
std::string Zeros(std::size_t ABytes) { return std::string(ABytes * 2, '0'); }

// A 20-byte context handle as the layouts expect it: four zero bytes, then the sixteen bytes 1
// through 16.
const std::string HandleHex = "00000000"
                              "0102030405060708090a0b0c0d0e0f10";

// Builds the handle that HandleHex spells out by setting positions 4 to 19 to 1 to 16. The
// encoding checks expect the first four bytes to come out as zeros.
TContextHandle SampleHandle()
{
  TContextHandle h;
  for (std::size_t i = 0; i < 16; ++i)
    h.Bytes[4 + i] = static_cast<std::uint8_t>(i + 1);
  return h;
}

// Two level-1 records: 0 "Services" disconnected, 1 "Console" active.
const std::string EnumTwoHex =
  "0000020002000000"
  "01000000010000000000000004000000"
  "530065007200760069006300650073000000000000000000000000000000000000000000000000000000000000000000"
  "000000000000000000000000000000000000"
  "0000"
  "01000000010000000100000000000000"
  "43006f006e0073006f006c006500000000000000000000000000000000000000000000000000000000000000000000"
  "00000000000000000000000000000000000000"
  "0000"
  "0200000000000000";

// Two legacy records in a 152-byte block, next index 2.
const std::string LegacyPageHex = "000000000200000000000200"
                                  "98000000"
                                  "00000000"
                                  "530065007200760069006300650073000000000000000000000000000000000000000000000000000000"
                                  "000000000000000000000000000000000000000000000000"
                                  "0000"
                                  "04000000"
                                  "01000000"
                                  "43006f006e0073006f006c00650000000000000000000000000000000000000000000000000000000000"
                                  "000000000000000000000000000000000000000000000000"
                                  "0000"
                                  "00000000"
                                  "98000000"
                                  "02000000"
                                  "01";

} // namespace

TEST(TstsNdr, HandleCallsRoundTheContextHandle)
{
  // The open calls take no arguments, so their request bodies are empty.
  EXPECT_TRUE(EncodeOpenEnum().empty());
  EXPECT_TRUE(EncodeWinStationOpenServer().empty());
  EXPECT_EQ(EncodeCloseHandle(SampleHandle()), Hex(HandleHex));
  EXPECT_EQ(EncodeWinStationCloseServer(SampleHandle()), Hex(HandleHex));
  // The 32-bit argument follows the handle in little-endian order, so 1 becomes 01 00 00 00.
  EXPECT_EQ(EncodeGetEnumResult(SampleHandle(), 1), Hex(HandleHex + "01000000"));
  // Little-endian: 0x12345678 is written low byte first as 78 56 34 12.
  EXPECT_EQ(EncodeOpenSession(0x12345678), Hex("78563412"));

  TContextHandle h;
  // result starts at 1, so reading 0 afterwards proves the decoder wrote it.
  std::uint32_t result = 1;
  ASSERT_TRUE(DecodeOpenEnum(Hex(HandleHex + "00000000"), h, result));
  EXPECT_EQ(h, SampleHandle());
  EXPECT_EQ(result, 0u);
  // A zero handle followed by 05 00 07 80, which reads little-endian as 0x80070005. The all-zero
  // handle then reports IsNull.
  ASSERT_TRUE(DecodeOpenSession(Hex(Zeros(20) + "05000780"), h, result));
  EXPECT_TRUE(h.IsNull());
  EXPECT_EQ(result, 0x80070005u);
  ASSERT_TRUE(DecodeCloseHandle(Hex(Zeros(20) + "00000000"), h, result));
  // Three result bytes instead of four, so the 23-byte reply is refused.
  EXPECT_FALSE(DecodeOpenEnum(Hex(HandleHex + "000000"), h, result));

  bool ok = false;
  // The server-side open reply puts its 32-bit result first, then the handle, then a one-byte flag
  // that is decoded into ok.
  ASSERT_TRUE(DecodeWinStationOpenServer(Hex("00000000" + HandleHex + "01"), h, result, ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(h, SampleHandle());
  // A failing open: 22 00 00 c0 reads as 0xC0000022 and a zero flag byte gives ok false. The reply
  // itself still decodes.
  ASSERT_TRUE(DecodeWinStationOpenServer(Hex("220000c0" + Zeros(20) + "00"), h, result, ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(result, 0xC0000022u);
  // Without the trailing flag byte the reply is refused.
  EXPECT_FALSE(DecodeWinStationOpenServer(Hex("00000000" + HandleHex), h, result, ok));
  // A close-server reply is a 32-bit result plus a one-byte flag, so four bytes alone are too
  // short.
  ASSERT_TRUE(DecodeWinStationCloseServer(Hex("0000000001"), result, ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(DecodeWinStationCloseServer(Hex("00000000"), result, ok));
}

// In these replies the first word is a pointer, the second the record count, and the last two
// words are the entry count and the result. Each level-1 record holds four 32-bit words (level,
// arm, session id, state), then 66 bytes of name (33 UTF-16 units) and two bytes of padding, 84
// bytes in all.
TEST(TstsNdr, GetEnumResultReadsLevelOneAndTwoRecords)
{
  std::vector<TSessionEntry> sessions;
  std::uint32_t result = 1;
  ASSERT_TRUE(DecodeGetEnumResult(Hex(EnumTwoHex), sessions, result));
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].SessionId, 0u);
  EXPECT_EQ(sessions[0].State, 4u);
  EXPECT_EQ(sessions[0].Name, u"Services");
  EXPECT_EQ(sessions[1].SessionId, 1u);
  EXPECT_EQ(sessions[1].State, 0u);
  EXPECT_EQ(sessions[1].Name, u"Console");

  // A server that answers at level 2 adds source, desktop flag and type.
  const std::string level2 = "0000020001000000"
                             "02000000020000000000010006000000"
                             "5200440050002d00540063007000" +
                             Zeros(52) +
                             "0000"
                             "00000000"
                             "01000000" +
                             Zeros(16) +
                             "01000000"
                             "00000000";
  // Both level and arm are 2 here. The session id bytes 00 00 01 00 read little-endian as
  // 0x00010000, which is 65536. Zeros(52) pads the 14 bytes of the seven-unit name out to the
  // 66-byte field.
  ASSERT_TRUE(DecodeGetEnumResult(Hex(level2), sessions, result));
  // Reusing sessions shows the decoder replaces its contents rather than appending: two entries
  // before, one after.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].SessionId, 65536u);
  EXPECT_EQ(sessions[0].State, 6u);
  EXPECT_EQ(sessions[0].Name, u"RDP-Tcp");

  // The encoder the fake server side uses writes the same bytes.
  EXPECT_EQ(EncodeGetEnumResultReply({{0, 4, u"Services"}, {1, 0, u"Console"}}, 0), Hex(EnumTwoHex));
}

TEST(TstsNdr, GetEnumResultEmptyAndFailedLists)
{
  // Seeded with a stale entry so the empty results prove the decoder clears its output.
  std::vector<TSessionEntry> sessions{{9, 9, u"stale"}};
  std::uint32_t result = 1;
  // An empty array, and a null pointer with a failure code.
  ASSERT_TRUE(DecodeGetEnumResult(Hex("00000200"
                                      "00000000"
                                      "00000000"
                                      "00000000"),
                                  sessions, result));
  // Pointer set, count 0, entry count 0, result 0: a valid empty list.
  EXPECT_TRUE(sessions.empty());
  EXPECT_EQ(result, 0u);
  // A null first word means no array follows, so the whole reply is the pointer, the entry count
  // and the failure result, 12 bytes.
  ASSERT_TRUE(DecodeGetEnumResult(Hex("00000000"
                                      "00000000"
                                      "05000780"),
                                  sessions, result));
  EXPECT_TRUE(sessions.empty());
  EXPECT_EQ(result, 0x80070005u);
}

TEST(TstsNdr, GetEnumResultRefusesMalformedReplies)
{
  std::vector<TSessionEntry> sessions;
  std::uint32_t result = 0;
  // Cutting at every length from 0 up to one short of the whole reply must fail, so no prefix of
  // EnumTwoHex is itself a complete reply.
  const TBytes good = Hex(EnumTwoHex);
  // Every truncation fails cleanly.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(
      DecodeGetEnumResult(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), sessions, result))
      << n;
  // Copies the good reply and overwrites the four bytes at AOffset with AValue, low byte first, so
  // each case below changes exactly one field.
  const auto patched = [&](std::size_t AOffset, std::uint32_t AValue) {
    TBytes b = good;
    for (int i = 0; i < 4; ++i)
      b[AOffset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(AValue >> (8 * i));
    return b;
  };
  EXPECT_FALSE(DecodeGetEnumResult(patched(4, 0xFFFFFFFF), sessions, result)) << "huge count";
  // Three records would need 8 + 3 × 84 = 260 bytes before the trailer, but the whole two-record
  // reply is only 8 + 2 × 84 + 8 = 184.
  EXPECT_FALSE(DecodeGetEnumResult(patched(4, 3), sessions, result)) << "count beyond the body";
  // Offset 8 is the first record's level and offset 12 its arm.
  EXPECT_FALSE(DecodeGetEnumResult(patched(8, 7), sessions, result)) << "unknown level";
  EXPECT_FALSE(DecodeGetEnumResult(patched(12, 2), sessions, result)) << "arm differs from level";
  // The eight bytes before the end are the entry count and then the result. An entry count of 1
  // contradicts the two records in the array.
  EXPECT_FALSE(DecodeGetEnumResult(patched(good.size() - 8, 1), sessions, result)) << "entries differ from count";
  // A name without a terminator is cut at its 33 units, not read beyond.
  TBytes noTerminator = good;
  // Sets the low byte of each of the first record's 33 name units, which start at offset 24. Their
  // high bytes are already zero, so every unit becomes u'x' and no terminator is left in the
  // 66-byte field.
  for (std::size_t i = 0; i < 66; i += 2)
    noTerminator[24 + i] = 'x';
  ASSERT_TRUE(DecodeGetEnumResult(noTerminator, sessions, result));
  EXPECT_EQ(sessions[0].Name, std::u16string(33, u'x'));
}

TEST(TstsNdr, ShowMessageBoxCarriesTerminatedStrings)
{
  // "Hi" takes 3 units and 2 bytes of padding; "Yo!" takes 4 and none.
  const std::string expected = HandleHex + "03000000"
                                           "00000000"
                                           "03000000"
                                           "480069000000"
                                           "0000"
                                           "04000000"
                                           "00000000"
                                           "04000000"
                                           "59006f0021000000"
                                           "40000000"
                                           "0a000000"
                                           "01000000";
  // After the handle, each string is sent as three 32-bit words (its count, 0, then the count
  // again), followed by its units with the terminator, padded to a multiple of four bytes. The
  // last three words carry 0x40, 10, and true written as 1.
  EXPECT_EQ(EncodeShowMessageBox(SampleHandle(), u"Hi", u"Yo!", 0x40, 10, true), Hex(expected));
  // A character outside the basic plane counts as two units.
  const TBytes astral = EncodeShowMessageBox(SampleHandle(), u"\U0001F600", u"", 0, 0, true);
  // Bytes 20 to 31 follow the 20-byte handle. One code point above U+FFFF becomes a surrogate
  // pair, and two units plus the terminator make 3.
  EXPECT_EQ(TBytes(astral.begin() + 20, astral.begin() + 32), Hex("03000000"
                                                                  "00000000"
                                                                  "03000000"));

  std::uint32_t response = 0, result = 1;
  // 01 7d 00 00 reads little-endian as 0x7d01, which is 32001, and the zero result follows.
  ASSERT_TRUE(DecodeShowMessageBox(Hex("017d0000"
                                       "00000000"),
                                   response, result));
  EXPECT_EQ(response, 32001u);
  EXPECT_EQ(result, 0u);
  // Six bytes cannot hold both 32-bit fields.
  EXPECT_FALSE(DecodeShowMessageBox(Hex("017d0000"
                                        "0000"),
                                    response, result));
}

TEST(TstsNdr, LegacySendMessageSizesArraysByByteLength)
{
  // The second argument, 3, is written right after the handle. Each text's count is its length in
  // bytes without the terminator ("Hi" gives 4, "Yo!" gives 6). That many 2-byte units follow, the
  // text and then zeros, and the count is repeated after them. The final flag is a single byte.
  const std::string expected = HandleHex + "03000000"
                                           "04000000"
                                           "4800690000000000"
                                           "04000000"
                                           "06000000"
                                           "59006f002100000000000000"
                                           "06000000"
                                           "30000000"
                                           "00000000"
                                           "01";
  EXPECT_EQ(EncodeWinStationSendMessage(SampleHandle(), 3, u"Hi", u"Yo!", 0x30, 0, true), Hex(expected));

  // Longer texts are cut to the 1024 bytes the interface accepts.
  const TBytes cut = EncodeWinStationSendMessage(SampleHandle(), 3, std::u16string(600, u'a'), u"", 0, 0, true);
  // 600 units would be 1200 bytes, so the count at offset 24 is capped at 1024, which is 0x400.
  EXPECT_EQ(TBytes(cut.begin() + 24, cut.begin() + 28), Hex("00040000"));
  // 1024 two-byte units fill 2048 bytes from offset 28, so the repeated count sits at 28 + 2048.
  EXPECT_EQ(TBytes(cut.begin() + 28 + 2048, cut.begin() + 32 + 2048), Hex("00040000"));

  std::uint32_t response = 0, result = 1;
  bool ok = false;
  // Reply order is a 32-bit result, a 32-bit response, then a one-byte flag that is decoded into
  // ok.
  ASSERT_TRUE(DecodeWinStationSendMessage(Hex("00000000"
                                              "017d0000"
                                              "01"),
                                          response, result, ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(response, 32001u);
  ASSERT_TRUE(DecodeWinStationSendMessage(Hex("220000c0"
                                              "00000000"
                                              "00"),
                                          response, result, ok));
  // A failure flag still decodes; ok and result report the failure.
  EXPECT_FALSE(ok);
  EXPECT_EQ(result, 0xC0000022u);
  // Without the flag byte the reply is refused.
  EXPECT_FALSE(DecodeWinStationSendMessage(Hex("00000000"
                                               "017d0000"),
                                           response, result, ok));
}

TEST(TstsNdr, LegacyEnumeratePages)
{
  // The 2 and 5 arguments surround a zero-filled output block of 152 bytes (0x98), whose length is
  // written both before and after it.
  const std::string request = HandleHex +
                              "02000000"
                              "00000200"
                              "98000000" +
                              Zeros(152) +
                              "98000000"
                              "05000000";
  EXPECT_EQ(EncodeWinStationEnumerate(SampleHandle(), 2, 5), Hex(request));

  std::vector<TSessionEntry> sessions;
  std::uint32_t index = 0, result = 1;
  bool ok = false;
  // The page holds the result, the count, a pointer and the block length 152. Then come two
  // 76-byte records, each an id, a 66-byte name, padding and a state, followed by the length
  // again, the next index 2 and a one-byte flag.
  ASSERT_TRUE(DecodeWinStationEnumerate(Hex(LegacyPageHex), sessions, index, result, ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(index, 2u);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].Name, u"Services");
  EXPECT_EQ(sessions[0].State, 4u);
  EXPECT_EQ(sessions[1].SessionId, 1u);
  EXPECT_EQ(sessions[1].Name, u"Console");
  // Given the same records, index 2, block size 152, result 0 and flag true, the fake server's
  // encoder rebuilds the page byte for byte.
  EXPECT_EQ(EncodeWinStationEnumerateReply({{0, 4, u"Services"}, {1, 0, u"Console"}}, 2, 152, 0, true),
            Hex(LegacyPageHex));

  // The last page: no more entries, an empty block.
  ASSERT_TRUE(DecodeWinStationEnumerate(Hex("1a000080"
                                            "00000000"
                                            "00000200"
                                            "00000000"
                                            "00000000"
                                            "02000000"
                                            "01"),
                                        sessions, index, result, ok));
  // The first word, 1a 00 00 80, is reported as StatusNoMoreEntries. A zero count and a
  // zero-length block still decode.
  EXPECT_EQ(result, StatusNoMoreEntries);
  EXPECT_TRUE(sessions.empty());
  // A null block on failure.
  ASSERT_TRUE(DecodeWinStationEnumerate(Hex("220000c0"
                                            "00000000"
                                            "00000000"
                                            "00000000"
                                            "00000000"
                                            "00"),
                                        sessions, index, result, ok));
  EXPECT_FALSE(ok);

  // More entries than the block holds, a block longer than the body, and
  // every truncation are refused.
  TBytes tooMany = Hex(LegacyPageHex);
  // Byte 4 is the low byte of the count, and three records cannot fit in the 152-byte block.
  tooMany[4] = 3;
  EXPECT_FALSE(DecodeWinStationEnumerate(tooMany, sessions, index, result, ok));
  TBytes longBlock = Hex(LegacyPageHex);
  // Bytes 12 to 15 hold the block length 98 00 00 00. Setting byte 13 to 0x10 makes it 0x1098,
  // which is 4248 bytes, far past the end of the reply.
  longBlock[13] = 0x10;
  EXPECT_FALSE(DecodeWinStationEnumerate(longBlock, sessions, index, result, ok));
  const TBytes good = Hex(LegacyPageHex);
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(DecodeWinStationEnumerate(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                                           sessions, index, result, ok))
      << n;
}

// Random byte flips, insertions and cuts of valid replies: the decoders may
// accept or refuse, but never read outside the body (the sanitizer build
// checks that) nor return more records than the body can hold.
TEST(TstsNdr, MutatedRepliesNeverOverrun)
{
  // The seeds cover both enumerate layouts, a three-record level-1 reply from the encoder, an
  // open-server reply and an open-enum reply, so every decoder sees bytes close to its own format.
  const std::vector<TBytes> seeds = {
    Hex(EnumTwoHex),
    EncodeGetEnumResultReply({{0, 4, u"Services"}, {1, 0, u"Console"}, {2, 1, u"RDP-Tcp#0"}}, 0),
    Hex(LegacyPageHex),
    Hex("00000000" + HandleHex + "01"),
    Hex(HandleHex + "00000000"),
  };
  // A fixed seed applies the same mutations on every run, so any failure repeats.
  std::mt19937 rng(20240601);
  std::vector<TSessionEntry> sessions;
  TContextHandle h;
  std::uint32_t a = 0, b = 0;
  bool ok = false;
  for (int round = 0; round < 20000; ++round) {
    // Seeds are taken in turn, each 4000 times over the 20000 rounds.
    TBytes data = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Editing stops once a cut empties the buffer, since rng() % data.size() would then divide by
    // zero.
    for (int e = 0; e < edits && !data.empty(); ++e) {
      const std::size_t at = rng() % data.size();
      switch (rng() % 4) {
      case 0:
        data[at] = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        // A 0xFF byte inside a count or length field makes it very large, the case the bounds
        // checks must catch.
        data[at] = 0xFF;
        break;
      case 2:
        // An inserted byte shifts every later field by one and breaks their four-byte alignment.
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
        break;
      default:
        data.resize(at);
        break;
      }
    }
    if (DecodeGetEnumResult(data, sessions, a)) {
      // Each level-1 record takes 84 bytes, so an accepted reply can never list more records than
      // its size divided by 84.
      EXPECT_LE(sessions.size() * 84, data.size());
    }
    if (DecodeWinStationEnumerate(data, sessions, a, b, ok)) {
      EXPECT_LE(sessions.size() * LegacyRecordBytes, data.size());
    }
    // These results are ignored: for these decoders only reading inside the buffer matters.
    DecodeOpenEnum(data, h, a);
    DecodeWinStationOpenServer(data, h, a, ok);
    DecodeShowMessageBox(data, a, b);
    DecodeWinStationSendMessage(data, a, b, ok);
    DecodeWinStationCloseServer(data, a, ok);
  }
}
