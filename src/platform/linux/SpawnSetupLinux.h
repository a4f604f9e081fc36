#pragma once

#include <spawn.h>

namespace platform {

// The file actions and attributes of one posix_spawn call, freed on every
// path out.
struct TSpawnSetup
{
  posix_spawn_file_actions_t Actions{};
  posix_spawnattr_t Attributes{};
  TSpawnSetup()
  {
    posix_spawn_file_actions_init(&Actions);
    posix_spawnattr_init(&Attributes);
  }
  ~TSpawnSetup()
  {
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
  }
  TSpawnSetup(const TSpawnSetup &) = delete;
  TSpawnSetup &operator=(const TSpawnSetup &) = delete;
};

} // namespace platform
