/*
 * Holds one lazily created TLoggingManager behind a mutex and, under the manager's own lock, keeps
 * the options, clamps them and pushes them to the global logger. ApplyOptions and Initialize
 * differ only in whether new options are stored first; each logs one warning per correction the
 * clamp made.
 */
#include "logging/LoggingManager.h"

#include "logging/LoggingLogger.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {
std::mutex GInstanceLock;
std::unique_ptr<TLoggingManager> GInstance;
} // namespace

TLoggingManager *TLoggingManager::GetInstance()
{
  std::lock_guard lock(GInstanceLock);
  if (!GInstance)
    GInstance.reset(new TLoggingManager());
  return GInstance.get();
}

void TLoggingManager::ReleaseInstance()
{
  std::lock_guard lock(GInstanceLock);
  GInstance.reset();
}

TLoggingOptions TLoggingManager::Options()
{
  std::lock_guard lock(FLock);
  return FOptions;
}

void TLoggingManager::ApplyOptions(const TLoggingOptions &AOptions)
{
  std::lock_guard lock(FLock);
  FOptions = AOptions;
  for (const QString &correction : FOptions.Clamp())
    LogWarning(u"Logging"_s, u"%s"_s, correction);
  FOptions.ApplyToLogger();
}

void TLoggingManager::Initialize()
{
  std::lock_guard lock(FLock);
  for (const QString &correction : FOptions.Clamp())
    LogWarning(u"Logging"_s, u"%s"_s, correction);
  FOptions.ApplyToLogger();
}
