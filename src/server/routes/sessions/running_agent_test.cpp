// What the routes do to an attempt whose agent is still running: a hanging
// fake agent with a grandchild in its process group.
#include "server/routes/sessions/session_routes_fixture.h"
#include "utils/process/process.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class RunningAgent : public SessionRoutesTest {
 protected:
  // A session of `a` whose agent hangs after starting a grandchild; its process group.
  pid_t hanging_agent(const utils::Uuid& session) {
    // Named after the session, so two hanging agents in one test would not read each other's pid.
    const auto pid_file = tmp_.path() / ("grandchild-" + session.to_string());
    agent_plays("HANG", claude_scenarios::grandchild({}, pid_file));
    data(follow_up(session, {{"prompt", "work"}, {"executor_profile_id", claude("HANG")}}));
    pid_t grandchild = 0;
    // The file is opened afresh on each try, because it may be absent or still empty at first; the
    // wait ends once a positive pid can be read.
    EXPECT_TRUE(eventually([&] { return (std::ifstream(pid_file) >> grandchild) && grandchild > 0; }));
    // The grandchild's group is the agent's too, so one id covers both. Without a pid the result
    // is -1, which callers have to check.
    return grandchild > 0 ? ::getpgid(grandchild) : -1;
  }
  utils::Uuid project_of(const utils::Uuid& workspace_id) {
    auto id = db::fetch_one<utils::Uuid>(
        state_->db.pool(), "SELECT t.project_id FROM tasks t JOIN workspaces w ON w.task_id = t.id WHERE w.id = ?",
        workspace_id);
    EXPECT_TRUE(id);
    return id ? *id : utils::Uuid{};
  }
};

TEST_F(RunningAgent, DeletingItsProjectEndsTheAgentsWholeGroupAndItsWorktree) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  const pid_t group = hanging_agent(session);
  // Stops the test on -1, before that value could be used as a process group.
  ASSERT_GT(group, 0);
  // Proves the group was alive beforehand; otherwise the check after the deletion would pass
  // without showing anything.
  ASSERT_TRUE(utils::process_group_alive(group));

  auto deleted = call("DELETE", "/api/projects/" + project_of(a.workspace_id).to_string());
  EXPECT_EQ(deleted.status, 200u) << deleted.body;
  // Checked at once, without waiting: the group has to be gone by the time the deletion answers.
  // The worktree may disappear a little later, so that check polls.
  EXPECT_FALSE(utils::process_group_alive(group)) << "the agent or its grandchild outlived its project";
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(a.dir); })) << a.dir;
  EXPECT_EQ(count("SELECT count(*) FROM execution_processes"), 0);
}

TEST_F(RunningAgent, FollowUpsWhileItRunsAreRefusedAndConcurrentOnesStartOneAgent) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  agent_plays("HANG", claude_scenarios::grandchild({}, tmp_.path() / "grandchild.pid"));

  // Atomic, since eight client threads count at the same time.
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      auto r = follow_up(session, {{"prompt", "work"}, {"executor_profile_id", claude("HANG")}});
      // Parsing without exceptions matters here, as one escaping a thread would end the whole test
      // program.
      const auto j = Json::parse(r.body, nullptr, false);
      // Any other answer counts on neither side, so the totals below would miss 1 + 7 = 8.
      if (r.status != 200u || !j.is_object()) return;
      if (j["success"] == true) ++started;
      if (j["error_data"] == Json{{"type", "process_already_running"}}) ++refused;
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(runs_of(session).size(), 1u);

  // Sent after all clients are done, so this refusal comes from the agent still running and not
  // from the race.
  auto later = follow_up(session, {{"prompt", "more"}, {"executor_profile_id", claude("HANG")}});
  EXPECT_EQ(parsed(later)["error_data"], Json({{"type", "process_already_running"}})) << later.body;
  EXPECT_EQ(runs_of(session).size(), 1u);
}

}  // namespace
}  // namespace zq::server::routes::testing
