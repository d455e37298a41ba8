/*
 * Drives the script and dev server routes through the API against real worktrees and shell
 * scripts, then checks the answers, the stored action chains, the process rows and the analytics
 * events. Script runs go on after the answer, so the tests poll the files and rows they leave
 * before moving on. Most tests remove the attempt's own session first, which makes the first
 * request create one.
 */
#include "server/routes/task_attempts/script_routes_fixture.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ScriptRoutes : public ScriptRoutesTest {
 protected:
  // `field` goes into the statement as text, so it must be a column name written in the test; the
  // script is bound. No value stores NULL, which is unset, while "" is set but empty.
  void set_script(const utils::Uuid& repo, const std::string& field, const std::optional<std::string>& script) {
    sql("UPDATE repos SET " + field + " = ? WHERE id = ?", script, repo);
  }
  // Reduces a link of the chain to its script, context and working directory, so that one
  // comparison covers all three.
  static Json script_link(const Json& link) {
    return {link["typ"]["script"], link["typ"]["context"], link["typ"]["working_dir"]};
  }
  // Ordered, because the tests compare the dumped text: the keys must stand in the order in which
  // the route sends them.
  nlohmann::ordered_json scope(const utils::Uuid& project_id, const utils::Uuid& workspace_id) {
    return {{"task_id", workspace_row(workspace_id)->task_id.to_string()},
            {"project_id", project_id.to_string()},
            {"workspace_id", workspace_id.to_string()}};
  }
  // The whole body, byte for byte, so a change in key order or an added field fails the test too.
  static std::string refusal_body(std::string_view type) {
    return R"({"success":false,"data":null,"error_data":{"type":")" + std::string(type) + R"("},"message":null})";
  }
};

// The repositories are attached as zeta, mid, alpha, so the expected chain alpha, mid, zeta can't
// come from the order of attachment.
TEST_F(ScriptRoutes, ScriptsOfEveryRepositoryRunOneAfterAnotherInDisplayNameOrder) {
  auto zeta = source("zeta"), mid = source("mid"), alpha = source("alpha");
  const auto p = project();
  const auto ws = made_attempt({zeta.id, mid.id, alpha.id}, p);
  // Otherwise the request would join the session left by the attempt's own start, and the check
  // for a session without executor would prove nothing.
  forget_sessions(ws);
  // Set only after the attempt's own start is over, so that the files can come only from the
  // request below.
  set_script(zeta.id, "setup_script", "echo zeta > ran.txt");
  set_script(mid.id, "setup_script", "");  // empty, yet set
  set_script(alpha.id, "setup_script", "echo alpha > ran.txt");

  auto process = data(send("POST", attempt_path(ws, "/run-setup-script")));
  EXPECT_EQ(process["run_reason"], "setupscript");
  const auto chain = action_of(process["id"]);
  EXPECT_EQ(script_link(chain), Json({"echo alpha > ran.txt", "SetupScript", "alpha"}));
  EXPECT_EQ(script_link(chain["next_action"]), Json({"", "SetupScript", "mid"}));
  EXPECT_EQ(script_link(chain["next_action"]["next_action"]), Json({"echo zeta > ran.txt", "SetupScript", "zeta"}));
  EXPECT_TRUE(chain["next_action"]["next_action"]["next_action"].is_null());
  const fs::path dir = dir_of(ws);
  // Both halves are needed. Nothing may be running for a moment between two links, and the file
  // can exist while its process still counts as running, which would get the archive request below
  // refused.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "zeta" / "ran.txt") && running(ws, "setupscript") == 0; }))
      << "the chain reaches the last repository";
  EXPECT_TRUE(fs::exists(dir / "alpha" / "ran.txt"));
  const auto session = process["session_id"].get<std::string>();
  // The column is NULL for a script's session; coalesce turns that into a string that can be
  // compared.
  EXPECT_EQ(text("SELECT coalesce(executor, 'none') FROM sessions WHERE workspace_id = ?", ws), "none");
  EXPECT_EQ(analytics_.only("setup_script_executed").dump(), scope(p, ws).dump());

  // A second run joins the session the first one made.
  set_script(alpha.id, "archive_script", "echo archived > archived.txt");
  auto archived = data(send("POST", attempt_path(ws, "/run-archive-script")));
  EXPECT_EQ(archived["session_id"], session);
  EXPECT_EQ(archived["run_reason"], "archivescript");
  EXPECT_EQ(script_link(action_of(archived["id"])), Json({"echo archived > archived.txt", "ArchiveScript", "alpha"}));
  // Waits for the end as well as the file, so the clean-up request is refused for its missing
  // script and not for a running process.
  EXPECT_TRUE(eventually([&] { return fs::exists(dir / "alpha" / "archived.txt") && running(ws, "archivescript") == 0; }));
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE workspace_id = ?", ws), 1);

  auto none = send("POST", attempt_path(ws, "/run-cleanup-script"));
  EXPECT_EQ(none.status, 200u);
  EXPECT_EQ(none.body, refusal_body("no_script_configured"));
}

TEST_F(ScriptRoutes, ARunningAgentHoldsBackScriptsButNotDevServers) {
  auto api = source("api");
  // All three scripts are set, so a missing one can't be the reason for the refusals below. They
  // are set before the attempt is made, which is why its start runs the setup script.
  for (const auto* field : {"setup_script", "cleanup_script", "archive_script"}) set_script(api.id, field, "true");
  set_script(api.id, "dev_server_script", "sleep 60");
  auto created = data(create_attempt(task(project()), Json::array({repo_input(api.id)}),
                                     {{"executor", "DROID"}, {"variant", "HANG"}}));
  const auto ws = *utils::Uuid::parse(created["id"].get<std::string>());
  ASSERT_TRUE(eventually([&] { return running(ws, "codingagent") == 1; })) << "the fake agent runs";
  // Its start ran the setup script first: wait for it so that only the agent runs.
  ASSERT_TRUE(eventually([&] { return running(ws, "setupscript") == 0; }));

  // The agent hangs until it is killed, so it is still running for all three requests.
  for (const auto* route : {"/run-setup-script", "/run-cleanup-script", "/run-archive-script"}) {
    auto refused = send("POST", attempt_path(ws, route));
    EXPECT_EQ(refused.status, 200u) << route;
    EXPECT_EQ(refused.body, refusal_body("process_already_running")) << route;
  }
  auto servers = data(send("POST", attempt_path(ws, "/start-dev-server")));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["run_reason"], "devserver");

  // Once only the dev server runs, the scripts may start.
  EXPECT_TRUE(data(send("POST", attempt_path(ws, "/stop"))).is_null());
  // Counts every run reason except the dev server's, as the route's own check does; a clean-up
  // request sent earlier could still be refused.
  ASSERT_TRUE(eventually([&] {
    return count("SELECT count(*) FROM execution_processes p JOIN sessions s ON s.id = p.session_id"
                 " WHERE s.workspace_id = ? AND p.run_reason != 'devserver' AND p.status = 'running'",
                 ws) == 0;
  }));
  auto cleanup = data(send("POST", attempt_path(ws, "/run-cleanup-script")));
  EXPECT_EQ(cleanup["run_reason"], "cleanupscript");
  // The stop ended the agent but left the dev server alone, and the clean-up script started beside
  // it.
  EXPECT_EQ(status_of(servers[0]["id"]), "running");
}

// Two workspaces share one project: `busy` has two repositories with a dev server script and one
// without, `bare` has none with a script. Three requests follow: a start, a refusal that still
// stops the servers, and a new start.
TEST_F(ScriptRoutes, DevServersOfTheWholeProjectAreStoppedBeforeNewOnesStart) {
  auto api = source("api"), web = source("web"), docs = source("docs"), lone = source("lone");
  set_script(api.id, "dev_server_script", "sleep 60");
  set_script(web.id, "dev_server_script", "sleep 61");
  const auto p = project();
  const auto busy = made_attempt({web.id, docs.id, api.id}, p);
  const auto bare = made_attempt({lone.id}, p);
  forget_sessions(busy);

  auto first = data(send("POST", attempt_path(busy, "/start-dev-server")));
  ASSERT_EQ(first.size(), 2u) << "one per repository with a dev server script";
  EXPECT_EQ(script_link(action_of(first[0]["id"])), Json({"sleep 60", "DevServer", "api"}));
  EXPECT_EQ(script_link(action_of(first[1]["id"])), Json({"sleep 61", "DevServer", "web"}));
  EXPECT_EQ(first[0]["session_id"], first[1]["session_id"]);
  EXPECT_EQ(text("SELECT executor FROM sessions WHERE workspace_id = ?", busy), "dev-server");
  EXPECT_TRUE(action_of(first[0]["id"])["next_action"].is_null()) << "dev servers are not chained";

  // Must exist before the request whose log lines it is to catch.
  test::LogCapture logs;
  auto refused = send("POST", attempt_path(bare, "/start-dev-server"));
  EXPECT_EQ(refusal(refused), "No dev server script configured for any repository in this workspace");
  EXPECT_TRUE(parsed(refused)["error_data"].is_null());
  for (const auto& server : first) {
    // No polling needed: the route awaits each stop before it answers.
    EXPECT_EQ(status_of(server["id"]), "killed");
    EXPECT_EQ(logs.count("Stopping existing dev server " + server["id"].get<std::string>() + " for project " +
                         p.to_string()),
              1)
        << logs.text();
  }

  auto again = data(send("POST", attempt_path(busy, "/start-dev-server")));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0]["session_id"], first[0]["session_id"]) << "the session is reused";
  EXPECT_EQ(running(busy, "devserver"), 2);
  // Three requests but two events: the refused one sends none, and each start sends one although
  // it starts two servers.
  const auto started = analytics_.named("dev_server_started", 2);
  EXPECT_EQ(started.size(), 2u);
  for (const auto& e : started) {
    EXPECT_EQ(e.properties["workspace_id"], busy.to_string());
    EXPECT_EQ(e.properties["project_id"], p.to_string());
  }
}

// Six requests at once for one project. The project's lock lines them up, so the second stops the
// first one's server, the third the second's, and so on; all six are answered and only the last
// server is left.
TEST_F(ScriptRoutes, ConcurrentDevServerStartsLeaveOneServerRunning) {
  auto api = source("api");
  set_script(api.id, "dev_server_script", "sleep 60");
  const auto ws = made_attempt({api.id});
  forget_sessions(ws);

  std::vector<std::thread> clients;
  // Atomic because the six client threads all add to it.
  std::atomic<int> answered{0};
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&] {
      if (send("POST", attempt_path(ws, "/start-dev-server")).status == 200) ++answered;
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered, 6);
  EXPECT_EQ(running(ws, "devserver"), 1);
}

}  // namespace
}  // namespace zq::server::routes::testing
