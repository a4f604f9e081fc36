#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"
#include "updates/AutoUpdateSignature.h"
#include "updates/AutoUpdateTypes.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// No installer is larger than this; a release that says so, or an answer
// that grows past it, is refused.
constexpr std::int64_t MaxInstallerBytes = std::int64_t(512) * 1024 * 1024;

// The last segment of the address's path reduced to letters, digits, ".",
// "-" and "_" (no leading dot, at most 100 characters), ending in ".exe" or
// ".msi" (".exe" is added otherwise); "update_installer.exe" when nothing is left.
QString GetInstallerFileName(const QString &AURL);

// How a downloaded installer is started: a Windows Installer package (".msi",
// any case) by AMsiexec ("/i" and the quoted path: the file association of
// ".msi" may have been changed), anything else by itself.
struct TInstallerCommand
{
  QString Program;
  QString Parameters;
};
TInstallerCommand InstallerCommand(const QString &ANativePath, const QString &AMsiexec);

// Creates AFolder (with its parents) readable by the user alone (0700 where
// the file system has modes); false with AError when it cannot be made so.
bool PreparePrivateFolder(const QString &AFolder, QString &AError);

struct TDownloadOutcome
{
  bool Success = false;
  bool Cancelled = false;
  QString FilePath;
  QString Error;
};

using TDownloadProgressHandler = std::function<void(const TDownloadProgress &)>;

// The whole download on the calling thread: fetched over https into
// ADestPath + ".tmp", checked for size, SHA-256 (required) and signature,
// then moved to ADestPath. A failed or cancelled download leaves no file.
TDownloadOutcome DownloadInstaller(const QString &AURL, const QString &ADestPath, std::int64_t AExpectedSize,
                                   const QString &AExpectedSha256, const ICancellationTokenPtr &AToken,
                                   const TDownloadProgressHandler &AOnProgress, const TSignatureVerifier &AVerifier);

// Runs DownloadInstaller on a pool task; progress (at most every 0.5 s) and
// the completion reach the handlers on the main thread, never after a cancel.
class TUpdateDownloader : public QObject
{
public:
  using TOnCompleted = std::function<void(const QString &AFilePath, bool ASuccess, const QString &AError)>;

  explicit TUpdateDownloader(QObject *AParent = nullptr);
  ~TUpdateDownloader() override;

  void SetVerifier(TSignatureVerifier AVerifier) { FVerifier = std::move(AVerifier); }
  void Download(const QString &AURL, const QString &ADestPath, std::int64_t AExpectedSize,
                const QString &AExpectedSha256);
  void Cancel();
  bool IsDownloading() const;
  // Waits for a running task to end; false when ATimeoutMs passed first.
  bool WaitFor(int ATimeoutMs);
  bool WasCancelled() const;
  void SetOnProgress(TDownloadProgressHandler AHandler) { FOnProgress = std::move(AHandler); }
  void SetOnCompleted(TOnCompleted AHandler) { FOnCompleted = std::move(AHandler); }

private:
  TSerialOperationManager FOperations;
  ICancellationTokenPtr FToken;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
  TSignatureVerifier FVerifier = DefaultSignatureVerifier();
  TDownloadProgressHandler FOnProgress;
  TOnCompleted FOnCompleted;
  mutable std::mutex FLock;
  std::condition_variable FDone;
  int FRunning = 0;
};
