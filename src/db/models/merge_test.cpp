/*
 * Checks merges in two ways: the JSON text of both tagged forms, built in memory, and the queries
 * of Merge, run against a migrated test database. The database tests share a fixture that stores
 * one workspace and one repository for the merges to refer to. They create merges through Merge,
 * read them back through its finders, and use raw SQL where a time or a flag has to be fixed.
 */
#include "db/models/merge.h"

#include <gtest/gtest.h>

#include "db/models/model_test_support.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

TEST(MergeJson, TaggedFormsPutTheirKeysInTheirOwnOrder) {
  const Uuid id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  const auto at = *utils::parse_timestamp("2026-03-01T10:00:00.25+00:00");
  // One id serves as all three, so this fragment fits both forms; their key order differs only
  // after repo_id.
  const std::string ids = R"("id":"11111111-2222-4333-8444-555555555555","workspace_id":")" + id.to_string() +
                          R"(","repo_id":")" + id.to_string() + "\"";
  EXPECT_EQ(utils::json::to_json(Merge{DirectMerge{id, id, id, "abc", "main", at}}),
            R"({"type":"direct",)" + ids +
                R"(,"merge_commit":"abc","target_branch_name":"main","created_at":"2026-03-01T10:00:00.250Z"})");
  // Absent optionals are written as null instead of being left out, and "unknown" is written like
  // any other state.
  EXPECT_EQ(utils::json::to_json(Merge{PrMerge{
                id, id, id, at, "main", {7, "https://host/pr/7", MergeStatus::unknown, std::nullopt, std::nullopt}}}),
            R"({"type":"pr",)" + ids +
                R"(,"created_at":"2026-03-01T10:00:00.250Z","target_branch_name":"main","pr_info":{"number":7,)"
                R"("url":"https://host/pr/7","status":"unknown","merged_at":null,"merge_commit_sha":null}})");
}

class MergeTest : public testing::ModelTest {
 protected:
  // The base set-up comes before the inserts, which run on pool(). The calls nest because a task
  // row takes a project id and a workspace row takes a task id.
  void SetUp() override {
    ModelTest::SetUp();
    workspace_ = workspace(task(project()));
    repo_ = repo("/src/a", "a");
  }
  Uuid workspace_, repo_;
};

TEST_F(MergeTest, DirectAndPullRequestInOneRepositoryNewestFirst) {
  auto direct = Merge::create_direct(pool(), workspace_, repo_, "abc123", "main");
  ASSERT_TRUE(direct) << direct.error().message();
  EXPECT_EQ(direct->merge_commit, "abc123");
  // The table holds a single row at this point, so the query needs no WHERE. The stored text ends
  // in an offset, whereas the JSON form ends in Z.
  EXPECT_TRUE(one<std::string>("SELECT created_at FROM merges").ends_with("+00:00"));
  auto pr = Merge::create_pr(pool(), workspace_, repo_, "main", 42, "https://host/pr/42");
  ASSERT_TRUE(pr) << pr.error().message();
  EXPECT_EQ(pr->pr_info, (PullRequestInfo{42, "https://host/pr/42", MergeStatus::open, std::nullopt, std::nullopt}));

  auto both = Merge::find_by_workspace_and_repo_id(pool(), workspace_, repo_);
  ASSERT_TRUE(both) << both.error().message();
  // Comparing whole records also shows that the values returned on creation equal those read back
  // later.
  EXPECT_EQ(*both, (std::vector<Merge>{Merge{*pr}, Merge{*direct}}));
  EXPECT_EQ(*Merge::find_by_workspace_id(pool(), workspace_), *both);
  // A repository without merges gives an empty list, not an error.
  EXPECT_TRUE(Merge::find_by_workspace_and_repo_id(pool(), workspace_, Uuid::new_v4())->empty());

  // No foreign key on the repository; one on the workspace.
  EXPECT_TRUE(Merge::create_direct(pool(), workspace_, Uuid::new_v4(), "def", "main"));
  auto orphan = Merge::create_pr(pool(), Uuid::new_v4(), repo_, "main", 1, "u");
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_foreign_key_violation());

  // Three merges are stored by now: the direct one, the pull request and the one with the unknown
  // repository. Deleting their workspace removes them all.
  run("DELETE FROM workspaces WHERE id = ?", workspace_);
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM merges"), 0);
}

TEST_F(MergeTest, StatusUpdates) {
  auto pr = *Merge::create_pr(pool(), workspace_, repo_, "main", 1, "u1");
  auto other = *Merge::create_pr(pool(), workspace_, repo_, "dev", 2, "u2");
  EXPECT_EQ(Merge::get_open_prs(pool())->size(), 2u);
  // This list runs oldest first, so the pull request made first is at the front.
  EXPECT_EQ(Merge::find_all_pr(pool())->front().id, pr.id);

  const auto merged_at = *utils::parse_timestamp("2026-03-02T08:00:00Z");
  ASSERT_TRUE(Merge::update_status(pool(), pr.id, MergeStatus::merged, "sha1", merged_at));
  EXPECT_EQ(*Merge::get_open_prs(pool()), std::vector<PrMerge>{other});
  // Here the order is newest first, so the same pull request is at the back. std::get would throw
  // if that entry were a direct merge.
  auto stored = std::get<PrMerge>(Merge::find_by_workspace_id(pool(), workspace_)->back().value);
  EXPECT_EQ(stored.pr_info, (PullRequestInfo{1, "u1", MergeStatus::merged, merged_at, "sha1"}));

  // "unknown" keeps the stored state; the other columns are written as given.
  ASSERT_TRUE(Merge::update_status(pool(), pr.id, MergeStatus::unknown, std::nullopt, std::nullopt));
  stored = std::get<PrMerge>(Merge::find_by_workspace_id(pool(), workspace_)->back().value);
  EXPECT_EQ(stored.pr_info, (PullRequestInfo{1, "u1", MergeStatus::merged, std::nullopt, std::nullopt}));
  // An id that matches no row still counts as success, so a caller cannot tell from the result
  // whether anything was updated.
  EXPECT_TRUE(Merge::update_status(pool(), Uuid::new_v4(), MergeStatus::closed, std::nullopt, std::nullopt));
}

TEST_F(MergeTest, LatestPullRequestStatePerWorkspace) {
  auto older = *Merge::create_pr(pool(), workspace_, repo_, "main", 1, "u1");
  auto newer = *Merge::create_pr(pool(), workspace_, repo_, "main", 2, "u2");
  // Fixed times an hour apart make the order independent of how fast the two inserts ran.
  run("UPDATE merges SET created_at = '2026-03-01T10:00:00+00:00' WHERE id = ?", older.id);
  run("UPDATE merges SET created_at = '2026-03-01T11:00:00+00:00' WHERE id = ?", newer.id);
  // Only the newer one is closed. The older stays open, so a result of "closed" proves that the
  // newest decides, not any open one.
  ASSERT_TRUE(Merge::update_status(pool(), newer.id, MergeStatus::closed, std::nullopt, std::nullopt));

  // A workspace with direct merges alone has no entry in the map.
  const Uuid direct_only = workspace(task(project()));
  ASSERT_TRUE(Merge::create_direct(pool(), direct_only, repo_, "abc", "main"));
  const Uuid archived = workspace(task(project()));
  run("UPDATE workspaces SET archived = 1 WHERE id = ?", archived);
  ASSERT_TRUE(Merge::create_pr(pool(), archived, repo_, "main", 3, "u3"));

  EXPECT_EQ(*Merge::get_latest_pr_status_for_workspaces(pool(), false),
            (std::map<Uuid, MergeStatus>{{workspace_, MergeStatus::closed}}));
  EXPECT_EQ(*Merge::get_latest_pr_status_for_workspaces(pool(), true),
            (std::map<Uuid, MergeStatus>{{archived, MergeStatus::open}}));
}

}  // namespace
}  // namespace zq::db::models
