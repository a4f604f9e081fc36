#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonPaths.h"
#include "computerlist/ComputerListModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

// The computer-list options of the options file (section "Defaults").
//
// The settings storage is passed in as any object with the storage's
// ReadString/ReadInteger/ReadBool and Write... operations, so that this
// record does not depend on which settings backend is linked.
struct TComputerListOptions
{
  TCaptionStyle CaptionStyle = csNameDescription;
  QString DefaultHostsFile;
  bool AutoUpdateEnabled = true;
  std::uint32_t AutoUpdateInterval = 60000;
  bool SortOnlineFirst = true;

  void SetDefaults() { *this = TComputerListOptions(); }

  // Section "Defaults"; a caption style out of its choices becomes the default.
  static const TOptionTable<TComputerListOptions> &OptionTable();

  template <class S> void LoadFromStorage(S &AStorage)
  {
    OptionTable().Load(AStorage, *this);
    OptionTable().Clamp(*this);
  }
  template <class S> void SaveToStorage(S &AStorage) const { OptionTable().Save(AStorage, *this); }

  QString GetHostsFilePath(const QString &ADefaultPath) const
  {
    return DefaultHostsFile.isEmpty() ? ADefaultPath : DefaultHostsFile;
  }

  bool operator==(const TComputerListOptions &) const = default;
};

// Where the default list lives when the options name none, or name a file
// that is gone: a legacy "default.rhf" in the data directory when only that
// exists, else "default.json" as the data-file look-up resolves it (which may
// seed it from the shipped defaults).
QString ResolveDefaultHostsFile(const QString &AStored, const QString &ADataDir,
                                const std::function<QString(const QString &)> &AGetDataFilePath);

using TComputerListOptionsChangedEvent = std::function<void(const TComputerListOptions &)>;

// The one process-wide holder of the computer-list options; safe from any thread.
class TComputerListManager
{
public:
  static TComputerListManager *GetInstance();
  static void ReleaseInstance();

  TComputerListOptions Options() const;
  TCaptionStyle CaptionStyle() const;
  void SetCaptionStyle(TCaptionStyle AValue);
  QString DefaultHostsFile() const;
  void SetDefaultHostsFile(const QString &AValue);

  // ADataDir and AGetDataFilePath come from the program environment; they
  // decide the default list file when the stored one is missing.
  template <class S> void LoadFromStorage(S &AStorage, const QString &ADataDir,
                                          const std::function<QString(const QString &)> &AGetDataFilePath)
  {
    std::lock_guard lock(FLock);
    FOptions.LoadFromStorage(AStorage);
    FStoredHostsFile = FOptions.DefaultHostsFile;
    FOptions.DefaultHostsFile = ResolveDefaultHostsFile(FOptions.DefaultHostsFile, ADataDir, AGetDataFilePath);
    FImplicitHostsFile = FOptions.DefaultHostsFile == FStoredHostsFile ? QString() : FOptions.DefaultHostsFile;
    if (!FStoredHostsFile.isEmpty() && !FImplicitHostsFile.isEmpty())
      LogStandInHostsFile(FStoredHostsFile, FImplicitHostsFile);
  }
  // The same, with the program's data directory and data-file look-up.
  template <class S> void LoadFromStorage(S &AStorage)
  {
    LoadFromStorage(AStorage, DataDir(), [](const QString &AName) { return GetDataFilePath(AName); });
  }
  template <class S> void SaveToStorage(S &AStorage) const
  {
    std::lock_guard lock(FLock);
    // The stand-in list used while the named one is missing is never written
    // in its place: a list on a share that is not mounted yet is found again
    // next time. A default list the options never named stays unnamed, so
    // that a portable data folder that moves keeps finding its own list.
    TComputerListOptions options = FOptions;
    if (!FImplicitHostsFile.isEmpty() && options.DefaultHostsFile == FImplicitHostsFile)
      options.DefaultHostsFile = FStoredHostsFile;
    options.SaveToStorage(AStorage);
  }
  // The default list as AStorage names it, before any stand-in is resolved.
  template <class S> static QString NamedHostsFile(S &AStorage)
  {
    TComputerListOptions options;
    options.LoadFromStorage(AStorage);
    return options.DefaultHostsFile;
  }
  // Stores a copy, then tells OnOptionsChanged outside the lock.
  void ApplyOptions(const TComputerListOptions &AOptions);

  void SetOnOptionsChanged(TComputerListOptionsChangedEvent AHandler);

  static QString SectionName();

private:
  TComputerListManager() = default;
  static void LogStandInHostsFile(const QString &AStored, const QString &AStandIn);

  mutable std::mutex FLock;
  TComputerListOptions FOptions;
  QString FStoredHostsFile; // the default list as the options named it
  QString FImplicitHostsFile; // the stand-in resolved for a missing or unnamed one
  TComputerListOptionsChangedEvent FOnOptionsChanged;
};
