// The real program with agents running in their worktrees (the fake agent,
// each with a grandchild in its process group): however the program ends,
// no group outlives it for long. SIGTERM ends them all itself, an agent
// deaf to SIGINT and SIGTERM included; after a kill -9 the next start ends
// what was left.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/project.h"
#include "db/models/repo.h"
#include "db/models/task.h"
#include "db/pool.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "utils/process/process.h"

namespace zq::desktop {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Initialised at namespace scope, so the sandbox is added before the tests run.
[[maybe_unused]] auto* const kAgentShutdownSandbox = test::add_git_sandbox();

// Gives each test its own root with a data directory, a git repository, profiles for the fake
// agents and a database that already holds one project and one repository. All of it is on disk
// before a HeadlessDesktop starts there. The tests start agents over HTTP, learn their process
// groups from files under pids/, then count the groups that are alive before and after the program
// ends.
class AgentShutdown : public ::testing::Test {
 protected:
  // dir_ is declared before root_, so the directory exists when its path is resolved. Paths built
  // from root_ then hold no symbolic links.
  AgentShutdown() : root_(fs::canonical(dir_.path())) {
    fs::create_directories(root_ / "data");
    test::GitRepo source(root_ / "repos" / "api");
    source.write("README.md", "# api\n");
    source.commit_all("first");
    source.add_origin(root_ / "repos" / "api.git");
    fs::create_directories(root_ / "pids");
    const auto hang = test::fake_agent_command(root_ / "hang.jsonl", agent({}));
    // With both signals ignored, this agent ends only by a signal that a process cannot ignore.
    const auto deaf = test::fake_agent_command(root_ / "deaf.jsonl",
                                               agent({R"({"action":"ignore_sigint"})", R"({"action":"ignore_sigterm"})"}));
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before a program reads it.
    std::ofstream(root_ / "data" / "profiles.json")
        << Json{{"executors",
                 {{"DROID",
                   {{"HANG", {{"DROID", {{"base_command_override", hang}}}}},
                    {"DEAF", {{"DROID", {{"base_command_override", deaf}}}}},
                    // What an assistant whose agent is DROID runs.
                    {"DEFAULT", {{"DROID", {{"base_command_override", hang}}}}}}}}}}
               .dump();
    // The tables have to exist before the program's first start, since the project and repository
    // records are written straight into them.
    auto pool = db::Pool::open(db::DBService::base_connect_options(root_ / "data"));
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here throws.
    if (!pool || !db::run_migrations(*pool)) throw std::runtime_error("cannot prepare the database");
    project_id_ = utils::Uuid::new_v4();
    auto repo = db::models::Repo::find_or_create(*pool, source.path(), "api");
    if (!db::models::Project::create(*pool, db::models::CreateProject{"demo", {}, {}, {}}, project_id_) || !repo)
      throw std::runtime_error("cannot write the records");
    repo_id_ = repo->id;
  }

  // The scenario: `first`, then a grandchild, its pid copied to a file of
  // its own under pids/ (the scenario is the same for every agent), then waiting.
  std::vector<std::string> agent(std::vector<std::string> first) const {
    // This step writes grandchild.pid, so it has to come before the copy that reads it. The hang
    // comes last because no later step would be reached.
    first.push_back(Json{{"action", "grandchild"}, {"pid_file", "grandchild.pid"}}.dump());
    // $$ is the pid of the shell that copies, so agents running together write different files:
    // shell 4711 writes pids/4711.pid. The name serves only to keep them apart; the grandchild's
    // pid is the content.
    const std::string copy = "cp grandchild.pid \"" + (root_ / "pids").string() + "/$$.pid\"";
    first.push_back(Json{{"action", "run"}, {"argv", {"sh", "-c", copy}}}.dump());
    first.push_back(R"({"action":"hang"})");
    return first;
  }

  // Starts an agent of `variant` in a new attempt of a new task.
  void start_agent(test::HeadlessDesktop& desktop, const std::string& variant) {
    test::HttpClient client(desktop.port());
    // The new task's id is read from this answer and goes into the attempt request. A failed
    // assertion leaves only this helper, so the test goes on and then fails on the number of
    // groups.
    const auto task = client.request("POST", "/api/tasks", {{"Content-Type", "application/json"}},
                                     Json{{"project_id", project_id_.to_string()}, {"title", "work"}}.dump());
    ASSERT_EQ(task.status, 200u) << task.body;
    const auto attempt = client.request(
        "POST", "/api/task-attempts", {{"Content-Type", "application/json"}},
        Json{{"task_id", Json::parse(task.body)["data"]["id"]},
             {"executor_profile_id", {{"executor", "DROID"}, {"variant", variant}}},
             {"repos", {{{"repo_id", repo_id_.to_string()}, {"target_branch", "main"}}}}}
            .dump());
    ASSERT_EQ(attempt.status, 200u) << attempt.body;
  }

  // Starts a run of a new assistant through its schedule, run at once.
  void start_assistant_run(test::HeadlessDesktop& desktop) {
    test::HttpClient client(desktop.port());
    const test::HeaderList json{{"Content-Type", "application/json"}};
    // No variant is named here, so the DEFAULT profile written in the constructor applies and the
    // agent hangs like HANG.
    const auto assistant = client.request("POST", "/api/ai-agent/assistants", json,
                                          Json{{"name", "scout"}, {"executor_profile_id", "DROID"}}.dump());
    ASSERT_EQ(assistant.status, 200u) << assistant.body;
    const std::string id = Json::parse(assistant.body)["data"]["id"];
    const Json schedule{{"name", "n"}, {"schedule_kind", "every"}, {"schedule_value", "86400"}};
    const auto job = client.request("POST", "/api/ai-agent/assistants/" + id + "/cron-jobs", json, schedule.dump());
    ASSERT_EQ(job.status, 200u) << job.body;
    const std::string job_id = Json::parse(job.body)["data"]["id"];
    // Without this request the test would have to wait until the schedule fell due.
    const auto ran = client.request("POST", "/api/cron/jobs/" + job_id + "/run", {}, "");
    ASSERT_EQ(ran.status, 200u) << ran.body;
  }

  // The process groups of the agents, once `n` have started their grandchildren.
  std::vector<pid_t> agent_groups(std::size_t n) {
    std::vector<pid_t> groups;
    for (auto deadline = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < deadline;) {
      // Each round reads the directory afresh, so a file seen in the last round is not counted
      // twice.
      groups.clear();
      for (const auto& e : fs::directory_iterator(root_ / "pids")) {
        pid_t grandchild = 0;
        // A file may exist before cp has written the pid into it. The read then fails and the file
        // is tried again in the next round.
        if (!(std::ifstream(e.path()) >> grandchild) || grandchild <= 0) continue;
        // The grandchild runs in its agent's process group, so its group id is the agent's. For a
        // pid that no longer exists getpgid gives -1, and the entry is left out.
        if (const pid_t g = ::getpgid(grandchild); g > 0) groups.push_back(g);
      }
      if (groups.size() >= n) break;
      std::this_thread::sleep_for(50ms);
    }
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the latter.
    // More than n groups fails as well as fewer.
    EXPECT_EQ(groups.size(), n) << "not every agent started";
    return groups;
  }

  static std::size_t alive(const std::vector<pid_t>& groups) {
    return static_cast<std::size_t>(std::ranges::count_if(groups, utils::process_group_alive));
  }

  // HOME lies inside the test's root, so the program does not work in the home of whoever runs the
  // tests.
  test::HeadlessDesktopOptions options() const { return {.env = {{"HOME", root_.string()}}}; }

  test::TempDir dir_;
  fs::path root_;
  utils::Uuid project_id_, repo_id_;
};

TEST_F(AgentShutdown, SigtermEndsEveryAgentsGroupAtOnceDeafOnesIncluded) {
  test::HeadlessDesktop desktop(root_, options());
  for (int i = 0; i < 10; ++i) start_agent(desktop, "HANG");
  start_agent(desktop, "DEAF");
  // Ten hanging agents and the deaf one.
  const auto groups = agent_groups(11);
  // Shows that the groups were alive before the stop; without it a count of 0 afterwards would
  // prove nothing.
  ASSERT_EQ(alive(groups), 11u);

  EXPECT_EQ(desktop.stop().code, 0);
  // Checked once, with no waiting: the groups have to be gone by the time the program has exited.
  EXPECT_EQ(alive(groups), 0u) << "process groups outlived the program";
}

TEST_F(AgentShutdown, SigtermEndsTheAgentsOfAssistantRuns) {
  test::HeadlessDesktop desktop(root_, options());
  start_assistant_run(desktop);
  start_agent(desktop, "HANG");
  // One group from the assistant's run and one from the task attempt, so both ways of starting an
  // agent are covered.
  const auto groups = agent_groups(2);
  ASSERT_EQ(alive(groups), 2u);

  EXPECT_EQ(desktop.stop().code, 0);
  EXPECT_EQ(alive(groups), 0u) << "process groups outlived the program";
}

TEST_F(AgentShutdown, AGroupLeftByAKilledProgramIsEndedAtTheNextStart) {
  std::vector<pid_t> groups;
  {
    // The inner scope destroys the killed program's object before another is started on the same
    // root; groups is declared outside so that it outlasts it.
    test::HeadlessDesktop desktop(root_, options());
    start_agent(desktop, "DEAF");
    groups = agent_groups(1);
    // The program gets no chance to end its agents, so the group has to survive for the next start
    // to find.
    desktop.kill_hard();
  }
  ASSERT_EQ(alive(groups), 1u) << "nothing was left to recover";

  test::HeadlessDesktop restarted(root_, options());
  // Unlike after a clean stop, the group may go some time after the start, so it is polled every
  // 50 ms for up to 120 seconds.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (alive(groups) > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(alive(groups), 0u) << "the group left behind still runs";
}

}  // namespace
}  // namespace zq::desktop
