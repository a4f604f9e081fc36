/*
 * Encodes the stub data of each session call as little-endian NDR and decodes the replies.
 * TNdrWriter appends values padded to their own size, measured from the start of the stub.
 * TNdrReader walks a reply and throws ENdrMalformed on any read past its end, and Decode turns
 * that into false. Each call has an Encode/Decode pair, and the Encode…Reply functions build
 * server-side replies in the layout the decoders read. Session lists are stored only on success,
 * but scalar outputs may already be set when a later field fails.
 */
#include "platform/linux/tsts/TstsNdr.h"

#include <algorithm>
#include <stdexcept>

namespace tsts {

namespace {

// A reply that does not fit its layout. Caught inside this file only: the
// public decoders answer false.
struct ENdrMalformed
{};

class TNdrWriter
{
public:
  TBytes Data;

  void Align(std::size_t AAlignment)
  {
    // Pads with zeros until the stub length is a multiple of AAlignment; offsets count from the
    // start of Data, not from any enclosing frame.
    while (Data.size() % AAlignment != 0)
      Data.push_back(0);
  }
  void U8(std::uint8_t AValue) { Data.push_back(AValue); }
  void U16(std::uint16_t AValue)
  {
    Align(2);
    Data.push_back(static_cast<std::uint8_t>(AValue));
    Data.push_back(static_cast<std::uint8_t>(AValue >> 8));
  }
  void U32(std::uint32_t AValue)
  {
    Align(4);
    for (int i = 0; i < 4; ++i)
      Data.push_back(static_cast<std::uint8_t>(AValue >> (8 * i)));
  }
  void Handle(const TContextHandle &AHandle)
  {
    Align(4);
    Data.insert(Data.end(), AHandle.Bytes.begin(), AHandle.Bytes.end());
  }
  void Units(const std::u16string &AText)
  {
    for (char16_t c : AText)
      U16(static_cast<std::uint16_t>(c));
  }
  // [string] WCHAR*: a conformant varying array that carries its terminator.
  void ConformantVaryingString(const std::u16string &AText)
  {
    // The count includes the terminator: "Hi" gives maximum and actual count 3, then 'H', 'i', 0.
    const auto count = static_cast<std::uint32_t>(AText.size() + 1);
    U32(count); // maximum count
    U32(0); // offset
    U32(count); // actual count
    Units(AText);
    U16(0);
  }
};

class TNdrReader
{
public:
  explicit TNdrReader(const TBytes &AData) : FData(AData) {}

  void Align(std::size_t AAlignment)
  {
    // Padding up to the next multiple: at position 5 with alignment 4 this is (4 − 1) % 4 = 3
    // bytes; at position 8 it is 0.
    const std::size_t pad = (AAlignment - FPos % AAlignment) % AAlignment;
    Need(pad);
    FPos += pad;
  }
  std::uint8_t U8()
  {
    Need(1);
    return FData[FPos++];
  }
  std::uint16_t U16()
  {
    Align(2);
    Need(2);
    const auto v = static_cast<std::uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return v;
  }
  std::uint32_t U32()
  {
    Align(4);
    Need(4);
    std::uint32_t v = 0;
    // Builds the value from the highest-addressed byte down, so the bytes read as little-endian.
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | FData[FPos + static_cast<std::size_t>(i)];
    FPos += 4;
    return v;
  }
  TContextHandle Handle()
  {
    Align(4);
    Need(20);
    TContextHandle h;
    std::copy_n(FData.begin() + static_cast<std::ptrdiff_t>(FPos), 20, h.Bytes.begin());
    FPos += 20;
    return h;
  }
  // A fixed array of UTF-16 units, cut at the first terminator.
  std::u16string FixedString(std::size_t AUnits)
  {
    // Checked once for the whole array, so the loop reads in range; all AUnits are consumed even
    // after the terminator, leaving the position past the array.
    Need(AUnits * 2);
    std::u16string s;
    bool ended = false;
    for (std::size_t i = 0; i < AUnits; ++i) {
      const auto c = static_cast<char16_t>(FData[FPos] | (FData[FPos + 1] << 8));
      FPos += 2;
      if (c == 0)
        ended = true;
      if (!ended)
        s.push_back(c);
    }
    return s;
  }
  void Skip(std::size_t ABytes)
  {
    Need(ABytes);
    FPos += ABytes;
  }
  std::size_t Remaining() const { return FData.size() - FPos; }

private:
  void Need(std::size_t ABytes) const
  {
    // Written as a subtraction so a huge ABytes cannot wrap FPos + ABytes; FPos never passes the
    // end, so the subtraction cannot wrap either.
    if (ABytes > FData.size() - FPos)
      throw ENdrMalformed{};
  }

  const TBytes &FData;
  std::size_t FPos = 0;
};

// Runs AParse over a fresh reader; only ENdrMalformed is caught, so any other exception still
// leaves the function.
template <typename F> bool Decode(const TBytes &AReply, F AParse)
{
  try {
    TNdrReader r(AReply);
    AParse(r);
    return true;
  } catch (const ENdrMalformed &) {
    return false;
  }
}

// Non-zero referent id of the one embedded pointer we send.
constexpr std::uint32_t ReferentId = 0x00020000;

// The window-station name of a listed session: at most 32 characters and
// the terminator, whatever the caller handed in.
void FixedName(TNdrWriter &AW, const std::u16string &AName)
{
  // Always writes exactly StationNameChars units; the last is always 0, and longer names are cut.
  for (std::size_t i = 0; i < StationNameChars; ++i)
    AW.U16(i + 1 < StationNameChars && i < AName.size() ? static_cast<std::uint16_t>(AName[i]) : 0);
}

std::u16string CutToBytes(const std::u16string &AText, std::uint32_t AMaxBytes)
{
  // Cuts to whole UTF-16 units: 5 units with AMaxBytes 8 gives 10 > 8, so the first 4 units are
  // kept.
  return AText.size() * 2 > AMaxBytes ? AText.substr(0, AMaxBytes / 2) : AText;
}

} // namespace

bool TContextHandle::IsNull() const
{
  // An all-zero handle counts as no handle.
  return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// ---- TermSrvEnumeration -------------------------------------------------

TBytes EncodeOpenEnum() { return {}; }

// The reply is the 20-byte handle followed by the result; the close and open-session replies share
// this layout.
bool DecodeOpenEnum(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult)
{
  return Decode(AReply, [&](TNdrReader &r) {
    AHandle = r.Handle();
    AResult = r.U32();
  });
}

TBytes EncodeCloseHandle(const TContextHandle &AHandle)
{
  TNdrWriter w;
  w.Handle(AHandle);
  return w.Data;
}

bool DecodeCloseHandle(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult)
{
  return DecodeOpenEnum(AReply, AHandle, AResult);
}

TBytes EncodeGetEnumResult(const TContextHandle &AHandle, std::uint32_t ALevel)
{
  TNdrWriter w;
  w.Handle(AHandle);
  w.U32(ALevel);
  return w.Data;
}

bool DecodeGetEnumResult(const TBytes &AReply, std::vector<TSessionEntry> &ASessions, std::uint32_t &AResult)
{
  std::vector<TSessionEntry> sessions;
  const bool ok = Decode(AReply, [&](TNdrReader &r) {
    // A zero referent means the server sent no array; then only the count and the result follow.
    const std::uint32_t referent = r.U32();
    std::uint32_t maxCount = 0;
    if (referent != 0) {
      maxCount = r.U32();
      // Each record takes at least 84 bytes: refuse a count the body cannot
      // hold before reserving anything for it.
      if (maxCount > MaxEntries || maxCount > r.Remaining() / 84)
        throw ENdrMalformed{};
      sessions.reserve(maxCount);
      for (std::uint32_t i = 0; i < maxCount; ++i) {
        // Each union record starts on a 4-byte boundary.
        r.Align(4);
        const std::uint32_t level = r.U32();
        const std::uint32_t arm = r.U32(); // the union's own discriminant
        // The level must repeat as the union arm and be 1 or 2; anything else is a layout that
        // cannot be parsed safely.
        if (arm != level || (level != 1 && level != 2))
          throw ENdrMalformed{};
        TSessionEntry e;
        e.SessionId = r.U32();
        e.State = r.U32();
        // The name follows the state with no padding, because the position is already 4-aligned.
        e.Name = r.FixedString(StationNameChars);
        if (level == 2) {
          r.U32(); // source
          r.U32(); // full desktop
          r.Skip(16); // session type
        }
        sessions.push_back(std::move(e));
      }
    }
    const std::uint32_t entries = r.U32();
    AResult = r.U32();
    // The trailing count must agree with the array's own count, or the reply is refused.
    if (referent != 0 && entries != maxCount)
      throw ENdrMalformed{};
  });
  // On failure ASessions keeps its earlier contents.
  if (ok)
    ASessions = std::move(sessions);
  return ok;
}

TBytes EncodeGetEnumResultReply(const std::vector<TSessionEntry> &ASessions, std::uint32_t AResult)
{
  TNdrWriter w;
  // A null array pointer is sent only for an empty failed answer; an empty success still sends a
  // pointer with count 0.
  if (ASessions.empty() && AResult != 0) {
    w.U32(0);
  } else {
    w.U32(ReferentId);
    w.U32(static_cast<std::uint32_t>(ASessions.size()));
    for (const auto &s : ASessions) {
      // Every record is level 1, repeated as the union arm, which the decoder accepts.
      w.U32(1);
      w.U32(1);
      w.U32(s.SessionId);
      w.U32(s.State);
      FixedName(w, s.Name);
    }
  }
  w.U32(static_cast<std::uint32_t>(ASessions.size()));
  w.U32(AResult);
  return w.Data;
}

// ---- TermSrvSession -----------------------------------------------------

TBytes EncodeOpenSession(std::uint32_t ASessionId)
{
  TNdrWriter w;
  w.U32(ASessionId);
  return w.Data;
}

bool DecodeOpenSession(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult)
{
  return DecodeOpenEnum(AReply, AHandle, AResult);
}

TBytes EncodeShowMessageBox(const TContextHandle &AHandle, const std::u16string &ATitle, const std::u16string &AMessage,
                            std::uint32_t AStyle, std::uint32_t ATimeout, bool ADoNotWait)
{
  TNdrWriter w;
  w.Handle(AHandle);
  w.ConformantVaryingString(ATitle);
  w.ConformantVaryingString(AMessage);
  w.U32(AStyle);
  w.U32(ATimeout);
  w.U32(ADoNotWait ? 1 : 0);
  return w.Data;
}

bool DecodeShowMessageBox(const TBytes &AReply, std::uint32_t &AResponse, std::uint32_t &AResult)
{
  return Decode(AReply, [&](TNdrReader &r) {
    // The response comes before the result in this reply.
    AResponse = r.U32();
    AResult = r.U32();
  });
}

// ---- Legacy WinStation interface ----------------------------------------

TBytes EncodeWinStationOpenServer() { return {}; }

bool DecodeWinStationOpenServer(const TBytes &AReply, TContextHandle &AHandle, std::uint32_t &AResult, bool &AOk)
{
  return Decode(AReply, [&](TNdrReader &r) {
    // Unlike the newer calls, the legacy replies put the status first and end with a one-byte
    // success flag.
    AResult = r.U32();
    AHandle = r.Handle();
    AOk = r.U8() != 0;
  });
}

TBytes EncodeWinStationCloseServer(const TContextHandle &AHandle) { return EncodeCloseHandle(AHandle); }

bool DecodeWinStationCloseServer(const TBytes &AReply, std::uint32_t &AResult, bool &AOk)
{
  return Decode(AReply, [&](TNdrReader &r) {
    AResult = r.U32();
    AOk = r.U8() != 0;
  });
}

TBytes EncodeWinStationEnumerate(const TContextHandle &AHandle, std::uint32_t AEntries, std::uint32_t AIndex)
{
  // Asks for at most 1000 records: AEntries 5000 still gives 1000 × LegacyRecordBytes bytes.
  const std::uint32_t byteCount = std::min<std::uint32_t>(AEntries, 1000) * LegacyRecordBytes;
  TNdrWriter w;
  w.Handle(AHandle);
  // The number of entries requested, derived back from the capped byte count.
  w.U32(byteCount / LegacyRecordBytes);
  // The record buffer travels both ways; ours goes out empty.
  w.U32(ReferentId);
  w.U32(byteCount);
  w.Data.insert(w.Data.end(), byteCount, 0);
  w.U32(byteCount);
  w.U32(AIndex);
  return w.Data;
}

bool DecodeWinStationEnumerate(const TBytes &AReply, std::vector<TSessionEntry> &ASessions, std::uint32_t &AIndex,
                               std::uint32_t &AResult, bool &AOk)
{
  std::vector<TSessionEntry> sessions;
  const bool ok = Decode(AReply, [&](TNdrReader &r) {
    AResult = r.U32();
    const std::uint32_t entries = r.U32();
    const std::uint32_t referent = r.U32();
    std::uint32_t blockBytes = 0;
    TBytes block;
    if (referent != 0) {
      blockBytes = r.U32();
      if (blockBytes > r.Remaining())
        throw ENdrMalformed{};
      // The reader does not expose its position, so it is derived from the bytes left; the block
      // is copied so its records are read with offsets counted from the block's own start.
      const std::size_t start = AReply.size() - r.Remaining();
      block.assign(AReply.begin() + static_cast<std::ptrdiff_t>(start),
                   AReply.begin() + static_cast<std::ptrdiff_t>(start + blockBytes));
      r.Skip(blockBytes);
    }
    r.U32(); // byte count
    AIndex = r.U32();
    AOk = r.U8() != 0;
    if (!AOk || AResult != StatusSuccess)
      return; // a failed or final page carries no records
    // The entry count must fit both the limit and the bytes actually received.
    if (entries > MaxEntries || entries > blockBytes / LegacyRecordBytes)
      throw ENdrMalformed{};
    TNdrReader records(block);
    for (std::uint32_t i = 0; i < entries; ++i) {
      TSessionEntry e;
      e.SessionId = records.U32();
      // Legacy records order the fields as id, name, state, unlike the newer call's id, state,
      // name.
      e.Name = records.FixedString(StationNameChars);
      e.State = records.U32();
      sessions.push_back(std::move(e));
    }
  });
  if (ok)
    ASessions = std::move(sessions);
  return ok;
}

TBytes EncodeWinStationEnumerateReply(const std::vector<TSessionEntry> &ASessions, std::uint32_t ANextIndex,
                                      std::uint32_t AByteCount, std::uint32_t AResult, bool AOk)
{
  TNdrWriter w;
  w.U32(AResult);
  w.U32(static_cast<std::uint32_t>(ASessions.size()));
  w.U32(ReferentId);
  w.U32(AByteCount);
  TNdrWriter block;
  for (const auto &s : ASessions) {
    block.U32(s.SessionId);
    FixedName(block, s.Name);
    block.U32(s.State);
  }
  // The block is zero-padded, or cut, to AByteCount so the array matches the size declared before
  // it.
  block.Data.resize(AByteCount, 0);
  w.Data.insert(w.Data.end(), block.Data.begin(), block.Data.end());
  w.U32(AByteCount);
  w.U32(ANextIndex);
  w.U8(AOk ? 1 : 0);
  return w.Data;
}

TBytes EncodeWinStationSendMessage(const TContextHandle &AHandle, std::uint32_t ASessionId,
                                   const std::u16string &ATitle, const std::u16string &AMessage, std::uint32_t AStyle,
                                   std::uint32_t ATimeout, bool ADoNotWait)
{
  // The lengths are in bytes while the arrays are sized in characters by
  // the same number: the text goes first and zeros fill the rest, so a
  // server reading either way sees the same string.
  const auto field = [](TNdrWriter &w, const std::u16string &AText) {
    // Text beyond LegacyMaxTextBytes is cut, never refused.
    const std::u16string text = CutToBytes(AText, LegacyMaxTextBytes);
    const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
    w.U32(bytes); // conformance: elements
    w.Units(text);
    // Writes 'bytes' units in all, text then zeros: "Hi" gives conformance 4, then 'H', 'i', 0, 0,
    // then length 4.
    for (std::size_t i = text.size(); i < bytes; ++i)
      w.U16(0);
    w.U32(bytes); // length in bytes
  };
  TNdrWriter w;
  w.Handle(AHandle);
  w.U32(ASessionId);
  field(w, ATitle);
  field(w, AMessage);
  w.U32(AStyle);
  w.U32(ATimeout);
  // The wait flag travels as a single byte here, while the newer call sends a 32-bit value.
  w.U8(ADoNotWait ? 1 : 0);
  return w.Data;
}

bool DecodeWinStationSendMessage(const TBytes &AReply, std::uint32_t &AResponse, std::uint32_t &AResult, bool &AOk)
{
  return Decode(AReply, [&](TNdrReader &r) {
    // Status, then the response, then the one-byte success flag.
    AResult = r.U32();
    AResponse = r.U32();
    AOk = r.U8() != 0;
  });
}

} // namespace tsts
