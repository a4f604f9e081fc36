/*
 * Performs one HTTPS GET inside a local event loop, following redirects by hand so each hop's
 * address is checked for https and counted against MaxRedirects. For each hop, takeStatus reads
 * the status once from the headers and decides where the body goes, and drain reads every chunk
 * and enforces the byte cap. A 50 ms poll watches the token, and one deadline timer shared by all
 * hops bounds the whole exchange. After the loop, the hop's outcome is chosen in a fixed order:
 * cancel, stop reason, no status, redirect, network error, answer.
 */
#include "updates/AutoUpdateHttp.h"

#include "common/CommonFormat.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Only these five statuses have their Location followed; 304 and every other status are returned
// as answers.
bool IsRedirect(int AStatus)
{
  return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

// The address without user information, for log lines and errors.
QString Shown(const QUrl &AUrl) { return AUrl.toDisplayString(QUrl::RemoveUserInfo); }
} // namespace

THttpGetResponse HttpsGet(const THttpGetRequest &ARequest)
{
  THttpGetResponse response;
  QNetworkAccessManager manager;
  // Redirects are followed here, one at a time, so that every hop is
  // checked for https.
  manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QUrl url = ARequest.Url;
  QTimer deadline;
  deadline.setSingleShot(true);
  // Started once before the first hop and never restarted, so ResponseTimeoutMs covers all
  // redirects together.
  deadline.start(ARequest.ResponseTimeoutMs);

  for (int hop = 0;; ++hop) {
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty()) {
      response.Error = Format(u"Refused: the address is not an https address: %s"_s, Shown(url));
      return response;
    }
    if (ARequest.Token && ARequest.Token->IsCancelled()) {
      response.Cancelled = true;
      response.Error = u"Operation cancelled"_s;
      return response;
    }
    QNetworkRequest request(url);
    // The transfer time-out ends the hop when no data moves for ConnectTimeoutMs, not after a
    // fixed total.
    request.setTransferTimeout(ARequest.ConnectTimeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &header : ARequest.Headers)
      request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QString stopReason;
    bool cancelled = false;
    bool bodyToSink = false;
    std::int64_t received = 0;
    bool statusSeen = false;
    int status = 0;

    // Only the first reason is kept, and none once a cancel was seen, so the error names what
    // ended the transfer first.
    auto stop = [&](const QString &AReason) {
      if (stopReason.isEmpty() && !cancelled)
        stopReason = AReason;
      reply->abort();
    };
    auto takeStatus = [&] {
      if (statusSeen)
        return;
      const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (!code.isValid())
        return;
      statusSeen = true;
      status = code.toInt();
      // Only a 200 answer's body is streamed to the sink; the body of any other status goes into
      // response.Body.
      bodyToSink = status == 200 && ARequest.Sink;
      const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      // A too-large Content-Length on a 200 is refused before any body arrives; a missing header
      // reads as 0 and passes.
      if (status == 200 && announced > ARequest.MaxBytes)
        stop(Format(u"Refused: the answer from %s announces %d bytes, more than the limit of %d"_s, Shown(url),
                    announced, ARequest.MaxBytes));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, takeStatus);
    auto drain = [&] {
      takeStatus();
      // Each chunk is read even when it will be thrown away, so data after a stop, or a redirect's
      // body, never piles up in the reply.
      const QByteArray chunk = reply->readAll();
      if (!stopReason.isEmpty() || cancelled)
        return;
      if (IsRedirect(status))
        return;
      // received counts only this hop's body bytes. With a MaxBytes of 1,048,576, the chunk that
      // brings the total to 1,048,577 is refused and not written.
      received += chunk.size();
      if (received > ARequest.MaxBytes) {
        stop(
          Format(u"Refused: the answer from %s is larger than the limit of %d bytes"_s, Shown(url), ARequest.MaxBytes));
        return;
      }
      if (bodyToSink) {
        if (ARequest.Sink->write(chunk) != chunk.size()) {
          stop(Format(u"Couldn't write the download: %s"_s, ARequest.Sink->errorString()));
          return;
        }
      } else {
        response.Body += chunk;
      }
      if (ARequest.OnProgress && status == 200) {
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        ARequest.OnProgress(received, total > 0 ? total : -1);
      }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    // The token is polled every 50 ms so a cancel aborts the reply even while no data arrives.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (ARequest.Token && ARequest.Token->IsCancelled() && !cancelled) {
        cancelled = true;
        reply->abort();
      }
    });
    poll.start(50);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      stop(Format(u"The server did not answer within %d seconds"_s, ARequest.ResponseTimeoutMs / 1000));
    });
    // The loop runs only for a reply not yet finished; the status and any remaining bytes are
    // collected after it either way.
    if (!reply->isFinished())
      loop.exec();
    poll.stop();
    takeStatus();
    // Whatever is left after the last readyRead.
    if (reply->bytesAvailable() > 0 && stopReason.isEmpty() && !cancelled)
      drain();

    response.FinalUrl = url;
    response.LastModified = QString::fromLatin1(reply->rawHeader("Last-Modified"));
    // A cancel seen by the poll and one that came just after the loop both count, ahead of any
    // stop reason.
    if (cancelled || (ARequest.Token && ARequest.Token->IsCancelled())) {
      response.Cancelled = true;
      response.Error = u"Operation cancelled"_s;
      reply->deleteLater();
      return response;
    }
    if (!stopReason.isEmpty()) {
      response.Error = stopReason;
      reply->deleteLater();
      return response;
    }
    // No status at all means no HTTP answer was received; Qt's error text becomes the error.
    if (!statusSeen) {
      response.Error = reply->errorString();
      reply->deleteLater();
      return response;
    }
    if (IsRedirect(status)) {
      const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
      reply->deleteLater();
      // hop starts at 0, so with MaxRedirects 5 hops 0 to 4 may redirect, and a sixth redirect
      // answer is refused.
      if (hop >= ARequest.MaxRedirects) {
        response.Error = Format(u"Refused: more than %d redirects from %s"_s, ARequest.MaxRedirects, Shown(url));
        return response;
      }
      // A relative Location is resolved against the current address before its scheme is checked;
      // the next hop then checks validity and host.
      const QUrl next = url.resolved(location);
      if (next.scheme() != u"https"_s) {
        response.Error =
          Format(u"Refused: %s redirects to an address that is not https: %s"_s, Shown(url), Shown(next));
        return response;
      }
      url = next;
      response.Body.clear();
      continue;
    }
    // An error after a 200, such as a cut-off body, is a failure. For other statuses Qt also
    // reports an error, which is passed over here so the status reaches the caller.
    if (reply->error() != QNetworkReply::NoError && status == 200) {
      response.Error = reply->errorString();
      reply->deleteLater();
      return response;
    }
    response.Answered = true;
    response.Status = status;
    response.StatusText =
      QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    response.BodyBytes = received;
    reply->deleteLater();
    return response;
  }
}
