#include "network/NetworkLanNames.h"
#include "network/NetworkLanNamesLlmnr.h"
#include "network/NetworkLanNamesMdns.h"
#include "network/NetworkLanNamesNetBios.h"
#include "network/NetworkLanNamesSmb.h"
#include "network/LanNamesPackets.h"
#include "network/NetworkUtilsCache.h"
#include "platform/QuerySockets.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

using namespace LanNamesPackets;

TEST(LanNamePackets, RequestsAreByteExact)
{
  const TBytes status = BuildNetBIOSNodeStatusRequest(0xBEEF);
  // A 12-byte header, a length byte, the 32-byte encoded name, its terminator and the 16-bit type
  // and class fields: 12 + 1 + 32 + 1 + 2 + 2 = 50.
  ASSERT_EQ(status.size(), 50u);
  EXPECT_EQ(TBytes(status.begin(), status.begin() + 15), Hex("BEEF 0000 0001 0000 0000 0000 20 434B"));
  // Bytes 45 to 49 are the name's terminator followed by the type and class fields.
  EXPECT_EQ(TBytes(status.begin() + 45, status.end()), Hex("00 0021 0001"));

  EXPECT_EQ(ReverseQueryName(0xC0A80105), QByteArray("5.1.168.192.in-addr.arpa"));
  TBytes expected = Hex("1234 0000 0001 0000 0000 0000");
  AppendName(expected, "5.1.168.192.in-addr.arpa");
  // After the name, the expected packet ends with the question's type and class fields.
  Append(expected, Hex("000C 8001"));
  EXPECT_EQ(BuildReverseQuery(0x1234, 0xC0A80105, true), expected);

  const TBytes negotiate = BuildSMBNegotiateRequest();
  // The first four bytes are the frame length, 0x68 = 104, which is the 108-byte total less the
  // four-byte prefix.
  ASSERT_EQ(negotiate.size(), 108u);
  EXPECT_EQ(TBytes(negotiate.begin(), negotiate.begin() + 16), Hex("00000068 FE534D42 4000 0000 00000000"));
  EXPECT_EQ(TBytes(negotiate.begin() + 68, negotiate.begin() + 76), Hex("2400 0200 0100 0000"));
  EXPECT_EQ(TBytes(negotiate.end() - 4, negotiate.end()), Hex("0202 1002"));

  const TBytes setup = BuildSMBSessionSetupRequest();
  ASSERT_EQ(setup.size(), 158u);
  // The same prefix rule applies here: 0x9A = 154 = 158 - 4.
  EXPECT_EQ(TBytes(setup.begin(), setup.begin() + 4), Hex("0000009A"));
  EXPECT_EQ(TBytes(setup.begin() + 16, setup.begin() + 20), Hex("0100 0100")); // SESSION_SETUP, 1 credit
  EXPECT_EQ(setup[28], 1u); // message id 1
  EXPECT_EQ(TBytes(setup.begin() + 80, setup.begin() + 84), Hex("5800 4200"));
  // The SPNEGO token's DER lengths add up: 66 bytes in all.
  EXPECT_EQ(TBytes(setup.begin() + 92, setup.begin() + 94), Hex("6040"));
  EXPECT_EQ(TBytes(setup.begin() + 102, setup.begin() + 106), Hex("A036 3034"));
  EXPECT_EQ(TBytes(setup.end() - 24, setup.end() - 16), Hex("01000000 078208A2"));
}

TEST(LanNamePackets, NetBIOSNodeStatus)
{
  // A group name first, then the unique workstation name.
  const TBytes reply = NodeStatusResponse(0x4242, {{"WORKGROUP", 0x8400}, {"PC-SEVEN ", 0x0400}});
  // The transaction id to expect is passed in, and answers with any other id are refused.
  const auto status = ParseNetBIOSNodeStatus(reply, 0x4242);
  ASSERT_TRUE(status);
  // The group name listed first is skipped, and the trailing space padding is removed.
  EXPECT_EQ(NetBIOSWorkstationName(*status), u"PC-SEVEN"_s);
  EXPECT_EQ(status->MAC, QByteArray::fromHex("001122334455"));

  EXPECT_FALSE(ParseNetBIOSNodeStatus(reply, 0x4243)); // forged transaction id
  TBytes echoed = BuildNetBIOSNodeStatusRequest(0x4242);
  EXPECT_FALSE(ParseNetBIOSNodeStatus(echoed, 0x4242)); // our own query
  TBytes otherType = reply;
  otherType[47] = 0x20; // NB, not NBSTAT
  EXPECT_FALSE(ParseNetBIOSNodeStatus(otherType, 0x4242));
  // Announced more names than the datagram holds: only whole entries count.
  TBytes truncated = NodeStatusResponse(0x4242, {{"ONLYONE", 0x0400}});
  // Offset 56 is the entry count byte: 12 bytes of header, 34 of name, then 2 + 2 + 4 + 2 for
  // type, class, TTL and length. It now announces 200 entries.
  truncated[56] = 200;
  // Keeps the count byte, one whole 18-byte entry and five of the six MAC bytes, so the MAC is
  // left empty.
  truncated.resize(57 + 18 + 5);
  const auto partial = ParseNetBIOSNodeStatus(truncated, 0x4242);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->Names.size(), 1);
  EXPECT_TRUE(partial->MAC.isEmpty());
  // Every shorter prefix parses to something or nothing, never past the end.
  for (std::size_t length = 0; length < reply.size(); ++length)
    ParseNetBIOSNodeStatus(TBytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length)), 0x4242);
}

TEST(LanNamePackets, ReversePTRAnswers)
{
  const QByteArray question = ReverseQueryName(0x0A000005);
  struct Case
  {
    const char *Name;
    TBytes Data;
    std::uint16_t Id;
    QString Expected;
  };
  // Passing 0x8001 as the answer class sets the class's top bit.
  TBytes flushBit = PTRResponse(7, "pc7.local", 0x8001);
  TBytes otherQuestion = PTRResponse(7, "pc7.local");
  // Offset 12 is the first label's length byte, so offset 13 holds the question name's first
  // character, '5'.
  otherQuestion[13] = '6'; // "6.0.0.10..." — not what we asked
  TBytes echoed = BuildReverseQuery(7, 0x0A000005, true);
  const Case cases[] = {
    {"mDNS single label + .local", PTRResponse(7, "pc7.local"), 7, u"pc7"_s},
    {"LLMNR without suffix", PTRResponse(7, "pc7"), 7, u"pc7"_s},
    {"full name kept", PTRResponse(7, "pc7.corp.example"), 7, u"pc7.corp.example"_s},
    {"cache-flush bit ignored", flushBit, 7, u"pc7"_s},
    {"no question section", PTRResponse(7, "pc7.LOCAL", 1, false), 7, u"pc7"_s},
    {"forged id", PTRResponse(8, "evil"), 7, u""_s},
    {"answers another question", otherQuestion, 7, u""_s},
    {"query echoed back", echoed, 7, u""_s},
    {"short datagram", Hex("0007 8400 0000 00"), 7, u""_s},
    {"class CH", PTRResponse(7, "pc7", 3), 7, u""_s},
  };
  // An empty string means the answer was refused; a name ending in .local loses the suffix, a
  // single label comes back as it is, and a longer name is kept in full.
  for (const Case &c : cases)
    EXPECT_EQ(ParseReversePTRAnswer(c.Data, c.Id, question), c.Expected) << c.Name;

  // Every truncation of a good answer parses safely.
  const TBytes good = PTRResponse(7, "pc7.local");
  // The results are ignored; these calls only check that truncated input never reads past the end.
  for (std::size_t length = 0; length < good.size(); ++length)
    ParseReversePTRAnswer(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)), 7, question);
}

TEST(LanNamePackets, DNSNamesWithPointersLoopsAndLimits)
{
  // Twelve zero bytes stand in for a header, so name offsets match those in a real message.
  TBytes data(12, 0);
  AppendName(data, "a.b"); // at 12
  Append(data, Hex("0178 C00C")); // "x" then a pointer to 12: at 17
  Append(data, Hex("0000"));
  std::int64_t pos = 17;
  QByteArray name;
  ASSERT_TRUE(ReadDNSName(data, pos, name));
  EXPECT_EQ(name, QByteArray("x.a.b"));
  // "a.b" takes offsets 12 to 16, the label "x" takes 17 and 18, and the pointer takes 19 and 20,
  // so reading resumes at 21 rather than after the name the pointer refers to.
  EXPECT_EQ(pos, 21); // just after the first pointer

  TBytes loop(12, 0);
  Append(loop, Hex("C00C"));
  pos = 12;
  EXPECT_FALSE(ReadDNSName(loop, pos, name)); // a pointer to itself ends after 128 steps

  TBytes longName(12, 0);
  // Five 63-byte labels, each with its length byte, make 320 bytes.
  for (int i = 0; i < 5; ++i) {
    longName.push_back(63);
    longName.insert(longName.end(), 63, 'a');
  }
  longName.push_back(0);
  pos = 12;
  EXPECT_FALSE(ReadDNSName(longName, pos, name)); // over 255 bytes

  TBytes pastEnd(12, 0);
  // A label length of 5 with only two bytes after it.
  Append(pastEnd, Hex("0561 62"));
  pos = 12;
  EXPECT_FALSE(ReadDNSName(pastEnd, pos, name));
}

TEST(LanNamePackets, SMBChallengeNames)
{
  // Flag values passed to Challenge that mark the target name as a server name or a domain name.
  constexpr std::uint32_t Server = 0x00020000, Domain = 0x00010000;
  struct Case
  {
    const char *Name;
    TBytes Data;
    QString Expected;
  };
  TBytes prefixed = Hex("FE534D42 0000 4E544C4D5353500003000000"); // a signature that is no challenge
  Append(prefixed, Challenge(u"DOM"_s, Domain, {{2, u"DOM"_s}, {1, u"DC1"_s}}));
  TBytes badOffset = Challenge(u"SRV"_s, Server, {});
  badOffset[16] = 0xF0; // target name buffer outside the message
  badOffset[17] = 0xFF;
  // Offset 40 is the low byte of the target info length; zeroing it leaves only the target name to
  // read.
  badOffset[40] = 0;
  const Case cases[] = {
    {"member: AV NetBIOS computer name, not the domain",
     Challenge(u"CORP"_s, Domain, {{2, u"CORP"_s}, {1, u"FILESRV"_s}, {3, u"filesrv.corp.example"_s}}), u"FILESRV"_s},
    {"DNS computer name's first label", Challenge(u"CORP"_s, Domain, {{3, u"dc2.corp.example"_s}}), u"dc2"_s},
    {"domain target name alone is not a computer", Challenge(u"CORP"_s, Domain, {}), u""_s},
    {"server target name", Challenge(u"STANDALONE"_s, Server, {}), u"STANDALONE"_s},
    {"signature inside other bytes", prefixed, u"DC1"_s},
    {"name outside the message", badOffset, u""_s},
    {"no challenge", Hex("FE534D42 00000000"), u""_s},
  };
  // With a domain target, the computer name comes from the AV pairs, the NetBIOS name if present,
  // otherwise the first label of the DNS name; a server target name is used as it is.
  for (const Case &c : cases)
    EXPECT_EQ(ParseSMBChallengeName(c.Data), c.Expected) << c.Name;

  const TBytes good = Challenge(u"CORP"_s, Domain, {{1, u"FILESRV"_s}});
  for (std::size_t length = 0; length < good.size(); ++length)
    ParseSMBChallengeName(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
}

TEST(LanNamePackets, ForwardQueries)
{
  // Only the first two characters of the wildcard's encoding are checked.
  EXPECT_EQ(EncodeNetBIOSName("*", 0).left(2), QByteArray("CK"));
  EXPECT_EQ(EncodeNetBIOSName("pc1", 0x00), QByteArray("FAEDDBCACACACACACACACACACACACAAA"));
  // The encoded name that the answer must carry for PC1.
  const QByteArray wanted = EncodeNetBIOSName("PC1", 0);

  TBytes nb;
  Put16(nb, 0x77);
  Put16(nb, 0x8500);
  Append(nb, Hex("0000 0001 0000 0000 20"));
  nb.insert(nb.end(), wanted.begin(), wanted.end());
  Append(nb, Hex("00 0020 0001 00000000 0006 0000 0A000009"));
  EXPECT_EQ(ParseNetBIOSNameQueryAnswer(nb, 0x77, "PC1"), std::optional<std::uint32_t>(0x0A000009));
  EXPECT_EQ(ParseNetBIOSNameQueryAnswer(nb, 0x78, "PC1"), std::nullopt);
  // A different name is refused even when the id is right.
  EXPECT_EQ(ParseNetBIOSNameQueryAnswer(nb, 0x77, "PC2"), std::nullopt);

  TBytes llmnr;
  Put16(llmnr, 0x99);
  Append(llmnr, Hex("8000 0001 0001 0000 0000"));
  AppendName(llmnr, "pc1");
  // The answer's owner is a pointer to the question name at offset 12, and the last four bytes are
  // the address expected back.
  Append(llmnr, Hex("0001 0001 C00C 0001 0001 0000001E 0004 0A000007"));
  // The packet carries "pc1" while the query asks for PC1, so the name match ignores case.
  EXPECT_EQ(ParseLLMNRAddressAnswer(llmnr, 0x99, "PC1"), std::optional<std::uint32_t>(0x0A000007));
  EXPECT_EQ(ParseLLMNRAddressAnswer(llmnr, 0x99, "pc2"), std::nullopt);

  EXPECT_TRUE(IsHostNameText(u"pc-1.corp_x.example"_s));
  // Rejects empty text, '*', parentheses and '=', spaces, non-ASCII letters and a 256-character
  // name.
  for (const QString &bad : {u""_s, u"a*"_s, u"a)(cn=*"_s, u"a b"_s, u"ä"_s, QString(256, u'a')})
    EXPECT_FALSE(IsHostNameText(bad)) << bad.toStdString();
}

namespace {

// A UDP stand-in on 127.0.0.1 that answers each query with what AReply makes of it.
class TUdpStandIn
{
public:
  // Binds port 0 on loopback so the system picks a free port, then serves on its own thread;
  // FReply is already set before the thread starts.
  explicit TUdpStandIn(std::function<std::vector<TBytes>(const TBytes &)> AReply) : FReply(std::move(AReply))
  {
    FSocket.Open();
    FSocket.Bind(0x7F000001, 0);
    FThread = std::thread([this] { Run(); });
  }
  ~TUdpStandIn()
  {
    // Run checks FStop at least every 20 ms, so the join returns shortly after this.
    FStop = true;
    FThread.join();
  }
  std::uint16_t Port() const { return FSocket.LocalPort(); }
  int Queries() const { return FQueries.load(); }

private:
  void Run()
  {
    std::vector<bool> readable;
    TBytes data;
    while (!FStop) {
      // The 20 ms wait limits how long a stop request can go unnoticed.
      if (!platform::WaitReadable({&FSocket}, 20, readable))
        continue;
      std::uint32_t from = 0;
      std::uint16_t port = 0;
      // Reads datagrams of up to 2048 bytes and skips a failed receive.
      if (!FSocket.ReceiveFrom(data, 2048, from, port))
        continue;
      ++FQueries;
      // Each reply vector may hold several datagrams, which are sent back in order to the sender's
      // address and port.
      for (const TBytes &reply : FReply(data))
        FSocket.SendTo(from, port, reply);
    }
  }

  platform::TQueryUdpSocket FSocket;
  std::function<std::vector<TBytes>(const TBytes &)> FReply;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FQueries{0};
};

std::uint16_t IdOf(const TBytes &AQuery)
{
  // Reads the first two bytes big-endian as the transaction id, or returns 0 for a shorter query.
  return AQuery.size() >= 2 ? static_cast<std::uint16_t>((AQuery[0] << 8) | AQuery[1]) : 0;
}

} // namespace

TEST(LanNameQuery, RaceSkipsForgedAndShortAnswersAndTakesTheFirstGoodOne)
{
  // NetBIOS answers with a forged id and a short datagram; LLMNR answers right.
  TUdpStandIn netbios([](const TBytes &AQuery) {
    // Flipping the lowest bit of the id forges it, and the 3-byte datagram is too short to parse.
    return std::vector<TBytes>{NodeStatusResponse(IdOf(AQuery) ^ 1, {{"FORGED", 0}}), Hex("0001 84")};
  });
  TUdpStandIn llmnr([](const TBytes &AQuery) {
    return std::vector<TBytes>{PTRResponse(IdOf(AQuery), "wronghost", 1, false, "2.0.0.127.in-addr.arpa"),
                               PTRResponse(IdOf(AQuery), "righthost", 1, false, "1.0.0.127.in-addr.arpa")};
  });
  TLanQueryEndpoints endpoints;
  endpoints.NetBIOSPort = netbios.Port();
  endpoints.LLMNRPort = llmnr.Port();
  // No multicast from a test: the "groups" are loopback here, and a silent
  // stand-in plays mDNS.
  TUdpStandIn mdnsSilent([](const TBytes &) { return std::vector<TBytes>{}; });
  endpoints.LLMNRGroup = 0x7F000001;
  endpoints.MDNSGroup = 0x7F000001;
  endpoints.MDNSPort = mdnsSilent.Port();
  const auto started = std::chrono::steady_clock::now();
  // The good answer ends the race long before the limit.
  EXPECT_EQ(QueryLANNameAt(0x7F000001, 5000, endpoints), u"righthost"_s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
  // Every query went out once (the stand-ins may count a moment later).
  const auto countDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while ((netbios.Queries() < 1 || mdnsSilent.Queries() < 1) && std::chrono::steady_clock::now() < countDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(netbios.Queries(), 1);
  EXPECT_EQ(mdnsSilent.Queries(), 1);

  // Nobody answers usefully: empty after about the limit.
  TUdpStandIn silent([](const TBytes &) { return std::vector<TBytes>{}; });
  endpoints.NetBIOSPort = silent.Port();
  endpoints.LLMNRPort = silent.Port();
  endpoints.MDNSPort = silent.Port();
  const auto silentStart = std::chrono::steady_clock::now();
  EXPECT_EQ(QueryLANNameAt(0x7F000001, 300, endpoints), u""_s);
  const auto took = std::chrono::steady_clock::now() - silentStart;
  // The empty result must not come much before the 300 ms limit.
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

namespace {

// A TCP stand-in SMB server on 127.0.0.1 that plays a script of frames.
class TSmbStandIn
{
public:
  explicit TSmbStandIn(std::vector<TBytes> AReplies) : FReplies(std::move(AReplies))
  {
    // Binds port 0 on loopback, then reads the assigned port back with getsockname.
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length);
    FPort = ntohs(address.sin_port);
    ::listen(FListen, 4);
    // Accepts a single client; for each scripted reply it waits for one request and then sends the
    // reply, and it closes once the script ends or the client stops.
    FThread = std::thread([this] {
      // Returns when accept fails, as happens when the destructor shuts the listening socket down
      // before any client came.
      const int client = ::accept(FListen, nullptr, nullptr);
      if (client < 0)
        return;
      for (const TBytes &reply : FReplies) {
        std::uint8_t buffer[4096];
        if (::recv(client, buffer, sizeof(buffer), 0) <= 0)
          break;
        ++FRequests;
        // Sent in two pieces: the reader must assemble whole frames.
        const std::size_t half = reply.size() / 2;
        ::send(client, reply.data(), half, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::send(client, reply.data() + half, reply.size() - half, MSG_NOSIGNAL);
      }
      ::close(client);
    });
  }
  // Shuts the listening socket down so a pending accept ends, then joins the thread before closing
  // the descriptor.
  ~TSmbStandIn()
  {
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
  }
  std::uint16_t Port() const { return FPort; }
  int Requests() const { return FRequests.load(); }

private:
  int FListen = -1;
  std::uint16_t FPort = 0;
  std::vector<TBytes> FReplies;
  std::thread FThread;
  std::atomic<int> FRequests{0};
};

TBytes Frame(const TBytes &APayload)
{
  // A zero byte followed by a 24-bit big-endian length, the same form as the first four bytes of
  // the built requests.
  TBytes out = {0, static_cast<std::uint8_t>(APayload.size() >> 16), static_cast<std::uint8_t>(APayload.size() >> 8),
                static_cast<std::uint8_t>(APayload.size())};
  Append(out, APayload);
  return out;
}

TBytes SMB2Payload(const TBytes &ABody)
{
  // Pads the header to 64 bytes after the six leading bytes, then appends the body.
  TBytes out = Hex("FE534D42 4000");
  out.resize(64, 0);
  Append(out, ABody);
  return out;
}

} // namespace

TEST(SMBNameQuery, ExchangeOverLoopback)
{
  {
    // A negotiate reply followed by a challenge naming FILESRV, so the query makes two requests.
    TSmbStandIn server(
      {Frame(SMB2Payload(Hex("4100"))), Frame(SMB2Payload(Challenge(u"CORP"_s, 0x00010000, {{1, u"FILESRV"_s}})))});
    EXPECT_EQ(QuerySMBNameAt(0x7F000001, 1000, server.Port()), u"FILESRV"_s);
    EXPECT_EQ(server.Requests(), 2);
  }
  {
    // An SMB1 reply ends the exchange before the session set-up.
    TSmbStandIn server({Frame(Hex("FF534D42 72000000")), Frame(SMB2Payload(Challenge(u"X"_s, 0x00020000, {})))});
    EXPECT_EQ(QuerySMBNameAt(0x7F000001, 1000, server.Port()), u""_s);
    // Only the negotiate request was sent.
    EXPECT_EQ(server.Requests(), 1);
  }
  {
    // A frame that announces more than the server sends: empty after the limit.
    TSmbStandIn server({Hex("00000200 FE534D42")});
    // The frame header announces 0x200 = 512 bytes but only four follow, so the reader waits until
    // the 300 ms limit.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(QuerySMBNameAt(0x7F000001, 300, server.Port()), u""_s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  }
}

TEST(SMBNameQuery, RefusedPortIsCachedAsNegative)
{
  // Clearing the shared cache keeps an answer from an earlier test from satisfying this look-up.
  TNetworkCache::Shared().Clear();
  // 127.0.0.1:445 is normally closed here; a refusal or a real answer both end
  // up in the cache, and the second call answers from it.
  const QString first = QuerySMBName(u"127.0.0.1"_s, 300);
  QString cached;
  bool negative = false;
  // Cache keys take the form smb: followed by the address.
  ASSERT_TRUE(TNetworkCache::Shared().TryGet(u"smb:127.0.0.1"_s, cached, negative));
  // A refusal is stored as a negative entry, and a found name as a positive one.
  EXPECT_EQ(negative, first.isEmpty());
  // The second call must give the same result, this time taken from the cache.
  EXPECT_EQ(QuerySMBName(u"127.0.0.1"_s, 300), first);
}
