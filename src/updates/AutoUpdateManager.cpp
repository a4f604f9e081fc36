/*
 * Drives update checks, downloads and installs as one process-wide instance. Timers start a silent
 * check a minute after scheduling, then look every hour for whether the configured interval has
 * passed. DoCheckAsync asks the update service on a background task, reusing the stored release
 * answer and its Last-Modified. CheckDone, on the main thread, records the outcome, saves the
 * settings and decides whether to announce the release. DownloadUpdate hands the release to a
 * TUpdateDownloader, and InstallUpdate checks the finished file again before starting it and
 * asking the program to close. FState keeps these steps from overlapping, and a task counter lets
 * Shutdown wait for running checks.
 */
#include "updates/AutoUpdateManager.h"

#include "common/CommonFormat.h"
#include "common/CommonOptionRegistry.h"
#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonSettingsManager.h"
#include "common/CommonTasks.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/ShellExecute.h"
#include "platform/SystemEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The first check waits a minute after scheduling; later ones are looked for hourly.
constexpr int StartupDelayMs = 60000;
constexpr int PeriodicIntervalMs = 3600000;
constexpr int CheckTimeoutMs = 30000;

// Guards GInstance in GetInstance, ReleaseInstance and the option group's save.
std::mutex GInstanceLock;
TAutoUpdateManager *GInstance = nullptr;

QString RegionalDateTime(const QDateTime &AValue) { return QLocale().toString(AValue, QLocale::ShortFormat); }
} // namespace

TAutoUpdateManager *TAutoUpdateManager::GetInstance()
{
  std::lock_guard lock(GInstanceLock);
  if (!GInstance) {
    GInstance = new TAutoUpdateManager();
    // Freed with the application object, after the settings were saved.
    if (QCoreApplication::instance())
      qAddPostRoutine(&TAutoUpdateManager::ReleaseInstance);
  }
  return GInstance;
}

void TAutoUpdateManager::ReleaseInstance()
{
  TAutoUpdateManager *instance = nullptr;
  {
    std::lock_guard lock(GInstanceLock);
    // The pointer is taken out under the lock and deleted outside it, so the option group's save
    // finds no manager while the destructor's shutdown waits.
    std::swap(instance, GInstance);
  }
  delete instance;
}

// Whether this installation updates itself through a downloaded installer is fixed when the
// manager is made.
TAutoUpdateManager::TAutoUpdateManager() : FInstallsThroughInstaller(platform::UpdatesThroughInstaller())
{
  FStartupTimer.setSingleShot(true);
  FStartupTimer.setInterval(StartupDelayMs);
  FPeriodicTimer.setInterval(PeriodicIntervalMs);
  connect(&FStartupTimer, &QTimer::timeout, this, [this] { OnStartupTimer(); });
  connect(&FPeriodicTimer, &QTimer::timeout, this, [this] { OnPeriodicTimer(); });
}

TAutoUpdateManager::~TAutoUpdateManager()
{
  // Shutdown runs only if something was started. The run flag shared with posted callbacks is
  // lowered before the downloader is freed.
  if (FInitialized || FCheckToken || FDownloader)
    Shutdown();
  FAlive->SetRunning(false);
  FDownloader.reset();
}

void TAutoUpdateManager::LoadFromStorage(const ISettingsStorage &AStorage)
{
  FOptions.LoadFromStorage(AStorage, AutoUpdateSection);
  const QDateTime last = AStorage.ReadDateTime(AutoUpdateSection, u"LastCheckDate"_s, QDateTime());
  // A missing, invalid or pre-1900 date means never checked, which makes a check due at once.
  FLastCheckDate = last.isValid() && last.date().year() >= 1900 ? last : QDateTime();
  FLastModified = AStorage.ReadString(AutoUpdateSection, u"LastModified"_s, QString());
  LogDebug(AutoUpdateLogCategory, u"Settings loaded. Mode: %s, Frequency: %s"_s, UpdateModeToText(FOptions.UpdateMode),
           CheckFrequencyToText(FOptions.CheckFrequency));
}

void TAutoUpdateManager::SaveToStorage(ISettingsStorage &AStorage) const
{
  FOptions.SaveToStorage(AStorage, AutoUpdateSection);
  // A never-checked state is written as "0", the same as the option group's default for this key.
  if (FLastCheckDate.isValid())
    AStorage.WriteDateTime(AutoUpdateSection, u"LastCheckDate"_s, FLastCheckDate);
  else
    AStorage.WriteString(AutoUpdateSection, u"LastCheckDate"_s, u"0"_s);
  AStorage.WriteString(AutoUpdateSection, u"LastModified"_s, FLastModified);
  LogDebug(AutoUpdateLogCategory, u"Settings saved"_s);
}

void TAutoUpdateManager::SaveAndFlush()
{
  // Prefers the storage set on the manager and falls back to the settings manager's; nothing is
  // saved when neither exists.
  ISettingsStoragePtr storage = FStorage ? FStorage : TSettingsManager::GetInstance().Storage();
  if (!storage)
    return;
  SaveToStorage(*storage);
  if (!storage->Flush())
    LogError(AutoUpdateLogCategory, T(u"Couldn't save the update settings"_s));
}

QString TAutoUpdateManager::WorkFolder() const
{
  return FWorkFolder.isEmpty() ? QDir(DataDir()).filePath(u"updates"_s) : FWorkFolder;
}

QString TAutoUpdateManager::AnswerFilePath() const { return QDir(WorkFolder()).filePath(u"releases.json"_s); }

QByteArray TAutoUpdateManager::StoredAnswer() const
{
  QFile file(AnswerFilePath());
  // A missing, unreadable or oversized file gives an empty answer.
  if (!file.open(QIODevice::ReadOnly) || file.size() > MaxReleaseAnswerBytes)
    return QByteArray();
  return file.readAll();
}

void TAutoUpdateManager::KeepAnswer(const QByteArray &AAnswer)
{
  QString error;
  bool kept = PreparePrivateFolder(WorkFolder(), error);
  if (kept) {
    QSaveFile file(AnswerFilePath());
    // QSaveFile replaces the answer only on commit, so a failed write leaves the old file whole
    // until it is removed below.
    kept = file.open(QIODevice::WriteOnly) && file.write(AAnswer) == AAnswer.size() && file.commit();
    if (!kept)
      error = file.errorString();
  }
  if (!kept) {
    // Without the answer a later 304 could not be understood: ask in full.
    QFile::remove(AnswerFilePath());
    LogWarning(AutoUpdateLogCategory, u"Couldn't keep the release answer: %s"_s, error);
  }
}

void TAutoUpdateManager::SetState(TUpdateCheckState AState)
{
  if (FState == AState)
    return;
  FState = AState;
  LogDebug(AutoUpdateLogCategory, u"State changed to: %d"_s, int(AState));
}

void TAutoUpdateManager::Initialize()
{
  // A second call schedules nothing more.
  if (FInitialized)
    return;
  LogInfo(AutoUpdateLogCategory, T(u"Auto-update manager initializing. Mode: %s, Frequency: %s"_s),
          UpdateModeToText(FOptions.UpdateMode), CheckFrequencyToText(FOptions.CheckFrequency));
  FInitialized = true;
  ScheduleChecks();
}

void TAutoUpdateManager::TaskStarted()
{
  std::lock_guard lock(FTaskLock);
  ++FTasks;
}

void TAutoUpdateManager::TaskEnded()
{
  std::lock_guard lock(FTaskLock);
  --FTasks;
  FTaskDone.notify_all();
}

void TAutoUpdateManager::Shutdown(int ATimeoutMs)
{
  if (FInitialized)
    LogDebug(AutoUpdateLogCategory, u"Auto-update manager shutting down"_s);
  // Timers stop first so no new check starts. Then the check, the client and the download are
  // cancelled, and the download is waited for, followed by the check tasks. Each wait may take up
  // to ATimeoutMs, so the whole can take about twice that.
  FStartupTimer.stop();
  FPeriodicTimer.stop();
  if (FCheckToken)
    FCheckToken->Cancel();
  if (FAPIClient)
    FAPIClient->Cancel();
  if (FDownloader) {
    FDownloader->Cancel();
    FDownloader->WaitFor(ATimeoutMs);
  }
  // A running check ends soon after its token is cancelled; the program
  // must not unload its code under it.
  std::unique_lock lock(FTaskLock);
  if (!FTaskDone.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return FTasks == 0; }))
    LogWarning(AutoUpdateLogCategory, u"An update task did not end within %d ms"_s, ATimeoutMs);
  // The manager can be initialized again after this.
  FInitialized = false;
}

void TAutoUpdateManager::ApplyOptions(const TAutoUpdateOptions &AOptions)
{
  FOptions = AOptions;
  // Rescheduling restarts the startup timer when a check is due, so a change of options delays
  // that check by another minute.
  ScheduleChecks();
  LogDebug(AutoUpdateLogCategory, u"Options applied. Mode: %s, Frequency: %s"_s, UpdateModeToText(FOptions.UpdateMode),
           CheckFrequencyToText(FOptions.CheckFrequency));
}

QDateTime TAutoUpdateManager::NextCheckDate() const
{
  // Never checked: due now.
  if (!FLastCheckDate.isValid())
    return Now();
  switch (FOptions.CheckFrequency) {
  case cfOnStartup:
    // On-startup frequency is due whenever the clock is not before the last check.
    return FLastCheckDate;
  case cfDaily:
    return FLastCheckDate.addSecs(24 * 3600);
  case cfMonthly:
    return FLastCheckDate.addMonths(1);
  default:
    // Any other frequency waits a week: a check at 10:00 makes the next one due at 10:00 seven
    // days later.
    return FLastCheckDate.addSecs(168 * 3600);
  }
}

bool TAutoUpdateManager::IsCheckDue() const { return !FLastCheckDate.isValid() || Now() >= NextCheckDate(); }

bool TAutoUpdateManager::IsVersionSkipped(const QString &AVersion) const
{
  // An empty SkipVersion skips nothing; otherwise only a version comparing equal to it is skipped.
  return !FOptions.SkipVersion.isEmpty() && CompareVersions(FOptions.SkipVersion, AVersion) == 0;
}

bool TAutoUpdateManager::IsRemindLaterActive() const
{
  return FOptions.RemindLaterUntil.isValid() && FOptions.RemindLaterUntil > Now();
}

void TAutoUpdateManager::ScheduleChecks()
{
  if (!FOptions.HasServiceUrl()) {
    FStartupTimer.stop();
    FPeriodicTimer.stop();
    LogDebug(AutoUpdateLogCategory, u"Auto-check disabled (no update service address)"_s);
    return;
  }
  if (FOptions.UpdateMode == umManual) {
    FStartupTimer.stop();
    FPeriodicTimer.stop();
    LogDebug(AutoUpdateLogCategory, u"Auto-check disabled (Manual mode)"_s);
    return;
  }
  // The startup timer starts only when a check can be due at start; the hourly timer runs in every
  // automatic case.
  if (FOptions.CheckFrequency == cfOnStartup || IsCheckDue()) {
    FStartupTimer.start();
    LogDebug(AutoUpdateLogCategory, u"Startup check scheduled in %d seconds"_s, StartupDelayMs / 1000);
  }
  FPeriodicTimer.start();
}

void TAutoUpdateManager::OnStartupTimer()
{
  FStartupTimer.stop();
  // The options may have changed during the delay, so they are tested again.
  if (FOptions.UpdateMode == umManual || !FOptions.HasServiceUrl())
    return;
  if (IsCheckDue()) {
    LogInfo(AutoUpdateLogCategory, T(u"Startup check triggered"_s));
    CheckForUpdatesSilent();
  } else {
    LogDebug(AutoUpdateLogCategory, u"Startup check skipped. Next check: %s"_s, RegionalDateTime(NextCheckDate()));
  }
}

void TAutoUpdateManager::OnPeriodicTimer()
{
  if (FOptions.UpdateMode == umManual || !FOptions.HasServiceUrl())
    return;
  // Only from an idle or failed state, so a running check, a download or a waiting installer is
  // never disturbed.
  if ((FState == ucsIdle || FState == ucsError) && IsCheckDue()) {
    LogInfo(AutoUpdateLogCategory, T(u"Periodic check triggered"_s));
    CheckForUpdatesSilent();
  }
}

void TAutoUpdateManager::DoCheckAsync(bool ASilent)
{
  // Also refused while a download runs or an installer waits, not only during a check.
  if (FState == ucsChecking || FState == ucsDownloading || FState == ucsReadyToInstall) {
    LogWarning(AutoUpdateLogCategory, T(u"Check already in progress"_s));
    return;
  }
  SetState(ucsChecking);
  FLastError.clear();
  if (!FOptions.HasServiceUrl()) {
    // Nothing to ask: the check ends at once, with the reason for the dialog.
    if (OnCheckStarted)
      OnCheckStarted();
    TUpdateCheckResult result;
    result.Clear();
    result.ErrorMessage = T(u"No update service address is set"_s);
    CheckDone(result, {}, ASilent);
    return;
  }
  // The client is made once and kept, so Shutdown and CancelOperation can cancel it.
  if (!FAPIClient)
    FAPIClient = std::make_shared<TUpdateAPIClient>(CheckTimeoutMs);
  // Each check gets a fresh token source, so cancelling an earlier check does not touch this one.
  FCheckToken = TCancellationTokenSource::Create();
  if (OnCheckStarted)
    OnCheckStarted();

  const ICancellationTokenPtr token = FCheckToken->GetToken();
  const QString baseUrl = FOptions.ServiceUrl;
  const QString lastModified = FLastModified;
  // The stored answer is read only when a Last-Modified value exists to send with it.
  const QByteArray stored = lastModified.isEmpty() ? QByteArray() : StoredAnswer();
  // Counted before the task is queued, so Shutdown also waits for a task that has not started; the
  // count drops only after the result was posted.
  TaskStarted();
  // The lambda copies the client, token, flag and inputs, so the background thread reads no
  // manager field except the task counter.
  RunInBackground([this, client = FAPIClient, token, alive = FAlive, baseUrl, lastModified, stored, ASilent] {
    TUpdateCheckResult result;
    QByteArray answer;
    try {
      result =
        client->CheckForUpdates(baseUrl, InternalName(), FileVersionText(), lastModified, stored, &answer, token);
    } catch (const std::exception &e) {
      LogError(AutoUpdateLogCategory, T(u"API call failed: %s"_s), QString::fromUtf8(e.what()));
      result.Clear();
      result.ErrorMessage = QString::fromUtf8(e.what());
    }
    // The result reaches CheckDone on the main thread, posted with this check's token and the run
    // flag.
    PostToMainThread(this, alive, token, [this, result, answer, ASilent] { CheckDone(result, answer, ASilent); });
    TaskEnded();
  });
}

void TAutoUpdateManager::CheckDone(const TUpdateCheckResult &AResult, const QByteArray &AAnswer, bool ASilent)
{
  // Only a successful check moves the last check date and saves. The stored answer is replaced
  // only when the service sent a new one, and Last-Modified only when one was given.
  if (AResult.Success) {
    FLastCheckDate = Now();
    if (!AAnswer.isEmpty())
      KeepAnswer(AAnswer);
    if (!AResult.LastModified.isEmpty())
      FLastModified = AResult.LastModified;
    SaveAndFlush();
    if (AResult.HasUpdate) {
      FLatestRelease = AResult.Release;
      // Skip and remind-later hide a release only from silent checks; a check the user asked for
      // always reports through OnCheckCompleted.
      if (ASilent && IsVersionSkipped(FLatestRelease.Version)) {
        LogInfo(AutoUpdateLogCategory, T(u"Update %s available but skipped by user"_s), FLatestRelease.Version);
        SetState(ucsIdle);
      } else if (ASilent && IsRemindLaterActive()) {
        LogInfo(AutoUpdateLogCategory, T(u"Update %s available but remind later active until %s"_s),
                FLatestRelease.Version, RegionalDateTime(FOptions.RemindLaterUntil));
        SetState(ucsIdle);
      } else {
        LogInfo(AutoUpdateLogCategory, T(u"Update %s available. Current: %s"_s), FLatestRelease.Version,
                FileVersionText());
        SetState(ucsIdle);
        if (ASilent && OnSilentUpdateAvailable)
          OnSilentUpdateAvailable(FLatestRelease.Version);
      }
    } else {
      FLatestRelease.Clear();
      SetState(ucsIdle);
    }
  } else {
    FLastError = AResult.ErrorMessage;
    SetState(ucsError);
    // FLastCheckDate stays unchanged, which keeps the check due for the next hourly tick.
    LogDebug(AutoUpdateLogCategory, u"Check failed, will retry in 1 hour"_s);
  }
  if (OnCheckCompleted)
    OnCheckCompleted(AResult);
}

void TAutoUpdateManager::DownloadUpdate()
{
  if (!FLatestRelease.IsValid()) {
    LogWarning(AutoUpdateLogCategory, T(u"No valid release to download"_s));
    return;
  }
  if (FState == ucsDownloading) {
    LogWarning(AutoUpdateLogCategory, T(u"Download already in progress"_s));
    return;
  }
  if (!FInstallsThroughInstaller) {
    LogWarning(AutoUpdateLogCategory, T(u"New versions are installed through the system's package manager"_s));
    return;
  }
  // The installer goes to the "downloads" folder under the work folder, named from its address by
  // GetInstallerFileName.
  const QString destination =
    QDir(QDir(WorkFolder()).filePath(u"downloads"_s)).filePath(GetInstallerFileName(FLatestRelease.InstallerURL));
  SetState(ucsDownloading);
  FDownloadedFilePath.clear();
  FDownloadedSha256.clear();
  // The downloader and its handlers are made once; the handlers read FLatestRelease when each
  // download ends.
  if (!FDownloader) {
    FDownloader = std::make_unique<TUpdateDownloader>();
    FDownloader->SetOnProgress([this](const TDownloadProgress &AProgress) {
      if (OnDownloadProgress)
        OnDownloadProgress(AProgress);
    });
    FDownloader->SetOnCompleted([this](const QString &AFilePath, bool ASuccess, const QString &AError) {
      if (ASuccess) {
        FDownloadedFilePath = AFilePath;
        // The checksum kept for InstallUpdate is lowercased so the later comparison can be exact.
        FDownloadedSha256 = FLatestRelease.Sha256.toLower();
        SetState(ucsReadyToInstall);
        LogInfo(AutoUpdateLogCategory, T(u"Download completed: %s"_s), AFilePath);
      } else {
        FDownloadedFilePath.clear();
        FLastError = AError;
        SetState(ucsError);
        LogError(AutoUpdateLogCategory, T(u"Download failed: %s"_s), AError);
      }
      if (OnDownloadCompleted)
        OnDownloadCompleted(AFilePath, ASuccess, AError);
    });
  }
  // The verifier is passed each time, so a changed FVerifier applies to the next download.
  FDownloader->SetVerifier(FVerifier);
  FDownloader->Download(FLatestRelease.InstallerURL, destination, FLatestRelease.InstallerSize, FLatestRelease.Sha256);
}

void TAutoUpdateManager::CancelOperation()
{
  if (FCheckToken)
    FCheckToken->Cancel();
  if (FAPIClient)
    FAPIClient->Cancel();
  if (FDownloader)
    FDownloader->Cancel();
  // Returns to idle at once without waiting for the tasks; a cancelled download posts no
  // completion.
  SetState(ucsIdle);
}

bool TAutoUpdateManager::InstallUpdate()
{
  if (FDownloadedFilePath.isEmpty() || !QFileInfo::exists(FDownloadedFilePath)) {
    LogError(AutoUpdateLogCategory, T(u"No downloaded installer to run"_s));
    return false;
  }
  // The file waited in a folder on disk: it is checked again right before
  // it runs.
  const QString actual = FileSha256(FDownloadedFilePath);
  const TSignatureVerdict verdict = FVerifier ? FVerifier(FDownloadedFilePath) : TSignatureVerdict{};
  // An empty stored checksum, a changed file or a failed signature all lead to the same result.
  // The file is deleted and must be downloaded again.
  if (FDownloadedSha256.isEmpty() || actual != FDownloadedSha256 || !verdict.Passed) {
    LogError(AutoUpdateLogCategory, T(u"The downloaded installer changed since it was checked; it was removed: %s"_s),
             FDownloadedFilePath);
    QFile::remove(FDownloadedFilePath);
    FDownloadedFilePath.clear();
    FLastError = T(u"The downloaded installer changed since it was checked"_s);
    SetState(ucsError);
    return false;
  }
  LogInfo(AutoUpdateLogCategory, T(u"Starting installer: %s"_s), FDownloadedFilePath);
  std::u16string error;
  // msiexec is taken from the system folder when found, otherwise by its bare name.
  QString msiexec = QString::fromStdU16String(platform::SystemProgramPath(u"msiexec.exe"));
  if (msiexec.isEmpty())
    msiexec = u"msiexec.exe"_s;
  const TInstallerCommand command = InstallerCommand(QDir::toNativeSeparators(FDownloadedFilePath), msiexec);
  if (!platform::ShellExecuteFile(u"open", command.Program.toStdU16String(), command.Parameters.toStdU16String(), u"",
                                  1, error)) {
    FLastError = QString::fromStdU16String(error);
    LogError(AutoUpdateLogCategory, T(u"Couldn't start the installer: %s"_s), FLastError);
    return false;
  }
  // The close request comes only after the installer has started.
  if (OnCloseRequested)
    OnCloseRequested();
  return true;
}

void TAutoUpdateManager::SkipCurrentVersion()
{
  if (!FLatestRelease.IsValid())
    return;
  FOptions.SkipVersion = FLatestRelease.Version;
  // Skipping a version also ends any remind-later period.
  FOptions.RemindLaterUntil = QDateTime();
  SaveAndFlush();
  LogInfo(AutoUpdateLogCategory, T(u"Version %s will be skipped"_s), FLatestRelease.Version);
}

void TAutoUpdateManager::RemindLater()
{
  // Hides the release from silent checks for 72 hours from now.
  FOptions.RemindLaterUntil = Now().addSecs(72 * 3600);
  SaveAndFlush();
  LogInfo(AutoUpdateLogCategory, T(u"Reminder set for %s"_s), RegionalDateTime(FOptions.RemindLaterUntil));
}

QString TAutoUpdateManager::ReleaseNotesUrl(const QString &AVersion)
{
  const QUrl home(VendorWebLink(vlHome));
  // Only the scheme, host and port of the home link are kept. The releases path and a query with
  // the product's internal name and the version are appended.
  const QString site = home.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  return Format(u"%s%s?product=%s&version=%s"_s, site, u"/action/releases/"_s, InternalName(), AVersion);
}

namespace {
// The section "AutoUpdate": the options' table plus the moments and the
// service's "Last-Modified" the manager keeps.
class TAutoUpdateOptionGroup : public IOptionGroup
{
public:
  QString GroupName() const override { return u"AutoUpdate"_s; }
  std::vector<TOptionKeyInfo> Keys() const override
  {
    // The three extra keys are stored as strings: the two moments default to "0", meaning none,
    // and LastModified to empty.
    std::vector<TOptionKeyInfo> keys = TAutoUpdateOptions::OptionTable().Keys();
    for (const QString &name : {u"RemindLaterUntil"_s, u"LastCheckDate"_s, u"LastModified"_s}) {
      TOptionKeyInfo key;
      key.Section = AutoUpdateSection;
      key.Key = name;
      key.Type = TOptionType::String;
      key.Default = name == u"LastModified"_s ? QString() : u"0"_s;
      keys.push_back(key);
    }
    return keys;
  }
  void LoadFromStorage(const ISettingsStorage &AStorage) override
  {
    // Loading creates the manager if it does not exist yet.
    TAutoUpdateManager::GetInstance()->LoadFromStorage(AStorage);
  }
  // A manager that has already gone saved its section when it went.
  void SaveToStorage(ISettingsStorage &AStorage) override
  {
    std::lock_guard lock(GInstanceLock);
    if (GInstance)
      GInstance->SaveToStorage(AStorage);
  }
};
} // namespace

void RegisterAutoUpdateOptionGroup()
{
  TOptionGroupRegistry::GetInstance().Register(std::make_shared<TAutoUpdateOptionGroup>());
}
