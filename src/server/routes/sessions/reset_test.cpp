/*
 * Drives the reset and switch-executor routes over HTTP and checks their effect on run records,
 * worktree files and the request handed to the agent. The reset tests play two scripted agent runs
 * that leave one file each per repository, so the files still present show how far the worktrees
 * went back. The switch tests write finished turns straight into the database, which lets them
 * choose the exact number of turns without running an agent for each. Runs started through the
 * routes are settled before their final status is read.
 */
#include "db/models/coding_agent_turn.h"
#include "db/models/session.h"
#include "server/routes/sessions/session_routes_fixture.h"

#include <fmt/format.h>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class SessionReset : public SessionRoutesTest {
 protected:
  // A session of two runs in `a`, each adding a file to every repository ("first.txt", then "second.txt").
  std::pair<Json, Json> two_runs(Attempt& a, const utils::Uuid& session) {
    // One write per worktree is gathered into a single script, so each run changes every
    // repository of the attempt at once.
    std::vector<Json> first, second;
    for (const auto& [name, dir] : a.worktrees) {
      first.push_back(writes(dir / "first.txt"));
      second.push_back(writes(dir / "second.txt"));
    }
    // The script has to be in place before the follow-up that plays it, hence the alternation of
    // agent_plays and follow_up_and_settle.
    agent_plays("FAKE", claude_run(first));
    auto one = follow_up_and_settle(session, "first");
    agent_plays("FAKE", claude_run(second));
    auto two = follow_up_and_settle(session, "second");
    // Later follow-ups get a script without changes; otherwise they would replay the last one and
    // write second.txt again after a reset.
    agent_plays("FAKE", claude_scenarios::no_change());
    return {one, two};
  }
  test::HttpReply reset(const utils::Uuid& session, Json body) {
    return call("POST", "/api/sessions/" + session.to_string() + "/reset", std::move(body));
  }
  // One flag per run, in the order runs_of gives them, so a whole session can be compared in one
  // go.
  std::vector<bool> dropped(const utils::Uuid& session) {
    std::vector<bool> out;
    for (const auto& run : runs_of(session)) out.push_back(run.dropped);
    return out;
  }
};

TEST_F(SessionReset, ToTheFirstRunDropsAllAndTheNextFollowUpStartsOver) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  auto [one, two] = two_runs(a, session);

  // A successful reset carries no data, which reaches the client as null.
  EXPECT_TRUE(data(reset(session, {{"process_id", one["id"]}})).is_null());
  // The expected size is taken from the records, so the check holds for however many runs the
  // session has.
  EXPECT_EQ(dropped(session), std::vector<bool>(runs_of(session).size(), true));
  // The target run is undone as well: the worktree returns to its state before the first run, so
  // even first.txt is gone.
  EXPECT_FALSE(fs::exists(a.worktrees["api"] / "first.txt"));
  EXPECT_FALSE(fs::exists(a.worktrees["api"] / "second.txt"));

  auto next = follow_up_and_settle(session, "from the start");
  // With every run dropped there is no agent conversation left to continue, so the follow-up is
  // sent as an initial request.
  EXPECT_EQ(request_of(next)["type"], "CodingAgentInitialRequest");
}

TEST_F(SessionReset, WithoutGitResetOnlyDropsRuns) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  auto [one, two] = two_runs(a, session);
  const auto kept = runs_of(session).size();

  // Leaves force_when_dirty out, which therefore counts as false; it has no bearing here because
  // git is not touched.
  EXPECT_EQ(reset(session, {{"process_id", two["id"]}, {"perform_git_reset", false}}).status, 200u);
  EXPECT_TRUE(fs::exists(a.worktrees["api"] / "second.txt"));
  // The target run is dropped and exactly one run before it stays: of 2 runs, 2 - 1 = 1 is
  // dropped. The cast matches the signed result of std::ranges::count.
  EXPECT_EQ(std::ranges::count(dropped(session), true), static_cast<long>(kept - 1));
}

TEST_F(SessionReset, OneDirtyWorktreeKeepsEveryWorktreeUnlessForced) {
  auto a = attempt({"api", "web"});
  const auto session = open_session(a.workspace_id);
  auto [one, two] = two_runs(a, session);
  // Makes web dirty and leaves api clean. The temporary stream closes at the end of this
  // statement, so the edit is on disk before the reset looks at the worktree.
  std::ofstream(a.worktrees["web"] / "README.md") << "unsaved edit\n";

  // A dirty worktree is no error to the client: the answer is 200 although no files were reset.
  EXPECT_EQ(reset(session, {{"process_id", two["id"]}}).status, 200u);
  EXPECT_TRUE(fs::exists(a.worktrees["api"] / "second.txt")) << "the clean worktree is left too";
  EXPECT_TRUE(fs::exists(a.worktrees["web"] / "second.txt"));
  EXPECT_TRUE(runs_of(session).back().dropped) << "the runs are dropped all the same";

  // Names the same run again, although it is already dropped; the forced call still resets the
  // files, so a client can retry after the dirty case.
  EXPECT_EQ(reset(session, {{"process_id", two["id"]}, {"force_when_dirty", true}}).status, 200u);
  EXPECT_FALSE(fs::exists(a.worktrees["api"] / "second.txt"));
  EXPECT_FALSE(fs::exists(a.worktrees["web"] / "second.txt"));
  // Going back to the second run means the state just before it, which still contains the first
  // run's file.
  EXPECT_TRUE(fs::exists(a.worktrees["web"] / "first.txt"));
}

TEST_F(SessionReset, ARunOfAnotherSessionAnswers500AndChangesNothing) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  auto first = follow_up_and_settle(session, "first");
  // The second session shares the workspace, so the refusal can only come from the run belonging
  // to a different session.
  const auto other = open_session(a.workspace_id);
  auto refused = reset(other, {{"process_id", first["id"]}});
  EXPECT_EQ(refused.status, 500u);
  // The client sees a general message; the mismatch itself is not spelled out in the answer.
  EXPECT_EQ(refusal(refused), "An internal error occurred. Please try again.");
  EXPECT_FALSE(runs_of(session).front().dropped);
  // An unknown session id is answered with 404 by the loading layer, before the reset handler
  // runs.
  EXPECT_EQ(reset(utils::Uuid::new_v4(), {{"process_id", first["id"]}}).status, 404u);
}

// Shared set-up for the hand-off tests: a source session of chosen length, and the call that
// switches it to the fake Claude profile.
class SessionSwitch : public SessionRoutesTest {
 protected:
  // A session of `n` finished agent turns "prompt i" / "summary i", straight in the records.
  utils::Uuid session_with_turns(const utils::Uuid& workspace_id, int n, std::optional<std::string> executor) {
    auto id = utils::Uuid::new_v4();
    // A missing executor is stored as NULL, the case the hand-off text names "Unknown".
    sql("INSERT INTO sessions (id, workspace_id, executor) VALUES (?, ?, ?)", id, workspace_id, executor);
    // Counts from 1 so that the texts match the hand-off's turn numbers; n = 0 gives a session
    // without turns.
    for (int i = 1; i <= n; ++i) {
      auto process = utils::Uuid::new_v4();
      sql("INSERT INTO execution_processes (id, session_id, run_reason, status, created_at) "
          "VALUES (?, ?, 'codingagent', 'completed', strftime('%Y-%m-%d %H:%M:%f', 'now', ?))",
          process, id, fmt::format("+{} seconds", i));
      // Turns are read in their creation order: rows written within one clock tick would tie.
      sql("INSERT INTO coding_agent_turns (id, execution_process_id, prompt, summary, created_at) "
          "VALUES (?, ?, ?, ?, strftime('%Y-%m-%d %H:%M:%f', 'now', ?))",
          utils::Uuid::new_v4(), process, fmt::format("prompt {}", i), fmt::format("summary {}", i),
          fmt::format("+{} seconds", i));
    }
    return id;
  }
  test::HttpReply switch_to(const utils::Uuid& source, const utils::Uuid& workspace, Json extra = Json::object()) {
    Json body{{"source_session_id", source.to_string()},
              {"workspace_id", workspace.to_string()},
              {"target_executor_profile_id", claude()}};
    // Merged last, so extra can add fields such as additional_prompt and also replace one of the
    // defaults above.
    body.update(extra);
    return call("POST", "/api/sessions/switch-executor", body);
  }
};

TEST_F(SessionSwitch, HandsElevenTurnsOverToANewSessionOfTheTargetAgent) {
  auto a = attempt();
  // Eleven turns are enough to show both forms: turns 1, 9, 10 and 11 are expected in full, while
  // turn 2 appears only as a summary line.
  const auto source = session_with_turns(a.workspace_id, 11, std::nullopt);

  auto process = data(switch_to(source, a.workspace_id, {{"additional_prompt", "  mind the tests \n"}}));
  const auto prompt = request_of(process)["prompt"].get<std::string>();
  EXPECT_EQ(request_of(process)["type"], "CodingAgentInitialRequest");
  EXPECT_TRUE(prompt.starts_with("CONTEXT HANDOFF")) << prompt;
  EXPECT_NE(prompt.find("Session work"), std::string::npos) << "the task's prompt";
  EXPECT_NE(prompt.find("using Unknown"), std::string::npos) << "a source without executor";
  EXPECT_NE(prompt.find("on branch `" + workspace_row(a.workspace_id)->branch + "`"), std::string::npos);
  // The colon keeps the numbers apart: "Turn 1:" does not match inside "Turn 11:", so each of the
  // four turns is truly looked for.
  for (int full : {1, 9, 10, 11}) EXPECT_NE(prompt.find(fmt::format("Turn {}:\n  User: prompt {}\n", full, full)), std::string::npos) << full;
  EXPECT_EQ(prompt.find("Turn 2:"), std::string::npos) << "the middle turns are summarised";
  EXPECT_NE(prompt.find("- summary 2\n"), std::string::npos);
  // The blanks and the newline around the extra text are trimmed, and it has to be the very end of
  // the prompt.
  EXPECT_TRUE(prompt.ends_with("\n\nAdditional instructions from user:\nmind the tests")) << prompt;

  const auto session = *utils::Uuid::parse(process["session_id"].get<std::string>());
  auto created = *db::models::Session::find_by_id(state_->db.pool(), session);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->executor, "CLAUDE_CODE");
  EXPECT_EQ(created->parent_session_id, source);
  // The switch answers as soon as the run is started, so the status is read only after the run has
  // settled.
  settle(session);
  EXPECT_EQ(runs_of(session).front().status, db::models::ExecutionProcessStatus::completed);
}

TEST_F(SessionSwitch, IgnoresABlankAdditionalPromptAndRefusesASourceWithoutTurns) {
  auto a = attempt();
  auto process = data(switch_to(session_with_turns(a.workspace_id, 1, "AMP"), a.workspace_id,
                                {{"additional_prompt", " \n\t "}}));
  const auto prompt = request_of(process)["prompt"].get<std::string>();
  EXPECT_NE(prompt.find("using AMP"), std::string::npos);
  EXPECT_EQ(prompt.find("Additional instructions"), std::string::npos);
  settle(*utils::Uuid::parse(process["session_id"].get<std::string>()));

  // Counted after the first switch, so that its sessions are already included. The source made on
  // the next line adds one; a session created by the refused switch would make it two.
  const auto sessions = count("SELECT COUNT(*) FROM sessions");
  auto empty = switch_to(session_with_turns(a.workspace_id, 0, "AMP"), a.workspace_id);
  EXPECT_EQ(empty.status, 400u);
  EXPECT_EQ(refusal(empty), "Context handoff failed: Source session has no turns to hand off");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), sessions + 1) << "only the source was added";

  // Both ids are unknown, and the answer names the workspace because it is looked up before the
  // source session is read.
  auto nowhere = switch_to(utils::Uuid::new_v4(), utils::Uuid::new_v4());
  EXPECT_EQ(nowhere.status, 400u);
  EXPECT_EQ(refusal(nowhere), "Workspace not found");
}

}  // namespace
}  // namespace zq::server::routes::testing
