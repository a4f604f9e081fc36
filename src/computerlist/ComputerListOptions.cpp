#include "computerlist/ComputerListOptions.h"

#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

QString ResolveDefaultHostsFile(const QString &AStored, const QString &ADataDir,
                                const std::function<QString(const QString &)> &AGetDataFilePath)
{
  // A named file that still exists is always used as it is.
  if (!AStored.isEmpty() && QFileInfo::exists(AStored))
    return AStored;
  const QString legacy = QDir(ADataDir).filePath(u"default.rhf"_s);
  const QString current = QDir(ADataDir).filePath(u"default.json"_s);
  // The legacy file is chosen only when "default.json" is absent; once both exist, the JSON list
  // wins.
  if (QFileInfo::exists(legacy) && !QFileInfo::exists(current))
    return legacy;
  // Without a look-up function, the plain "default.json" path in the data directory is used.
  return AGetDataFilePath ? AGetDataFilePath(u"default.json"_s) : current;
}

namespace {
std::mutex GInstanceLock;
std::unique_ptr<TComputerListManager> GInstance;
} // namespace

TComputerListManager *TComputerListManager::GetInstance()
{
  // Created lazily under its own lock, so two first calls from different threads build one
  // manager.
  std::lock_guard lock(GInstanceLock);
  if (!GInstance)
    GInstance.reset(new TComputerListManager());
  return GInstance.get();
}

void TComputerListManager::ReleaseInstance()
{
  std::lock_guard lock(GInstanceLock);
  // Destroys the manager, its options and its handler. A later GetInstance builds a new one with
  // default options.
  GInstance.reset();
}

const TOptionTable<TComputerListOptions> &TComputerListOptions::OptionTable()
{
  using T = TOptionTable<TComputerListOptions>;
  // The caption style is stored in a byte: only the low byte of the number counts.
  static const T table(u"Defaults"_s,
                       {
                         T::Choice(u"ComputerCaptionStyle"_s, &TComputerListOptions::CaptionStyle,
                                   {csNameDescription, csDescriptionName, csName, csDescription})
                           .WithLowByte(),
                         T::String(u"DefaultHostsFile"_s, &TComputerListOptions::DefaultHostsFile),
                         T::Bool(u"AutoUpdateComputerList"_s, &TComputerListOptions::AutoUpdateEnabled),
                         T::Integer(u"IntervalUpdateComputerList"_s, &TComputerListOptions::AutoUpdateInterval),
                         T::Bool(u"SortOnlineFirst"_s, &TComputerListOptions::SortOnlineFirst),
                       });
  return table;
}

QString TComputerListManager::SectionName() { return TComputerListOptions::OptionTable().Section(); }

TComputerListOptions TComputerListManager::Options() const
{
  std::lock_guard lock(FLock);
  // Returns a copy, so the caller can read it after the lock is released.
  return FOptions;
}

TCaptionStyle TComputerListManager::CaptionStyle() const
{
  std::lock_guard lock(FLock);
  return FOptions.CaptionStyle;
}

void TComputerListManager::SetCaptionStyle(TCaptionStyle AValue)
{
  std::lock_guard lock(FLock);
  FOptions.CaptionStyle = AValue;
}

QString TComputerListManager::DefaultHostsFile() const
{
  std::lock_guard lock(FLock);
  return FOptions.DefaultHostsFile;
}

void TComputerListManager::SetDefaultHostsFile(const QString &AValue)
{
  std::lock_guard lock(FLock);
  FOptions.DefaultHostsFile = AValue;
}

void TComputerListManager::LogStandInHostsFile(const QString &AStored, const QString &AStandIn)
{
  LogWarning(u"ComputerListController"_s,
             T(u"The default computer list \"%s\" is not available; \"%s\" is used in its place for now, and the "
               "setting keeps naming the list"_s),
             AStored, AStandIn);
}

void TComputerListManager::ApplyOptions(const TComputerListOptions &AOptions)
{
  TComputerListOptionsChangedEvent handler;
  {
    std::lock_guard lock(FLock);
    FOptions = AOptions;
    // The handler is copied under the lock and called after it is released. The handler may then
    // call back into the manager, for example CaptionStyle, without blocking on the non-recursive
    // mutex.
    handler = FOnOptionsChanged;
  }
  if (handler)
    handler(AOptions);
}

void TComputerListManager::SetOnOptionsChanged(TComputerListOptionsChangedEvent AHandler)
{
  std::lock_guard lock(FLock);
  FOnOptionsChanged = std::move(AHandler);
}
