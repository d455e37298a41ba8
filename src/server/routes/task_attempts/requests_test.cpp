/*
 * Checks the JSON forms of the request records and of the set-up error, both what is accepted and
 * what is refused. The error is written and read back, while the records are only read.
 */
#include "server/routes/task_attempts/requests.h"

#include <gtest/gtest.h>

namespace zq::server::routes::task_attempts {
namespace {

using utils::json::from_json;
using utils::json::to_json;

TEST(TaskAttemptRecords, GhCliSetupErrorIsTaggedByItsMemberName) {
  for (const auto& [value, text] : std::vector<std::pair<GhCliSetupError, std::string>>{
           {gh_cli_setup_error::BrewMissing{}, R"("BrewMissing")"},
           {gh_cli_setup_error::SetupHelperNotSupported{}, R"("SetupHelperNotSupported")"},
           {gh_cli_setup_error::Other{"no network"}, R"({"Other":{"message":"no network"}})"},
       }) {
    EXPECT_EQ(to_json(value), text);
    auto back = from_json<GhCliSetupError>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, value);
  }
  // A string that names no case is refused rather than read as Other.
  EXPECT_FALSE(from_json<GhCliSetupError>(R"("Brew")"));
}

TEST(TaskAttemptRecords, RequiredAndOptionalFieldsReadAsTheRoutesRelyOn) {
  const std::string id = "11111111-2222-4333-8444-555555555555";
  // The positional form: the array's first element fills the first described field, repo_id.
  auto as_array = from_json<ActivateRepoRequest>("[\"" + id + "\"]");
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->repo_id.to_string(), id);
  auto rebase = from_json<RebaseTaskAttemptRequest>(R"({"repo_id":")" + id + R"(","extra":1})");
  // The unknown key is skipped and the absent branch stays an empty optional.
  ASSERT_TRUE(rebase);
  EXPECT_FALSE(rebase->old_base_branch);
  // The member's default of false does not make the key optional; only the keys listed in
  // json_optional_keys may be left out, as the delete query below shows.
  EXPECT_FALSE(from_json<WorkspaceSummaryRequest>("{}"));
  EXPECT_TRUE(from_json<WorkspaceSummaryRequest>(R"({"archived":false})"));
  auto no_switches = from_json<DeleteWorkspaceQuery>("{}");
  ASSERT_TRUE(no_switches);
  EXPECT_FALSE(no_switches->delete_remote || no_switches->delete_branches);
  auto update = from_json<UpdateWorkspace>(R"({"name":"","archived":null})");
  ASSERT_TRUE(update);
  // An empty name is a present value, distinct from an absent one, whereas null reads as absent.
  EXPECT_EQ(update->name, "");
  EXPECT_FALSE(update->archived);
  EXPECT_FALSE(from_json<LinkWorkspaceRequest>(R"({"project_id":")" + id + R"("})"));
}

}  // namespace
}  // namespace zq::server::routes::task_attempts
