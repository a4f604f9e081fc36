/*
 * Asks the update server for its release list and decides whether a newer release exists.
 * CheckForUpdates builds the query URL and sends a GET, adding If-Modified-Since when the caller
 * has a stored answer. It then passes either the new body (status 200) or the caller's stored
 * answer (status 304) to Evaluate. Evaluate parses the JSON through ParseReleases and ReadRelease,
 * refuses the whole answer when any version is not plain, and picks the first newer release,
 * merging the descriptions of all newer ones. LogSafe shortens and escapes server text before it
 * goes into messages and logs.
 */
#include "updates/AutoUpdateApi.h"

#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/SystemEnvironment.h"
#include "updates/AutoUpdateHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// A missing or non-string member reads as empty; for example, a numeric version gives an empty
// string.
QString JsonText(const QJsonObject &AObject, const QString &AName)
{
  const QJsonValue value = AObject.value(AName);
  return value.isString() ? value.toString() : QString();
}

bool IsSha256Text(const QString &AText)
{
  // \A and \z anchor the whole text, so only exactly 64 hex digits match, and a trailing newline
  // makes the match fail.
  static const QRegularExpression hex(u"\\A[0-9A-Fa-f]{64}\\z"_s);
  return hex.match(AText).hasMatch();
}

TReleaseInfo ReadRelease(const QJsonObject &AObject)
{
  TReleaseInfo release;
  release.Version = Trim(JsonText(AObject, u"version"_s));
  const QString date = JsonText(AObject, u"date"_s);
  if (!date.isEmpty()) {
    // An unparsable date leaves ReleaseDate null; a valid one is converted to local time.
    const QDateTime value = QDateTime::fromString(date, Qt::ISODateWithMs);
    release.ReleaseDate = value.isValid() ? value.toLocalTime() : QDateTime();
  }
  release.Description = JsonText(AObject, u"description"_s);
  release.Changes.FromRelease(AObject);
  const QJsonValue installer = AObject.value(u"installer_offline"_s);
  // installer_offline wins when it is a string; otherwise file_offline is used, and the URL is
  // empty when that is absent too.
  release.InstallerURL = installer.isString() ? installer.toString() : JsonText(AObject, u"file_offline"_s);
  const QJsonValue size = AObject.value(u"size"_s);
  if (size.isDouble()) {
    const double bytes = size.toDouble();
    // Only a whole, non-negative number up to 9e15 is taken: 1048576 is kept, while 12.5, -1 or a
    // string leave InstallerSize unchanged.
    if (bytes >= 0 && bytes <= 9.0e15 && bytes == double(std::int64_t(bytes)))
      release.InstallerSize = std::int64_t(bytes);
  }
  // A checksum that is no SHA-256 counts as none: the download refuses it.
  const QString sha = Trim(JsonText(AObject, u"sha256"_s));
  release.Sha256 = IsSha256Text(sha) ? sha : QString();
  return release;
}
} // namespace

QString LogSafe(const QString &AText)
{
  QString result;
  // At most the first 200 characters are kept, with control characters spelled out (a line feed
  // becomes \x0a), so server text cannot split a log line.
  for (const QChar c : AText.left(200)) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      result += Format(u"\\x%.2x"_s, int(c.unicode()));
    else
      result += c;
  }
  if (AText.size() > 200)
    result += u"..."_s;
  return result;
}

std::vector<TReleaseInfo> ParseReleases(const QByteArray &ABody, QStringList *ARefusedVersions)
{
  std::vector<TReleaseInfo> releases;
  const QJsonDocument document = QJsonDocument::fromJson(ABody);
  QJsonArray list;
  // Either a bare array or an object holding a results array is accepted; anything else, invalid
  // JSON included, gives no releases.
  if (document.isArray())
    list = document.array();
  else if (document.isObject() && document.object().value(u"results"_s).isArray())
    list = document.object().value(u"results"_s).toArray();
  for (const QJsonValue &value : list) {
    if (!value.isObject())
      continue;
    TReleaseInfo release = ReadRelease(value.toObject());
    // An empty version passes here. A non-empty version that fails IsPlainVersion is dropped, and
    // it is reported to the caller when a list is given.
    if (!release.Version.isEmpty() && !IsPlainVersion(release.Version)) {
      if (ARefusedVersions)
        *ARefusedVersions << release.Version;
      continue;
    }
    releases.push_back(std::move(release));
  }
  return releases;
}

QString BuildReleaseQuery(const QString &ABaseUrl, const QString &AProductSKU, const QString &ACurrentVersion)
{
  QString base = ABaseUrl;
  // Trailing slashes are removed first, so a base ending in one or more slashes gives the same
  // query as one without them.
  while (base.endsWith(u'/'))
    base.chop(1);
  return Format(u"%s?product__sku=%s&current_version=%s"_s, base + u"/api/v2/releases/"_s, AProductSKU,
                ACurrentVersion);
}

void TUpdateAPIClient::Evaluate(const QByteArray &ABody, const QString &ACurrentVersion, TUpdateCheckResult &AResult)
{
  QStringList refused;
  const std::vector<TReleaseInfo> releases = ParseReleases(ABody, &refused);
  // One forged version makes the whole answer suspect: none of it is used
  // or kept.
  if (!refused.isEmpty()) {
    AResult.ErrorMessage = Format(T(u"Refused the answer: a release version is not made of digits and dots: \"%s\""_s),
                                  LogSafe(refused.first()));
    LogError(AutoUpdateLogCategory, T(u"Update check failed: %s"_s), AResult.ErrorMessage);
    return;
  }
  // Success means the answer was usable, even when it holds no newer release.
  AResult.Success = true;
  QStringList notes;
  int newer = 0;
  for (const TReleaseInfo &release : releases) {
    // Releases are taken in the answer's own order; invalid ones and those not newer than
    // ACurrentVersion are passed over.
    if (!release.IsValid() || !release.IsNewerThan(ACurrentVersion))
      continue;
    ++newer;
    // With newer releases A, B and C in that order, Release is A. Its Description becomes "Version
    // A", a blank line, A's text, a blank line, "Version B" and so on, joined by line feeds. With
    // a single newer release, the description stays as sent.
    if (newer == 1) {
      AResult.Release = release;
    } else {
      if (newer == 2)
        notes << Format(u"Version %s"_s, AResult.Release.Version) << QString() << AResult.Release.Description;
      notes << QString() << Format(u"Version %s"_s, release.Version) << QString() << release.Description;
    }
  }
  if (!notes.isEmpty())
    AResult.Release.Description = notes.join(u'\n');
  if (newer == 0) {
    LogInfo(AutoUpdateLogCategory,
            AResult.NotModified ? T(u"No updates (304 Not Modified). Current version: %s"_s)
                                : T(u"No updates available. Current version: %s"_s),
            ACurrentVersion);
  } else {
    AResult.HasUpdate = true;
    LogInfo(AutoUpdateLogCategory,
            AResult.NotModified ? T(u"Update available (304 Not Modified). Current: %s, Latest: %s (%d releases)"_s)
                                : T(u"Update available. Current: %s, Latest: %s (%d releases)"_s),
            ACurrentVersion, AResult.Release.Version, newer);
  }
}

TUpdateCheckResult TUpdateAPIClient::CheckForUpdates(const QString &ABaseUrl, const QString &AProductSKU,
                                                     const QString &ACurrentVersion, const QString &AIfModifiedSince,
                                                     const QByteArray &AStoredAnswer, QByteArray *AAnswerBody,
                                                     const ICancellationTokenPtr &AToken)
{
  TUpdateCheckResult result;
  // Resets cancellation and marks the client busy; TNotBusy clears the busy flag on every return
  // and on an exception.
  FCancelled.exchange(0);
  FBusy.exchange(1);
  struct TNotBusy
  {
    std::atomic<std::int32_t> &Flag;
    ~TNotBusy() { Flag.exchange(0); }
  } notBusy{FBusy};
  try {
    const QString address = BuildReleaseQuery(ABaseUrl, AProductSKU, ACurrentVersion);
    LogDebug(AutoUpdateLogCategory, u"Checking for updates: %s"_s, address);
    // Cancellation is checked before and after the request, so a cancel that arrives meanwhile
    // ends with "Operation cancelled" and nothing is evaluated.
    if (FCancelled.load() != 0) {
      result.ErrorMessage = T(u"Operation cancelled"_s);
      return result;
    }
    THttpGetRequest request;
    // StrictMode makes QUrl reject an address with invalid characters instead of correcting it.
    request.Url = QUrl(address, QUrl::StrictMode);
    request.ConnectTimeoutMs = FTimeoutMs;
    request.ResponseTimeoutMs = FTimeoutMs;
    request.MaxBytes = MaxReleaseAnswerBytes;
    request.Token = AToken;
    request.Headers << qMakePair("User-Agent"_ba, Format(u"%s/%s (%s)"_s, ProductName(), FileVersionText(),
                                                         QString::fromStdU16String(platform::SystemFamilyName()))
                                                    .toUtf8());
    request.Headers << qMakePair("Accept-Charset"_ba, "utf-8"_ba);
    request.Headers << qMakePair("Accept"_ba, "application/json"_ba);
    // Without the answer it belongs to, a 304 would hide a release that is
    // known to exist.
    if (!AIfModifiedSince.isEmpty() && !AStoredAnswer.isEmpty())
      request.Headers << qMakePair("If-Modified-Since"_ba, AIfModifiedSince.toLatin1());
    const THttpGetResponse response = HttpsGet(request);
    if (FCancelled.load() != 0 || response.Cancelled) {
      result.ErrorMessage = T(u"Operation cancelled"_s);
      return result;
    }
    // When no HTTP answer arrived at all, the transport's error text becomes the result.
    if (!response.Answered) {
      result.ErrorMessage = response.Error;
      LogError(AutoUpdateLogCategory, T(u"Update check failed: %s"_s), result.ErrorMessage);
      return result;
    }
    // The header ends up in the options file: one line of printable text.
    static const QRegularExpression printable(u"\\A[\\x20-\\x7e]{1,100}\\z"_s);
    // A header that is empty, longer than 100 characters or holds any character outside printable
    // ASCII is not kept.
    if (printable.match(response.LastModified).hasMatch())
      result.LastModified = response.LastModified;
    // On 304 the stored answer is evaluated again, and NotModified changes only the log wording;
    // AAnswerBody is left untouched.
    if (response.Status == 304) {
      result.NotModified = true;
      Evaluate(AStoredAnswer, ACurrentVersion, result);
    } else if (response.Status == 200) {
      Evaluate(response.Body, ACurrentVersion, result);
      // The new body is handed back only when Evaluate accepted it, so a refused answer never
      // replaces the stored one.
      if (AAnswerBody && result.Success)
        *AAnswerBody = response.Body;
    } else {
      // Any other status is a failure, and the server's status text passes through LogSafe first.
      result.ErrorMessage =
        Format(T(u"Server returned status %d: %s"_s), response.Status, LogSafe(response.StatusText));
      LogError(AutoUpdateLogCategory, T(u"Update check failed: %s"_s), result.ErrorMessage);
    }
  } catch (const std::exception &e) {
    // Exceptions from building the query, the request or evaluation become a failed result instead
    // of leaving this method.
    result.Success = false;
    result.ErrorMessage = QString::fromUtf8(e.what());
    LogError(AutoUpdateLogCategory, T(u"Update check exception: %s"_s), result.ErrorMessage);
  }
  return result;
}
