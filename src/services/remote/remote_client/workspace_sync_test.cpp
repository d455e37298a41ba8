/*
 * Runs the sync coroutines against a recording client that gives scripted answers and keeps what
 * it was asked and sent. Most tests block until the coroutine ends, then compare the captured log,
 * the questions and the sent requests. The JSON bodies are compared as whole strings, so key
 * names, key order and left-out keys all count. The last test goes through the task group instead
 * and has to wait for work done on another thread.
 */
#include "services/remote/remote_client/workspace_sync.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/recording_services.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

#include <chrono>
#include <thread>

namespace zq::services::remote_client {
namespace {

// Covers the four ways the check can end; only a plain yes may lead to an update.
TEST(WorkspaceSync, UpdatesOnlyAWorkspaceTheSharedApiKnows) {
  const auto id = utils::Uuid::new_v4();
  const auto w = id.to_string();
  struct Case {
    const char* name;
    std::expected<bool, RemoteClientError> exists;
    // Part of a line is enough: the "check failed" row stops before the error's own text.
    std::string logged;
  };
  const std::vector<Case> cases{
      {"not signed in", std::unexpected(RemoteClientError{RemoteClientError::Kind::Auth, ""}),
       "Workspace " + w + " sync skipped: not authenticated"},
      {"check failed", std::unexpected(RemoteClientError{RemoteClientError::Kind::Timeout, "slow"}),
       "Failed to check workspace " + w + " existence on remote: "},
      {"never linked", false, "Workspace " + w + " not found on remote, skipping sync"},
      {"linked", true, "Synced workspace " + w + " to remote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each row, so the recorded lists start empty and the counts belong to this
    // row alone.
    auto client = std::make_shared<test::RecordingRemoteClient>();
    client->exists = c.exists;
    // Must exist before the sync runs, or its lines would be missed.
    test::LogCapture log;
    utils::block_on(sync_workspace_to_remote(client, id, "name", false, diff_stream::DiffStats{3, 10, 4}));
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    // Holds for each row, the one not signed in included: the question is always asked, exactly
    // once.
    ASSERT_EQ(client->asked, std::vector<utils::Uuid>{id});
    // The first operand tells an answer from an error, the second tells yes from no.
    if (c.exists && *c.exists) {
      ASSERT_EQ(client->updates.size(), 1u);
      // DiffStats{3, 10, 4} comes out as 3 files, 10 lines added and 4 removed. `archived` is
      // false here and must still be written: only an unset value is left out.
      EXPECT_EQ(utils::json::to_json(client->updates[0]),
                R"({"local_workspace_id":")" + w +
                    R"(","name":"name","archived":false,"files_changed":3,"lines_added":10,"lines_removed":4})");
    } else {
      EXPECT_TRUE(client->updates.empty());
    }
  }
}

// Absent name and statistics must give no key at all, not a null, which a reader could take as an
// order to clear the value. No answer is scripted, so the test relies on the recording client
// saying yes by default.
TEST(WorkspaceSync, TheUpdateLeavesOutWhatIsNotKnown) {
  const auto id = utils::Uuid::new_v4();
  auto client = std::make_shared<test::RecordingRemoteClient>();
  utils::block_on(sync_workspace_to_remote(client, id, std::nullopt, true, std::nullopt));
  ASSERT_EQ(client->updates.size(), 1u);
  EXPECT_EQ(utils::json::to_json(client->updates[0]), R"({"local_workspace_id":")" + id.to_string() + R"(","archived":true})");
}

TEST(PrSync, SendsOnlyForAWorkspaceTheSharedApiKnows) {
  const auto id = utils::Uuid::new_v4();
  const auto w = id.to_string();
  struct Case {
    const char* name;
    std::expected<bool, RemoteClientError> exists;
    // An empty initializer means success for this type, which is why most rows pass `{}`.
    std::expected<void, RemoteClientError> upsert;
    std::string logged;
    // Tells whether the request went out, not whether it was accepted: the "refused" row is sent
    // and then answered with status 500.
    bool sent;
  };
  const std::vector<Case> cases{
      {"not signed in", std::unexpected(RemoteClientError{RemoteClientError::Kind::Auth, ""}), {},
       "PR #7 sync skipped: not authenticated", false},
      {"check failed", std::unexpected(RemoteClientError{RemoteClientError::Kind::Timeout, ""}), {},
       "Failed to check workspace " + w + " existence on remote: timeout", false},
      {"never linked", false, {}, "PR #7 workspace " + w + " not found on remote, skipping sync", false},
      {"linked", true, {}, "Synced PR #7 to remote", true},
      {"refused", true, std::unexpected(RemoteClientError{RemoteClientError::Kind::Http, "boom", 500}),
       "Failed to sync PR #7 to remote: http 500: boom", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::make_shared<test::RecordingRemoteClient>();
    client->exists = c.exists;
    client->upsert_answer = c.upsert;
    test::LogCapture log;
    remote_records::UpsertPullRequestRequest request{"https://github.com/a/b/pull/7", 7,
                                                     remote_records::PullRequestStatus::open, std::nullopt,
                                                     std::nullopt, "main", id};
    // Passes a copy of the request, which the coroutine then moves on to the client.
    utils::block_on(sync_pr_to_remote(client, request));
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    EXPECT_EQ(client->asked, std::vector<utils::Uuid>{id});
    EXPECT_EQ(client->upserts.size(), c.sent ? 1u : 0u);
  }
}

// Checks the serialized form alone, with no client: first a pull request without merge data, then
// a merged one.
TEST(PrSync, TheBodyLeavesOutWhatIsNotSet) {
  const auto id = utils::Uuid::new_v4();
  const auto merged = *utils::parse_timestamp("2026-01-02T03:04:05Z");
  remote_records::UpsertPullRequestRequest created{"u", 3, remote_records::PullRequestStatus::open, std::nullopt,
                                                   std::nullopt, "main", id};
  EXPECT_EQ(utils::json::to_json(created), R"({"url":"u","number":3,"status":"open","target_branch_name":"main",)"
                                           R"("local_workspace_id":")" + id.to_string() + R"("})");
  remote_records::UpsertPullRequestRequest done{"u", 3, remote_records::PullRequestStatus::merged, merged,
                                                std::string("abc"), "main", id};
  // The two merge keys appear between status and target branch, and the time is written back in
  // the form it was parsed from.
  EXPECT_EQ(utils::json::to_json(done),
            R"({"url":"u","number":3,"status":"merged","merged_at":"2026-01-02T03:04:05Z","merge_commit_sha":"abc",)"
            R"("target_branch_name":"main","local_workspace_id":")" +
                id.to_string() + R"("})");
}

// Two to the power of 32 is 4294967296; cut to 32 bits it would become 0, the number of a
// different pull request.
TEST(PrSync, ANumberBeyondThirtyTwoBitsIsNotSent) {
  const auto id = utils::Uuid::new_v4();
  auto client = std::make_shared<test::RecordingRemoteClient>();
  utils::TaskGroup tasks;
  test::LogCapture log;
  spawn_pr_sync(tasks, test::test_runtime().executor(), client,
                PrSyncValues{std::int64_t{1} << 32, "u", db::models::MergeStatus::open, {}, {}, "main", id});
  EXPECT_EQ(log.count("PR #4294967296 of workspace " + id.to_string() + " not synced to remote"), 1) << log.text();

  // The largest number that still fits, with a status of unknown to show that it arrives as open.
  spawn_pr_sync(tasks, test::test_runtime().executor(), client,
                PrSyncValues{2147483647, "u", db::models::MergeStatus::unknown, {}, {}, "main", id});
  // The task runs on the runtime's executor, so the test polls: at most 400 rounds of 10 ms, about
  // 4 seconds, and it stops as soon as a request is recorded.
  for (int i = 0; i < 400 && client->upserts_sent().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(client->upserts_sent().size(), 1u);
  EXPECT_EQ(client->upserts_sent()[0].number, 2147483647);
  EXPECT_EQ(client->upserts_sent()[0].status, remote_records::PullRequestStatus::open);
  // One question for two calls: the number that was too large was turned away before the check.
  EXPECT_EQ(client->asked_count(), 1u);
  // The sync is its owner's task: the owner's end waits for it.
  tasks.stop();
  // True means that the tasks ended within the 10 seconds; the group must then be empty.
  EXPECT_TRUE(utils::block_on(tasks.wait(std::chrono::seconds(10))));
  EXPECT_EQ(tasks.size(), 0u);
}

}  // namespace
}  // namespace zq::services::remote_client
