/*
 * Checks the rows that hold each repository's commits for a process: how many are written, what
 * remains after a failed insert, and which columns an update touches. The fixture supplies one
 * process and two repositories, and each test writes through create_many and reads back through
 * the find query. The statements run straight on the pool, so rows written before a failure stay.
 */
#include "db/models/execution_process_repo_state.h"

#include <gtest/gtest.h>

#include "db/models/model_test_support.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class RepoStateTest : public testing::ModelTest {
 protected:
  // The base set-up comes first because the helpers below write to its database. A process needs
  // the whole chain above it, from project to session.
  void SetUp() override {
    ModelTest::SetUp();
    process_ = process(session(workspace(task(project()))), {});
    repo_a_ = repo("/src/a", "a");
    repo_b_ = repo("/src/b", "b");
  }

  Uuid process_, repo_a_, repo_b_;
};

TEST_F(RepoStateTest, CreateManyWritesOneRowPerItemAtOneTime) {
  // An empty list is a success that writes nothing: the count below is still 2.
  ASSERT_TRUE(ExecutionProcessRepoState::create_many(pool(), process_, {}));
  ASSERT_TRUE(ExecutionProcessRepoState::create_many(
      pool(), process_,
      {{repo_a_, "abc123", std::nullopt, std::nullopt}, {repo_b_, std::nullopt, std::nullopt, std::nullopt}}));
  auto states = ExecutionProcessRepoState::find_by_execution_process_id(pool(), process_);
  ASSERT_TRUE(states) << states.error().message();
  ASSERT_EQ(states->size(), 2u);
  EXPECT_EQ((*states)[0].created_at, (*states)[1].created_at);
  EXPECT_EQ((*states)[0].created_at, (*states)[0].updated_at);
  // Both rows have the same creation time, so either may come first; the repository id picks the
  // right one.
  const auto& b = (*states)[0].repo_id == repo_b_ ? (*states)[0] : (*states)[1];
  const std::string json = utils::json::to_json(b);
  // The text is cut before created_at, whose value differs from run to run. What is left shows
  // that unset commits are written as null, not left out.
  EXPECT_EQ(json.substr(0, json.find(R"(,"created_at")")),
            R"({"id":")" + b.id.to_string() + R"(","execution_process_id":")" + process_.to_string() +
                R"(","repo_id":")" + repo_b_.to_string() +
                R"(","before_head_commit":null,"after_head_commit":null,"merge_commit":null)");
  EXPECT_TRUE(ExecutionProcessRepoState::find_by_execution_process_id(pool(), Uuid::new_v4())->empty());
}

TEST_F(RepoStateTest, AFailedItemKeepsTheRowsBeforeIt) {
  // The second item repeats repo_a_ for the same process and breaks the unique key. The first row
  // stays, and the third item is never inserted.
  auto failed = ExecutionProcessRepoState::create_many(
      pool(), process_, {{repo_a_, "1", {}, {}}, {repo_a_, "2", {}, {}}, {repo_b_, "3", {}, {}}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_unique_violation());
  auto states = ExecutionProcessRepoState::find_by_execution_process_id(pool(), process_);
  ASSERT_EQ(states->size(), 1u);
  EXPECT_EQ((*states)[0].before_head_commit, "1");
}

TEST_F(RepoStateTest, CommitUpdatesTouchOneRow) {
  ASSERT_TRUE(ExecutionProcessRepoState::create_many(pool(), process_, {{repo_a_, {}, {}, {}}}));
  ASSERT_TRUE(ExecutionProcessRepoState::update_after_head_commit(pool(), process_, repo_a_, "def"));
  ASSERT_TRUE(ExecutionProcessRepoState::update_before_head_commit(pool(), process_, repo_a_, "abc"));
  // repo_b_ has no row for this process. The update succeeds all the same and creates none, as the
  // count of 1 below shows.
  EXPECT_TRUE(ExecutionProcessRepoState::update_after_head_commit(pool(), process_, repo_b_, "zzz"));
  auto states = *ExecutionProcessRepoState::find_by_execution_process_id(pool(), process_);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].before_head_commit, "abc");
  EXPECT_EQ(states[0].after_head_commit, "def");
  EXPECT_EQ(states[0].merge_commit, std::nullopt);
  // Not strictly greater, since both writes may fall within the same clock tick.
  EXPECT_GE(states[0].updated_at, states[0].created_at);
  EXPECT_TRUE(one<std::string>("SELECT updated_at FROM execution_process_repo_states").ends_with("+00:00"));
}

}  // namespace
}  // namespace zq::db::models
