/*
 * Runs the monitor against a migrated database and a container host, with a scripted gh playing
 * the git host and recorders taking the outgoing reports. A test makes its rows with open_pr,
 * scripts gh's answers, then either drives passes itself through monitor() and pass() or lets
 * spawned() run the loop. Database state is read straight after a pass, since the pass has
 * finished by then. Reports to the shared API and to analytics arrive in the background, so
 * upserts() and merged_events() poll for them. Log lines are part of the behaviour checked.
 */
#include "services/attempts/pr_monitor/pr_monitor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "db/models/task.h"
#include "db/models/workspace.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/fake_cli/fake_cli.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/recording_services.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"

namespace zq::services::pr_monitor {
namespace {

using db::models::TaskStatus;

// The same address goes into the merge row and into the scripted gh rules, so a rule given for one
// number answers just that pull request's check.
std::string pr_url(int number) { return "https://github.com/acme/widgets/pull/" + std::to_string(number); }

// gh's answer for a pull request in `state`.
std::string gh_view(int number, const std::string& state, const std::string& merge_commit = "null") {
  // merge_commit is pasted in as raw JSON: the default gives a null, and a caller with a commit
  // passes a whole object such as {"oid":"m4"}. mergedAt is null whatever the state, so a merge
  // time found later in the row did not come from gh.
  return R"({"number":)" + std::to_string(number) + R"(,"url":")" + pr_url(number) + R"(","state":")" + state +
         R"(","mergedAt":null,"mergeCommit":)" + merge_commit + "}";
}

// Open pull requests of workspaces of their own, checked by a monitor over a
// host that archives for real, with gh a fake and the shared API, the
// recurrence service and the analytics service recording.
class PrMonitorTest : public test::MigratedDbTest {
 protected:
  struct Watched {
    utils::Uuid task, workspace, merge;
  };

  // The base set-up comes first because the service connects to the database in the directory it
  // prepares. The host is built last, from the connected service and the finished hooks.
  void SetUp() override {
    MigratedDbTest::SetUp();
    auto db = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    ASSERT_TRUE(db);
    db_.emplace(std::move(*db));
    auto hooks = test::hooks_ignoring_entries();
    // Has to be set before the hooks are moved into the host; the tests read the recorder through
    // their own pointer to it.
    hooks.recurrence = recurrence_;
    host_ = std::make_shared<test::TestContainerHost>(*db_, root_.path() / "workspaces", std::move(hooks));
    project_ = add_project();
  }

  // An open pull request `number` (at `url`, else on GitHub) of a new task in "inreview".
  Watched open_pr(int number, std::optional<std::string> url = std::nullopt, bool pinned = false) {
    // The third id is only a placeholder until the merge row exists; its real id replaces it at
    // the end.
    Watched w{add_task(project_), utils::Uuid::new_v4(), utils::Uuid::new_v4()};
    // Starting from "inreview" makes the move to done visible, and gives the recurrence call a
    // previous status to be checked.
    EXPECT_TRUE(db::models::Task::update_status(pool(), w.task, TaskStatus::inreview));
    EXPECT_TRUE(db::models::Workspace::create(pool(), {"zq/b", std::nullopt}, w.workspace, w.task));
    if (pinned) {
      EXPECT_TRUE(db::models::Workspace::update(pool(), w.workspace, std::nullopt, true, std::nullopt));
    }
    // Each call registers a repository of its own under a fresh random path. Only the row is made,
    // not the directory.
    auto repo = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'r', 'r')",
                    (root_.path() / utils::Uuid::new_v4().to_string()).string());
    auto merge = db::models::Merge::create_pr(pool(), w.workspace, repo, "main", number, url.value_or(pr_url(number)));
    EXPECT_TRUE(merge);
    w.merge = merge->id;
    return w;
  }

  // A monitor made this way has no control block, so it never counts as stopping, and its interval
  // plays no part because the tests call the pass directly.
  PrMonitorService monitor(bool with_analytics = true) {
    std::optional<analytics::AnalyticsContext> context;
    if (with_analytics)
      context.emplace(analytics::AnalyticsContext{
          "user", analytics::AnalyticsService({"key", collector_.base_url()}, test::test_runtime().executor())});
    return PrMonitorService(*db_, host_, std::move(context), remote_, std::chrono::minutes(1));
  }
  void pass(PrMonitorService& m) { ASSERT_TRUE(utils::block_on(m.check_all_open_prs())); }
  // With an interval of a minute, a short test sees only the pass the loop makes at once. No
  // analytics context is given.
  PrMonitorHandle spawned() {
    return PrMonitorService::spawn(host_, *db_, std::nullopt, remote_, std::chrono::minutes(1),
                                   test::test_runtime().executor());
  }
  // Looks every 10 ms for about ten seconds (1000 rounds), then once more, so a condition met
  // during the last sleep still counts.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // A failed query gives -1, which no expected count can equal, so it fails the comparison instead
  // of passing for zero rows.
  template <class... Args>
  std::int64_t count_rows(const std::string& statement, const Args&... args) {
    auto n = db::fetch_one<std::int64_t>(pool(), statement, args...);
    return n ? *n : -1;
  }
  std::string status_of(const utils::Uuid& merge) {
    auto s = db::fetch_one<std::string>(pool(), "SELECT pr_status FROM merges WHERE id = ?", merge);
    return s ? *s : "";
  }
  TaskStatus task_status(const utils::Uuid& task) { return (*db::models::Task::find_by_id(pool(), task))->status; }
  bool archived(const utils::Uuid& workspace) { return (*db::models::Workspace::find_by_id(pool(), workspace))->archived; }
  // Gives up after about five seconds (500 rounds of 10 ms) and returns whatever was sent, so the
  // caller has to check the size itself.
  std::vector<remote_records::UpsertPullRequestRequest> upserts(std::size_t at_least) {
    for (int i = 0; i < 500 && remote_->upserts_sent().size() < at_least; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return remote_->upserts_sent();
  }
  // The "pr_merged" events received, each with what the service adds left out.
  std::vector<std::string> merged_events(std::size_t at_least) {
    // The list is rebuilt from all requests in each round, so an event seen in an earlier round is
    // not counted twice.
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) {
      out.clear();
      for (const auto& r : collector_.requests()) {
        auto body = nlohmann::ordered_json::parse(r.body);
        if (body["event"] != "pr_merged") continue;
        auto props = body["properties"];
        // What remains is compared as dumped text, and the ordered JSON type keeps the keys as
        // received, so their order is checked too.
        for (const char* added : {"timestamp", "version", "device", "source"}) props.erase(added);
        out.push_back(props.dump());
      }
      if (out.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }

  // Declared before the host, whose workspaces lie under it: members are destroyed in reverse
  // order, so the fixture lets go of the host before the directory is removed.
  test::TempDir root_;
  std::optional<db::DBService> db_;
  std::shared_ptr<test::RecordingRecurrence> recurrence_ = std::make_shared<test::RecordingRecurrence>();
  std::shared_ptr<test::TestContainerHost> host_;
  std::shared_ptr<test::RecordingRemoteClient> remote_ = std::make_shared<test::RecordingRemoteClient>();
  // Accepts whatever is posted with a plain 200; the tests look at the requests it has kept.
  test::FakeHttpServer collector_{[](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; }};
  utils::Uuid project_;
};

TEST_F(PrMonitorTest, APassWithNothingOpenOnlySaysSo) {
  test::FakeCli gh;
  auto m = monitor();
  test::LogCapture log;
  pass(m);
  EXPECT_EQ(log.count("No open PRs to check"), 1) << log.text();
  EXPECT_TRUE(gh.runs().empty());
}

TEST_F(PrMonitorTest, EachStateTheHostReportsIsRecordedOnceAndOnlyAMergeCompletesTheTask) {
  test::FakeCli gh;
  auto open = open_pr(1);
  auto closed = open_pr(2);
  auto unknown = open_pr(3);
  auto merged = open_pr(4);
  // Rules are given per address, so the outcome does not depend on the order in which the pass
  // checks the four.
  gh.on("gh", {"pr", "view", pr_url(1)}, {{gh_view(1, "OPEN")}});
  gh.on("gh", {"pr", "view", pr_url(2)}, {{gh_view(2, "CLOSED")}});
  // A state the monitor does not know: it is logged as Unknown, and the row must stay open instead
  // of being taken for closed.
  gh.on("gh", {"pr", "view", pr_url(3)}, {{gh_view(3, "QUEUED")}});
  gh.on("gh", {"pr", "view", pr_url(4)}, {{gh_view(4, "MERGED", R"({"oid":"m4"})")}});
  auto m = monitor();
  {
    test::LogCapture log;
    pass(m);
    EXPECT_EQ(log.count("Checking 4 open PRs"), 1) << log.text();
    for (const char* line : {"PR #1 status: Open (was open)", "PR #2 status: Closed (was open)",
                             "PR #3 status: Unknown (was open)", "PR #4 status: Merged (was open)"})
      EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  }

  EXPECT_EQ(status_of(open.merge), "open");
  EXPECT_EQ(status_of(closed.merge), "closed");
  EXPECT_EQ(status_of(unknown.merge), "open") << "asked again next pass";
  EXPECT_EQ(status_of(merged.merge), "merged");
  EXPECT_EQ(count_rows("SELECT count(*) FROM merges WHERE id = ? AND pr_merge_commit_sha = 'm4' AND "
                       "pr_merged_at IS NOT NULL",
                       merged.merge),
            1);
  for (const auto* w : {&open, &closed, &unknown}) {
    EXPECT_EQ(task_status(w->task), TaskStatus::inreview);
    EXPECT_FALSE(archived(w->workspace));
  }
  EXPECT_EQ(task_status(merged.task), TaskStatus::done);
  EXPECT_TRUE(archived(merged.workspace));
  auto calls = recurrence_->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].task, merged.task);
  EXPECT_EQ(calls[0].from, TaskStatus::inreview);

  // The two reports are sent in the background and may arrive in either order, hence the sort by
  // number before they are compared.
  auto sent = upserts(2);
  ASSERT_EQ(sent.size(), 2u) << "closed and merged only";
  std::ranges::sort(sent, {}, &remote_records::UpsertPullRequestRequest::number);
  // Comparing the whole text also shows that a closed pull request's report leaves out the merge
  // time and merge commit altogether, where a null would fail.
  EXPECT_EQ(utils::json::to_json(sent[0]), R"({"url":")" + pr_url(2) + R"(","number":2,"status":"closed",)"
                                               R"("target_branch_name":"main","local_workspace_id":")" +
                                               closed.workspace.to_string() + R"("})");
  EXPECT_EQ(sent[1].status, remote_records::PullRequestStatus::merged);
  EXPECT_TRUE(sent[1].merged_at);
  EXPECT_EQ(sent[1].merge_commit_sha, "m4");
  EXPECT_EQ(merged_events(1), std::vector<std::string>{nlohmann::ordered_json({{"task_id", merged.task.to_string()},
                                                                              {"workspace_id", merged.workspace.to_string()},
                                                                              {"project_id", project_.to_string()}})
                                                             .dump()});

  // The next pass asks only about those still open.
  const auto asked = gh.runs().size();
  pass(m);
  // One gh run per pull request: numbers 1 (open) and 3 (unknown) are asked again, while 2
  // (closed) and 4 (merged) have left the list.
  EXPECT_EQ(gh.runs().size(), asked + 2);
  EXPECT_EQ(recurrence_->calls().size(), 1u);
}

TEST_F(PrMonitorTest, AMergeOfAPinnedWorkspaceCompletesTheTaskButKeepsTheWorkspace) {
  test::FakeCli gh;
  auto pinned = open_pr(4, std::nullopt, true);
  // Without an address the rule answers any "pr view". This merge has no commit either, so
  // completing the task must not depend on one.
  gh.on("gh", {"pr", "view"}, {{gh_view(4, "MERGED")}});
  auto m = monitor();
  pass(m);
  EXPECT_EQ(task_status(pinned.task), TaskStatus::done);
  EXPECT_FALSE(archived(pinned.workspace));
  EXPECT_EQ(recurrence_->calls().size(), 1u);
  EXPECT_EQ(merged_events(1).size(), 1u);
}

TEST_F(PrMonitorTest, MergesAreNotReportedWhileTheUserHasAnalyticsOff) {
  test::FakeCli gh;
  auto first = open_pr(1);
  // The answers are used in turn: the first pass takes the one for number 1, and the second pass,
  // with number 1 already merged, takes the one for number 2.
  gh.on("gh", {"pr", "view"}, {{gh_view(1, "MERGED")}, {gh_view(2, "MERGED")}});
  auto m = monitor();
  // The setting is changed on the host while the same monitor lives on, so it has to be read at
  // each merge, not once at construction.
  auto config = host_->config().snapshot();
  config.analytics_enabled = false;
  host_->set_config(config);
  pass(m);
  EXPECT_EQ(task_status(first.task), TaskStatus::done);

  config.analytics_enabled = true;
  host_->set_config(config);
  auto second = open_pr(2);
  pass(m);
  // Waiting for the second merge's event gives an event for the first time to arrive too; exactly
  // one, naming the second task, means the first was held back.
  auto events = merged_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(second.task.to_string()), std::string::npos) << events[0];
}

TEST_F(PrMonitorTest, HostsThatCannotBeAskedAreLoggedEachPassAndStayOpen) {
  // Only az is provided, so gh is not found and the GitHub check ends as an environmental error.
  test::FakeCli no_gh({"az"});
  auto elsewhere = open_pr(5, "https://git.example.org/acme/widgets/pull/5");
  auto github = open_pr(6);
  auto m = monitor();
  test::LogCapture log;
  pass(m);
  pass(m);
  // Two passes give two lines for each pull request, so neither failure ends the pass or takes its
  // row off the list. An unknown host is logged as an error, a missing tool as a skip.
  EXPECT_EQ(log.count("Error checking PR #5 for workspace " + elsewhere.workspace.to_string() +
                      ": Unsupported git hosting provider"),
            2)
      << log.text();
  EXPECT_EQ(log.count("Skipping PR #6 for workspace " + github.workspace.to_string() + " due to environmental error: "),
            2)
      << log.text();
  EXPECT_EQ(status_of(elsewhere.merge), "open");
  EXPECT_EQ(status_of(github.merge), "open");
  EXPECT_TRUE(remote_->upserts_sent().empty());
}

TEST_F(PrMonitorTest, ASpawnedLoopPassesAtOnceAndEndsWithItsHandle) {
  // Taken before the loop starts; the same count at the end shows that the loop has dropped its
  // reference to the host.
  const auto holders = host_.use_count();
  test::LogCapture log;
  {
    // The inner scope destroys the handle, and with it stops the loop, before the checks below.
    auto handle = spawned();
    ASSERT_TRUE(eventually([&] { return log.count("No open PRs to check") == 1; })) << log.text();
  }
  // The handle has waited for the end: nothing of the loop is left, and no pass came after.
  EXPECT_EQ(log.count("Starting PR monitoring service with interval 60s"), 1) << log.text();
  EXPECT_EQ(log.count("PR monitoring service stopped"), 1) << log.text();
  EXPECT_EQ(log.count("No open PRs to check"), 1) << log.text();
  EXPECT_EQ(host_.use_count(), holders) << "the service is let go";
}

TEST_F(PrMonitorTest, AStopWhileTheHostIsAskedWaitsForItAndRecordsNothing) {
  test::FakeCli gh;
  auto w = open_pr(4);
  const auto asked = root_.path() / "asked";
  // gh creates the marker file first and then sleeps a second before it ends, so once the file is
  // seen the check is still under way. The answer is a merge, which would change the row, the task
  // and the workspace if it were recorded.
  gh.on("gh", {"pr", "view"}, {{gh_view(4, "MERGED", R"({"oid":"m4"})"), "", 0, "touch '" + asked.string() + "' && sleep 1"}});
  test::LogCapture log;
  auto handle = spawned();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(asked); }));
  // Blocks until the loop has ended, so the checks below need no polling.
  handle.stop();
  EXPECT_EQ(log.count("PR monitoring service stopped"), 1) << log.text();
  EXPECT_EQ(status_of(w.merge), "open") << "checked again by the next start";
  EXPECT_EQ(task_status(w.task), TaskStatus::inreview);
  EXPECT_FALSE(archived(w.workspace));
  EXPECT_TRUE(recurrence_->calls().empty());
  EXPECT_TRUE(remote_->upserts_sent().empty());
}

}  // namespace
}  // namespace zq::services::pr_monitor
