#pragma once

#include "updates/AutoUpdateTypes.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

enum TDialogState
{
  dsChecking,
  dsUpdateAvailable,
  dsNoUpdates,
  dsDownloading,
  dsReadyToInstall,
  dsError
};

// The looping spinner of the checking page: 180 frames at 60 per second.
class TUpdateSpinner : public QWidget
{
public:
  explicit TUpdateSpinner(QWidget *AParent);
  void Start() { FTimer.start(); }
  void Stop() { FTimer.stop(); }
  bool IsRunning() const { return FTimer.isActive(); }

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QTimer FTimer;
  int FFrame = 0;
};

// The download progress bar: a rounded track with a gradient fill.
class TUpdateProgressBar : public QWidget
{
public:
  explicit TUpdateProgressBar(QWidget *AParent);
  void SetPercent(double APercent);
  double Percent() const { return FPercent; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  double FPercent = 0;
};

// "Software Update": checks on demand, shows the release and its notes,
// downloads with progress and offers to skip, remind later or install.
class TdlgCheckForUpdates : public QDialog
{
public:
  explicit TdlgCheckForUpdates(QWidget *AParent);
  ~TdlgCheckForUpdates() override;

  void StartCheck();
  void ShowRelease(const TReleaseInfo &ARelease);
  void ShowState(TDialogState AState);
  TDialogState State() const { return FState; }
  // The checking page stays at least this long (5000 ms; tests shorten it).
  void SetMinDisplayMs(int AMs) { FMinDisplayTimer.setInterval(AMs); }
  QString NotesText() const;
  QString PageText() const;
  double ShownPercent() const;
  QPushButton *Button(const QString &AObjectName) const;

  void done(int AResult) override;
  void reject() override;

private:
  QWidget *MakePage(const QString &AObjectName);
  void Hook();
  void Unhook();
  void OnCheckCompleted(const TUpdateCheckResult &AResult);
  void ShowPendingResult();
  void OnDownloadProgress(const TDownloadProgress &AProgress);
  void OnDownloadCompleted(const QString &AFilePath, bool ASuccess, const QString &AError);
  void AnimateProgress();

  TDialogState FState = dsChecking;
  bool FDisplayOnly = false;
  QString FLastError;
  TReleaseInfo FReleaseInfo;
  TUpdateCheckResult FPendingResult;
  bool FHasPendingResult = false;
  QTimer FMinDisplayTimer;
  QTimer FProgressAnimTimer;
  double FDownloadPercent = 0;
  double FTargetPercent = 0;
  bool FHooked = false;

  QLabel *FIcon = nullptr;
  QLabel *FSubtitle = nullptr;
  QStackedWidget *FPages = nullptr;
  TUpdateSpinner *FSpinner = nullptr;
  QLabel *FVersions = nullptr;
  QLabel *FReleaseDate = nullptr;
  QPlainTextEdit *FNotes = nullptr;
  QLabel *FUpToDate = nullptr;
  QLabel *FErrorText = nullptr;
  TUpdateProgressBar *FProgressBar = nullptr;
  QLabel *FProgressLine = nullptr;
  QLabel *FSpeedLine = nullptr;
  QLabel *FReadyText = nullptr;
  QPushButton *btnClose = nullptr;
  QPushButton *btnUpdate = nullptr;
  QPushButton *btnSkipVersion = nullptr;
  QPushButton *btnRemindLater = nullptr;
  QPushButton *btnTryAgain = nullptr;
  QPushButton *btnInstallNow = nullptr;
  QPushButton *btnInstallLater = nullptr;
  QPushButton *btnCancel = nullptr;
};

// Opens the dialog modally with a check on demand.
void ShowCheckForUpdatesDialog(QWidget *AParent);
// Opens the dialog modally on a release already known (no check).
void ShowUpdateDetailsDialog(QWidget *AParent, const TReleaseInfo &ARelease);
