/*
 * Tests the WS-Discovery code in two layers: message builders and parsers fed with hand-made SOAP
 * envelopes, and whole discovery runs against responders on loopback. Soap, Match and Metadata
 * compose the envelopes a responder would send, and table-driven cases check which matches,
 * metadata texts, transport addresses and HTTP responses are accepted or refused.
 * TLoopbackResponder and TFloodResponder each run their Qt sockets on their own std::thread. They
 * hand their ports back through a promise before the constructor returns, and they count requests
 * in atomics that the test thread reads after DiscoverWsdComputers returns. Each responder stops
 * when its destructor sets the stop flag and joins the thread.
 */
#include "network/NetworkWsDiscovery.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <array>
#include <atomic>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using namespace wsd;

namespace {

// The message id our side is taken to have sent: replies name it in RelatesTo, and the parsers
// receive it to compare against.
const QString Id = u"urn:uuid:11111111-2222-3333-4444-555555555555"_s;

// The shape a Windows-style responder sends: prefixes declared on the
// envelope, the computer type as a QName.
QByteArray Soap(const QString &AAction, const QString &ARelatesTo, const QString &ABody,
                const QString &APubNs = u"http://schemas.microsoft.com/windows/pub/2005/07"_s)
{
  // Built as one QString and encoded to UTF-8 once; the header's MessageID is fixed, so only the
  // action, RelatesTo and body vary between replies, and APubNs lets a case bind "pub:" to another
  // namespace.
  return (u"<?xml version='1.0' encoding='utf-8'?>"
          "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
          "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
          "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
          "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\" "
          "xmlns:wsx=\"http://schemas.xmlsoap.org/ws/2004/09/mex\" xmlns:pub=\""_s +
          APubNs +
          u"\"><soap:Header><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
          "<wsa:Action>"_s +
          AAction + u"</wsa:Action><wsa:MessageID>urn:uuid:9</wsa:MessageID><wsa:RelatesTo>"_s + ARelatesTo +
          u"</wsa:RelatesTo></soap:Header><soap:Body>"_s + ABody + u"</soap:Body></soap:Envelope>"_s)
    .toUtf8();
}

// Header actions the parsers check: ParseMatches with its resolve flag false wants ProbeMatches
// and with it true wants ResolveMatches, as the "another action" and "read as a resolve match"
// cases expect.
const QString ProbeMatches = u"http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches"_s;
const QString ResolveMatches = u"http://schemas.xmlsoap.org/ws/2005/04/discovery/ResolveMatches"_s;
const QString GetResponse = u"http://schemas.xmlsoap.org/ws/2004/09/transfer/GetResponse"_s;

// AKind fills %1 in both the opening and closing tag, giving ProbeMatch or ResolveMatch; an empty
// AXAddrs leaves the XAddrs element out entirely, so a probe answer can carry no transport
// address.
QString Match(const QString &AEndpoint, const QString &ATypes, const QString &AXAddrs = {},
              const QString &AKind = u"Probe"_s)
{
  return u"<wsd:%1Match><wsa:EndpointReference><wsa:Address>%2</wsa:Address></wsa:EndpointReference>"
         "<wsd:Types>%3</wsd:Types>%4<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:%1Match>"_s.arg(
           AKind, AEndpoint, ATypes, AXAddrs.isEmpty() ? QString() : u"<wsd:XAddrs>%1</wsd:XAddrs>"_s.arg(AXAddrs));
}

// The computer text goes into pub:Computer as "NAME/Workgroup:GROUP" or similar; ARelatesTo
// defaults to Id, so a case passes another id to see the reply refused.
QByteArray Metadata(const QString &AComputer, const QString &ARelatesTo = Id)
{
  return Soap(GetResponse, ARelatesTo,
              u"<wsx:Metadata><wsx:MetadataSection Dialect=\"http://schemas.xmlsoap.org/ws/2006/02/devprof/"
              "Relationship\"><wsdp:Relationship Type=\"http://schemas.xmlsoap.org/ws/2006/02/devprof/host\">"
              "<wsdp:Host><wsdp:Types>pub:Computer</wsdp:Types><pub:Computer>%1</pub:Computer></wsdp:Host>"
              "</wsdp:Relationship></wsx:MetadataSection></wsx:Metadata>"_s.arg(AComputer));
}

} // namespace

TEST(WsDiscoveryMessages, RequestsCarryOurIdAndTheDeviceType)
{
  // The probe asks for the generic device type by a prefix bound to the
  // device-profile namespace (responders compare the QName text).
  const QByteArray probe = BuildProbe(Id);
  // Raw byte checks rather than parsing, so the prefix names and the attribute quoting are
  // themselves part of what is checked.
  EXPECT_TRUE(probe.contains("<wsd:Types>wsdp:Device</wsd:Types>"));
  EXPECT_TRUE(probe.contains("xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\""));
  EXPECT_TRUE(probe.contains("<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"));
  EXPECT_TRUE(probe.contains(QByteArray("<wsa:MessageID>" + Id.toUtf8() + "</wsa:MessageID>")));
  // The endpoint goes into the messages escaped: the requests stay well formed.
  for (const QByteArray &message : {BuildResolve(Id, u"urn:a<b>&c"_s), BuildGet(Id, u"urn:a<b>&c"_s)}) {
    // Reading to the end surfaces any well-formedness error that an unescaped "<", ">" or "&" in
    // the endpoint would cause.
    QXmlStreamReader reader(message);
    while (!reader.atEnd())
      reader.readNext();
    EXPECT_FALSE(reader.hasError()) << message.constData();
    EXPECT_TRUE(message.contains("urn:a&lt;b&gt;&amp;c"));
  }
  // Two ids taken in a row must differ.
  EXPECT_NE(NewMessageId(), NewMessageId());
}

TEST(WsDiscoveryMessages, ProbeAndResolveMatches)
{
  const QString computer = u"wsdp:Device pub:Computer"_s;
  // Three matches: a computer without XAddrs, a plain device with two addresses separated by two
  // spaces, and a computer whose endpoint is empty.
  auto matches =
    ParseMatches(Soap(ProbeMatches, Id,
                      u"<wsd:ProbeMatches>"_s + Match(u"urn:uuid:a"_s, computer) +
                        Match(u"urn:uuid:b"_s, u"wsdp:Device"_s, u"http://10.0.0.2:5357/b  http://[fe80::1]:5357/b"_s) +
                        Match(QString(), computer) + u"</wsd:ProbeMatches>"_s),
                 Id, false);
  ASSERT_EQ(matches.size(), 2u); // the one without an endpoint is dropped
  EXPECT_EQ(matches[0].Endpoint, u"urn:uuid:a"_s);
  EXPECT_TRUE(matches[0].IsComputer);
  EXPECT_TRUE(matches[0].XAddrs.isEmpty());
  EXPECT_FALSE(matches[1].IsComputer);
  // The double space between the addresses yields no empty entry, and their order is kept.
  EXPECT_EQ(matches[1].XAddrs, (QStringList{u"http://10.0.0.2:5357/b"_s, u"http://[fe80::1]:5357/b"_s}));

  // With the resolve flag set, the ResolveMatches action and ResolveMatch elements are the
  // accepted ones.
  matches = ParseMatches(Soap(ResolveMatches, Id,
                              u"<wsd:ResolveMatches>"_s +
                                Match(u"urn:uuid:a"_s, computer, u"http://10.0.0.2:5357/a"_s, u"Resolve"_s) +
                                u"</wsd:ResolveMatches>"_s),
                         Id, true);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].XAddrs, QStringList{u"http://10.0.0.2:5357/a"_s});
}

TEST(WsDiscoveryMessages, MatchesThatDoNotCount)
{
  const QString body = u"<wsd:ProbeMatches>"_s + Match(u"urn:uuid:a"_s, u"pub:Computer"_s) + u"</wsd:ProbeMatches>"_s;
  const QByteArray good = Soap(ProbeMatches, Id, body);
  // Baseline: the unaltered message gives one match, so each case below fails for its own
  // alteration alone.
  ASSERT_EQ(ParseMatches(good, Id, false).size(), 1u);
  struct TCase
  {
    const char *What;
    QByteArray Data;
    QString RelatesTo;
    bool Resolve;
  };
  // Keeps good from its first "<soap:" onwards and puts a DOCTYPE with an internal entity in
  // front; the declaration alone must get the message refused.
  const QByteArray doctype =
    "<?xml version='1.0'?><!DOCTYPE e [<!ENTITY x 'urn:uuid:a'>]>" + good.mid(good.indexOf("<soap:"));
  const TCase cases[] = {
    {"answer to another probe", good, u"urn:uuid:other"_s, false},
    {"no id of ours", good, QString(), false},
    {"a probe match read as a resolve match", good, Id, true},
    {"another action", Soap(ResolveMatches, Id, body), Id, false},
    {"document type declaration", doctype, Id, false},
    {"truncated", good.left(good.size() - 20), Id, false},
    {"larger than a datagram", good + QByteArray(static_cast<qsizetype>(MaxDatagram), ' '), Id, false},
    {"not SOAP", "<Envelope/>", Id, false},
    {"empty", QByteArray(), Id, false},
  };
  // Every case must give no match at all, not just fewer.
  for (const TCase &item : cases)
    EXPECT_TRUE(ParseMatches(item.Data, item.RelatesTo, item.Resolve).empty()) << item.What;

  // "pub:" bound to another namespace is not the computer type.
  const auto other = ParseMatches(Soap(ProbeMatches, Id, body, u"urn:other"_s), Id, false);
  ASSERT_EQ(other.size(), 1u);
  // The Types text still says "pub:Computer", so the check resolves the prefix to its namespace
  // instead of comparing text.
  EXPECT_FALSE(other[0].IsComputer);
}

TEST(WsDiscoveryMessages, ComputerNameAndGroupFromMetadata)
{
  struct TCase
  {
    QString Text;
    bool Ok;
    QString Name, Group;
    bool Domain;
  };
  // Accepted: "Workgroup:" gives the group, "Domain:" also sets IsDomain, "NotJoined" gives no
  // group, and a bare name is trimmed; the refused cases have a space in the name, an empty name,
  // "|" in the group, a space in the domain or a 64-character name.
  const TCase cases[] = {
    {u"WSDPEER1/Workgroup:PPWORK"_s, true, u"WSDPEER1"_s, u"PPWORK"_s, false},
    {u"wsdpeer2/Domain:corp.example"_s, true, u"wsdpeer2"_s, u"corp.example"_s, true},
    {u"LONER/NotJoined"_s, true, u"LONER"_s, QString(), false},
    {u"  PLAIN  "_s, true, u"PLAIN"_s, QString(), false},
    {u"BAD NAME/Workgroup:X"_s, false, {}, {}, false},
    {u"/Workgroup:X"_s, false, {}, {}, false},
    {u"HOST/Workgroup:A|B"_s, false, {}, {}, false},
    {u"HOST/Domain:bad domain"_s, false, {}, {}, false},
    {QString(64, u'A') + u"/Workgroup:X"_s, false, {}, {}, false},
  };
  for (const TCase &item : cases) {
    TWsdComputer computer;
    EXPECT_EQ(ParseComputerMetadata(Metadata(item.Text), Id, computer), item.Ok) << item.Text.toStdString();
    // Refused cases are expected with empty fields, so a failed parse must leave the computer
    // untouched or cleared.
    EXPECT_EQ(computer.Name, item.Name);
    EXPECT_EQ(computer.Group, item.Group);
    EXPECT_EQ(computer.IsDomain, item.Domain);
  }
  TWsdComputer computer;
  // A valid text in a reply relating to another message id is still refused.
  EXPECT_FALSE(ParseComputerMetadata(Metadata(u"HOST/Workgroup:G"_s, u"urn:uuid:x"_s), Id, computer));
}

TEST(WsDiscoveryMessages, TransportAddressMustBeTheSender)
{
  const std::uint32_t from = 0x0A000002; // 10.0.0.2
  struct TCase
  {
    QStringList XAddrs;
    bool Ok;
    int Port;
    QByteArray Path;
  };
  const TCase cases[] = {
    {{u"http://10.0.0.2:5357/uuid"_s}, true, 5357, "/uuid"},
    {{u"http://10.0.0.3:5357/x"_s, u"http://10.0.0.2/y"_s}, true, 80, "/y"},
    {{u"http://10.0.0.2:5357"_s}, true, 5357, "/"},
    {{u"http://10.0.0.3:5357/x"_s}, false, 0, {}},
    {{u"http://127.0.0.1:5357/x"_s}, false, 0, {}},
    {{u"https://10.0.0.2:5358/x"_s}, false, 0, {}},
    {{u"http://10.0.0.2:99999/x"_s}, false, 0, {}},
    {{u"http://10.0.0.2:5357/x\r\nHost: evil"_s}, false, 0, {}},
    {{u"http://host.example:5357/x"_s}, false, 0, {}},
  };
  for (const TCase &item : cases) {
    std::uint16_t port = 0;
    QByteArray path;
    EXPECT_EQ(PickTransportAddress(item.XAddrs, from, port, path), item.Ok) << item.XAddrs.join(u' ').toStdString();
    // Port and path are compared only on success.
    if (item.Ok) {
      EXPECT_EQ(port, item.Port);
      EXPECT_EQ(path, item.Path);
    }
  }
}

TEST(WsDiscoveryMessages, HttpResponses)
{
  struct TCase
  {
    QByteArray Response;
    std::optional<QByteArray> Body;
  };
  // Without Content-Length the body runs to the end; with it, extra bytes are cut and a short body
  // is refused. Chunks "2\r\n<a" and "2;x=y\r\n/>" join to "<a/>", the extension after ";"
  // ignored. Refused: hex size 10 (16 bytes) with 4 present, a non-hex size, two Content-Length
  // headers, a negative length, status 404 and a head with no blank line.
  const TCase cases[] = {
    {"HTTP/1.0 200 OK\r\nContent-Type: application/soap+xml\r\n\r\n<a/>", QByteArray("<a/>")},
    {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>trailing", QByteArray("<a/>")},
    {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n<a/>", std::nullopt},
    {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a\r\n2;x=y\r\n/>\r\n0\r\n\r\n", QByteArray("<a/>")},
    {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n<a/>", std::nullopt},
    {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", std::nullopt},
    {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n<a/>x", std::nullopt},
    {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
    {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", std::nullopt},
    {"HTTP/1.1 200 OK\r\nContent-Length: 4", std::nullopt},
    {"garbage\r\n\r\n", std::nullopt},
  };
  for (const TCase &item : cases)
    EXPECT_EQ(HttpResponseBody(item.Response), item.Body) << item.Response.constData();
}

namespace {

// Plain searching, no regular expression: this runs on the responder's
// std::thread, and the pattern engine's per-thread JIT stack crashes in its
// thread-exit clean-up under the Windows build's threads.
QString MessageIdOf(const QByteArray &AMessage)
{
  // The id is the text between the first opening tag and the next closing tag after it; if either
  // is missing the result is empty, and that empty text then goes into the reply's RelatesTo.
  const QByteArray open = "<wsa:MessageID>";
  const qsizetype start = AMessage.indexOf(open);
  const qsizetype end = start < 0 ? -1 : AMessage.indexOf("</wsa:MessageID>", start);
  return end < 0 ? QString() : QString::fromUtf8(AMessage.mid(start + open.size(), end - start - open.size()));
}

// A responder on loopback with two devices: "urn:uuid:b" names a transport
// address on another host, which must never be asked; "urn:uuid:a" answers
// the probe without a transport address and its resolve with one on our HTTP
// port. Everything lives on the responder's own thread.
class TLoopbackResponder
{
public:
  // Blocks on the future until Serve has bound its sockets, so the three ports are valid once
  // construction ends; the promise on this frame is touched by the thread only before get()
  // returns.
  TLoopbackResponder()
  {
    std::promise<std::array<quint16, 3>> ports;
    auto ready = ports.get_future();
    FThread = std::thread([this, &ports] { Serve(ports); });
    const auto values = ready.get();
    UdpPort = values[0];
    HttpPort = values[1];
    OtherHostPort = values[2];
  }
  // The loop checks FStop on each pass, and a pass waits at most about 20 + 1 + 20 ms, so join
  // returns soon.
  ~TLoopbackResponder()
  {
    FStop = true;
    FThread.join();
  }
  quint16 UdpPort = 0;
  quint16 HttpPort = 0;
  quint16 OtherHostPort = 0; // a server on 127.0.0.2, the "third host"
  // Counts connections taken by either server, the silent one included; the test expects exactly
  // 1.
  std::atomic<int> HttpRequests{0};

private:
  void Serve(std::promise<std::array<quint16, 3>> &APorts)
  {
    QUdpSocket udp;
    QTcpServer http;
    QTcpServer otherHost;
    udp.bind(QHostAddress::LocalHost, 0);
    http.listen(QHostAddress::LocalHost, 0);
    otherHost.listen(QHostAddress(u"127.0.0.2"_s), 0);
    APorts.set_value({udp.localPort(), http.serverPort(), otherHost.serverPort()});
    const QString computer = u"wsdp:Device pub:Computer"_s;
    while (!FStop) {
      if (udp.waitForReadyRead(20)) {
        while (udp.hasPendingDatagrams()) {
          QHostAddress from;
          quint16 fromPort = 0;
          // The buffer is sized to the pending datagram so each read takes one whole message.
          QByteArray data(static_cast<qsizetype>(udp.pendingDatagramSize()), '\0');
          udp.readDatagram(data.data(), data.size(), &from, &fromPort);
          const QString id = MessageIdOf(data);
          // "/discovery/Probe<" matches the Probe action's closing tag only, not ProbeMatches or
          // Resolve.
          if (data.contains("/discovery/Probe<"))
            udp.writeDatagram(Soap(ProbeMatches, id,
                                   u"<wsd:ProbeMatches>"_s +
                                     Match(u"urn:uuid:b"_s, computer, u"http://127.0.0.2:%1/b"_s.arg(OtherHostPort)) +
                                     Match(u"urn:uuid:a"_s, computer) + u"</wsd:ProbeMatches>"_s),
                              from, fromPort);
          else if (data.contains("/discovery/Resolve<") && data.contains("urn:uuid:a"))
            udp.writeDatagram(
              Soap(ResolveMatches, id,
                   u"<wsd:ResolveMatches>"_s +
                     Match(u"urn:uuid:a"_s, computer, u"http://127.0.0.1:%1/a"_s.arg(HttpPort), u"Resolve"_s) +
                     u"</wsd:ResolveMatches>"_s),
              from, fromPort);
        }
      }
      // A server may report itself readable with nothing to accept (seen
      // under Wine): only a connection taken counts.
      if (otherHost.waitForNewConnection(1) && otherHost.hasPendingConnections()) {
        // Deleting the socket closes it without any reply.
        ++HttpRequests;
        delete otherHost.nextPendingConnection();
      }
      if (http.waitForNewConnection(20) && http.hasPendingConnections()) {
        QTcpSocket *client = http.nextPendingConnection();
        QByteArray request;
        // Reads until the envelope's closing tag arrives or a second passes with no data.
        while (!request.contains("</soap:Envelope>") && client->waitForReadyRead(1000))
          request += client->readAll();
        ++HttpRequests;
        // The metadata relates to the request's own MessageID so the parser accepts it.
        const QByteArray body = Metadata(u"LOOPPC/Workgroup:LOOPGROUP"_s, MessageIdOf(request));
        // Content-Length tells the client where the body ends before the connection closes.
        client->write("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        client->waitForBytesWritten(1000);
        client->disconnectFromHost();
        delete client;
      }
    }
  }

  std::thread FThread;
  std::atomic<bool> FStop{false};
};

} // namespace

TEST(WsDiscovery, ProbeResolveAndMetadataOverLoopback)
{
  TLoopbackResponder responder;
  TWsdOptions options;
  options.LocalAddresses = {0x7F000001};
  options.Group = 0x7F000001; // the stand-in listens on loopback, not on the group
  // Probes go to the responder's UDP port instead of the standard one.
  options.Port = responder.UdpPort;
  options.ProbeTimeMs = 800;
  std::vector<TWsdComputer> found;
  DiscoverWsdComputers(
    options, [&](const TWsdComputer &AComputer) { found.push_back(AComputer); }, [] { return false; });
  // One entry for the address, named by the endpoint that could be asked:
  // the first one pointed at a third host, which is never contacted.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Endpoint, u"urn:uuid:a"_s);
  EXPECT_EQ(found[0].Name, u"LOOPPC"_s);
  EXPECT_EQ(found[0].Group, u"LOOPGROUP"_s);
  EXPECT_EQ(found[0].Address, u"127.0.0.1"_s);
  EXPECT_EQ(responder.HttpRequests.load(), 1);

  // Cancelled: the probe's wait ends at the next slice, nothing is reported.
  options.ProbeTimeMs = 10000;
  found.clear();
  QElapsedTimer timer;
  timer.start();
  // The cancel callback turns true after 300 ms; ending under 2 s with nothing reported shows it
  // is polled while the 10 s probe runs.
  DiscoverWsdComputers(
    options, [&](const TWsdComputer &AComputer) { found.push_back(AComputer); },
    [&timer] { return timer.elapsed() > 300; });
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_TRUE(found.empty());
}

TEST(WsDiscovery, NothingToProbeFromEndsAtOnce)
{
  // An address that is not ours cannot be bound: no socket, no wait.
  TWsdOptions options;
  // No socket can bind to it, so the run returns without waiting or reporting.
  options.LocalAddresses = {0x0A0A0A0A};
  int found = 0;
  DiscoverWsdComputers(
    options, [&](const TWsdComputer &) { ++found; }, [] { return false; });
  EXPECT_EQ(found, 0);
}

namespace {

// A flood from loopback: each of AAddresses hosts (127.0.0.11, .12, ...)
// answers the probe with AEndpoints computer endpoints in full datagrams,
// every one pointing at a port of that host that accepts and never answers.
// Without transport addresses in the probe answers, every Resolve is counted
// and answered with such a port.
class TFloodResponder
{
public:
  TFloodResponder(int AAddresses, int AEndpoints, bool AXAddrs)
    : FAddresses(AAddresses), FEndpoints(AEndpoints), FXAddrs(AXAddrs)
  {
    std::promise<quint16> port;
    auto ready = port.get_future();
    FThread = std::thread([this, &port] { Serve(port); });
    UdpPort = ready.get();
  }
  ~TFloodResponder()
  {
    FStop = true;
    FThread.join();
  }
  static QString Host(int AIndex) { return u"127.0.0.%1"_s.arg(11 + AIndex); }
  quint16 UdpPort = 0;
  std::atomic<int> Resolves{0};
  std::atomic<int> Connections{0};

private:
  void Serve(std::promise<quint16> &APort)
  {
    QUdpSocket listener;
    listener.bind(QHostAddress::LocalHost, 0);
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    std::vector<std::unique_ptr<QTcpServer>> silent;
    // Each host gets a UDP sender and a silent TCP server bound to its own address, so its replies
    // come from that address and its XAddrs point back at the same host.
    for (int k = 0; k < FAddresses; ++k) {
      senders.push_back(std::make_unique<QUdpSocket>());
      senders.back()->bind(QHostAddress(Host(k)), 0);
      silent.push_back(std::make_unique<QTcpServer>());
      silent.back()->listen(QHostAddress(Host(k)), 0);
    }
    APort.set_value(listener.localPort());
    // Accepted connections are kept open and never read or answered, so each metadata request
    // waits until the client's own timeout.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    auto endpointId = [](int AHost, int AIndex) { return u"urn:uuid:flood-%1-%2"_s.arg(AHost).arg(AIndex); };
    auto xaddr = [&](int AHost, int AIndex) {
      return u"http://%1:%2/%3"_s.arg(Host(AHost))
        .arg(silent[static_cast<std::size_t>(AHost)]->serverPort())
        .arg(AIndex);
    };
    const QString computer = u"wsdp:Device pub:Computer"_s;
    while (!FStop) {
      if (listener.waitForReadyRead(10)) {
        while (listener.hasPendingDatagrams()) {
          QHostAddress from;
          quint16 fromPort = 0;
          QByteArray data(static_cast<qsizetype>(listener.pendingDatagramSize()), '\0');
          listener.readDatagram(data.data(), data.size(), &from, &fromPort);
          const QString id = MessageIdOf(data);
          if (data.contains("/discovery/Probe<")) {
            for (int k = 0; k < FAddresses; ++k)
              for (int first = 0; first < FEndpoints; first += 64) {
                QString matches;
                for (int i = first; i < std::min(FEndpoints, first + 64); ++i)
                  matches += Match(endpointId(k, i), computer, FXAddrs ? xaddr(k, i) : QString());
                senders[static_cast<std::size_t>(k)]->writeDatagram(
                  Soap(ProbeMatches, id, u"<wsd:ProbeMatches>"_s + matches + u"</wsd:ProbeMatches>"_s), from, fromPort);
              }
          } else if (data.contains("/discovery/Resolve<")) {
            // Counted before parsing, so every Resolve received counts, answered or not.
            ++Resolves;
            const qsizetype at = data.indexOf("urn:uuid:flood-");
            // Takes 16 bytes after the id prefix, e.g. "0-517</wsa:Addre", splits at "-" to ["0",
            // "517</wsa:Addre"], giving k 0 and, up to "<", i 517.
            const QList<QByteArray> parts = data.mid(at + 15, 16).split('-');
            const int k = parts.size() >= 2 ? parts[0].toInt() : -1;
            const int i = parts.size() >= 2 ? parts[1].split('<').first().toInt() : -1;
            // Only a host index in range gets an answer, sent from that host's own socket.
            if (k >= 0 && k < FAddresses)
              senders[static_cast<std::size_t>(k)]->writeDatagram(
                Soap(ResolveMatches, id,
                     u"<wsd:ResolveMatches>"_s + Match(endpointId(k, i), computer, xaddr(k, i), u"Resolve"_s) +
                       u"</wsd:ResolveMatches>"_s),
                from, fromPort);
          }
        }
      }
      // Zero-wait polling takes every pending connection on each pass.
      for (auto &server : silent)
        while (server->waitForNewConnection(0) && server->hasPendingConnections()) {
          ++Connections;
          held.emplace_back(server->nextPendingConnection());
        }
    }
  }

  const int FAddresses;
  const int FEndpoints;
  const bool FXAddrs;
  std::thread FThread;
  std::atomic<bool> FStop{false};
};

} // namespace

TEST(WsDiscovery, FloodFromFewHostsGivesOneEntryEachWithinTheRunTime)
{
#ifdef Q_OS_WIN
  GTEST_SKIP() << "the hosts are loopback addresses other than 127.0.0.1, which Wine does not answer on";
#endif
  struct TCase
  {
    const char *What;
    int Addresses;
    int Endpoints;
    bool XAddrs;
  };
  // The third case: 12 hosts whose metadata waits each take 300 ms add up to 3.6 s, more than the
  // 2.5 s RunTimeoutMs.
  const TCase cases[] = {
    {"1 024 endpoints of one host, each naming a silent port", 1, 1024, true},
    {"1 024 endpoints of one host to resolve", 1, 1024, false},
    {"more silent hosts than the run has time for", 12, 8, true},
  };
  for (const TCase &item : cases) {
    TFloodResponder responder(item.Addresses, item.Endpoints, item.XAddrs);
    TWsdOptions options;
    options.LocalAddresses = {0x7F000001};
    options.Group = 0x7F000001;
    options.Port = responder.UdpPort;
    options.ProbeTimeMs = 800;
    options.MetadataTimeoutMs = 300;
    options.RunTimeoutMs = 2500;
    std::vector<TWsdComputer> found;
    QElapsedTimer timer;
    timer.start();
    // The safety net of a run that does not end by itself.
    DiscoverWsdComputers(
      options, [&](const TWsdComputer &AComputer) { found.push_back(AComputer); },
      [&timer] { return timer.elapsed() > 20000; });
    // The whole run must end within RunTimeoutMs plus 1 s, here 3.5 s.
    EXPECT_LT(timer.elapsed(), options.RunTimeoutMs + 1000) << item.What;
    const auto hosts = static_cast<std::size_t>(item.Addresses);
    // One entry per host, in host order, each nameless because no metadata request is answered.
    EXPECT_EQ(found.size(), hosts) << item.What;
    for (std::size_t k = 0; k < std::min(found.size(), hosts); ++k) {
      EXPECT_EQ(found[k].Address, TFloodResponder::Host(static_cast<int>(k))) << item.What;
      EXPECT_TRUE(found[k].Name.isEmpty()) << item.What;
    }
    // Each host costs a few Resolves at most, not one per endpoint.
    EXPECT_LE(responder.Resolves.load(), 4 * item.Addresses) << item.What;
  }
}
