/*
 * Runs agents and scripts through the fixture and checks what a finished attempt sends to two
 * receivers: an analytics capture and a fake remote that records workspace updates. Both arrive
 * some time after the run returns, so the tests poll with eventually and read copies of what has
 * been recorded so far.
 */
#include <gtest/gtest.h>

#include "local_deployment/after_run_fixture.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

class AttemptReport : public test_support::AfterRunFixture {
 protected:
  // Only the analytics flag changes: the rest of the snapshot is put back as it was.
  void allow_analytics(bool allowed) {
    auto settings = deployment_->shared_config()->snapshot();
    settings.analytics_enabled = allowed;
    deployment_->shared_config()->replace(std::move(settings));
  }
  std::vector<test::FakeRequest> captured() const { return capture_.requests(); }
  // Copied under the remote's mutex, so a caller can compare the list while further updates are
  // still being recorded.
  std::vector<remote_records::UpdateWorkspaceRequest> updates() {
    std::lock_guard lock(remote_->mutex);
    return remote_->updates;
  }
};

TEST_F(AttemptReport, AnAgentRunIsToldToAnalyticsAndMirroredToTheSharedApi) {
  const auto ws = repo_workspace({"a", "b"});
  // Two lines in one new file, in repository b alone, give the counts expected at the end: 1 file,
  // 2 added, 0 removed.
  agent_plays("FAKE", {says("done"), writes(worktree(ws, "b") / "new.txt", "one\ntwo\n")});
  const auto s = session(ws);
  const auto run = run_agent(ws, s);

  ASSERT_TRUE(eventually([&] { return captured().size() == 1 && updates().size() == 1; }));
  const auto body = json::parse(captured()[0].body);
  EXPECT_EQ(body["event"], "task_attempt_finished");
  EXPECT_EQ(body["distinct_id"], "user-1");
  std::vector<std::string> keys;
  for (const auto& [key, value] : body["properties"].items()) keys.push_back(key);
  // Keeps the first six keys, so later ones are not checked. With fewer than six, resize pads with
  // empty strings and the comparison fails.
  keys.resize(6);
  EXPECT_EQ(keys, (std::vector<std::string>{"task_id", "project_id", "workspace_id", "session_id", "execution_success",
                                            "exit_code"}));
  const auto& p = body["properties"];
  EXPECT_EQ(p["task_id"], task_id_.to_string());
  EXPECT_EQ(p["project_id"], ExecutionProcess::load_context(pool(), run.id)->project.id.to_string());
  EXPECT_EQ(p["workspace_id"], ws.id.to_string());
  EXPECT_EQ(p["session_id"], s.id.to_string());
  EXPECT_EQ(p["execution_success"], true);
  EXPECT_EQ(p["exit_code"], 0);
  // The change is committed by then, and the statistics count it against the target branch.
  EXPECT_EQ(updates()[0], (remote_records::UpdateWorkspaceRequest{ws.id, std::string("do it"), false, 1u, 2u, 0u}));
}

TEST_F(AttemptReport, OnlyAgentRunsReportAndAnalyticsFollowsTheSetting) {
  const auto ws = repo_workspace({"a"});
  const auto s = session(ws);
  allow_analytics(false);
  run_agent(ws, s);
  // Also a barrier: the first run must be through before analytics is switched on, or its report
  // could be judged by the new setting.
  ASSERT_TRUE(eventually([&] { return updates().size() == 1; })) << "synced without analytics";

  allow_analytics(true);
  run_script(ws, s, "true", ExecutionProcessRunReason::setupscript);
  // A later agent run shows the script's report would have arrived by then.
  run_agent(ws, s);
  ASSERT_TRUE(eventually([&] { return updates().size() == 2; }));
  // One event after three runs: the first agent run had analytics off and the script reports
  // nothing.
  EXPECT_TRUE(eventually([&] { return captured().size() == 1; }));
  EXPECT_EQ(remote_->asked_count(), 2u);

  // A workspace without a directory is mirrored without statistics.
  auto context = *ExecutionProcess::load_context(pool(), runs_of(s.id).back().id);
  // Clears the directory in this local context only. The report is then called directly, without
  // another run, and yields the third update.
  context.workspace.container_ref.reset();
  utils::block_on(report_attempt(*runs_, context));
  ASSERT_TRUE(eventually([&] { return updates().size() == 3; }));
  const auto last = updates().back();
  // Absent differs from zero: the first test expects a present 0 for removed lines.
  EXPECT_TRUE(last.files_changed.is_absent());
  EXPECT_TRUE(last.lines_added.is_absent());
  EXPECT_TRUE(last.lines_removed.is_absent());
}

}  // namespace
}  // namespace zq::local_deployment
