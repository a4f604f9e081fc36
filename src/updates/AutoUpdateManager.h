#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"
#include "common/CommonSettingsStorage.h"
#include "updates/AutoUpdateApi.h"
#include "updates/AutoUpdateDownloader.h"
#include "updates/AutoUpdateTypes.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The one update manager of the process: the check schedule, the state of
// the running check or download, the user's skip and remind-later choices,
// and their persistence in the section "AutoUpdate". Lives on the main
// thread; checks and downloads run on pool tasks.
class TAutoUpdateManager : public QObject
{
public:
  using TOnCheckStarted = std::function<void()>;
  using TOnCheckCompleted = std::function<void(const TUpdateCheckResult &)>;
  using TOnDownloadProgress = std::function<void(const TDownloadProgress &)>;
  using TOnDownloadCompleted = std::function<void(const QString &AFilePath, bool ASuccess, const QString &AError)>;
  using TOnSilentUpdateAvailable = std::function<void(const QString &AVersion)>;

  static TAutoUpdateManager *GetInstance();
  static void ReleaseInstance();
  ~TAutoUpdateManager() override;

  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;

  void Initialize();
  // Stops the timers, cancels a running check or download and waits (at
  // most ATimeoutMs) for their tasks to end.
  void Shutdown(int ATimeoutMs = 10000);
  bool Initialized() const { return FInitialized; }
  bool HasRunningTasks()
  {
    std::lock_guard lock(FTaskLock);
    return FTasks > 0 || (FDownloader && FDownloader->IsDownloading());
  }

  void ApplyOptions(const TAutoUpdateOptions &AOptions);
  void CheckForUpdatesNow() { DoCheckAsync(false); }
  void CheckForUpdatesSilent() { DoCheckAsync(true); }
  void DownloadUpdate();
  void CancelOperation();
  // Hashes and checks the downloaded installer again, starts it and asks
  // the window to close; false (logged) when it is missing or changed.
  bool InstallUpdate();
  void SkipCurrentVersion();
  void RemindLater();

  bool IsVersionSkipped(const QString &AVersion) const;
  bool IsRemindLaterActive() const;
  bool IsCheckDue() const;
  QDateTime NextCheckDate() const;

  // Whether new versions come as installers this program downloads and
  // starts (Windows) or through the system's package manager (Linux).
  bool InstallsThroughInstaller() const { return FInstallsThroughInstaller; }
  // The page of the vendor's web site about AVersion.
  static QString ReleaseNotesUrl(const QString &AVersion);

  const TAutoUpdateOptions &Options() const { return FOptions; }
  QDateTime LastCheckDate() const { return FLastCheckDate; }
  QString LastModified() const { return FLastModified; }
  TUpdateCheckState State() const { return FState; }
  const TReleaseInfo &LatestRelease() const { return FLatestRelease; }
  QString DownloadedFilePath() const { return FDownloadedFilePath; }
  QString LastError() const { return FLastError; }
  QString WorkFolder() const;

  TOnCheckStarted OnCheckStarted;
  TOnCheckCompleted OnCheckCompleted;
  TOnDownloadProgress OnDownloadProgress;
  TOnDownloadCompleted OnDownloadCompleted;
  TOnSilentUpdateAvailable OnSilentUpdateAvailable;
  // Asked after the installer has been started (the main window closes).
  std::function<void()> OnCloseRequested;

  // For tests and special set-ups: where downloads and the kept answer go
  // (default: "updates" in the data folder), how installers are checked,
  // whether installers are used, and the time the schedule sees.
  void SetWorkFolder(const QString &AFolder) { FWorkFolder = AFolder; }
  void SetSignatureVerifier(TSignatureVerifier AVerifier) { FVerifier = std::move(AVerifier); }
  void SetInstallsThroughInstaller(bool AValue) { FInstallsThroughInstaller = AValue; }
  void SetStorage(ISettingsStoragePtr AStorage) { FStorage = std::move(AStorage); }
  void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }
  bool StartupTimerActive() const { return FStartupTimer.isActive(); }
  bool PeriodicTimerActive() const { return FPeriodicTimer.isActive(); }
  void FireStartupTimer() { OnStartupTimer(); }
  void FirePeriodicTimer() { OnPeriodicTimer(); }
  // An installer that has been downloaded and checked waits for AFilePath.
  void SetReadyToInstall(const QString &AFilePath, const TReleaseInfo &ARelease)
  {
    FLatestRelease = ARelease;
    FDownloadedFilePath = AFilePath;
    FDownloadedSha256 = ARelease.Sha256.toLower();
    SetState(ucsReadyToInstall);
  }

private:
  TAutoUpdateManager();
  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }
  void SetState(TUpdateCheckState AState);
  void DoCheckAsync(bool ASilent);
  void CheckDone(const TUpdateCheckResult &AResult, const QByteArray &AAnswer, bool ASilent);
  void ScheduleChecks();
  void OnStartupTimer();
  void OnPeriodicTimer();
  void SaveAndFlush();
  QString AnswerFilePath() const;
  QByteArray StoredAnswer() const;
  void KeepAnswer(const QByteArray &AAnswer);
  void TaskStarted();
  void TaskEnded();

  TAutoUpdateOptions FOptions;
  QDateTime FLastCheckDate;
  QString FLastModified;
  TUpdateCheckState FState = ucsIdle;
  TReleaseInfo FLatestRelease;
  QString FDownloadedFilePath;
  QString FDownloadedSha256;
  QString FLastError;
  bool FInitialized = false;
  bool FInstallsThroughInstaller;
  QString FWorkFolder;
  ISettingsStoragePtr FStorage;
  std::function<QDateTime()> FClock;
  TSignatureVerifier FVerifier = DefaultSignatureVerifier();

  QTimer FStartupTimer;
  QTimer FPeriodicTimer;
  std::shared_ptr<TUpdateAPIClient> FAPIClient;
  std::unique_ptr<TUpdateDownloader> FDownloader;
  ICancellationTokenSourcePtr FCheckToken;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
  std::mutex FTaskLock;
  std::condition_variable FTaskDone;
  int FTasks = 0;
};

// Adds the section "AutoUpdate" to the option groups start-up loads and
// shutdown saves.
void RegisterAutoUpdateOptionGroup();
