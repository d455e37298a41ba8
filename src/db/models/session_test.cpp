/*
 * Checks how sessions are created, changed, ordered by last use and removed with their workspace.
 * Each fixture test starts with one workspace, and the helpers add sessions and processes with
 * chosen times, so the expected order follows from the dates alone. The ordering tests go through
 * order(), which also checks the latest-session query against the full list. Error texts need no
 * database and are tested without the fixture.
 */
#include "db/models/session.h"

#include <gtest/gtest.h>

#include "db/models/model_test_support.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class SessionTest : public testing::ModelTest {
 protected:
  // The base set-up has to come first, since the helpers below it write to the database. Each new
  // id feeds the next row: project, then task, then workspace.
  void SetUp() override {
    ModelTest::SetUp();
    workspace_ = workspace(task(project()));
  }

  // Returns the ids in listed order and, on each call, checks that the single latest session is
  // the first of them.
  std::vector<Uuid> order() {
    auto list = Session::find_by_workspace_id(pool(), workspace_);
    EXPECT_TRUE(list) << list.error().message();
    std::vector<Uuid> ids;
    // EXPECT_TRUE does not stop the helper, so a failed query must be kept from being dereferenced
    // here.
    if (list)
      for (const auto& s : *list) ids.push_back(s.id);
    auto latest = Session::find_latest_by_workspace_id(pool(), workspace_);
    EXPECT_TRUE(latest);
    // Both sides become an optional id, so an empty list has to match an absent latest session.
    EXPECT_EQ(latest && *latest ? std::optional<Uuid>((*latest)->id) : std::nullopt,
              ids.empty() ? std::nullopt : std::optional<Uuid>(ids.front()));
    return ids;
  }

  Uuid workspace_;
};

TEST_F(SessionTest, CreateStoresTheCanonicalExecutorAndParent) {
  auto first = Session::create(pool(), std::nullopt, Uuid::new_v4(), workspace_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->executor, std::nullopt);
  EXPECT_EQ(first->parent_session_id, std::nullopt);
  EXPECT_EQ(first->created_at, first->updated_at);
  const std::string json = utils::json::to_json(*first);
  // Absent values are written as null, not left out.
  EXPECT_NE(json.find(R"("executor":null,"parent_session_id":null,"created_at":")"), std::string::npos) << json;

  auto switched = Session::create_with_parent(pool(), "CLAUDE_CODE:ROUTER", Uuid::new_v4(), workspace_, first->id);
  ASSERT_TRUE(switched) << switched.error().message();
  EXPECT_EQ(switched->executor, "CLAUDE_CODE");
  EXPECT_EQ(switched->parent_session_id, first->id);
  EXPECT_NE(utils::json::to_json(*switched).find(R"("parent_session_id":")" + first->id.to_string() + "\""),
            std::string::npos);
  // The first star unwraps the query result, the second the optional row.
  EXPECT_EQ(**Session::find_by_id(pool(), switched->id), *switched);
  EXPECT_EQ(*Session::find_by_id(pool(), Uuid::new_v4()), std::nullopt);
  // The parent is kept as its 16 bytes, as the foreign key compares it.
  EXPECT_EQ(one<std::int64_t>("SELECT length(parent_session_id) FROM sessions WHERE id = ?", switched->id), 16);

  // A hyphen is no separator; only text from a colon onwards is cut.
  auto dev = Session::create(pool(), "dev-server", Uuid::new_v4(), workspace_);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->executor, "dev-server");
}

TEST_F(SessionTest, CreateFailsOnMissingWorkspaceOrParent) {
  auto no_workspace = Session::create(pool(), "CODEX", Uuid::new_v4(), Uuid::new_v4());
  ASSERT_FALSE(no_workspace);
  EXPECT_TRUE(no_workspace.error().is_foreign_key_violation());
  auto no_parent = Session::create_with_parent(pool(), "CODEX", Uuid::new_v4(), workspace_, Uuid::new_v4());
  ASSERT_FALSE(no_parent);
  EXPECT_TRUE(no_parent.error().is_foreign_key_violation());
  // Neither refused insert may leave a row behind.
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM sessions"), 0);
}

TEST_F(SessionTest, UpdateExecutor) {
  auto s = Session::create(pool(), std::nullopt, Uuid::new_v4(), workspace_);
  ASSERT_TRUE(s);
  // An unknown id changes nothing yet still counts as success.
  EXPECT_TRUE(Session::update_executor(pool(), Uuid::new_v4(), "AMP"));
  ASSERT_TRUE(Session::update_executor(pool(), s->id, "GEMINI:FLASH"));
  auto after = **Session::find_by_id(pool(), s->id);
  EXPECT_EQ(after.executor, "GEMINI");
  // 19 characters is the length of "2026-03-01 08:00:00", the CURRENT_TIMESTAMP form without a
  // fraction.
  EXPECT_EQ(one<std::string>("SELECT updated_at FROM sessions WHERE id = ?", s->id).size(), 19u);
}

TEST_F(SessionTest, MostRecentlyUsedFirst) {
  EXPECT_TRUE(order().empty());

  // An older session with an agent run after the newer session was created.
  const Uuid older = session(workspace_, "2026-03-01 08:00:00.000");
  const Uuid newer = session(workspace_, "2026-03-01 09:00:00.000");
  process(older, {.created_at = "2026-03-01T09:30:00+00:00"});
  // The run at 09:30 beats the newer session's creation at 09:00.
  EXPECT_EQ(order(), (std::vector<Uuid>{older, newer}));

  // Dev servers and dropped runs do not count as use.
  process(newer, {.run_reason = "devserver", .created_at = "2026-03-01T11:00:00+00:00"});
  // If this run or the dev server counted, its 11:00 would beat 09:30 and put the newer session
  // first.
  process(newer, {.created_at = "2026-03-01T11:00:00+00:00", .dropped = true});
  EXPECT_EQ(order(), (std::vector<Uuid>{older, newer}));
}

TEST_F(SessionTest, OrderComparesInstantsAcrossTimeForms) {
  // Ran an agent today at 10:00 (RFC 3339 text); another session was created
  // today at 15:00 (database text) without a run yet: that one is newer.
  const Uuid ran = session(workspace_, "2026-03-01 08:00:00.000");
  process(ran, {.created_at = "2026-03-01T10:00:00+00:00"});
  const Uuid fresh = session(workspace_, "2026-03-01 15:00:00.000");
  // Compared as text, the run at 10:00 would wrongly win, because "T" sorts after the space that
  // follows the date in the other form.
  EXPECT_EQ(order(), (std::vector<Uuid>{fresh, ran}));
  // Half a second past the other session's 15:00:00 is enough to change the order, so fractions
  // must count.
  process(ran, {.created_at = "2026-03-01T15:00:00.5+00:00"});
  EXPECT_EQ(order(), (std::vector<Uuid>{ran, fresh}));
}

TEST_F(SessionTest, DeletingTheWorkspaceRemovesSessionsAndTheirProcesses) {
  const Uuid s = session(workspace_);
  process(s, {});
  // Only the workspace is deleted by hand; the schema has to remove the session and its process.
  run("DELETE FROM workspaces WHERE id = ?", workspace_);
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM sessions"), 0);
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM execution_processes"), 0);
}

TEST(SessionError, Texts) {
  EXPECT_EQ(SessionError(SessionError::NotFound{}).to_string(), "Session not found");
  EXPECT_EQ(SessionError(SessionError::WorkspaceNotFound{}).to_string(), "Workspace not found");
  // The first name is what the session uses, the second what the request asked for; swapping them
  // would reverse the message.
  EXPECT_EQ(SessionError(SessionError::ExecutorMismatch{"CODEX", "AMP"}).to_string(),
            "Executor mismatch: session uses CODEX but request specified AMP");
}

}  // namespace
}  // namespace zq::db::models
