// The deployment's real shared-service client behind the callers written
// against it: the login status, the workspace and pull-request sync and the
// attempt link route, against the fake service.
#include "server/routes/shared_service_fixture.h"

#include <gtest/gtest.h>

#include "services/remote/auth/login_status.h"
#include "services/remote/remote_client/workspace_sync.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"

namespace zq::server::routes::testing {
namespace {

using remote_records::LoginStatus;

class SharedServiceClient : public SharedServiceApiTest {
 protected:
  // An attempt without a directory, so no statistics are computed.
  utils::Uuid attempt() {
    auto id = utils::Uuid::new_v4();
    // The row is written straight into the database, and task(project()) supplies the task it
    // refers to. The name 'n' matters: the link test expects it on the remote workspace.
    sql("INSERT INTO workspaces (id, task_id, container_ref, branch, name) VALUES (?, ?, NULL, 'b', 'n')", id,
        task(project()));
    return id;
  }
};

TEST_F(SharedServiceClient, TheDeploymentHoldsTheRealClientAndTheLoginStatusCachesTheProfile) {
  ASSERT_TRUE(state_->remote_client);
  // Signing in comes first, since the status is LoggedIn only for a session that the fake service
  // can refresh.
  sign_in();
  auto status = utils::block_on(services::auth::get_login_status(*state_->auth, state_->remote_client));
  ASSERT_TRUE(std::holds_alternative<LoginStatus::LoggedIn>(status));
  EXPECT_EQ(std::get<LoginStatus::LoggedIn>(status).profile.user_id.to_string(), fake_.user_id());
  EXPECT_EQ(fake_.refresh_count(), 1);
  EXPECT_EQ(fake_.requests_to("GET", "/v1/profile").size(), 1u);
  utils::block_on(services::auth::get_login_status(*state_->auth, state_->remote_client));
  // The count is for the whole test, so it stays at 1 only if the second status call sends no
  // profile request.
  EXPECT_EQ(fake_.requests_to("GET", "/v1/profile").size(), 1u) << "answered from the cache";
}

TEST_F(SharedServiceClient, TheWorkspaceSyncUpdatesALinkedWorkspaceAndStopsAtAnUnlinkedOne) {
  sign_in();
  const auto linked = utils::Uuid::new_v4();
  const auto project = utils::Uuid::new_v4().to_string();
  fake_.add_workspace(project, linked.to_string());
  const auto& client = state_->remote_client;

  // The sync first asks with HEAD whether the service knows the workspace, and sends the PATCH
  // only if it does.
  utils::block_on(services::remote_client::sync_workspace_to_remote(client, linked, std::nullopt, true,
                                                                    services::diff_stream::DiffStats{3, 10, 4}));
  auto patches = fake_.requests_to("PATCH", "/v1/workspaces");
  ASSERT_EQ(fake_.requests_to("HEAD", "/v1/workspaces/exists/" + linked.to_string()).size(), 1u);
  ASSERT_EQ(patches.size(), 1u);
  // The body is compared as exact text, so key order counts. DiffStats{3, 10, 4} becomes
  // files_changed, lines_added and lines_removed in that order, and the name, which was not given,
  // is left out instead of being sent as null.
  EXPECT_EQ(patches[0].body, R"({"local_workspace_id":")" + linked.to_string() +
                                 R"(","archived":true,"files_changed":3,"lines_added":10,"lines_removed":4})");
  EXPECT_EQ(fake_.workspace(linked.to_string())->at("lines_added"), 10);

  // Now just the name is given, and the body holds nothing else apart from the id, so the archived
  // flag and statistics sent earlier are not overwritten.
  utils::block_on(services::remote_client::sync_workspace_to_remote(client, linked, "renamed", std::nullopt,
                                                                    std::nullopt));
  patches = fake_.requests_to("PATCH", "/v1/workspaces");
  // requests_to() returns the requests of the whole test, so this second update raises the count
  // to 2.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1].body, R"({"local_workspace_id":")" + linked.to_string() + R"(","name":"renamed"})");
  EXPECT_EQ(fake_.workspace(linked.to_string())->at("name"), "renamed");

  const auto unlinked = utils::Uuid::new_v4();
  // The capture starts just before the call for the unlinked workspace, so that its one log line
  // can be counted.
  test::LogCapture log;
  utils::block_on(services::remote_client::sync_workspace_to_remote(client, unlinked, "x", false, std::nullopt));
  EXPECT_EQ(fake_.requests_to("HEAD", "/v1/workspaces/exists/" + unlinked.to_string()).size(), 1u);
  // Still 2: the HEAD was sent, its answer stopped the sync, and no PATCH followed.
  EXPECT_EQ(fake_.requests_to("PATCH", "/v1/workspaces").size(), 2u);
  EXPECT_EQ(log.count("Workspace " + unlinked.to_string() + " not found on remote, skipping sync"), 1) << log.text();
}

TEST_F(SharedServiceClient, LinkingAnAttemptCreatesItsRemoteWorkspace) {
  sign_in();
  const auto ws = attempt();
  const auto project = utils::Uuid::new_v4().to_string();
  const auto issue = utils::Uuid::new_v4().to_string();
  auto reply = call("POST", "/api/task-attempts/" + ws.to_string() + "/link",
                    nlohmann::json{{"project_id", project}, {"issue_id", issue}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // The remote workspace is found under the local attempt's id. Its project and issue come from
  // the request, while its name comes from the local row.
  auto created = fake_.workspace(ws.to_string());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->at("project_id"), project);
  EXPECT_EQ(created->at("issue_id"), issue);
  EXPECT_EQ(created->at("name"), "n");

  auto unlinked = call("POST", "/api/task-attempts/" + ws.to_string() + "/unlink");
  ASSERT_EQ(unlinked.status, 200u) << unlinked.body;
  // Unlinking removes the workspace from the service too, not just the link on this side.
  EXPECT_FALSE(fake_.workspace(ws.to_string()));
}

TEST_F(SharedServiceClient, AMergedPullRequestIsSentWithItsMergeTime) {
  sign_in();
  const auto ws = utils::Uuid::new_v4();
  // The workspace is made known to the service first, because the pull request refers to it by its
  // local id.
  fake_.add_workspace(utils::Uuid::new_v4().to_string(), ws.to_string());
  // The time goes in as a parsed value and must come out as the same UTC text, in whole seconds
  // with a "Z".
  const auto merged_at = utils::parse_timestamp("2026-03-04T05:06:07Z");
  utils::block_on(services::remote_client::sync_pr_to_remote(
      state_->remote_client, {"https://example.com/acme/app/pull/7", 7, remote_records::PullRequestStatus::merged,
                              merged_at, "abc123", "main", ws}));
  const auto sent = fake_.pull_requests();
  ASSERT_EQ(sent.size(), 1u);
  // The whole record is compared as text, so a missing, renamed or extra field fails the test. The
  // enum value `merged` is sent as the word "merged", and the workspace id comes last.
  EXPECT_EQ(sent[0].dump(), R"({"url":"https://example.com/acme/app/pull/7","number":7,"status":"merged",)"
                            R"("merged_at":"2026-03-04T05:06:07Z","merge_commit_sha":"abc123",)"
                            R"("target_branch_name":"main","local_workspace_id":")" +
                                ws.to_string() + "\"}");
  EXPECT_EQ(fake_.requests_to("PUT", "/v1/pull_requests").size(), 1u);
}

}  // namespace
}  // namespace zq::server::routes::testing
