// Mutation fuzzing of the session-protocol reply decoders: replies come from
// the remote computer. A decoder may accept or refuse, but never read outside
// the body nor return more records than the body can hold.
#include "fuzz/FuzzSupport.h"
#include "platform/linux/tsts/TstsNdr.h"

#include <gtest/gtest.h>

using namespace tsts;

namespace {

QByteArray Seed(const TBytes &AData)
{
  // Copies an encoded reply's bytes unchanged, so each encoder's output can start the mutations.
  return QByteArray(reinterpret_cast<const char *>(AData.data()), qsizetype(AData.size()));
}

// Builds 24 bytes: four zero bytes, the sixteen bytes 1 to 16, then the four bytes of AResult.
QByteArray HandleReply(std::uint32_t AResult)
{
  QByteArray out(4, '\0');
  for (int i = 1; i <= 16; ++i)
    out.append(char(i));
  out.append(reinterpret_cast<const char *>(&AResult), 4); // little-endian, as the wire has it
  return out;
}

} // namespace

TEST(TstsReplyFuzz, RepliesNeverOverrun)
{
  const std::vector<TSessionEntry> sessions = {{0, 4, u"Services"}, {1, 0, u"Console"}, {2, 1, u"RDP-Tcp#0"}};
  // The legacy open: status, handle, Boolean.
  QByteArray legacyOpen(4, '\0');
  // left(20) drops the trailing result, so the seed is 4 zero bytes, then the 20 leading bytes of
  // a handle reply, then 0x01: 25 bytes in all.
  legacyOpen.append(HandleReply(0).left(20)).append('\1');
  FuzzInputs("tsts",
             {Seed(EncodeGetEnumResultReply(sessions, 0)), Seed(EncodeGetEnumResultReply({}, StatusNoMoreEntries)),
              Seed(EncodeWinStationEnumerateReply(sessions, 3, 3 * LegacyRecordBytes, 0, true)), HandleReply(0),
              legacyOpen, QByteArray::fromHex("017d000000000000"), QByteArray::fromHex("00000000017d000001")},
             [](const QByteArray &AInput) {
               const TBytes data(AInput.begin(), AInput.end());
               std::vector<TSessionEntry> listed, page;
               TContextHandle handle;
               // The same out values are handed to every decoder; only sizes and counts are
               // checked, never these values.
               std::uint32_t a = 0, b = 0;
               bool ok = false, accepted = false;
               if (DecodeGetEnumResult(data, listed, a)) {
                 // Every listed record must have had at least 84 bytes of body behind it, so 3
                 // records need an input of 252 bytes or more.
                 EXPECT_LE(listed.size() * 84, data.size());
                 EXPECT_LE(listed.size(), MaxEntries);
                 accepted = true;
               }
               if (DecodeWinStationEnumerate(data, page, a, b, ok)) {
                 EXPECT_LE(page.size() * LegacyRecordBytes, data.size());
                 accepted = true;
               }
               // A list that a refused decode left empty adds no checks.
               for (const auto *list : {&listed, &page})
                 for (const TSessionEntry &entry : *list)
                   EXPECT_LE(entry.Name.size(), StationNameChars);
               // The |= operator calls every decoder on each input, whereas || would skip the rest
               // once one accepted.
               accepted |= DecodeOpenEnum(data, handle, a);
               accepted |= DecodeCloseHandle(data, handle, a);
               accepted |= DecodeOpenSession(data, handle, a);
               accepted |= DecodeShowMessageBox(data, a, b);
               accepted |= DecodeWinStationOpenServer(data, handle, a, ok);
               accepted |= DecodeWinStationCloseServer(data, a, ok);
               accepted |= DecodeWinStationSendMessage(data, a, b, ok);
               // True when at least one decoder took the input.
               return accepted;
             });
}
