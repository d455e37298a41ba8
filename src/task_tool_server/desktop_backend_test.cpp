// task_tool_server started by an agent against a running zelqo-desktop: both
// real programs, the database written beforehand.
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
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/mcp_process.h"
#include "tests/support/temp_dir.h"
#include "utils/process/companions.h"
#include "utils/process/env.h"

namespace zq::task_tool_server {
namespace {

namespace fs = std::filesystem;
using WireJson = nlohmann::json;
using namespace std::chrono_literals;

[[maybe_unused]] auto* const kDesktopSandbox = test::add_git_sandbox();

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

// The data of a successful GET.
WireJson data_of(const test::HeadlessDesktop& desktop, std::string_view target) {
  auto reply = test::http_get(desktop.port(), target);
  EXPECT_EQ(reply.status, 200u) << target << reply.body;
  return reply.status == 200 ? WireJson::parse(reply.body)["data"] : WireJson();
}

// Every process's command line, for a secret that must not be on one.
std::string all_command_lines() {
  std::string all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
    all.push_back('\n');
  }
  return all;
}

TEST(DesktopBackend, FoundThroughThePortFileTheTaskServerReadsTheTokenBesideIt) {
  test::TempDir dir;
  fs::create_directories(dir / "data");
  test::HeadlessDesktop desktop(dir.path(), {.log_level = "debug", .keep_stderr = true});
  ASSERT_EQ(desktop.token().size(), 43u);
  EXPECT_EQ(test::http_get(desktop.port(), "/api/projects", {}, test::Credentials::none).status, 401u);

  // No port and no token in its environment: the per-user directory has both.
  test::McpProcess mcp({.env = {{"XDG_RUNTIME_DIR", dir.path().string()}}, .args = {}, .cwd = dir.path()});
  mcp.handshake();
  WireJson reply = mcp.call_tool("list_repos", nullptr);
  EXPECT_EQ(reply["result"]["isError"], false) << reply << mcp.log();
  EXPECT_EQ(all_command_lines().find(desktop.token()), std::string::npos);
  EXPECT_TRUE(mcp.finish().success());
  EXPECT_EQ(mcp.log().find(desktop.token()), std::string::npos);
  EXPECT_TRUE(desktop.stop().success());
  EXPECT_NE(desktop.stderr_text().find("/api/session?code="), std::string::npos) << "the browser's one-time link";
  EXPECT_EQ(desktop.stderr_text().find(desktop.token()), std::string::npos);
}

TEST(DesktopBackend, GetContextInsideAWorkspace) {
  test::TempDir dir;
  const fs::path workspace_dir = fs::canonical(dir.path()) / "worktrees" / "1a2b-fix-login";
  fs::create_directories(workspace_dir);
  fs::create_directories(dir / "repos" / "api");
  fs::create_directories(dir / "data");
  const Seeded seeded = seed(dir / "data", workspace_dir, dir / "repos" / "api");

  test::HeadlessDesktop desktop(dir.path());
  const std::string port = desktop.port_text();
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
  EXPECT_EQ(test::http_get(desktop.port(), "/api/containers/attempt-context?ref=" + encoded_ref).status, 200);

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
  EXPECT_TRUE(desktop.stop().success());
}

// The code-search tool in an attempt's worktree: the desktop builds the
// worktree's index with the fake agent as its summary program, and the tool
// shows the search route's data as it is.
TEST(DesktopBackend, PageIndexSearchFromAWorktree) {
  test::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path workspace_dir = root / "worktrees" / "1a2b-fix-login";
  test::GitRepo worktree(workspace_dir / "api");
  worktree.write("Cargo.toml", "[package]\nname = \"api\"\n");
  worktree.write("src/lib.rs", "pub fn login() {}\n");
  worktree.commit_all("api");
  fs::create_directories(root / "repos" / "api");
  fs::create_directories(root / "data");
  seed(root / "data", workspace_dir, root / "repos" / "api");

  fs::create_directories(root / "bin");
  fs::create_symlink(test::fake_agent_path(), root / "bin" / "claude");
  const fs::path scenario = root / "scenario.jsonl";
  const auto answers = [&](const std::vector<std::pair<std::string, std::string>>& rules) {
    std::ofstream out(scenario);
    for (const auto& [match, text] : rules)
      out << WireJson{{"match", match}, {"actions", {{{"action", "print"}, {"text", text}}}}}.dump() << "\n";
  };
  answers({{"PURPOSE summary", R"({"1": ["logs in"]})"},
           {"Summarize each source file", R"({"1": "the login"})"},
           {"Generate a concise description", "\"Auth.\""}});
  // The login environment the desktop restores is the one it was given.
  const fs::path shell = root / "login-shell";
  std::ofstream(shell) << "#!/bin/sh\nexec env -0\n";
  fs::permissions(shell, fs::perms::owner_all);
  test::HeadlessDesktop desktop(root, {.env = {{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                                               {"SHELL", shell.string()},
                                               {"FAKE_AGENT_SCENARIO", scenario.string()}}});
  const std::string repo_dir = (workspace_dir / "api").string();
  auto built = test::HttpClient(desktop.port())
                   .request("POST", "/api/memory/kg/pageindex/build", {{"Content-Type", "application/json"}},
                            WireJson{{"workspace_dir", repo_dir}}.dump());
  ASSERT_EQ(built.status, 200u) << built.body;
  ASSERT_EQ(WireJson::parse(built.body)["data"]["modules_built"], 1) << built.body;
  std::ifstream manifest_file(workspace_dir / "api" / ".zelqo" / "pageindex" / "_manifest.json");
  const std::string file_node = WireJson::parse(manifest_file)["modules"][0]["file_entries"][0]["node_id"];
  answers({{"Select the most relevant", R"({"thinking": "auth", "selected_modules": ["api"]})"},
           {"Document tree structure", WireJson{{"thinking", "here"}, {"node_list", {file_node}}}.dump()}});

  auto direct = test::HttpClient(desktop.port())
                    .request("POST", "/api/memory/kg/pageindex/search", {{"Content-Type", "application/json"}},
                             WireJson{{"workspace_dir", repo_dir}, {"query", "where is login"}}.dump());
  ASSERT_EQ(direct.status, 200u) << direct.body;
  const WireJson expected = WireJson::parse(direct.body)["data"];
  EXPECT_EQ(expected["results"][0]["relevant_nodes"][0]["file_path"], "src/lib.rs");
  {
    test::McpProcess mcp({.env = {{"PORT", desktop.port_text()}}, .args = {}, .cwd = workspace_dir / "api"});
    mcp.handshake();
    WireJson reply = mcp.call_tool("pageindex_search", {{"query", "where is login"}});
    ASSERT_EQ(reply["result"]["isError"], false) << reply << mcp.log();
    EXPECT_EQ(WireJson::parse(reply["result"]["content"][0]["text"].get<std::string>()), expected);
    EXPECT_TRUE(mcp.finish().success());
  }
  EXPECT_TRUE(desktop.stop().success());
}

// An agent asks for a new session: the desktop creates the task in its newest
// project, a worktree of the repository and starts the agent of the chosen
// profile there (the fake agent, which writes a file and then waits).
TEST(DesktopBackend, StartWorkspaceSessionStartsTheAgent) {
  test::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "data");
  test::GitRepo source(root / "repos" / "api");
  source.write("README.md", "# api\n");
  source.commit_all("first");
  source.add_origin(root / "repos" / "api.git");
  const auto command = test::fake_agent_command(
      root / "scenario.jsonl",
      {R"({"action":"write_file","path":"agent-was-here.txt","content":"hello"})", R"({"action":"sleep","ms":300000})"});
  std::ofstream(root / "data" / "profiles.json")
      << WireJson{{"executors", {{"DROID", {{"FAKE", {{"DROID", {{"base_command_override", command}}}}}}}}}}.dump();

  utils::Uuid project_id, repo_id;
  {
    using namespace db::models;
    auto pool = db::Pool::open(db::DBService::base_connect_options(root / "data"));
    ASSERT_TRUE(pool && db::run_migrations(*pool));
    project_id = utils::Uuid::new_v4();
    ASSERT_TRUE(Project::create(*pool, CreateProject{"demo", {}, {}, {}}, project_id));
    auto repo = Repo::find_or_create(*pool, source.path(), "api");
    ASSERT_TRUE(repo);
    repo_id = repo->id;
  }

  test::HeadlessDesktop desktop(root);
  test::McpProcess mcp({.env = {{"PORT", desktop.port_text()}}, .args = {}, .cwd = root});
  mcp.handshake();
  std::string upper_repo_id = repo_id.to_string();
  for (char& c : upper_repo_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WireJson reply = mcp.call_tool("start_workspace_session",
                                 {{"title", "Add a health check"},
                                  {"executor", " droid "},
                                  {"variant", "FAKE"},
                                  {"repos", {{{"repo_id", upper_repo_id}, {"base_branch", "main"}}}}});
  ASSERT_EQ(reply["result"]["isError"], false) << reply << mcp.log();
  const std::string workspace_id =
      WireJson::parse(reply["result"]["content"][0]["text"].get<std::string>())["workspace_id"];

  WireJson attempt;
  for (const auto& w : data_of(desktop, "/api/task-attempts"))
    if (w["id"] == workspace_id) attempt = w;
  ASSERT_TRUE(attempt.is_object()) << "no attempt " << workspace_id;
  const std::string task_id = attempt["task_id"];
  const WireJson task = data_of(desktop, "/api/tasks/" + task_id);
  EXPECT_EQ(task["title"], "Add a health check");
  EXPECT_EQ(task["project_id"], project_id.to_string());

  // The agent runs in the repository's worktree on the attempt's branch.
  bool running = false;
  fs::path worktree;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    const WireJson rows = data_of(desktop, "/api/task-attempts/with-status?task_id=" + task_id);
    if (rows.size() != 1 || !rows[0]["container_ref"].is_string()) continue;
    worktree = fs::path(rows[0]["container_ref"].get<std::string>()) / "api";
    running = rows[0]["is_running"] == true && fs::exists(worktree / "agent-was-here.txt");
  }
  ASSERT_TRUE(running) << "the fake agent never ran in " << worktree;
  EXPECT_EQ(test::GitRepo::at(worktree).git({"branch", "--show-current"}), attempt["branch"].get<std::string>() + "\n");
  EXPECT_TRUE(mcp.finish().success());
  EXPECT_TRUE(desktop.stop().success());
}

// In butler mode without an assistant id the server asks the desktop's
// bootstrap for it before it answers the handshake.
TEST(DesktopBackend, ButlerModeLearnsItsAssistantFromTheBootstrap) {
  test::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "data");
  test::HeadlessDesktop desktop(root);
  {
    test::McpProcess mcp({.env = {{"PORT", desktop.port_text()}, {"ZELQO_BUTLER_MODE", "true"}}, .args = {}, .cwd = root});
    WireJson init = mcp.handshake();
    EXPECT_TRUE(init.contains("serverInfo")) << init << mcp.log();
    EXPECT_NE(mcp.log().find("Auto-fetched assistant_id on attempt 1"), std::string::npos) << mcp.log();
    EXPECT_TRUE(mcp.finish().success());
  }
  const auto assistants = data_of(desktop, "/api/ai-agent/assistants");
  ASSERT_EQ(assistants.size(), 1u) << assistants;
  EXPECT_EQ(assistants[0]["name"], "__zelqo_agent__");
  test::HttpClient client(desktop.port());
  auto again = client.request("POST", "/api/ai-agent/zelqo/bootstrap");
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(WireJson::parse(again.body)["data"]["assistant_id"], assistants[0]["id"]);
  EXPECT_TRUE(desktop.stop().success());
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
