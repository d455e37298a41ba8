// task_tool_server started by an agent inside a workspace of a running
// zelqo-desktop: both real programs, the database written beforehand.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/project.h"
#include "db/models/repo.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "db/pool.h"
#include "tests/support/http_client.h"
#include "tests/support/mcp_process.h"
#include "tests/support/temp_dir.h"
#include "utils/companions.h"
#include "utils/env.h"
#include "utils/process.h"

namespace zq::task_tool_server {
namespace {

namespace fs = std::filesystem;
using WireJson = nlohmann::json;
using namespace std::chrono_literals;

struct Seeded {
  utils::Uuid workspace_id, repo_id;
};

Seeded seed(const fs::path& data_dir, const fs::path& workspace_dir, const fs::path& repo_dir) {
  using namespace db::models;
  auto pool = db::Pool::open(db::DBService::base_connect_options(data_dir));
  if (!pool || !db::run_migrations(*pool)) throw std::runtime_error("cannot prepare the database");
  const auto project_id = utils::Uuid::new_v4();
  const auto task_id = utils::Uuid::new_v4();
  const auto workspace_id = utils::Uuid::new_v4();
  bool ok = Project::create(*pool, CreateProject{"demo", {}, {}, {}}, project_id).has_value();
  auto repo = Repo::find_or_create(*pool, repo_dir, "The API");
  CreateTask task;
  task.project_id = project_id;
  task.title = "Fix the login";
  ok = ok && repo && Task::create(*pool, task, task_id);
  ok = ok && Workspace::create(*pool, CreateWorkspace{"zq/1a2b-fix-login", {}}, workspace_id, task_id);
  ok = ok && Workspace::update_container_ref(*pool, workspace_id, workspace_dir.string());
  ok = ok && WorkspaceRepo::create_many(*pool, workspace_id, {CreateWorkspaceRepo{repo->id, "main", {}}});
  if (!ok) throw std::runtime_error("cannot write the records");
  return Seeded{workspace_id, repo->id};
}

TEST(DesktopBackend, GetContextInsideAWorkspace) {
  auto bin = utils::env::get("ZQ_TEST_BIN_DIR");
  ASSERT_TRUE(bin) << "run through ctest";
  test::TempDir dir;
  const fs::path workspace_dir = fs::canonical(dir.path()) / "worktrees" / "1a2b-fix-login";
  fs::create_directories(workspace_dir);
  fs::create_directories(dir / "repos" / "api");
  fs::create_directories(dir / "data");
  const Seeded seeded = seed(dir / "data", workspace_dir, dir / "repos" / "api");

  utils::SpawnOptions opts;
  opts.argv = {*bin + "/src/desktop/zelqo-desktop", "--headless"};
  opts.env_set = {{"ZQ_DATA_DIR", (dir / "data").string()},
                  {"XDG_RUNTIME_DIR", dir.path().string()},
                  {"TMPDIR", dir.path().string()},  // its workspace clean-up scans only the test's own
                  {"PORT", "0"},
                  {"ZQ_LOG", "warn"}};
  opts.env_unset = {"HOST", "ZQ_FRONTEND_DIR", "ZELQO_WORKTREE_ID"};
  opts.stdout_mode = utils::StdioMode::null;
  opts.stderr_mode = utils::StdioMode::null;
  auto desktop = utils::spawn(opts);
  ASSERT_TRUE(desktop.has_value());
  std::string port;
  for (int i = 0; i < 2400 && port.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(dir / "zelqo" / "zelqo.port") >> port;
  }
  ASSERT_FALSE(port.empty()) << "no port file";
  // An agent starts long after its desktop; the first answers of a backend just
  // started under the sanitizers on a busy machine can miss the 500 ms the
  // server gives its start-up context, so the path is warmed first.
  std::string encoded_ref;
  for (unsigned char c : workspace_dir.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') encoded_ref.push_back(static_cast<char>(c));
    else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      encoded_ref += escaped;
    }
  }
  EXPECT_EQ(test::http_get(static_cast<std::uint16_t>(std::stoi(port)),
                           "/api/containers/attempt-context?ref=" + encoded_ref).status,
            200);

  {
    test::McpProcess mcp({.env = {{"PORT", port}}, .args = {}, .cwd = workspace_dir});
    WireJson init = mcp.handshake();
    EXPECT_TRUE(init["instructions"].get<std::string>().starts_with("Use 'get_context'")) << mcp.log();
    WireJson reply = mcp.call_tool("get_context", WireJson::object());
    ASSERT_EQ(reply["result"]["isError"], false) << reply << mcp.log();
    EXPECT_EQ(WireJson::parse(reply["result"]["content"][0]["text"].get<std::string>()),
              (WireJson{{"organization_id", nullptr},
                    {"project_id", nullptr},
                    {"issue_id", nullptr},
                    {"workspace_id", seeded.workspace_id.to_string()},
                    {"workspace_branch", "zq/1a2b-fix-login"},
                    {"workspace_repos",
                     {{{"repo_id", seeded.repo_id.to_string()}, {"repo_name", "api"}, {"target_branch", "main"}}}}}));

    // Each script update leaves the other scripts as they were; an empty script removes it.
    const auto call = [&](const char* tool, WireJson arguments) {
      arguments["repo_id"] = seeded.repo_id.to_string();
      WireJson answer = mcp.call_tool(tool, arguments);
      EXPECT_EQ(answer["result"]["isError"], false) << tool << answer << mcp.log();
      return WireJson::parse(answer["result"]["content"][0]["text"].get<std::string>());
    };
    call("update_setup_script", {{"script", "npm ci"}});
    call("update_cleanup_script", {{"script", "rm -rf tmp"}});
    WireJson details = call("get_repo", WireJson::object());
    EXPECT_EQ(details["setup_script"], "npm ci");
    EXPECT_EQ(details["cleanup_script"], "rm -rf tmp");
    EXPECT_EQ(details["dev_server_script"], nullptr);
    EXPECT_EQ(details["display_name"], "The API");
    call("update_setup_script", {{"script", ""}});
    details = call("get_repo", WireJson::object());
    EXPECT_EQ(details["setup_script"], nullptr);
    EXPECT_EQ(details["cleanup_script"], "rm -rf tmp");
    EXPECT_TRUE(mcp.finish().success());
  }
  ::kill(*desktop->pid(), SIGTERM);
  EXPECT_TRUE(desktop->wait().success());
}

// The development and install trees put the program where the desktop looks.
TEST(DesktopBackend, DesktopFindsTheBuiltProgram) {
  auto bin = utils::env::get("ZQ_TEST_BIN_DIR");
  ASSERT_TRUE(bin) << "run through ctest";
  test::ScopedEnv no_override("ZQ_MCP_SERVER_BIN", nullptr);
  const fs::path desktop = fs::path(*bin) / "src/desktop/zelqo-desktop";
  EXPECT_EQ(utils::detail::mcp_server_binary_path(desktop, "/nowhere/src/utils"), test::McpProcess::binary());
}

}  // namespace
}  // namespace zq::task_tool_server
