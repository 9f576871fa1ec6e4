#pragma once
// What posix_spawn is given, owned: file actions (empty, for the caller to add) and attributes under which
// the program starts with no signal blocked and with the default action for the signals that end it,
// whatever the spawning thread had set.

#include <spawn.h>

namespace quillo {

struct SpawnSettings {
  SpawnSettings();
  ~SpawnSettings();
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace quillo
