/*
 * Runs the sync to its end against a client that records its calls and answers the existence check
 * as the test chooses, then compares the log and the recorded updates with what that answer should
 * lead to.
 */
#include "services/remote_client/workspace_sync.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/recording_services.h"
#include "utils/json/record.h"
#include "utils/runtime.h"

namespace zq::services::remote_client {
namespace {

// Each row is one answer to the existence check, and only a plain true may lead to an update. The
// "check failed" text stops at "remote: ", leaving the error's own message after it uncompared.
TEST(WorkspaceSync, UpdatesOnlyAWorkspaceTheSharedApiKnows) {
  const auto id = utils::Uuid::new_v4();
  const auto w = id.to_string();
  struct Case {
    const char* name;
    std::expected<bool, RemoteClientError> exists;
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
    auto client = std::make_shared<test::RecordingRemoteClient>();
    client->exists = c.exists;
    test::LogCapture log;
    utils::block_on(sync_workspace_to_remote(client, id, "name", false, diff_stream::DiffStats{3, 10, 4}));
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    ASSERT_EQ(client->asked, std::vector<utils::Uuid>{id});
    // The first test guards the dereference, as reading the value of an expected that holds an
    // error is undefined.
    if (c.exists && *c.exists) {
      ASSERT_EQ(client->updates.size(), 1u);
      EXPECT_EQ(utils::json::to_json(client->updates[0]),
                R"({"local_workspace_id":")" + w +
                    R"(","name":"name","archived":false,"files_changed":3,"lines_added":10,"lines_removed":4})");
    } else {
      EXPECT_TRUE(client->updates.empty());
    }
  }
}

// With no name and no statistics, the JSON holds just the id and the archived flag. Absent keys,
// rather than nulls or zeros, are what separates "not known" from a new value.
TEST(WorkspaceSync, TheUpdateLeavesOutWhatIsNotKnown) {
  const auto id = utils::Uuid::new_v4();
  auto client = std::make_shared<test::RecordingRemoteClient>();
  utils::block_on(sync_workspace_to_remote(client, id, std::nullopt, true, std::nullopt));
  ASSERT_EQ(client->updates.size(), 1u);
  EXPECT_EQ(utils::json::to_json(client->updates[0]), R"({"local_workspace_id":")" + id.to_string() + R"(","archived":true})");
}

}  // namespace
}  // namespace zq::services::remote_client
