#pragma once

// Skipping a test because something scripts/setup-debian.sh installs is
// missing. On a developer's machine that is a skip with the reason; in CI
// (CI=true, as root, where the set-up script has run) it is a failure, so
// that a missing install step shows instead of hiding behind a skip.

#include "support/PosixFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool SetupIsRequired()
{
  const char *ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0 && RunningAsRoot();
}

// Use where GTEST_SKIP would be used (it returns from the current function).
#define PP_SKIP_UNLESS_SET_UP(reason)                                                                                  \
  do {                                                                                                                 \
    if (SetupIsRequired())                                                                                             \
      GTEST_FAIL() << "missing in CI although scripts/setup-debian.sh should provide it: " << reason;                  \
    else                                                                                                               \
      GTEST_SKIP() << reason;                                                                                          \
  } while (false)
