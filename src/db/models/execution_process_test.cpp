/*
 * Exercises the execution process record from its JSON form to the queries over runs, sessions,
 * workspaces and projects. The first tests need no database. The others use a fixture with one
 * project, task, workspace and session, add runs with chosen times, states and flags, and check
 * which of them each query returns. Many queries differ only in how they treat dropped runs, dev
 * servers or archived workspaces, so the rows are chosen to tell those rules apart.
 */
#include "db/models/execution_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/models/model_test_support.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using testing::action_json;
using testing::parse_action;
using utils::Uuid;
using Reason = ExecutionProcessRunReason;
using Status = ExecutionProcessStatus;

// Sets every field, so that one lost in either direction shows up in the comparison.
TEST(ExecutionProcessJson, FullRecordRoundTrips) {
  ExecutionProcess p{
      .id = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
      .session_id = *Uuid::parse("66666666-7777-4888-9999-aaaaaaaaaaaa"),
      .run_reason = Reason::codingagent,
      .executor_action = ExecutorActionField(parse_action(action_json("go"))),
      .status = Status::failed,
      .exit_code = 2,
      .dropped = false,
      .error_type = "contextOverflow",
      .started_at = *utils::parse_timestamp("2026-03-01T10:00:00.123+00:00"),
      .completed_at = *utils::parse_timestamp("2026-03-01T10:05:00+00:00"),
      .created_at = *utils::parse_timestamp("2026-03-01T10:00:00.123+00:00"),
      .updated_at = *utils::parse_timestamp("2026-03-01T10:00:00.123+00:00"),
  };
  const std::string json = utils::json::to_json(p);
  // Times are written with Z for the +00:00 that was read, and a fraction appears only when there
  // is one: 10:00:00.123Z but 10:05:00Z.
  EXPECT_EQ(json, R"({"id":"11111111-2222-4333-8444-555555555555","session_id":"66666666-7777-4888-9999-aaaaaaaaaaaa",)"
                  R"("run_reason":"codingagent","executor_action":)" +
                      action_json("go") +
                      R"(,"status":"failed","exit_code":2,"dropped":false,"error_type":"contextOverflow",)"
                      R"("started_at":"2026-03-01T10:00:00.123Z","completed_at":"2026-03-01T10:05:00Z",)"
                      R"("created_at":"2026-03-01T10:00:00.123Z","updated_at":"2026-03-01T10:00:00.123Z"})");
  auto back = utils::json::from_json<ExecutionProcess>(json);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, p);
  ASSERT_TRUE(back->get_executor_action());
  // The record can also be read from a plain array of its values in field order. An ordered_json
  // is needed to build it, because the default json type sorts keys by name and would shuffle the
  // values.
  const auto object = nlohmann::ordered_json::parse(json);
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const auto& [key, value] : object.items()) values.push_back(value);
  auto from_array = utils::json::from_json<ExecutionProcess>(values.dump());
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  EXPECT_EQ(*from_array, p);

  // Optional fields may be absent and read as unset. A plain bool such as dropped may not, and its
  // absence is reported by name.
  auto doc = nlohmann::ordered_json::parse(json);
  doc.erase("error_type");
  doc.erase("exit_code");
  doc.erase("completed_at");
  auto lenient = utils::json::from_json<ExecutionProcess>(doc.dump());
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->error_type, std::nullopt);
  doc.erase("dropped");
  auto missing = utils::json::from_json<ExecutionProcess>(doc.dump());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `dropped`");
  // dropped is put back so that the unknown run reason is the only error left. The message starts
  // with the field and lists the accepted names.
  doc["run_reason"] = "nap";
  doc["dropped"] = true;
  auto unknown = utils::json::from_json<ExecutionProcess>(doc.dump());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(),
            "run_reason: unknown variant `nap`, expected one of `setupscript`, `cleanupscript`, `archivescript`, "
            "`codingagent`, `devserver`");
}

TEST(ExecutionProcessError, Texts) {
  using E = ExecutionProcessError;
  EXPECT_EQ(E(E::ExecutionProcessNotFound{}).to_string(), "Execution process not found");
  EXPECT_EQ(E(E::CreateFailed{"x"}).to_string(), "Failed to create execution process: x");
  EXPECT_EQ(E(E::UpdateFailed{"y"}).to_string(), "Failed to update execution process: y");
  EXPECT_EQ(E(E::InvalidExecutorAction{}).to_string(), "Invalid executor action format");
  EXPECT_EQ(E(E::ValidationError{"z"}).to_string(), "Validation error: z");
}

// The ids of the chain from project to session are kept, so a test can add runs at any level of
// it.
class ProcessTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    project_ = project();
    task_ = task(project_);
    workspace_ = workspace(task_);
    session_ = session(workspace_);
  }

  // Turns a query result into ids for comparing order and content. A failed query is recorded as a
  // test failure and gives an empty list; ASSERT_TRUE cannot be used because it returns without a
  // value.
  std::vector<Uuid> ids(const std::expected<std::vector<ExecutionProcess>, DbError>& list) {
    EXPECT_TRUE(list) << list.error().message();
    std::vector<Uuid> out;
    if (list)
      for (const auto& p : *list) out.push_back(p.id);
    return out;
  }

  // Three agent runs of the session at 10:00, 11:00, 12:00.
  std::vector<Uuid> three_runs() {
    std::vector<Uuid> out;
    // The times are given rather than taken from the clock, so the order of the runs does not
    // depend on how fast they are inserted.
    for (const char* at : {"2026-03-01T10:00:00+00:00", "2026-03-01T11:00:00+00:00", "2026-03-01T12:00:00+00:00"})
      out.push_back(process(session_, {.created_at = at}));
    return out;
  }

  // Filled by SetUp from the project down, each one the parent of the next.
  Uuid project_, task_, workspace_, session_;
};

TEST_F(ProcessTest, CreateStoresTheRowAndItsStatesTogether) {
  const Uuid repo_id = repo("/src/a", "a");
  // A chain of two steps, a script and then an agent prompt, so that the nested action must
  // survive storage too.
  const auto action = parse_action(action_json(std::nullopt, action_json("then code")));
  auto created = ExecutionProcess::create(pool(), Uuid::new_v4(), session_, Reason::setupscript, action,
                                          {{repo_id, "abc", std::nullopt, std::nullopt}});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->status, Status::running);
  EXPECT_EQ(created->exit_code, std::nullopt);
  EXPECT_EQ(created->completed_at, std::nullopt);
  EXPECT_FALSE(created->dropped);
  // The three times come from one instant, not from separate clock reads.
  EXPECT_EQ(created->started_at, created->created_at);
  EXPECT_EQ(created->updated_at, created->created_at);
  EXPECT_EQ(**created->get_executor_action(), action);
  // Reads the raw column text, which would reveal a difference in format that parsed times hide.
  const auto texts = one<std::tuple<std::string, std::string, std::string>>(
      "SELECT started_at, created_at, updated_at FROM execution_processes WHERE id = ?", created->id);
  EXPECT_EQ(std::get<0>(texts), std::get<1>(texts));
  EXPECT_EQ(std::get<1>(texts), std::get<2>(texts));
  // The date fills characters 0 to 9, so character 10 is the separator before the time.
  EXPECT_EQ(std::get<0>(texts)[10], 'T');
  auto states = ExecutionProcessRepoState::find_by_execution_process_id(pool(), created->id);
  ASSERT_EQ(states->size(), 1u);
  EXPECT_EQ((*states)[0].before_head_commit, "abc");

  // Completing it later leaves the three creation times alone.
  ASSERT_TRUE(ExecutionProcess::update_completion(pool(), created->id, Status::completed, 0, std::nullopt));
  EXPECT_EQ((one<std::tuple<std::string, std::string, std::string>>(
                "SELECT started_at, created_at, updated_at FROM execution_processes WHERE id = ?", created->id)),
            texts);
}

// The process row and its repository states are written as one unit: when a state fails, the
// process must not remain.
TEST_F(ProcessTest, CreateLeavesNothingBehindWhenAStateFails) {
  const Uuid id = Uuid::new_v4();
  const auto action = parse_action(action_json("x"));
  // The repository id is random, so it is the state row that breaks a foreign key, not the process
  // row.
  auto failed = ExecutionProcess::create(pool(), id, session_, Reason::codingagent, action,
                                         {{Uuid::new_v4(), std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_foreign_key_violation());
  // The outer result is a successful query; the inner optional is empty because no row was left.
  EXPECT_EQ(*ExecutionProcess::find_by_id(pool(), id), std::nullopt);

  auto no_session = ExecutionProcess::create(pool(), id, Uuid::new_v4(), Reason::codingagent, action, {});
  ASSERT_FALSE(no_session);
  EXPECT_TRUE(no_session.error().is_foreign_key_violation());
  // The id is free to use after the two failures. Only when it is really stored does another
  // create break the unique key.
  ASSERT_TRUE(ExecutionProcess::create(pool(), id, session_, Reason::devserver, action, {}));
  auto taken = ExecutionProcess::create(pool(), id, session_, Reason::devserver, action, {});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().is_unique_violation());
}

TEST_F(ProcessTest, StoredActionsReadAsChainOrKeptValue) {
  // An empty object is valid JSON but no action, so the record loads and only get_executor_action
  // reports an error.
  const Uuid other = process(session_, {.executor_action = "{}"});
  auto p = **ExecutionProcess::find_by_id(pool(), other);
  EXPECT_FALSE(p.executor_action.is_action());
  EXPECT_EQ(p.get_executor_action().error(), "Executor action is not a valid ExecutorAction JSON object");
  EXPECT_NE(utils::json::to_json(p).find(R"("executor_action":{},)"), std::string::npos);
  // The lookup by rowid must give the same record as the lookup by id.
  const auto rowid = one<std::int64_t>("SELECT rowid FROM execution_processes WHERE id = ?", other);
  EXPECT_EQ(**ExecutionProcess::find_by_rowid(pool(), rowid), p);

  // A chain reads typed; one that does not read is kept and written back as it was.
  const std::string stored = action_json(std::nullopt, action_json("code it"));
  const Uuid chained = process(session_, {.executor_action = stored});
  const auto read = **ExecutionProcess::find_by_id(pool(), chained);
  auto chain = read.get_executor_action();
  ASSERT_TRUE(chain) << chain.error();
  EXPECT_EQ((*chain)->typ.kind(), executors::ExecutorActionKind::ScriptRequest);
  ASSERT_TRUE((*chain)->next_action);
  EXPECT_EQ(std::get<executors::CodingAgentInitialRequest>((*chain)->next_action->typ).prompt, "code it");
  // The type tag starts with a small letter, so the object is not taken as an action although it
  // is close to one. The extra key x shows that unknown content is kept as well.
  const std::string wrong_case = R"({"typ":{"type":"scriptRequest","script":"make","language":"Bash",)"
                                 R"("context":"SetupScript","x":[1, 2.50]},"next_action":null})";
  auto kept = **ExecutionProcess::find_by_id(pool(), process(session_, {.executor_action = wrong_case}));
  EXPECT_FALSE(kept.executor_action.is_action());
  // The expected text goes through the same parse and dump, which keeps the key order but writes
  // 2.50 as 2.5.
  EXPECT_NE(utils::json::to_json(kept).find(nlohmann::ordered_json::parse(wrong_case).dump()), std::string::npos);

  // Text that is not JSON fails every query that reads it.
  process(session_, {.executor_action = ""});
  // The list decodes each row of the session, so a single unreadable row fails the whole call
  // instead of being left out.
  auto list = ExecutionProcess::find_by_session_id(pool(), session_, true);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), DbErrorKind::ColumnDecode);
  // A lookup by id decodes only its own row and is not affected.
  EXPECT_TRUE(ExecutionProcess::find_by_id(pool(), other));
}

// The same row is completed several times, each call replacing the status, exit code and error
// type of the one before.
TEST_F(ProcessTest, CompletionWritesStatusAndTime) {
  const Uuid p = process(session_, {.status = "running"});
  ASSERT_TRUE(ExecutionProcess::update_completion(pool(), p, Status::killed, std::nullopt, std::nullopt));
  auto killed = **ExecutionProcess::find_by_id(pool(), p);
  EXPECT_EQ(killed.status, Status::killed);
  EXPECT_EQ(killed.exit_code, std::nullopt);
  ASSERT_TRUE(killed.completed_at);
  // The time comes from the clock during the call, so the test allows a margin of five seconds.
  EXPECT_LT(std::chrono::abs(*killed.completed_at - utils::now_utc()), std::chrono::seconds(5));
  ASSERT_TRUE(ExecutionProcess::update_completion(pool(), p, Status::failed, 1, "contextOverflow"));
  auto failed = **ExecutionProcess::find_by_id(pool(), p);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.error_type, "contextOverflow");
  // Going back to running clears completed_at, so a running process carries no end time.
  ASSERT_TRUE(ExecutionProcess::update_completion(pool(), p, Status::running, std::nullopt, std::nullopt));
  EXPECT_EQ((*ExecutionProcess::find_by_id(pool(), p))->completed_at, std::nullopt);
  // An id without a row updates nothing and is not reported as an error.
  EXPECT_TRUE(ExecutionProcess::update_completion(pool(), Uuid::new_v4(), Status::failed, 1, std::nullopt));
}

// Despite being over, a failed run answers false: only completed and killed count.
TEST_F(ProcessTest, IsCompletedOrKilled) {
  struct Case {
    std::string_view status;
    bool want;
  } cases[] = {{"running", false}, {"completed", true}, {"failed", false}, {"killed", true}};
  for (const auto& c : cases) {
    auto got = ExecutionProcess::is_completed_or_killed(pool(), process(session_, {.status = c.status}));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << c.status;
  }
  // An unknown id is an answer of false, not an error.
  EXPECT_EQ(ExecutionProcess::is_completed_or_killed(pool(), Uuid::new_v4()), false);
  // A lookup that fails is an error, never "still running".
  run("ALTER TABLE execution_processes RENAME TO gone");
  EXPECT_FALSE(ExecutionProcess::is_completed_or_killed(pool(), Uuid::new_v4()));
}

TEST_F(ProcessTest, DropAtAndAfterHidesTheTail) {
  const auto runs = three_runs();
  // Dropping starts at the named run and includes it: of the runs at 10:00, 11:00 and 12:00, the
  // last two are marked. The rows stay in the table, and the last argument of the find query
  // decides whether they are listed.
  ASSERT_TRUE(ExecutionProcess::drop_at_and_after(pool(), session_, runs[1]));
  EXPECT_EQ(ids(ExecutionProcess::find_by_session_id(pool(), session_, false)), (std::vector<Uuid>{runs[0]}));
  EXPECT_EQ(ids(ExecutionProcess::find_by_session_id(pool(), session_, true)), runs);
  // Repeating the call, or naming a run that does not exist, succeeds without marking more: the
  // count stays at 2.
  ASSERT_TRUE(ExecutionProcess::drop_at_and_after(pool(), session_, runs[1]));
  ASSERT_TRUE(ExecutionProcess::drop_at_and_after(pool(), session_, Uuid::new_v4()));
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM execution_processes WHERE dropped"), 2);
}

TEST_F(ProcessTest, LatestLookups) {
  const auto runs = three_runs();
  run("UPDATE execution_processes SET status = 'failed' WHERE id = ?", runs[1]);
  // The newest run is dropped and running, so the lookups below must disagree: the one by run
  // reason passes over it and finds the failed run before it, while the one for running processes
  // returns it.
  run("UPDATE execution_processes SET dropped = 1, status = 'running' WHERE id = ?", runs[2]);
  auto latest = ExecutionProcess::find_latest_by_session_and_run_reason(pool(), session_, Reason::codingagent);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, runs[1]);
  EXPECT_EQ((*latest)->status, Status::failed);
  EXPECT_EQ(*ExecutionProcess::find_latest_by_session_and_run_reason(pool(), session_, Reason::devserver),
            std::nullopt);
  // The running check ignores the dropped flag.
  EXPECT_EQ((**ExecutionProcess::find_latest_running_by_session_id(pool(), session_)).id, runs[2]);

  // A second session of the same workspace with a run at 13:00 shows that the workspace lookup
  // covers more than one session.
  const Uuid other_session = session(workspace_);
  const Uuid newest = process(other_session, {.created_at = "2026-03-01T13:00:00+00:00"});
  auto by_workspace =
      ExecutionProcess::find_latest_by_workspace_and_run_reason(pool(), workspace_, Reason::codingagent);
  ASSERT_TRUE(by_workspace && *by_workspace);
  EXPECT_EQ((*by_workspace)->id, newest);
}

TEST_F(ProcessTest, RunningProcessesAndDevServers) {
  const Uuid dev_old =
      process(session_, {.run_reason = "devserver", .status = "running", .created_at = "2026-03-01T09:00:00+00:00"});
  const Uuid dev_new =
      process(session_, {.run_reason = "devserver", .status = "running", .created_at = "2026-03-01T10:00:00+00:00"});
  // A dev server that has ended must appear in none of the lists of running ones.
  process(session_, {.run_reason = "devserver", .status = "killed"});
  // Two dev servers are running here, yet the answer is false because they do not count.
  EXPECT_EQ(*ExecutionProcess::has_running_non_dev_server_processes(pool(), workspace_), false);
  // The workspace list puts the newest first, whereas the project list further down puts the
  // oldest first.
  EXPECT_EQ(ids(ExecutionProcess::find_running_dev_servers_by_workspace(pool(), workspace_)),
            (std::vector<Uuid>{dev_new, dev_old}));

  // Another workspace of the project, archived, with its own dev server and a
  // dropped agent run that still runs.
  const Uuid archived_ws = workspace(task(project_));
  run("UPDATE workspaces SET archived = 1 WHERE id = ?", archived_ws);
  const Uuid s2 = session(archived_ws);
  const Uuid dev_other =
      process(s2, {.run_reason = "devserver", .status = "running", .created_at = "2026-03-01T09:30:00+00:00"});
  const Uuid agent = process(s2, {.status = "running", .created_at = "2026-03-01T08:00:00+00:00", .dropped = true});
  // The dropped flag does not stop a process, so this one still counts as running.
  EXPECT_EQ(*ExecutionProcess::has_running_non_dev_server_processes(pool(), archived_ws), true);
  // Archived workspaces are included. The order by start is 09:00, 09:30, 10:00, which mixes the
  // two workspaces.
  EXPECT_EQ(ids(ExecutionProcess::find_running_dev_servers_by_project(pool(), project_)),
            (std::vector<Uuid>{dev_old, dev_other, dev_new}));
  EXPECT_TRUE(ExecutionProcess::find_running_dev_servers_by_project(pool(), project())->empty());
  const auto instant = [](const char* text) { return *utils::parse_timestamp(text); };
  // The time is an exclusive upper bound on the start. dev_new started at 10:00 exactly, so it is
  // listed with a bound one millisecond later and missing with a bound of 10:00.
  EXPECT_EQ(ids(ExecutionProcess::find_running(pool(), instant("2026-03-01T10:00:00.001Z"))),
            (std::vector<Uuid>{agent, dev_old, dev_other, dev_new}));
  EXPECT_EQ(ids(ExecutionProcess::find_running(pool(), instant("2026-03-01T10:00:00Z"))),
            (std::vector<Uuid>{agent, dev_old, dev_other}));
  // The flag selects archived or unarchived workspaces. The result is a set, so workspace_ appears
  // once although it has two dev servers.
  EXPECT_EQ(*ExecutionProcess::find_workspaces_with_running_dev_servers(pool(), false), std::set<Uuid>{workspace_});
  EXPECT_EQ(*ExecutionProcess::find_workspaces_with_running_dev_servers(pool(), true), std::set<Uuid>{archived_ws});
}

TEST_F(ProcessTest, LatestForWorkspacesSkipsDevServersArchiveScriptsAndDroppedRuns) {
  const auto runs = three_runs();
  // With the 12:00 run dropped and the 14:00 one a dev server, the 11:00 run is the latest that
  // counts.
  run("UPDATE execution_processes SET dropped = 1 WHERE id = ?", runs[2]);
  process(session_, {.run_reason = "devserver", .created_at = "2026-03-01T14:00:00+00:00"});
  // A workspace whose runs are all of the skipped kinds gets no entry in the map, which is why the
  // size below is 1.
  const Uuid only_dev = workspace(task_);
  const Uuid s = session(only_dev);
  process(s, {.run_reason = "devserver"});
  process(s, {.run_reason = "archivescript"});

  auto latest = ExecutionProcess::find_latest_for_workspaces(pool(), false);
  ASSERT_TRUE(latest) << latest.error().message();
  ASSERT_EQ(latest->size(), 1u);
  const auto& info = latest->at(workspace_);
  EXPECT_EQ(info, (LatestProcessInfo{workspace_, runs[1], session_, Status::completed, std::nullopt}));
  // No workspace is archived, so the same query with the flag turned round finds nothing.
  EXPECT_TRUE(ExecutionProcess::find_latest_for_workspaces(pool(), true)->empty());
}

// Equal start times must not give two entries for the workspace or an arbitrary one; the run
// inserted last wins.
TEST_F(ProcessTest, LatestForWorkspacesTakesTheLaterOfTwoRunsStartedInOneInstant) {
  const char* at = "2026-03-01T10:00:00+00:00";
  process(session_, {.created_at = at});
  // Its status differs from that of the first run, so the test also notices if the id and the
  // status were taken from different rows.
  const Uuid later = process(session_, {.status = "running", .created_at = at});
  auto latest = ExecutionProcess::find_latest_for_workspaces(pool(), false);
  ASSERT_TRUE(latest) << latest.error().message();
  ASSERT_EQ(latest->size(), 1u);
  EXPECT_EQ(latest->at(workspace_).execution_process_id, later);
  EXPECT_EQ(latest->at(workspace_).status, Status::running);
}

TEST_F(ProcessTest, PreviousCommitsAndMissingStartCommits) {
  const Uuid repo_a = repo("/src/a", "a"), repo_b = repo("/src/b", "b");
  // Only repo_a is linked to the workspace; repo_b has states but no link, which matters for the
  // list of missing commits.
  run("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')", Uuid::new_v4(),
      workspace_, repo_a);
  const auto runs = three_runs();
  // Adds one repository state to a run. A failed ASSERT_TRUE leaves only this lambda, and the test
  // goes on.
  auto state = [&](const Uuid& p, const Uuid& r, std::optional<std::string> before, std::optional<std::string> after) {
    ASSERT_TRUE(ExecutionProcessRepoState::create_many(pool(), p, {{r, before, after, std::nullopt}}));
  };
  state(runs[0], repo_a, std::nullopt, "a1");
  state(runs[1], repo_b, "b0", "b1");  // the middle run has no state for a
  state(runs[2], repo_a, std::nullopt, "a3");
  state(runs[2], repo_b, std::nullopt, "b3");  // b is not linked to the workspace

  // Nothing ran before the first run, so there is no commit to give; its own a1 is not used.
  EXPECT_EQ(*ExecutionProcess::find_prev_after_head_commit(pool(), session_, repo_a, runs[0]), std::nullopt);
  // The search goes back past the middle run, which has no state for repo_a, to the first one. For
  // repo_b it stops at the middle run and gives b1, not the b3 of the run asked about.
  EXPECT_EQ(*ExecutionProcess::find_prev_after_head_commit(pool(), session_, repo_a, runs[2]), "a1");
  EXPECT_EQ(*ExecutionProcess::find_prev_after_head_commit(pool(), session_, repo_b, runs[2]), "b1");

  // Three of the four states lack a start commit. The one for repo_b is left out because the
  // repository is not linked, so the first and last runs remain, both for repo_a. Unlike the
  // search above, only the run directly before is looked at, so the last run gets no earlier
  // commit although a1 exists.
  auto missing = ExecutionProcess::list_missing_before_context(pool());
  ASSERT_TRUE(missing) << missing.error().message();
  ASSERT_EQ(missing->size(), 2u);
  // The test does not rely on an order of the result; it swaps the two so that the first run comes
  // first.
  if ((*missing)[0].id != runs[0]) std::swap((*missing)[0], (*missing)[1]);
  EXPECT_EQ((*missing)[0],
            (MissingBeforeContext{runs[0], session_, workspace_, repo_a, std::nullopt, "main", "/src/a"}));
  // The previous run (the middle one) has no state for a.
  EXPECT_EQ((*missing)[1],
            (MissingBeforeContext{runs[2], session_, workspace_, repo_a, std::nullopt, "main", "/src/a"}));
}

TEST_F(ProcessTest, LoadContextFollowsTheChainUpToTheProject) {
  // repo_b is created and linked before repo_a, so finding repo_a first below shows that the list
  // is not in order of insertion.
  const Uuid repo_b = repo("/src/b", "b"), repo_a = repo("/src/a", "a");
  run("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main'), (?, ?, ?, "
      "'main')",
      Uuid::new_v4(), workspace_, repo_b, Uuid::new_v4(), workspace_, repo_a);
  const Uuid p = process(session_, {});
  auto context = ExecutionProcess::load_context(pool(), p);
  ASSERT_TRUE(context) << context.error().message();
  EXPECT_EQ(context->execution_process.id, p);
  EXPECT_EQ(context->session.id, session_);
  EXPECT_EQ(context->workspace.id, workspace_);
  EXPECT_EQ(context->task.id, task_);
  EXPECT_EQ(context->project.id, project_);
  ASSERT_EQ(context->repos.size(), 2u);
  EXPECT_EQ(context->repos[0].id, repo_a);

  // Here a missing process is an error of kind RowNotFound, whereas find_by_id reports it as an
  // empty optional.
  auto unknown = ExecutionProcess::load_context(pool(), Uuid::new_v4());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), DbErrorKind::RowNotFound);
}

TEST_F(ProcessTest, ParentWorkspaceAndSessionAndCascade) {
  const Uuid p = process(session_, {});
  // Copied out before the session is deleted, so the record can still be asked for its parents
  // afterwards.
  auto process_row = **ExecutionProcess::find_by_id(pool(), p);
  auto parents = process_row.parent_workspace_and_session(pool());
  ASSERT_TRUE(parents && *parents);
  EXPECT_EQ((*parents)->first.id, workspace_);
  EXPECT_EQ((*parents)->second.id, session_);

  // The size is that of the text: seven bytes for the quoted word and one for the line feed.
  run("INSERT INTO execution_process_logs (execution_id, logs, byte_size) VALUES (?, '\"Ready\"\n', 8)", p);
  run("INSERT INTO coding_agent_turns (id, execution_process_id) VALUES (?, ?)", Uuid::new_v4(), p);
  // Only the session is deleted. Its process goes by cascade, and with the process its logs and
  // agent turns, so all three tables must be empty.
  run("DELETE FROM sessions WHERE id = ?", session_);
  for (const char* table : {"execution_processes", "execution_process_logs", "coding_agent_turns"})
    EXPECT_EQ(one<std::int64_t>(std::string("SELECT count(*) FROM ") + table), 0) << table;
  // The record in memory still names the deleted session; the lookup finds no row and gives an
  // empty optional, not an error.
  EXPECT_EQ(*process_row.parent_workspace_and_session(pool()), std::nullopt);
}

}  // namespace
}  // namespace zq::db::models
