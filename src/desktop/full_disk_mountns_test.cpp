// The real program restarted on a full data disk: a small tmpfs mounted over
// its data directory in a mount namespace of the test's own, filled to the
// last byte between a start ended by SIGKILL and the next.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

namespace zq::desktop {
namespace {

using Json = nlohmann::json;

// Writes into `path` until the file system refuses another byte.
void fill(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fputc('x', f) != EOF) {
  }
  EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
  std::fclose(f);
}

TEST(FullDiskMountns, AStartOnAFullDiskComesUpAndAFailedSaveAnswersAFailure) {
  if (!std::getenv("ZQ_MOUNTNS")) GTEST_SKIP() << "mounts a file system: runs in the zq_desktop_mountns test only";
  test::TempDir root;
  const auto data = root / "data";
  std::filesystem::create_directories(data);
  ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16m,mode=0700"), 0) << std::strerror(errno);

  // Killed, as a crash ends it: the database keeps its write-ahead log and
  // index, which a start on a full disk could not make again.
  {
    test::HeadlessDesktop first(root.path());
    ASSERT_EQ(test::http_get(first.port(), "/api/info").status, 200u);
    first.kill_hard();
  }
  ASSERT_TRUE(std::filesystem::exists(data / "config.json"));
  std::string settings;
  std::getline(std::ifstream(data / "config.json"), settings, '\0');
  fill(data / "filler");

  test::HeadlessDesktop second(root.path(), {.keep_stderr = true});
  const auto info = test::http_get(second.port(), "/api/info");
  ASSERT_EQ(info.status, 200u) << info.body;
  Json config = Json::parse(info.body)["data"]["config"];
  config["git_branch_prefix"] = "full";
  const auto saved = test::HttpClient(second.port())
                         .request("PUT", "/api/config", {{"Content-Type", "application/json"}}, config.dump());
  EXPECT_EQ(saved.status, 500u) << saved.body;
  EXPECT_NE(saved.body.find("Failed to save config: "), std::string::npos) << saved.body;
  EXPECT_NE(saved.body.find("No space left on device"), std::string::npos) << saved.body;
  EXPECT_EQ(second.stop().code, 0) << second.stderr_text();
  std::string after;
  std::getline(std::ifstream(data / "config.json"), after, '\0');
  EXPECT_EQ(after, settings) << "the settings file is as the first start left it";

  ::umount2(data.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace zq::desktop
