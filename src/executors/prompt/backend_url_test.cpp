#include "executors/prompt/backend_url.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "utils/process/port_file.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;

TEST(BackendUrl, ResolvesFromTheRunThenTheProcessThenThePortFile) {
  test::TempDir runtime;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
  struct Case {
    const char* name;
    std::optional<std::string> run_url;
    std::vector<std::pair<const char*, const char*>> process;  // unset where not listed
    std::optional<std::string> port_file;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"nothing at all", std::nullopt, {}, std::nullopt, std::nullopt},
      {"the run's address, trimmed", "  http://10.0.0.5:8080 \n", {{"ZELQO_BACKEND_URL", "http://x:1"}}, "9",
       "http://10.0.0.5:8080"},
      {"a blank run address", "  ", {{"ZELQO_BACKEND_URL", " http://x:1 "}}, std::nullopt, " http://x:1 "},
      {"wildcard host", std::nullopt, {{"HOST", "0.0.0.0"}, {"PORT", "19420"}}, std::nullopt,
       "http://127.0.0.1:19420"},
      {"other wildcard", std::nullopt, {{"MCP_HOST", "[::]"}, {"HOST", "h"}, {"BACKEND_PORT", "1"}}, std::nullopt,
       "http://127.0.0.1:1"},
      {"named host", std::nullopt, {{"HOST", "box.lan"}, {"MCP_PORT", "7"}, {"PORT", "8"}}, std::nullopt,
       "http://box.lan:7"},
      {"blank first port", std::nullopt, {{"MCP_PORT", ""}, {"PORT", "8"}}, " 4321\n", "http://127.0.0.1:4321"},
      {"blank port file", std::nullopt, {{"MCP_PORT", " "}}, "  \n", std::nullopt},
      {"port file only", std::nullopt, {{"HOST", "box.lan"}}, "555", "http://127.0.0.1:555"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<test::ScopedEnv>> vars;
    for (const char* name : {"ZELQO_BACKEND_URL", "MCP_HOST", "HOST", "MCP_PORT", "BACKEND_PORT", "PORT"}) {
      const char* value = nullptr;
      for (const auto& [n, v] : c.process)
        if (std::string_view(n) == name) value = v;
      vars.push_back(std::make_unique<test::ScopedEnv>(name, value));
    }
    const fs::path port_file = utils::port_file_path("zelqo");
    fs::remove(port_file);
    if (c.port_file) {
      fs::create_directories(port_file.parent_path());
      std::ofstream(port_file) << *c.port_file;
    }
    ExecutionEnv env(RepoContext{}, false, "", "");
    if (c.run_url) env.insert("ZELQO_BACKEND_URL", *c.run_url);
    EXPECT_EQ(resolve_backend_base_url(&env), c.want);
    if (!c.run_url) {
      EXPECT_EQ(resolve_backend_base_url(nullptr), c.want);
    }
  }
}

TEST(NodeCompileCache, SitsUnderTheUsersCacheDirectory) {
  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path().c_str());
  {
    test::ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(node_compile_cache_dir(), (home / ".cache/zelqo/node-compile-cache").string());
  }
  test::ScopedEnv cache("XDG_CACHE_HOME", (home / "xc").c_str());
  EXPECT_EQ(node_compile_cache_dir(), (home / "xc/zelqo/node-compile-cache").string());
  EXPECT_TRUE(fs::is_directory(home / "xc/zelqo/node-compile-cache"));
}

}  // namespace
}  // namespace zq::executors
