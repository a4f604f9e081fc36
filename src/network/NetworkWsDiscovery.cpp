/*
 * Finds computers on the local IPv4 networks with WS-Discovery and reports one record per
 * answering address through a callback. DiscoverWsdComputers multicasts a Probe from a socket
 * bound to each interface address and repeats it once. It collects ProbeMatches advertising the
 * pub Computer type and sends a Resolve for endpoints that gave no transport address. It then asks
 * each address for its metadata with a blocking HTTP POST of a WS-Transfer Get, then parses the
 * computer's name and workgroup or domain. ReadSoap is the single bounded parser behind every
 * message; MatchesOf, HttpResponseBody and PickTransportAddress turn its output and the HTTP reply
 * into usable data.
 */
#include "network/NetworkWsDiscovery.h"

#include "common/CommonText.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkLanNamesCommon.h"
#include "network/NetworkLocalHost.h"
#include "platform/QuerySockets.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUuid>
#include <QXmlStreamReader>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

const QString SoapNs = u"http://www.w3.org/2003/05/soap-envelope"_s;
const QString AddressingNs = u"http://schemas.xmlsoap.org/ws/2004/08/addressing"_s;
const QString DiscoveryNs = u"http://schemas.xmlsoap.org/ws/2005/04/discovery"_s;
const QString DevProfNs = u"http://schemas.xmlsoap.org/ws/2006/02/devprof"_s;
const QString PubNs = u"http://schemas.microsoft.com/windows/pub/2005/07"_s;
const QString TransferNs = u"http://schemas.xmlsoap.org/ws/2004/09/transfer"_s;

// These constants bound what one message or run may make the code keep: nesting depth, matches per
// message, text per element and distinct endpoints per run.
constexpr int MaxDepth = 32;
constexpr int MaxMatches = 64;
constexpr qsizetype MaxText = 4096;
constexpr int MaxEndpoints = 1024;
// One computer answers for itself with one endpoint; a few more per address
// leave room for a restarted responder, not for a flood from one host.
constexpr std::size_t MaxEndpointsPerAddress = 4;
// At most this many Resolve requests go out in answer to one ProbeMatches datagram; further
// matches without XAddrs in it are dropped.
constexpr int MaxResolvesPerDatagram = 4;
// Longest single wait in milliseconds, so cancellation and deadlines are checked at least this
// often.
constexpr int SliceMs = 100;

// Builds a SOAP 1.2 envelope with an addressing header whose ReplyTo is the anonymous role. ATo
// and AMessageId are HTML-escaped, but AAction and ABody are inserted as given, so callers pass
// body XML that is already escaped.
QByteArray Envelope(const QString &ATo, const QString &AAction, const QString &AMessageId, const QString &ABody)
{
  const QString xml =
    u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"%1\" xmlns:wsa=\"%2\" xmlns:wsd=\"%3\" xmlns:wsdp=\"%4\" xmlns:pub=\"%5\">"
    "<soap:Header><wsa:To>%6</wsa:To><wsa:Action>%7</wsa:Action><wsa:MessageID>%8</wsa:MessageID>"
    "<wsa:ReplyTo><wsa:Address>%2/role/anonymous</wsa:Address></wsa:ReplyTo></soap:Header>"
    "<soap:Body>%9</soap:Body></soap:Envelope>"_s.arg(SoapNs, AddressingNs, DiscoveryNs, DevProfNs, PubNs,
                                                      ATo.toHtmlEscaped(), AAction, AMessageId.toHtmlEscaped(), ABody);
  return xml.toUtf8();
}

// A small walk over a SOAP message: the header's Action and RelatesTo, and
// the elements of the body with their path, text and namespaces in scope.
struct TElement
{
  QStringList Path; // "{ns}local" from the body's child down
  QString Text;
  QString LocalName;
  QString NamespaceUri;
  std::map<QString, QString> Scope; // prefix -> namespace for QName values
};

struct TSoapMessage
{
  // Header texts are concatenated across character chunks and trimmed once parsing ends.
  QString Action;
  QString RelatesTo;
  std::vector<TElement> BodyElements;
};

// Parses AData in one pass and returns nullopt for empty or oversized input, a DTD or entity
// reference, a root other than the SOAP Envelope, nesting of MaxDepth or more, more than 4096 body
// elements, text beyond MaxText, or any XML error.
std::optional<TSoapMessage> ReadSoap(const QByteArray &AData, std::size_t AMaxSize)
{
  if (AData.isEmpty() || static_cast<std::size_t>(AData.size()) > AMaxSize)
    return std::nullopt;
  QXmlStreamReader reader(AData);
  TSoapMessage message;
  QStringList path;
  // scopes holds the prefix map in effect at each depth. Each start element copies its parent's
  // map and adds its own declarations, so a body element keeps what is needed to read QName text
  // such as "pub:Computer".
  std::vector<std::map<QString, QString>> scopes{{}};
  std::vector<qsizetype> open; // index into BodyElements per open body element, -1 otherwise
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::DTD:
    case QXmlStreamReader::EntityReference:
      return std::nullopt; // no entity games in a datagram
    case QXmlStreamReader::StartElement: {
      if (path.size() >= MaxDepth || message.BodyElements.size() > 4096)
        return std::nullopt;
      std::map<QString, QString> scope = scopes.back();
      for (const auto &declaration : reader.namespaceDeclarations())
        scope[declaration.prefix().toString()] = declaration.namespaceUri().toString();
      scopes.push_back(std::move(scope));
      const QString key = u"{%1}%2"_s.arg(reader.namespaceUri(), reader.name());
      path.append(key);
      if (path.size() == 1 && key != u"{%1}Envelope"_s.arg(SoapNs))
        return std::nullopt;
      // Elements at depth 3 or more under soap:Body are recorded, starting with the body's direct
      // child. Their Path drops Envelope and Body, so for Body/ProbeMatches/ProbeMatch the
      // recorded Path is [ProbeMatches, ProbeMatch].
      if (path.size() >= 3 && path[1] == u"{%1}Body"_s.arg(SoapNs)) {
        TElement element;
        element.Path = path.mid(2);
        element.LocalName = reader.name().toString();
        element.NamespaceUri = reader.namespaceUri().toString();
        element.Scope = scopes.back();
        message.BodyElements.push_back(std::move(element));
        open.push_back(static_cast<qsizetype>(message.BodyElements.size()) - 1);
      } else {
        // -1 keeps open in step with path, so EndElement can pop both for every element.
        open.push_back(-1);
      }
      break;
    }
    case QXmlStreamReader::Characters: {
      if (open.empty())
        break;
      const QString text = reader.text().toString();
      // Text goes only to the innermost open element; a parent's Text never includes its
      // children's text.
      if (open.back() >= 0) {
        QString &target = message.BodyElements[static_cast<std::size_t>(open.back())].Text;
        if (target.size() + text.size() > MaxText)
          return std::nullopt;
        target += text;
      } else if (path.size() == 3 && path[1] == u"{%1}Header"_s.arg(SoapNs)) {
        if (text.size() > MaxText)
          return std::nullopt;
        if (path[2] == u"{%1}Action"_s.arg(AddressingNs))
          message.Action += text;
        else if (path[2] == u"{%1}RelatesTo"_s.arg(AddressingNs))
          message.RelatesTo += text;
      }
      break;
    }
    case QXmlStreamReader::EndElement:
      if (path.isEmpty())
        return std::nullopt;
      path.removeLast();
      scopes.pop_back();
      open.pop_back();
      break;
    default:
      break;
    }
  }
  // A truncated document stops with an error set, so a partial message is refused here.
  if (reader.hasError())
    return std::nullopt;
  message.Action = Trim(message.Action);
  message.RelatesTo = Trim(message.RelatesTo);
  return message;
}

// A workgroup is a NetBIOS name: printable, none of the characters Windows
// refuses in it, and short.
bool IsGroupText(const QString &AText)
{
  if (AText.isEmpty() || AText.size() > 255)
    return false;
  for (const QChar c : AText)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || u"\\/:*?\"<>|"_s.contains(c))
      return false;
  return true;
}

std::vector<std::uint32_t> ProbeAddresses(const TWsdOptions &AOptions)
{
  if (!AOptions.LocalAddresses.empty())
    return AOptions.LocalAddresses;
  std::vector<std::uint32_t> result;
  for (const TNetworkInterface &item : GetLocalHostInfo().Interfaces)
    if (const auto address = ParseIPv4(item.IP); address && (*address >> 24) != 127)
      result.push_back(*address);
  return result;
}

// One bounded HTTP POST; the whole response, or empty.
QByteArray HttpPost(std::uint32_t AAddress, std::uint16_t APort, const QByteArray &APath, const QByteArray &ABody,
                    int ATimeoutMs, const std::function<bool()> &ACancelled)
{
  // Uses a blocking socket on the calling thread. Each wait lasts at most SliceMs so ACancelled is
  // polled, and connect, write and read share one ATimeoutMs deadline measured by timer.
  QTcpSocket socket;
  const QString host = IPv4ToString(AAddress);
  socket.connectToHost(QHostAddress(AAddress), APort);
  QElapsedTimer timer;
  timer.start();
  auto remaining = [&] { return static_cast<int>(std::max<qint64>(0, ATimeoutMs - timer.elapsed())); };
  while (socket.state() != QAbstractSocket::ConnectedState) {
    if (ACancelled() || remaining() == 0)
      return {};
    // A failed wait ends the attempt only once the socket is back to unconnected; a wait that
    // merely ran out loops round to check the deadline again.
    if (!socket.waitForConnected(std::min(SliceMs, remaining())) && socket.state() == QAbstractSocket::UnconnectedState)
      return {};
  }
  // Connection: close lets a body with neither length nor chunking end at the close. The path is
  // sent as given; PickTransportAddress has limited it to visible ASCII.
  const QByteArray request = "POST " + APath + " HTTP/1.1\r\nHost: " + host.toLatin1() + ':' +
                             QByteArray::number(APort) +
                             "\r\nContent-Type: application/soap+xml\r\nUser-Agent: Pigeonpost\r\n"
                             "Connection: close\r\nContent-Length: " +
                             QByteArray::number(ABody.size()) + "\r\n\r\n" + ABody;
  socket.write(request);
  while (socket.bytesToWrite() > 0) {
    if (ACancelled() || remaining() == 0 || socket.state() != QAbstractSocket::ConnectedState)
      return {};
    socket.waitForBytesWritten(std::min(SliceMs, remaining()));
  }
  QByteArray response;
  for (;;) {
    // Reads at most one byte more than MaxHttpResponse in total, so an oversized reply is detected
    // and refused without buffering more.
    response += socket.read(static_cast<qint64>(wsd::MaxHttpResponse) + 1 - response.size());
    if (static_cast<std::size_t>(response.size()) > wsd::MaxHttpResponse)
      return {};
    // Complete by its length or chunks; a close-delimited body waits for the close.
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd >= 0) {
      const QByteArray headers = response.left(headerEnd).toLower();
      // A reply is complete once HttpResponseBody can cut a full body from it. A non-200 reply
      // also makes HttpResponseBody fail, so it waits for the close or the deadline and is then
      // refused by the caller.
      if ((headers.contains("content-length:") || headers.contains("transfer-encoding:")) &&
          wsd::HttpResponseBody(response))
        return response;
    }
    // Once the peer has closed and nothing is left to read, whatever has arrived is the response.
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
      return response;
    if (ACancelled() || remaining() == 0)
      return {};
    socket.waitForReadyRead(std::min(SliceMs, remaining()));
  }
}

// The matches of a ProbeMatches or ResolveMatches message, whoever it relates to.
std::vector<wsd::TMatch> MatchesOf(const TSoapMessage &AMessage, bool AResolve)
{
  using wsd::TMatch;
  // Action must be exactly the discovery namespace followed by /ProbeMatches or /ResolveMatches.
  const QString kind = AResolve ? u"Resolve"_s : u"Probe"_s;
  if (AMessage.Action != DiscoveryNs + u"/"_s + kind + u"Matches"_s)
    return {};
  const QString list = u"{%1}%2Matches"_s.arg(DiscoveryNs, kind);
  const QString item = u"{%1}%2Match"_s.arg(DiscoveryNs, kind);
  std::vector<TMatch> result;
  for (const TElement &element : AMessage.BodyElements) {
    // Each ProbeMatch or ResolveMatch element opens a new match, and the elements that follow in
    // document order fill in the latest one. Reaching MaxMatches stops the whole loop.
    if (element.Path.size() == 2 && element.Path[0] == list && element.Path[1] == item) {
      if (static_cast<int>(result.size()) >= MaxMatches)
        break;
      result.emplace_back();
      continue;
    }
    // Elements before the first match, or outside the match list, are ignored.
    if (result.empty() || element.Path.size() < 3 || element.Path[0] != list || element.Path[1] != item)
      continue;
    TMatch &match = result.back();
    const QString &child = element.Path[2];
    if (element.Path.size() == 4 && child == u"{%1}EndpointReference"_s.arg(AddressingNs) &&
        element.Path[3] == u"{%1}Address"_s.arg(AddressingNs)) {
      match.Endpoint = Trim(element.Text);
    } else if (element.Path.size() == 3 && child == u"{%1}XAddrs"_s.arg(DiscoveryNs)) {
      // XAddrs and Types are space-separated lists; simplified() first folds each run of
      // whitespace into one space.
      match.XAddrs = element.Text.simplified().split(u' ', Qt::SkipEmptyParts);
    } else if (element.Path.size() == 3 && child == u"{%1}Types"_s.arg(DiscoveryNs)) {
      // Each type is a QName whose prefix is looked up in the scope saved for the Types element,
      // so "pub:Computer" counts only when pub maps to PubNs there. A type with no colon looks up
      // the empty prefix, which is the default namespace.
      for (const QString &type : element.Text.simplified().split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = type.indexOf(u':');
        const QString prefix = colon < 0 ? QString() : type.left(colon);
        const QString local = colon < 0 ? type : type.mid(colon + 1);
        const auto ns = element.Scope.find(prefix);
        if (local == u"Computer"_s && ns != element.Scope.end() && ns->second == PubNs)
          match.IsComputer = true;
      }
    }
  }
  // Matches without an endpoint address can be neither tracked nor resolved, so they are dropped.
  std::erase_if(result, [](const TMatch &AMatch) { return AMatch.Endpoint.isEmpty(); });
  return result;
}

} // namespace

namespace wsd {

// A fresh random UUID URN; replies are matched to their request by comparing RelatesTo with it.
QString NewMessageId() { return u"urn:uuid:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces); }

QByteArray BuildProbe(const QString &AMessageId)
{
  // Windows and its peers answer a probe for the generic device type; the
  // computer type is checked in the answer.
  return Envelope(u"urn:schemas-xmlsoap-org:ws:2005:04:discovery"_s, DiscoveryNs + u"/Probe"_s, AMessageId,
                  u"<wsd:Probe><wsd:Types>wsdp:Device</wsd:Types></wsd:Probe>"_s);
}

QByteArray BuildResolve(const QString &AMessageId, const QString &AEndpoint)
{
  return Envelope(u"urn:schemas-xmlsoap-org:ws:2005:04:discovery"_s, DiscoveryNs + u"/Resolve"_s, AMessageId,
                  u"<wsd:Resolve><wsa:EndpointReference><wsa:Address>%1</wsa:Address></wsa:EndpointReference>"
                  "</wsd:Resolve>"_s.arg(AEndpoint.toHtmlEscaped()));
}

// The Get is addressed to the endpoint itself as wsa:To and has an empty body.
QByteArray BuildGet(const QString &AMessageId, const QString &AEndpoint)
{
  return Envelope(AEndpoint, TransferNs + u"/Get"_s, AMessageId, QString());
}

// Matches are returned only when RelatesTo equals ARelatesTo; an empty ARelatesTo never matches.
std::vector<TMatch> ParseMatches(const QByteArray &AData, const QString &ARelatesTo, bool AResolve)
{
  const auto message = ReadSoap(AData, MaxDatagram);
  if (!message || ARelatesTo.isEmpty() || message->RelatesTo != ARelatesTo)
    return {};
  return MatchesOf(*message, AResolve);
}

// The first pub:Computer element decides the result. Its text is "name", "name/Workgroup:group" or
// "name/Domain:group", so "PC1/Workgroup:HOME" gives Name PC1, Group HOME and IsDomain false. Any
// other membership leaves Group empty. An invalid name or group fails without looking further, and
// AComputer is written only on success.
bool ParseComputerMetadata(const QByteArray &AData, const QString &ARelatesTo, TWsdComputer &AComputer)
{
  const auto message = ReadSoap(AData, MaxHttpResponse);
  if (!message || ARelatesTo.isEmpty() || message->RelatesTo != ARelatesTo ||
      message->Action != TransferNs + u"/GetResponse"_s)
    return false;
  for (const TElement &element : message->BodyElements) {
    if (element.NamespaceUri != PubNs || element.LocalName != u"Computer"_s)
      continue;
    const QString text = Trim(element.Text);
    const qsizetype slash = text.indexOf(u'/');
    const QString name = slash < 0 ? text : text.left(slash);
    const QString membership = slash < 0 ? QString() : text.mid(slash + 1);
    if (name.isEmpty() || name.size() > 63 || !IsHostNameText(name))
      return false;
    QString group;
    bool domain = false;
    // mid(10) and mid(7) skip the prefixes "Workgroup:" (10 characters) and "Domain:" (7
    // characters).
    if (StartsText(u"Workgroup:"_s, membership)) {
      group = membership.mid(10);
    } else if (StartsText(u"Domain:"_s, membership)) {
      group = membership.mid(7);
      domain = true;
    }
    if (!group.isEmpty() && !(domain ? IsHostNameText(group) : IsGroupText(group)))
      return false;
    AComputer.Name = name;
    AComputer.Group = group;
    AComputer.IsDomain = domain;
    return true;
  }
  return false;
}

bool PickTransportAddress(const QStringList &AXAddrs, std::uint32_t AFromAddress, std::uint16_t &APort,
                          QByteArray &APath)
{
  for (const QString &xaddr : AXAddrs) {
    if (!xaddr.startsWith(u"http://"_s) || xaddr.size() > 1024)
      continue;
    const QString rest = xaddr.mid(7);
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? u"/"_s : rest.mid(slash);
    const qsizetype colon = authority.indexOf(u':');
    const auto host = ParseIPv4(colon < 0 ? authority : authority.left(colon));
    if (!host || *host != AFromAddress)
      continue;
    int port = 80;
    if (colon >= 0) {
      bool ok = false;
      port = authority.mid(colon + 1).toInt(&ok);
      if (!ok || port <= 0 || port > 65535)
        continue;
    }
    // A request target of visible ASCII only: nothing that could end the
    // request line or add a header.
    bool clean = true;
    for (const QChar c : path)
      clean = clean && c.unicode() > 0x20 && c.unicode() < 0x7F;
    if (!clean)
      continue;
    APort = static_cast<std::uint16_t>(port);
    APath = path.toLatin1();
    return true;
  }
  return false;
}

// Needs a complete header block and an HTTP/1.x status of 200. Repeated Content-Length values must
// agree, and any Transfer-Encoding other than chunked is refused. Chunked takes precedence over a
// length; with neither, the rest of the buffer is the body.
std::optional<QByteArray> HttpResponseBody(const QByteArray &AResponse)
{
  const qsizetype headerEnd = AResponse.indexOf("\r\n\r\n");
  if (headerEnd < 0)
    return std::nullopt;
  const QList<QByteArray> lines = AResponse.left(headerEnd).split('\n');
  const QList<QByteArray> status = lines.first().trimmed().split(' ');
  if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200")
    return std::nullopt;
  std::optional<qint64> length;
  bool chunked = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
      continue;
    const QByteArray key = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (key == "content-length") {
      bool ok = false;
      const qint64 number = value.toLongLong(&ok);
      if (!ok || number < 0 || (length && *length != number))
        return std::nullopt;
      length = number;
    } else if (key == "transfer-encoding") {
      if (value.toLower() != "chunked")
        return std::nullopt;
      chunked = true;
    }
  }
  const QByteArray rest = AResponse.mid(headerEnd + 4);
  if (chunked) {
    QByteArray body;
    qsizetype pos = 0;
    for (;;) {
      const qsizetype lineEnd = rest.indexOf("\r\n", pos);
      // A size line longer than 16 characters is refused, which bounds the hex parse; only the
      // text before any ";" extension is read as the size.
      if (lineEnd < 0 || lineEnd - pos > 16)
        return std::nullopt;
      bool ok = false;
      const qint64 size = rest.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
      if (!ok || size < 0 || size > static_cast<qint64>(MaxHttpResponse))
        return std::nullopt;
      pos = lineEnd + 2;
      // The zero-size chunk ends the body; any trailers after it are not read.
      if (size == 0)
        return body;
      // Each chunk needs its data plus the CRLF after it. A short buffer means the reply is not
      // complete yet, which HttpPost relies on to keep reading.
      if (rest.size() - pos < size + 2)
        return std::nullopt;
      body += rest.mid(pos, size);
      pos += size + 2;
    }
  }
  if (length) {
    // A body shorter than Content-Length is incomplete; any bytes beyond the length are cut off.
    if (rest.size() < *length)
      return std::nullopt;
    return rest.left(*length);
  }
  return rest;
}

} // namespace wsd

// Runs synchronously on the caller's thread: a probe phase of up to ProbeTimeMs, then a metadata
// phase, with the whole run bounded by RunTimeoutMs. ACancelled is polled throughout, and once it
// returns true the run ends with no further callback.
void DiscoverWsdComputers(const TWsdOptions &AOptions, const std::function<void(const TWsdComputer &)> &AOnFound,
                          const std::function<bool()> &ACancelled)
{
  struct TSource
  {
    platform::TQueryUdpSocket Socket;
    std::uint32_t Local = 0;
  };
  std::vector<TSource> sources;
  for (const std::uint32_t local : ProbeAddresses(AOptions)) {
    TSource source;
    source.Local = local;
    // Bound to the interface's own address: answers come back there, and the
    // probe leaves by that interface even without a default route.
    if (!source.Socket.Open() || !source.Socket.Bind(local, 0))
      continue;
    // Best effort: where a stack refuses the options the probe still goes
    // out, by the route to the group.
    source.Socket.SetMulticastTtl(1);
    source.Socket.SetMulticastInterface(local);
    sources.push_back(std::move(source));
  }
  // With no usable interface, nothing is sent and nothing is reported.
  if (sources.empty() || ACancelled())
    return;

  const QString probeId = wsd::NewMessageId();
  const auto probe = wsd::BuildProbe(probeId);
  const std::vector<std::uint8_t> probeBytes(probe.begin(), probe.end());
  for (TSource &source : sources)
    source.Socket.SendTo(AOptions.Group, AOptions.Port, probeBytes);

  struct TPending
  {
    std::uint32_t Address = 0;
    QStringList XAddrs;
    QString ResolveId;
  };
  std::map<QString, TPending> endpoints; // by endpoint, first answer wins
  std::map<QString, QString> resolving; // Resolve message id -> endpoint
  // Endpoints by the address that named them, in the order of first answer:
  // one entry per address is reported, whatever it claims to host.
  std::map<std::uint32_t, std::vector<QString>> byAddress;
  // Addresses in the order of their first accepted endpoint; reporting follows this order.
  std::vector<std::uint32_t> order;
  QElapsedTimer timer;
  timer.start();
  // A negative run time counts as 0, and the probe phase never outlasts the run: RunTimeoutMs 3000
  // with ProbeTimeMs 5000 gives a 3000 ms probe phase.
  const qint64 runMs = std::max(AOptions.RunTimeoutMs, 0);
  const qint64 probeMs = std::min<qint64>(AOptions.ProbeTimeMs, runMs);
  bool repeated = false;
  // waitList shares its indices with sources, so readable[i] refers to sources[i]. sources is not
  // changed after this point, which keeps these pointers valid.
  std::vector<const platform::TQueryUdpSocket *> waitList;
  for (const TSource &source : sources)
    waitList.push_back(&source.Socket);
  std::vector<bool> readable;
  while (timer.elapsed() < probeMs) {
    if (ACancelled())
      return;
    // Datagrams get lost: one repeat of the probe, as the protocol suggests.
    if (!repeated && timer.elapsed() >= 250) {
      repeated = true;
      for (TSource &source : sources)
        source.Socket.SendTo(AOptions.Group, AOptions.Port, probeBytes);
    }
    // On a false return the loop goes round to check cancellation, the deadline and the repeat.
    if (!platform::WaitReadable(waitList, SliceMs, readable))
      continue;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (!readable[i])
        continue;
      std::vector<std::uint8_t> data;
      std::uint32_t from = 0;
      std::uint16_t fromPort = 0;
      // A steady stream of datagrams must not hold the run past its time.
      while (timer.elapsed() < probeMs && !ACancelled() &&
             sources[i].Socket.ReceiveFrom(data, wsd::MaxDatagram + 1, from, fromPort)) {
        // Asking for MaxDatagram + 1 bytes reveals a datagram that was too large, and it is
        // skipped.
        if (data.size() > wsd::MaxDatagram)
          continue;
        const QByteArray bytes(reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size()));
        // Read once, then matched by its RelatesTo: never once per endpoint.
        const auto message = ReadSoap(bytes, wsd::MaxDatagram);
        if (!message || message->RelatesTo.isEmpty())
          continue;
        // Replies to this run's probe add endpoints, replies to one of its Resolve requests fill
        // in XAddrs, and anything else is ignored.
        if (message->RelatesTo == probeId) {
          int resolves = 0;
          for (const wsd::TMatch &match : MatchesOf(*message, false)) {
            std::vector<QString> &known = byAddress[from];
            // A match is taken only if it advertises the pub Computer type, its endpoint is new,
            // and both the run-wide and the per-address limits leave room. byAddress[from] is
            // created even when the match is skipped.
            if (!match.IsComputer || endpoints.count(match.Endpoint) ||
                static_cast<int>(endpoints.size()) >= MaxEndpoints || known.size() >= MaxEndpointsPerAddress)
              continue;
            TPending pending{from, match.XAddrs, {}};
            // When the probe answer has no XAddrs, a Resolve is multicast from the same socket and
            // the endpoint is kept with its ResolveId. If no ResolveMatch arrives, the endpoint
            // stays without XAddrs and the metadata phase skips it.
            if (pending.XAddrs.isEmpty()) {
              if (resolves >= MaxResolvesPerDatagram)
                continue;
              ++resolves;
              pending.ResolveId = wsd::NewMessageId();
              resolving.emplace(pending.ResolveId, match.Endpoint);
              const QByteArray resolve = wsd::BuildResolve(pending.ResolveId, match.Endpoint);
              sources[i].Socket.SendTo(AOptions.Group, AOptions.Port,
                                       std::vector<std::uint8_t>(resolve.begin(), resolve.end()));
            }
            if (known.empty())
              order.push_back(from);
            known.push_back(match.Endpoint);
            endpoints.emplace(match.Endpoint, std::move(pending));
          }
        } else if (const auto asked = resolving.find(message->RelatesTo); asked != resolving.end()) {
          // A resolve answer is accepted only from the address that first named the endpoint, and
          // only while its XAddrs are still unknown, so a later answer cannot replace them.
          TPending &pending = endpoints[asked->second];
          if (pending.Address != from || !pending.XAddrs.isEmpty())
            continue;
          for (const wsd::TMatch &match : MatchesOf(*message, true))
            if (match.Endpoint == asked->second)
              pending.XAddrs = match.XAddrs;
        }
      }
    }
  }

  // In the metadata phase, each address in order gets one blocking Get per candidate endpoint
  // until one answers. Each address is reported once: with its name if an endpoint answered,
  // otherwise with its address and first endpoint only.
  for (const std::uint32_t address : order) {
    if (ACancelled())
      return;
    const std::vector<QString> &candidates = byAddress[address];
    TWsdComputer computer;
    computer.Address = IPv4ToString(address);
    computer.Endpoint = candidates.front();
    // Each address gets one metadata time-out in all, whichever of its
    // endpoints use it; once the run's time is up the rest are reported by
    // their address only.
    const qint64 budget = std::min<qint64>(AOptions.MetadataTimeoutMs, runMs - timer.elapsed());
    QElapsedTimer spent;
    spent.start();
    for (const QString &endpoint : candidates) {
      // For example, MetadataTimeoutMs 2000 with 1500 ms of the run left gives the address 1500 ms
      // in all. When the budget is zero or negative, the address is reported at once without a
      // Get.
      const qint64 left = budget - spent.elapsed();
      if (left <= 0)
        break;
      const TPending &pending = endpoints[endpoint];
      std::uint16_t port = 0;
      QByteArray path;
      if (!wsd::PickTransportAddress(pending.XAddrs, address, port, path))
        continue;
      const QString getId = wsd::NewMessageId();
      const QByteArray response =
        HttpPost(address, port, path, wsd::BuildGet(getId, endpoint), static_cast<int>(left), ACancelled);
      // An empty reply from HttpPost fails here, because it has no header end.
      const auto body = wsd::HttpResponseBody(response);
      // The parse goes into a copy; only a successful parse replaces computer and records which
      // endpoint answered.
      TWsdComputer named = computer;
      if (body && wsd::ParseComputerMetadata(*body, getId, named)) {
        computer = named;
        computer.Endpoint = endpoint;
        break;
      }
    }
    // A cancel that arrives during the last Get suppresses the report for this address.
    if (ACancelled())
      return;
    AOnFound(computer);
  }
}
