#include "server/routes/config/environment.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::server::routes::config {
namespace {

TEST(Environment, OsReleaseNamesTheSystemAndAMissingArchitectureIsUnknown) {
  test::TempDir dir;
  std::ofstream(dir / "os-release") << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                       "VERSION_ID=\"12\"\nID=debian\n";
  const auto os = probe_os(dir / "os-release");
  EXPECT_EQ(os.os_type, "Debian GNU/Linux");
  EXPECT_EQ(os.os_version, "12");
  EXPECT_EQ(os.bitness, "64-bit");
  EXPECT_TRUE(os.architecture.has_value());

  // Without the file, uname(2) speaks.
  const auto bare = probe_os(dir / "missing");
  EXPECT_EQ(bare.os_type, "Linux");
  EXPECT_FALSE(bare.os_version.empty());

  EXPECT_EQ(Environment::from({"Linux", "6.1", std::nullopt, "64-bit"}).os_architecture, "unknown");
  EXPECT_EQ(Environment::from({"Linux", "6.1", "aarch64", "64-bit"}).os_architecture, "aarch64");
}

}  // namespace
}  // namespace zq::server::routes::config
