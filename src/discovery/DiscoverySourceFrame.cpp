/*
 * Keeps a process-wide map from source kind to a factory for its settings page, guarded by one
 * mutex. Both the map and the mutex are function-local statics, so they exist on first use
 * whatever the order of static initialisation.
 */
#include "discovery/DiscoverySourceFrame.h"

#include "discovery/DiscoveryActiveDirectoryPage.h"
#include "discovery/DiscoveryIPRangeFrame.h"
#include "discovery/DiscoveryNetworkPage.h"
#include "discovery/DiscoveryWmiFrames.h"

#include <map>
#include <mutex>

namespace {
std::mutex &FrameLock()
{
  static std::mutex lock;
  return lock;
}
std::map<TSourceID, TSourceFrameFactory> &Frames()
{
  static std::map<TSourceID, TSourceFrameFactory> frames;
  return frames;
}
} // namespace

void TSourceFrameRegistry::Register(TSourceID AID, TSourceFrameFactory AFactory)
{
  std::lock_guard guard(FrameLock());
  // Assignment replaces any earlier factory for the same ID, so registering all pages again leaves
  // one entry per kind.
  Frames()[AID] = std::move(AFactory);
}

TDiscoverySourceFrame *TSourceFrameRegistry::Create(TSourceID AID, QWidget *AParent)
{
  // The factory is copied under the lock and called after it is released. A factory that itself
  // calls Register then does not block on the non-recursive mutex.
  TSourceFrameFactory factory;
  {
    std::lock_guard guard(FrameLock());
    auto found = Frames().find(AID);
    if (found == Frames().end())
      return nullptr;
    factory = found->second;
  }
  // A registered but empty factory also yields nullptr, the same as an unknown ID.
  return factory ? factory(AParent) : nullptr;
}

void RegisterDiscoverySourceFrames()
{
  TSourceFrameRegistry::Register(sidNetwork, [](QWidget *AParent) { return new TDiscoveryNetworkPage(AParent); });
  TSourceFrameRegistry::Register(sidActiveDirectory,
                                 [](QWidget *AParent) { return new TDiscoveryActiveDirectoryPage(AParent); });
  TSourceFrameRegistry::Register(sidIPRange, [](QWidget *AParent) { return new TIPRangeSourceFrame(AParent); });
  TSourceFrameRegistry::Register(sidHyperV, [](QWidget *AParent) { return new THyperVSourceFrame(AParent); });
  TSourceFrameRegistry::Register(sidRDS, [](QWidget *AParent) { return new TRDSSourceFrame(AParent); });
  TSourceFrameRegistry::Register(sidSCCM, [](QWidget *AParent) { return new TSCCMSourceFrame(AParent); });
  TSourceFrameRegistry::Register(sidWSUS, [](QWidget *AParent) { return new TWSUSSourceFrame(AParent); });
}
