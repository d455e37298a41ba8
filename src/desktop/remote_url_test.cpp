/*
 * Checks the remote address functions on real files in a temporary directory, comparing the file's
 * text as well as the value read back, because what happens to the other settings matters as much
 * as the key itself. The last test holds the settings lock on one thread while another writes.
 */
#include "desktop/remote_url.h"

#include "services/app/config/config_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace zq::desktop {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RemoteUrl, SetKeepsEveryOtherKeyInItsPlace) {
  test::TempDir dir;
  // Neither level exists yet, so the first write has to create both.
  const auto data = dir / "nested" / "data";
  EXPECT_EQ(get_remote_url(data).value(), std::nullopt) << "no file";
  ASSERT_TRUE(set_remote_url(data, "https://a.example"));
  EXPECT_EQ(file_text(data / "config.json"), "{\n  \"remote_api_base\": \"https://a.example\"\n}");

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(data / "config.json") << R"({"language":"JA","remote_api_base":"old","github":{"token":"t"}})";
  ASSERT_TRUE(set_remote_url(data, ""));
  // Parsed with the ordered type, since plain json would sort the keys and hide a changed order.
  const auto doc = nlohmann::ordered_json::parse(file_text(data / "config.json"));
  EXPECT_EQ(doc.dump(), R"({"language":"JA","remote_api_base":"","github":{"token":"t"}})");
  EXPECT_EQ(get_remote_url(data).value(), "") << "an empty text comes back as set";

  std::ofstream(data / "config.json") << "null";
  ASSERT_TRUE(set_remote_url(data, "x"));
  EXPECT_EQ(get_remote_url(data).value(), "x");
}

TEST(RemoteUrl, AnUnreadableFileIsRefusedAndLeftAsItIs) {
  test::TempDir dir;
  // The cut-off object fails in parsing; the array and the number parse but are refused for not
  // being objects.
  for (const char* text : {"{\"github\": {\"token\": \"secret\"", "[1,2]", "42"}) {
    std::ofstream(dir / "config.json") << text;
    auto set = set_remote_url(dir.path(), "https://b.example");
    EXPECT_FALSE(set) << text;
    EXPECT_EQ(file_text(dir / "config.json"), text) << "nothing lost";
  }
  std::ofstream(dir / "config.json") << "{oops";
  EXPECT_FALSE(get_remote_url(dir.path()));
}

TEST(RemoteUrl, WritesWaitForTheSettingsLock) {
  test::TempDir dir;
  ASSERT_TRUE(set_remote_url(dir.path(), "first"));
  // Written by the thread and read after the join; still empty if the call never finished.
  std::optional<std::expected<void, std::string>> result;
  std::thread writer;
  {
    auto lock = services::config::lock_config_file(dir / "config.json");
    ASSERT_TRUE(lock);
    writer = std::thread([&] { result = set_remote_url(dir.path(), "second"); });
    // Gives the writer time to reach the lock. The read that follows works meanwhile because
    // get_remote_url takes no lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(get_remote_url(dir.path()).value(), "first") << "held back by the lock";
  }
  // Must follow the block: joining while the lock is still held would wait on a writer that cannot
  // proceed.
  writer.join();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(get_remote_url(dir.path()).value(), "second");
}

}  // namespace
}  // namespace zq::desktop
