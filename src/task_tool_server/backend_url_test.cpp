#include "task_tool_server/backend_url.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/process/port_file.h"

namespace zq::task_tool_server {
namespace {

constexpr const char* kVariables[] = {"ZELQO_BACKEND_URL", "MCP_HOST", "HOST", "MCP_PORT", "BACKEND_PORT", "PORT"};

class BackendUrl : public ::testing::Test {
 protected:
  BackendUrl() : runtime_env_("XDG_RUNTIME_DIR", runtime_.path().c_str()), worktree_env_("ZELQO_WORKTREE_ID", "t") {
    for (const char* name : kVariables) cleared_.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
  }
  std::string resolve() {
    auto url = utils::block_on(resolve_backend_url());
    return url ? *url : "fails: " + url.error();
  }
  test::TempDir runtime_;
  test::ScopedEnv runtime_env_, worktree_env_;
  std::vector<std::unique_ptr<test::ScopedEnv>> cleared_;
};

TEST_F(BackendUrl, FirstSetVariableWins) {
  using Env = std::vector<std::pair<const char*, const char*>>;
  const std::pair<Env, std::string> cases[] = {
      {{{"ZELQO_BACKEND_URL", "http://x:1/"}, {"MCP_PORT", "bad"}}, "http://x:1/"},
      {{{"ZELQO_BACKEND_URL", ""}}, ""},
      {{{"HOST", "0.0.0.0"}, {"PORT", "19420"}}, "http://0.0.0.0:19420"},
      {{{"MCP_HOST", "localhost"}, {"HOST", "0.0.0.0"}, {"BACKEND_PORT", "+8080"}}, "http://localhost:8080"},
      {{{"MCP_HOST", ""}, {"PORT", "0"}}, "http://:0"},
      {{{"MCP_PORT", "1"}, {"BACKEND_PORT", "2"}, {"PORT", "3"}}, "http://127.0.0.1:1"},
      {{{"MCP_PORT", ""}, {"PORT", "19420"}},
       "fails: Invalid port value '': cannot parse integer from empty string"},
      {{{"BACKEND_PORT", " 80"}}, "fails: Invalid port value ' 80': invalid digit found in string"},
      {{{"PORT", "80 "}}, "fails: Invalid port value '80 ': invalid digit found in string"},
      {{{"PORT", "-"}}, "fails: Invalid port value '-': invalid digit found in string"},
      {{{"PORT", "65536"}}, "fails: Invalid port value '65536': number too large to fit in target type"},
  };
  for (const auto& [env, want] : cases) {
    std::vector<std::unique_ptr<test::ScopedEnv>> set;
    for (auto [name, value] : env) set.push_back(std::make_unique<test::ScopedEnv>(name, value));
    EXPECT_EQ(resolve(), want) << want;
  }
}

TEST_F(BackendUrl, PasswordsStayOutOfTheLog) {
  test::LogCapture log;
  {
    test::ScopedEnv url("ZELQO_BACKEND_URL", "http://me:s3cret@127.0.0.1:9/");
    EXPECT_EQ(resolve(), "http://me:s3cret@127.0.0.1:9/");
  }
  test::ScopedEnv host("HOST", "me:s3cret@127.0.0.1");
  test::ScopedEnv port("PORT", "9");
  EXPECT_EQ(resolve(), "http://me:s3cret@127.0.0.1:9");
  EXPECT_NE(log.text().find("Using backend URL: http://127.0.0.1:9"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("s3cret"), std::string::npos) << log.text();
}

TEST_F(BackendUrl, PortFileWhenNoPortVariable) {
  EXPECT_EQ(resolve(), "fails: No such file or directory");
  ASSERT_TRUE(utils::write_port_file("zelqo", 1));
  std::ofstream(utils::port_file_path("zelqo"), std::ios::trunc) << "19421\n";
  test::ScopedEnv host("HOST", "10.0.0.2");
  EXPECT_EQ(resolve(), "http://10.0.0.2:19421");
  std::ofstream(utils::port_file_path("zelqo"), std::ios::trunc) << "19421x";
  EXPECT_EQ(resolve(), "fails: invalid digit found in string");
}

}  // namespace
}  // namespace zq::task_tool_server
