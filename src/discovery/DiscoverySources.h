#pragma once

// Registers every source this build has with TSourceRegistry, in the order
// the wizard offers them (the order of TSourceID). Safe to call repeatedly.
void RegisterDiscoverySources();
