/*
 * Fetches an update installer into a private folder, checks it and hands it to the caller, with
 * helpers that name the file and build the command that starts it. DownloadInstaller runs the
 * whole job on its own thread. It refuses a release without a 64-character checksum or one above
 * MaxInstallerBytes, streams HttpsGet's body into a ".tmp" file, checks size, then SHA-256, then
 * signature, and only then renames the file into place. TUpdateDownloader runs that job on a
 * background task and counts running tasks under FLock, so IsDownloading and WaitFor can see them.
 * It posts progress and the completion back to the main thread.
 */
#include "updates/AutoUpdateDownloader.h"

#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "updates/AutoUpdateApi.h"
#include "updates/AutoUpdateHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

// Only the part after the last "/" of the decoded path counts, so a query string never reaches the
// name. Example: a path ending in "/dl/..My Setup (1).msi" gives the segment "..My Setup (1).msi",
// then "..MySetup1.msi" after the filter, then "MySetup1.msi" once the leading dots are gone; it
// already ends in ".msi", so nothing is added. The ".exe" suffix is added after the 100-character
// cut, so a name can reach 104 characters.
QString GetInstallerFileName(const QString &AURL)
{
  const QString path = QUrl(AURL).path(QUrl::FullyDecoded);
  const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
  QString name;
  for (const QChar c : segment)
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' ||
        c == u'_')
      name += c;
  // Stripping every leading dot keeps the result from being a hidden file; a segment of only dots
  // becomes empty and takes the default name.
  while (name.startsWith(u'.'))
    name.remove(0, 1);
  name = name.left(100);
  if (name.isEmpty())
    return u"update_installer.exe"_s;
  const QString lower = name.toLower();
  // The suffix test ignores case, and a name such as "setup.EXE" keeps its own case.
  if (!lower.endsWith(u".exe"_s) && !lower.endsWith(u".msi"_s))
    name += u".exe"_s;
  return name;
}

TInstallerCommand InstallerCommand(const QString &ANativePath, const QString &AMsiexec)
{
  if (!ANativePath.endsWith(u".msi"_s, Qt::CaseInsensitive))
    return {ANativePath, QString()};
  // Windows paths hold no quotes; the download's own name is reduced to
  // safe characters (GetInstallerFileName).
  return {AMsiexec, u"/i \"%1\""_s.arg(ANativePath)};
}

// The symbolic-link test comes before mkpath, so a link already placed at AFolder is never adopted
// as the download folder. After setPermissions, the permissions are read back through a fresh
// QFileInfo. This catches a file system that accepts the call but still leaves group or other
// bits, and a path that is not a directory.
bool PreparePrivateFolder(const QString &AFolder, QString &AError)
{
  const QFileInfo existing(AFolder);
  if (existing.isSymLink()) {
    AError = Format(u"The download folder is a symbolic link: %s"_s, AFolder);
    return false;
  }
  if (!QDir().mkpath(AFolder)) {
    AError = Format(u"Couldn't create the download folder: %s"_s, AFolder);
    return false;
  }
  // Owner and user bits together keep read, write and execute with the account alone; no group or
  // other bit is ever set here.
  const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  if (!QFile::setPermissions(AFolder, owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) {
    AError = Format(u"Couldn't make the download folder private: %s"_s, AFolder);
    return false;
  }
  const QFileInfo made(AFolder);
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (!made.isDir() || made.isSymLink() || (made.permissions() & others)) {
    AError = Format(u"The download folder is open to other users: %s"_s, AFolder);
    return false;
  }
  return true;
}

TDownloadOutcome DownloadInstaller(const QString &AURL, const QString &ADestPath, std::int64_t AExpectedSize,
                                   const QString &AExpectedSha256, const ICancellationTokenPtr &AToken,
                                   const TDownloadProgressHandler &AOnProgress, const TSignatureVerifier &AVerifier)
{
  TDownloadOutcome outcome;
  const QString tempPath = ADestPath + u".tmp"_s;
  // The token is optional: without one the download ends only by success, failure or time-out.
  auto cancelled = [&] { return AToken && AToken->IsCancelled(); };
  // fail only sets the outcome, and each early return logs on its own. The cleanup after the try
  // block removes the temporary file and any moved file whenever Success is false.
  auto fail = [&](const QString &AError) {
    outcome.Success = false;
    outcome.Error = AError;
  };
  LogInfo(AutoUpdateLogCategory, T(u"Starting download: %s to %s"_s), LogSafe(AURL), ADestPath);
  try {
    // Every download is checked against a checksum the release named: a
    // file that cannot be checked is never started.
    if (AExpectedSha256.size() != 64) {
      fail(T(u"Integrity check failed: the server gave no SHA-256 checksum for the download"_s));
      LogError(AutoUpdateLogCategory, T(u"Download refused: %s"_s), outcome.Error);
      return outcome;
    }
    // An expected size of zero or less means unknown: it passes here, and MaxInstallerBytes then
    // becomes the transfer cap.
    if (AExpectedSize > MaxInstallerBytes) {
      fail(Format(T(u"Download refused: the installer would be %d bytes, more than the limit of %d"_s), AExpectedSize,
                  MaxInstallerBytes));
      LogError(AutoUpdateLogCategory, u"%s"_s, outcome.Error);
      return outcome;
    }
    QString folderError;
    // The folder that will hold both the ".tmp" file and the final file is made private before
    // anything is written into it.
    if (!PreparePrivateFolder(QFileInfo(ADestPath).absolutePath(), folderError)) {
      fail(folderError);
      LogError(AutoUpdateLogCategory, T(u"Download failed: %s"_s), outcome.Error);
      return outcome;
    }
    // A leftover ".tmp" is removed first because NewOnly makes open fail on an existing file; the
    // new file is readable and writable by the owner alone.
    QFile::remove(tempPath);
    QFile file(tempPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
      fail(Format(T(u"Couldn't create the file %s: %s"_s), tempPath, file.errorString()));
      LogError(AutoUpdateLogCategory, T(u"Download failed: %s"_s), outcome.Error);
      return outcome;
    }

    TDownloadProgress progress;
    progress.StartTime = QDateTime::currentDateTime();
    // sinceLast and bytesAtLast mark the start of the window over which speed is measured; they
    // are reset only when a report is sent.
    QElapsedTimer sinceLast;
    sinceLast.start();
    std::int64_t bytesAtLast = 0;
    THttpGetRequest request;
    request.Url = QUrl(AURL, QUrl::StrictMode);
    request.ConnectTimeoutMs = 30000;
    // Ten minutes for the whole exchange, redirects included; the 30-second transfer time-out ends
    // a stalled connection much earlier.
    request.ResponseTimeoutMs = 600000;
    // The cap is the announced size when known, so the transfer stops as soon as the server sends
    // more than the release promised.
    request.MaxBytes = AExpectedSize > 0 ? AExpectedSize : MaxInstallerBytes;
    request.Token = AToken;
    request.Sink = &file;
    request.OnProgress = [&](std::int64_t AReceived, std::int64_t ATotal) {
      progress.TotalBytes = ATotal;
      progress.DownloadedBytes = AReceived;
      const qint64 elapsed = sinceLast.elapsed();
      // Reports are thinned to one per 500 ms or more. The speed is the bytes since the last
      // report over that time: 1,000,000 bytes in 500 ms gives 2,000,000 bytes per second. Chunks
      // in between update the counters but send nothing, so the final chunk may go unreported.
      if (elapsed >= 500) {
        progress.SpeedBytesPerSec = std::llround(double(AReceived - bytesAtLast) / (double(elapsed) / 1000.0));
        bytesAtLast = AReceived;
        sinceLast.restart();
        if (AOnProgress)
          AOnProgress(progress);
      }
    };
    const THttpGetResponse response = HttpsGet(request);
    // Closing before the size or checksum is read makes sure every written byte is in the file.
    file.close();
    std::int64_t size = 0;
    // A cancel wins over any network error, and a missing answer over any status. Only a 200
    // counts as success; size stays 0 on every other path.
    if (cancelled() || response.Cancelled) {
      outcome.Cancelled = true;
      fail(T(u"Download cancelled"_s));
      LogInfo(AutoUpdateLogCategory, T(u"Download cancelled by user"_s));
    } else if (!response.Answered) {
      fail(response.Error);
      LogError(AutoUpdateLogCategory, T(u"Download failed: %s"_s), outcome.Error);
    } else if (response.Status != 200) {
      fail(Format(T(u"HTTP error %d: %s"_s), response.Status, LogSafe(response.StatusText)));
      LogError(AutoUpdateLogCategory, T(u"Download failed: %s"_s), outcome.Error);
    } else {
      outcome.Success = true;
      size = QFileInfo(tempPath).size();
      LogInfo(AutoUpdateLogCategory, T(u"Download completed successfully. Size: %d bytes"_s), size);
    }

    if (outcome.Success && !cancelled()) {
      // Size is compared only when the release named one; the SHA-256 is always computed over the
      // whole temporary file and compared without regard to case.
      if (AExpectedSize >= 1 && AExpectedSize != size) {
        fail(T(u"Integrity check failed: the downloaded file size is unexpected"_s));
        LogError(AutoUpdateLogCategory, T(u"Integrity check failed: expected %d bytes, got %d"_s), AExpectedSize, size);
      } else {
        const QString actual = FileSha256(tempPath);
        if (actual.compare(AExpectedSha256, Qt::CaseInsensitive) != 0) {
          fail(T(u"Integrity check failed: the downloaded file checksum does not match"_s));
          LogError(AutoUpdateLogCategory, T(u"Integrity check failed: expected SHA-256 %s, got %s"_s),
                   AExpectedSha256.toLower(), actual);
        } else {
          LogInfo(AutoUpdateLogCategory, T(u"Integrity verified (SHA-256)"_s));
        }
      }
    }
    // Each later step runs only while everything before it passed and no cancel came, so the
    // signature is never checked on a file whose checksum failed.
    if (outcome.Success && !cancelled()) {
      // Without a verifier, the default-constructed verdict decides.
      const TSignatureVerdict verdict = AVerifier ? AVerifier(tempPath) : TSignatureVerdict{};
      if (verdict.Passed) {
        LogInfo(AutoUpdateLogCategory, T(u"Signature verified"_s));
      } else {
        fail(T(u"Integrity check failed: the downloaded file does not have a valid digital signature"_s));
        LogError(AutoUpdateLogCategory, T(u"Signature verification failed: %s"_s), LogSafe(verdict.Detail));
      }
    }
    if (outcome.Success && !cancelled()) {
      // Any older file at ADestPath is removed first because QFile::rename does not replace an
      // existing file.
      QFile::remove(ADestPath);
      if (!QFile::rename(tempPath, ADestPath)) {
        fail(Format(T(u"Couldn't move the download to %s"_s), ADestPath));
        LogError(AutoUpdateLogCategory, T(u"Download failed: %s"_s), outcome.Error);
      } else {
        outcome.FilePath = ADestPath;
      }
    }
    // A cancel that arrives after the rename still turns the result into a cancel; FilePath is
    // already set, so the cleanup below removes the moved installer too.
    if (cancelled() && outcome.Success) {
      outcome.Cancelled = true;
      fail(T(u"Download cancelled"_s));
    }
  } catch (const std::exception &e) {
    fail(QString::fromUtf8(e.what()));
    LogError(AutoUpdateLogCategory, T(u"Download exception: %s"_s), outcome.Error);
  }
  // On any failure, thrown exceptions included, neither the temporary file nor a moved file
  // remains, and FilePath is emptied.
  if (!outcome.Success) {
    if (QFile::exists(tempPath) && !QFile::remove(tempPath))
      LogDebug(AutoUpdateLogCategory, u"Temp file cleanup error: %s"_s, tempPath);
    if (!outcome.FilePath.isEmpty())
      QFile::remove(outcome.FilePath);
    outcome.FilePath.clear();
  }
  return outcome;
}

TUpdateDownloader::TUpdateDownloader(QObject *AParent) : QObject(AParent) {}

// The shared run flag, which every post from the task carries, is lowered before the cancel. The
// task captures this object, so the destructor then waits up to 15 seconds for it to end.
TUpdateDownloader::~TUpdateDownloader()
{
  FAlive->SetRunning(false);
  Cancel();
  WaitFor(15000);
}

void TUpdateDownloader::Download(const QString &AURL, const QString &ADestPath, std::int64_t AExpectedSize,
                                 const QString &AExpectedSha256)
{
  // One download at a time: a call while one runs is ignored with a warning.
  if (IsDownloading()) {
    LogWarning(AutoUpdateLogCategory, T(u"Download already in progress"_s));
    return;
  }
  FToken = FOperations.StartNew();
  {
    std::lock_guard lock(FLock);
    // The count rises before the task is queued, so IsDownloading is already true when Download
    // returns, and WaitFor cannot miss a task that has not started yet.
    ++FRunning;
  }
  // Everything the task needs is copied into the capture, so the caller's arguments may change
  // after the call; the verifier is the one set when Download was called.
  RunInBackground([this, token = FToken, alive = FAlive, verifier = FVerifier, url = AURL, dest = ADestPath,
                   size = AExpectedSize, sha = AExpectedSha256] {
    auto progress = [this, token, alive](const TDownloadProgress &AProgress) {
      PostToMainThread(this, alive, token, [this, AProgress] {
        if (FOnProgress)
          FOnProgress(AProgress);
      });
    };
    TDownloadOutcome outcome;
    try {
      outcome = DownloadInstaller(url, dest, size, sha, token, progress, verifier);
    } catch (...) {
      // Any other exception leaves Success false with a generic message.
      outcome.Error = u"Download failed"_s;
    }
    // No completion is posted for a cancelled download. The count is lowered afterwards under the
    // lock, and every waiter is woken.
    if (!token->IsCancelled())
      PostToMainThread(this, alive, token, [this, outcome] {
        if (FOnCompleted)
          FOnCompleted(outcome.FilePath, outcome.Success, outcome.Error);
      });
    std::lock_guard lock(FLock);
    --FRunning;
    FDone.notify_all();
  });
}

void TUpdateDownloader::Cancel() { FOperations.CancelCurrent(); }

bool TUpdateDownloader::IsDownloading() const
{
  std::lock_guard lock(FLock);
  return FRunning > 0;
}

bool TUpdateDownloader::WaitFor(int ATimeoutMs)
{
  std::unique_lock lock(FLock);
  return FDone.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return FRunning == 0; });
}

// Refers to the latest download's token; false before any download.
bool TUpdateDownloader::WasCancelled() const { return FToken && FToken->IsCancelled(); }
