/*
 * Posts to the review route and checks the prompt, the context and the conversation id in the
 * stored request, as well as the refusal while another run is active. Worktrees are real git
 * checkouts, so the expected base commits are read with git and not written down. Because a
 * running review blocks the next one in its workspace, the tests settle each review before they
 * start another there.
 */
#include "server/routes/analytics_collector.h"
#include "server/routes/sessions/session_routes_fixture.h"
#include "utils/text/text.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class SessionReview : public SessionRoutesTest {
 protected:
  test::HttpReply review(const utils::Uuid& session, Json body) {
    return call("POST", "/api/sessions/" + session.to_string() + "/review", std::move(body));
  }
};

TEST_F(SessionReview, NamesEachRepositorysBaseCommitInDisplayNameOrder) {
  // The collector is set up on the state first and the server rebuilt afterwards, so the routes
  // are made from the state as the collector left it.
  AnalyticsCollector analytics(*state_);
  server_.emplace(router(*state_));
  // Created in reverse alphabetical order, so alpha coming first in the prompt cannot be an
  // accident of insertion order.
  auto a = attempt({"zeta", "alpha"});
  const auto session = open_session(a.workspace_id);
  // Nothing is committed to main after the attempt branched off, so main's tip is also the merge
  // base the route finds.
  const auto base = [&](const std::string& name) { return test::run_git(a.worktrees[name], {"rev-parse", "main"}); };
  auto block = [&](const std::string& name) {
    auto commit = std::string(utils::trim_whitespace(base(name)));
    return "Repository: " + name + "\nReview all changes from base commit " + commit + " to HEAD.\nUse `git diff " +
           commit + "..HEAD` to see the changes.\n\n";
  };

  auto process = data(review(session, {{"executor_profile_id", claude()},
                                       {"additional_prompt", "Focus on errors."},
                                       {"use_all_workspace_commits", true}}));
  const auto request = request_of(process);
  EXPECT_EQ(request["type"], "ReviewRequest");
  // Compared as a whole, which fixes the order of the parts: opening line, one block per
  // repository, then the user's text.
  EXPECT_EQ(request["prompt"], "Please review the code changes.\n\n" + block("alpha") + block("zeta") + "Focus on errors.");
  ASSERT_EQ(request["context"].size(), 2u);
  EXPECT_EQ(request["context"][0]["repo_name"], "alpha");
  // No agent has run in this session yet, so there is no conversation to resume.
  EXPECT_TRUE(request["session_id"].is_null());
  settle(session);
  EXPECT_EQ(runs_of(session).front().status, db::models::ExecutionProcessStatus::completed);

  auto started = analytics.only("review_started");
  EXPECT_EQ(started["executor"], "CLAUDE_CODE");
  EXPECT_EQ(started["variant"], "FAKE");
  EXPECT_EQ(started["resumed_session"], false);

  // Now the session holds the agent's conversation, which the next review continues.
  auto again = data(review(session, {{"executor_profile_id", claude()}}));
  EXPECT_EQ(request_of(again)["session_id"], claude_scenarios::kSessionId);
  settle(session);
}

TEST_F(SessionReview, NoBaseCommitFoundIsTheSameAsTheFlagOff) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  // With a target branch that does not exist, no merge base can be found for the only repository.
  sql("UPDATE workspace_repos SET target_branch = 'gone' WHERE workspace_id = ?", a.workspace_id);
  Json prompts;
  // The run with the flag off comes first, so prompts[0] is the yardstick for prompts[1].
  for (bool all : {false, true}) {
    auto process = data(review(session, {{"executor_profile_id", claude()},
                                         {"additional_prompt", "Extra."},
                                         {"use_all_workspace_commits", all}}));
    EXPECT_TRUE(request_of(process)["context"].is_null());
    prompts.push_back(request_of(process)["prompt"]);
    settle(session);
  }
  EXPECT_EQ(prompts[0], "Please review the code changes.\n\nExtra.");
  EXPECT_EQ(prompts[1], prompts[0]);
}

TEST_F(SessionReview, ARunningScriptBlocksAReviewAndADevServerDoesNot) {
  auto run = running_script("sleep 30");
  auto blocked = review(run.session_id, {{"executor_profile_id", claude()}});
  EXPECT_EQ(blocked.status, 200u);
  EXPECT_EQ(Json::parse(blocked.body),
            Json({{"success", false}, {"data", nullptr}, {"error_data", {{"type", "process_already_running"}}}, {"message", nullptr}}));
  // The one run is the script itself.
  EXPECT_EQ(runs_of(run.session_id).size(), 1u) << "nothing started";

  auto a = attempt({"web"});
  const auto session = open_session(a.workspace_id);
  // Just a record with status running and no process behind it, which is enough for the busy check
  // to see.
  sql("INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, 'devserver', 'running')",
      utils::Uuid::new_v4(), session);
  auto started = data(review(session, {{"executor_profile_id", claude()}}));
  EXPECT_EQ(request_of(started)["type"], "ReviewRequest");
  settle(session);
  sql("UPDATE execution_processes SET status = 'completed' WHERE run_reason = 'devserver'");  // no child to stop
}

}  // namespace
}  // namespace zq::server::routes::testing
