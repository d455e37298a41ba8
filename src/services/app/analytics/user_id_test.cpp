#include "services/app/analytics/user_id.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::services::analytics {
namespace {

// Expected values are SipHash-1-3 with zero keys of the parts as the
// generator feeds them, each followed by 0xFF.
TEST(AnalyticsUserId, HashesMachineAccountAndHome) {
  test::TempDir bin;
  test::ScopedEnv path("PATH", bin.path().c_str());  // no ioreg here
  {
    test::ScopedEnv user("USER", "alice"), home("HOME", "/home/alice");
    EXPECT_EQ(generate_user_id(), "npm_user_c11faeaa6ed857cf");
    EXPECT_EQ(generate_user_id(), generate_user_id());
  }
  {
    test::ScopedEnv user("USER", nullptr), name("USERNAME", "bob"), home("HOME", nullptr), profile("USERPROFILE", nullptr);
    EXPECT_EQ(generate_user_id(), "npm_user_d464f824e5712c51");
  }
  {
    std::ofstream(bin / "ioreg") << "#!/bin/sh\necho '+-o Root'\necho '    \"IOPlatformUUID\" = \"1234-ABCD\"'\n"
                                    "echo '    \"IOPlatformUUID\" = \"second\"'\n";
    ::chmod((bin / "ioreg").c_str(), 0755);
    test::ScopedEnv user("USER", "alice"), home("HOME", "/home/alice");
    EXPECT_EQ(generate_user_id(), "npm_user_4ca6c5bbcefa9a20");
  }
}

}  // namespace
}  // namespace zq::services::analytics
