#include "discovery/DiscoverySources.h"

#include "discovery/DiscoveryBase.h"
#include "discovery/DiscoveryActiveDirectory.h"
#include "discovery/DiscoveryIPRange.h"
#include "discovery/DiscoveryNetwork.h"
#include "discovery/DiscoveryWmi.h"

// One line per source, in the order of TSourceID. An explicit list rather
// than self-registering objects: the linker drops an object file of a
// static library that nothing references, and its registration with it.
void RegisterDiscoverySources()
{
  RegisterNetworkSource();
  RegisterActiveDirectorySource();
  TSourceRegistry::Register(TComputerSourceIPRange::Class());
  RegisterManagementSources();
}
