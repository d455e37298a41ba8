/*
 * Compares cache_key with the system's sha512sum program, and runs look_up on a hand-built npx
 * cache under a temporary home.
 */
#include "executors/npx_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "utils/process/process.h"

namespace zq::executors::npx_cache {
namespace {

namespace fs = std::filesystem;

TEST(NpxCache, KeyIsTheFirst16HexDigitsOfTheSpecsSha512) {
  for (const std::string spec : {"tool@1.0.0", "tool@1.0.1", "@scope/tool@2"}) {
    // sha512sum prints the hex digest first, so 16 characters of its output are the first 8 bytes.
    auto digest = utils::run_capture({.argv = {"sha512sum"}}, spec);
    ASSERT_TRUE(digest && digest->status.success());
    EXPECT_EQ(cache_key(spec), digest->out.substr(0, 16)) << spec;
  }
  EXPECT_NE(cache_key("tool@1.0.0"), cache_key("tool@1.0.1"));
}

TEST(NpxCache, WithoutNodeEveryLookupIsAMiss) {
  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path().c_str());
  // A configured cache would be searched before the temporary home.
  test::ScopedEnv no_config("npm_config_cache", nullptr);
  const fs::path dir = home / ".npm" / "_npx" / cache_key("tool@1") / "node_modules" / "tool";
  fs::create_directories(dir);
  std::ofstream(dir / "package.json") << R"({"bin":"cli.js"})";
  // Empty content is enough, as the ".js" extension alone makes it JavaScript.
  std::ofstream(dir / "cli.js") << "";
  EXPECT_EQ(look_up("tool@1", std::nullopt), std::nullopt);
  EXPECT_EQ(look_up("tool@1", fs::path("/usr/bin/node")), (Hit{"/usr/bin/node", dir / "cli.js"}));
}

}  // namespace
}  // namespace zq::executors::npx_cache
