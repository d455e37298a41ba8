/*
 * Runs the bootstrap against a migrated database and checks both the ids it returns and the rows
 * it leaves. The tests cover an empty database, records that only resemble the butler's, an
 * archived workspace, the choice of session and simultaneous first calls. Calls go through one
 * ZelqoBootstrap per test, so they share its lock, while every call opens its own DBService on the
 * fixture's directory. Row counts and lookups use the fixture's pool.
 */
#include "services/assistant/ai_agent/zelqo_bootstrap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/assistant/ai_agent/butler_instruction.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

namespace zq::services::ai_agent {
namespace {

class ZelqoBootstrapTest : public test::MigratedDbTest {
 protected:
  db::DBService service() const {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }
  // Runs one bootstrap to its end on the calling thread. The error text is built only on a
  // failure, as gtest evaluates the streamed part only then; a failed call yields empty ids.
  ZelqoBootstrapResult bootstrap() {
    auto done = utils::block_on(bootstrap_.ensure_zelqo_bootstrap(service()));
    EXPECT_TRUE(done) << done.error().to_string();
    return done.value_or(ZelqoBootstrapResult{});
  }
  std::int64_t count(const std::string& sql) { return *db::fetch_one<std::int64_t>(pool(), sql); }
  // Rows of every table the bootstrap writes.
  std::vector<std::int64_t> counts() {
    return {count("SELECT count(*) FROM projects"), count("SELECT count(*) FROM tasks"),
            count("SELECT count(*) FROM workspaces"), count("SELECT count(*) FROM ai_assistants")};
  }

  ZelqoBootstrap bootstrap_;
};

TEST_F(ZelqoBootstrapTest, AnEmptyDatabaseGetsEachRecordOnceAndASecondCallWritesNothing) {
  const auto first = bootstrap();
  EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1, 1}));

  // The first star opens the expected, the second the optional row inside it; the lookups below do
  // the same.
  const auto project = **db::models::Project::find_by_id(pool(), *utils::Uuid::parse(first.project_id));
  EXPECT_EQ(project.name, "Zelqo Butler");
  EXPECT_EQ(project.project_type, "general");
  EXPECT_TRUE(project.hidden);
  const auto task = **db::models::Task::find_by_id(pool(), *utils::Uuid::parse(first.task_id));
  EXPECT_EQ(task.project_id, project.id);
  EXPECT_TRUE(is_zelqo_butler_task(task));
  EXPECT_EQ(task.description, std::string(butler_instruction()));
  const auto ws = **db::models::Workspace::find_by_id(pool(), *utils::Uuid::parse(first.workspace_id));
  EXPECT_EQ(ws.task_id, task.id);
  EXPECT_TRUE(ws.pinned);
  EXPECT_FALSE(ws.container_ref);
  // Four characters of the id are the short form; the prefix before them is 17 characters long,
  // hence the substr(17) in the hex check.
  EXPECT_EQ(ws.branch, "no-branch-butler-" + first.workspace_id.substr(0, 4));
  EXPECT_EQ(ws.branch.substr(17).find_first_not_of("0123456789abcdef"), std::string::npos) << ws.branch;
  // No session exists yet, and the bootstrap does not make one.
  EXPECT_FALSE(first.session_id);
  const auto assistant = **db::models::AiAssistant::find_by_id(pool(), first.assistant_id);
  EXPECT_EQ(assistant.name, "__zelqo_agent__");
  EXPECT_EQ(assistant.goal, "Help users create and manage AI assistants through natural conversation");
  EXPECT_EQ(assistant.executor_profile_id, "CLAUDE_CODE");
  EXPECT_TRUE(assistant.enabled);

  const auto second = bootstrap();
  EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1, 1}));
  // Comparing the JSON compares all five ids at once, so the second call must have found every
  // record of the first.
  EXPECT_EQ(utils::json::to_json(second), utils::json::to_json(first));
  // ordered_json keeps the keys as written; the plain json type would sort them and hide a changed
  // order.
  const auto written = nlohmann::ordered_json::parse(utils::json::to_json(first));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project_id", "task_id", "workspace_id", "session_id", "assistant_id"}));
  // A missing session is written as null, not left out.
  EXPECT_TRUE(written["session_id"].is_null());
}

// Each look-alike fails one condition: the first project has the name but is not hidden, and the
// tasks have the title but belong to other projects. The assistant under kChiefAgentName is no
// look-alike and must be reused.
TEST_F(ZelqoBootstrapTest, LookAlikesAreIgnoredAndTheOlderNameIsTheBuiltInAssistant) {
  auto chief = db::models::AiAssistant::create(pool(), db::models::CreateAiAssistant{.name = "__chief_agent__"});
  ASSERT_TRUE(chief);
  const auto visible = add_project("Zelqo Butler");
  add_task(visible, "大管家对话");
  const auto other = add_project("other");
  add("INSERT INTO tasks (id, project_id, title, description) VALUES (?, ?, '大管家对话', 'Chief Butler')", other);

  const auto result = bootstrap();
  EXPECT_EQ(result.assistant_id, chief->id);
  EXPECT_EQ(count("SELECT count(*) FROM ai_assistants"), 1);
  EXPECT_NE(result.project_id, visible.to_string());
  // The visible project and the hidden one made beside it.
  EXPECT_EQ(count("SELECT count(*) FROM projects WHERE name = 'Zelqo Butler'"), 2);
  // Two look-alikes and the butler's own task.
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 3);
  auto agent = utils::block_on(bootstrap_.ensure_zelqo_agent(service()));
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->id, chief->id);
}

// Only the workspace is replaced: the task stays the same, and the final comparison of the whole
// row shows that the archived one was not touched.
TEST_F(ZelqoBootstrapTest, AnArchivedWorkspaceIsLeftAndReplacedByANewPinnedOne) {
  const auto first = bootstrap();
  const auto old_id = *utils::Uuid::parse(first.workspace_id);
  ASSERT_TRUE(db::models::Workspace::set_archived(pool(), old_id, true));
  const auto archived = **db::models::Workspace::find_by_id(pool(), old_id);

  const auto second = bootstrap();
  EXPECT_NE(second.workspace_id, first.workspace_id);
  EXPECT_EQ(second.task_id, first.task_id);
  const auto fresh = **db::models::Workspace::find_by_id(pool(), *utils::Uuid::parse(second.workspace_id));
  EXPECT_TRUE(fresh.pinned);
  EXPECT_FALSE(fresh.archived);
  EXPECT_EQ(**db::models::Workspace::find_by_id(pool(), old_id), archived);
}

// Separates last use from creation: the older session is made on January 1 and the newer on
// January 2, but the older one's process runs on January 3. Ordering by creation would return the
// newer.
TEST_F(ZelqoBootstrapTest, TheSessionIsTheOneUsedLast) {
  const auto first = bootstrap();
  const auto ws = *utils::Uuid::parse(first.workspace_id);
  // The older session ran an agent after the newer one was made.
  const auto older = add_session(ws, "CLAUDE_CODE", "2026-01-01 00:00:00.000");
  add_session(ws, "CLAUDE_CODE", "2026-01-02 00:00:00.000");
  add_process(older, "codingagent", "completed", "2026-01-03 00:00:00.000");
  EXPECT_EQ(bootstrap().session_id, older.to_string());
}

// Ten threads run the whole bootstrap and ten only the assistant's part, so both entry points
// compete for the assistant's row. They share bootstrap_, whose lock must let just one of them
// insert.
TEST_F(ZelqoBootstrapTest, ConcurrentFirstCallsMakeEachRecordOnce) {
  std::vector<std::thread> callers;
  for (int i = 0; i < 10; ++i) {
    callers.emplace_back([this] { EXPECT_TRUE(utils::block_on(bootstrap_.ensure_zelqo_bootstrap(service()))); });
    callers.emplace_back([this] { EXPECT_TRUE(utils::block_on(bootstrap_.ensure_zelqo_agent(service()))); });
  }
  // All callers must have ended before the rows are counted.
  for (auto& t : callers) t.join();
  EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace zq::services::ai_agent
