#pragma once

#include "common/CommonCancellation.h"
#include "updates/AutoUpdateTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

// Limits on what the release service may send.
constexpr std::int64_t MaxReleaseAnswerBytes = 2 * 1024 * 1024;

// The releases of an answer body, in the service's order: an array of
// release objects or an object with that array as "results". A release
// whose version is not a plain version (digits and dots) is left out and
// its text reported in ARefusedVersions.
std::vector<TReleaseInfo> ParseReleases(const QByteArray &ABody, QStringList *ARefusedVersions = nullptr);

// The address of a check: the base address with "/api/v2/releases/" and the
// product and version query, values as they are.
QString BuildReleaseQuery(const QString &ABaseUrl, const QString &AProductSKU, const QString &ACurrentVersion);

// A text from outside made safe for one log line: control characters shown
// as \xNN escapes, cut after 200 characters.
QString LogSafe(const QString &AText);

// Asks the release service which releases are newer than this program. Run
// on a worker thread; never raises.
class TUpdateAPIClient
{
public:
  explicit TUpdateAPIClient(int ATimeoutMs = 30000) : FTimeoutMs(ATimeoutMs) {}

  // AIfModifiedSince is sent only together with AStoredAnswer, the body of
  // the answer it belongs to: a 304 then offers what that answer offered.
  // Result.AnswerBody holds a 200 answer's body for keeping.
  TUpdateCheckResult CheckForUpdates(const QString &ABaseUrl, const QString &AProductSKU,
                                     const QString &ACurrentVersion, const QString &AIfModifiedSince,
                                     const QByteArray &AStoredAnswer, QByteArray *AAnswerBody = nullptr,
                                     const ICancellationTokenPtr &AToken = {});
  void Cancel() { FCancelled.exchange(1); }
  bool IsBusy() const { return FBusy.load() != 0; }

private:
  // Judges the releases of an answer and logs the one verdict of the check
  // (after a 304, ABody is the kept answer and the verdict says so).
  void Evaluate(const QByteArray &ABody, const QString &ACurrentVersion, TUpdateCheckResult &AResult);

  int FTimeoutMs;
  std::atomic<std::int32_t> FCancelled{0};
  std::atomic<std::int32_t> FBusy{0};
};
