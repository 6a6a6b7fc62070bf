#include <gtest/gtest.h>

#include "cloud/cloud.hpp"
#include "support/temp_dir.hpp"

namespace zepa::cloud {
namespace {

// The stand-in tags its blobs with the simulated user, as DPAPI binds them to the real one.
TEST(CloudTokenSim, AnotherUsersFileCountsAsAbsent) {
  test::TempDir home;
  test::EnvGuard guard("ZEPA_HOME", home.utf8());
  {
    test::EnvGuard other("ZEPA_SIM_USER", "someone-else");
    save_token("theirs");
    EXPECT_EQ(load_token(), "theirs");
  }
  EXPECT_FALSE(load_token());
}

}  // namespace
}  // namespace zepa::cloud
