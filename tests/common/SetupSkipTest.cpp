// The C++ skip helper: a missing set-up step skips on a developer's machine
// and fails in CI as root.
#include "support/SetupSkip.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Sets CI for one test and puts the previous value back.
class SetupSkip : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (const char *ci = std::getenv("CI"))
      FPrevious = ci, FHadPrevious = true;
  }
  void TearDown() override
  {
    if (FHadPrevious)
      setenv("CI", FPrevious.c_str(), 1);
    else
      unsetenv("CI");
  }

private:
  std::string FPrevious;
  bool FHadPrevious = false;
};

void SkipForMissingTool() { PP_SKIP_UNLESS_SET_UP("xmllint is not installed"); }

} // namespace

TEST_F(SetupSkip, FailsInCiAsRoot)
{
  setenv("CI", "true", 1);
  if (geteuid() != 0) {
    EXPECT_FALSE(SetupIsRequired()); // CI runs as root; elsewhere it stays a skip
    return;
  }
  EXPECT_TRUE(SetupIsRequired());
  EXPECT_FATAL_FAILURE(SkipForMissingTool(), "missing in CI although scripts/setup-debian.sh should provide it");
}
