#pragma once

#include "common/CommonCancellation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

class QIODevice;

// One HTTPS GET, run to its end on the calling thread (a pool task): the
// update check and the downloader share it. Only https addresses are
// fetched, redirects included; the answer is capped in size; the token and
// the time-outs abort it.
struct THttpGetRequest
{
  QUrl Url;
  QList<QPair<QByteArray, QByteArray>> Headers;
  // Without any data moving for this long the transfer ends.
  int ConnectTimeoutMs = 30000;
  // The whole exchange ends after this long.
  int ResponseTimeoutMs = 30000;
  // More bytes than this in the answer's body end the transfer.
  std::int64_t MaxBytes = 1024 * 1024;
  int MaxRedirects = 5;
  ICancellationTokenPtr Token;
  // The body of a 200 answer goes here instead of into THttpGetResponse::Body.
  QIODevice *Sink = nullptr;
  // Received and total bytes (total -1 when unknown), after each chunk.
  std::function<void(std::int64_t, std::int64_t)> OnProgress;
};

struct THttpGetResponse
{
  // The exchange ended with an answer (any status).
  bool Answered = false;
  bool Cancelled = false;
  int Status = 0;
  QString StatusText;
  QByteArray Body;
  std::int64_t BodyBytes = 0;
  QString LastModified;
  // Why there is no answer (English, for the log and the dialog).
  QString Error;
  // The address the answer came from after redirects.
  QUrl FinalUrl;
};

THttpGetResponse HttpsGet(const THttpGetRequest &ARequest);
