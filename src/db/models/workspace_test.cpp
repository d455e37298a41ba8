/*
 * Tests Workspace from its pure helpers up to its queries. The first tests need no database: they
 * cut names, strip context blocks, find the first prompt and write JSON. The WorkspaceQueries
 * tests then use a project and task made in set-up, and often rewrite rows with raw SQL to fix
 * times and flags. Two themes recur: timestamps are stored in two text forms and must be compared
 * as instants, and a status read can save a name derived from the first prompt.
 */
#include "db/models/workspace.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/models/model_test_support.h"
#include "db/models/workspace_repo.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using testing::action_json;
using utils::Uuid;

TEST(WorkspaceName, TruncateToName) {
  const std::string sixty(60, 'a');
  // 70 characters of three bytes each, 210 bytes in all. With a limit of 60 the cut must fall at
  // byte 180, which shows that the limit counts characters and never splits one.
  const std::string cjk = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "\xe4\xbd\xa0";  // U+4F60
    return s;
  }();
  // Text of exactly the limit stays whole; the dots come on top of the limit, so 61 letters become
  // 60 plus "...". A longer text is cut back to the last blank inside the limit: the first 10
  // characters of "abc d efg hijklmn" end in a blank, leaving "abc d efg". In "ab  cd  efgh" the
  // first 6 are "ab  cd", so "cd" goes although the word fits.
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {sixty, 60, sixty},
      {"  \t Fix the login form \n", 60, "Fix the login form"},
      {std::string(61, 'b'), 60, std::string(60, 'b') + "..."},
      {"abc d efg hijklmn", 10, "abc d efg..."},
      {"ab  cd  efgh", 6, "ab ..."},  // only the last blank goes; one before it stays
      {cjk, 60, cjk.substr(0, 180) + "..."},
      {"\xe2\x80\x83 x \xe2\x80\x83", 60, "x"},  // U+2003 is white space
      {"", 60, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Workspace::truncate_to_name(c.text, c.limit), c.want) << c.text;
}

TEST(WorkspaceName, StripProjectContextPrefix) {
  // A block is removed only if it comes first, apart from white space, has the exact lower-case
  // tag and is closed. Otherwise the text comes back untouched, leading blank included. Removal
  // stops at the first closing tag, so a second block stays, and a text that is nothing but a
  // block becomes empty.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"  <project-context>rules\nmore</project-context>\n\n  Add a button", "Add a button"},
      {"<project-context>no end", "<project-context>no end"},
      {"Do this <project-context>x</project-context> later", "Do this <project-context>x</project-context> later"},
      {" <Project-Context>x</Project-Context>y", " <Project-Context>x</Project-Context>y"},
      {"<project-context>a</project-context>b<project-context>c</project-context>",
       "b<project-context>c</project-context>"},
      {"<project-context>a</project-context>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Workspace::strip_project_context_prefix(c.text), c.want) << c.text;
}

TEST(WorkspaceName, ExtractFirstPromptFollowsTheChainPastScripts) {
  auto prompt = [](std::string_view json) {
    return Workspace::extract_first_prompt_from_executor_action(testing::parse_action(json));
  };
  // The outer action has no prompt, so the search moves on to its next_action.
  EXPECT_EQ(prompt(action_json(std::nullopt, action_json("build it"))), "build it");
  // A chain that ends without a prompt gives nullopt, not an empty string.
  EXPECT_EQ(prompt(action_json(std::nullopt, action_json(std::nullopt))), std::nullopt);
  // A follow-up request counts as a prompt, and the earliest in the chain wins: "again", not the
  // later "review".
  EXPECT_EQ(prompt(R"({"typ":{"type":"CodingAgentFollowUpRequest","prompt":"again","session_id":"s",)"
                   R"("executor_profile_id":{"executor":"CODEX"}},"next_action":{"typ":{"type":"ReviewRequest",)"
                   R"("prompt":"review","executor_profile_id":{"executor":"CODEX"}}}})"),
            "again");
}

// Mixes set and null optional fields, and gives its times with and without a fraction and with
// either separator, so the JSON test can see how each is written.
Workspace sample_workspace() {
  return Workspace{
      .id = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
      .task_id = *Uuid::parse("66666666-7777-4888-9999-aaaaaaaaaaaa"),
      .container_ref = "/tmp/ws",
      .branch = "zq/1a2b-fix",
      .agent_working_dir = std::nullopt,
      .setup_completed_at = std::nullopt,
      .setup_failed_at = *utils::parse_timestamp("2026-03-01T10:00:00.5Z"),
      .setup_error = "boom",
      .created_at = *utils::parse_timestamp("2026-03-01 09:00:00.000"),
      .updated_at = *utils::parse_timestamp("2026-03-01T09:30:00Z"),
      .archived = false,
      .pinned = true,
      .name = std::nullopt,
  };
}

TEST(WorkspaceJson, WritesEveryKeyInOrderAndReadsItBack) {
  const Workspace w = sample_workspace();
  const std::string json = utils::json::to_json(w);
  // Times come out in one form whatever the input: ".5Z" becomes ".500Z", while a zero fraction
  // disappears. Null fields are written as null, not left out.
  EXPECT_EQ(json,
            R"({"id":"11111111-2222-4333-8444-555555555555","task_id":"66666666-7777-4888-9999-aaaaaaaaaaaa",)"
            R"("container_ref":"/tmp/ws","branch":"zq/1a2b-fix","agent_working_dir":null,"setup_completed_at":null,)"
            R"("setup_failed_at":"2026-03-01T10:00:00.500Z","setup_error":"boom","created_at":"2026-03-01T09:00:00Z",)"
            R"("updated_at":"2026-03-01T09:30:00Z","archived":false,"pinned":true,"name":null})");
  auto back = utils::json::from_json<Workspace>(json);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, w);

  auto doc = nlohmann::ordered_json::parse(json);
  // An optional field may be absent from the input, but a plain bool may not. The name is still
  // missing at the second parse, yet the error is about pinned alone.
  doc.erase("name");
  EXPECT_TRUE(utils::json::from_json<Workspace>(doc.dump()));
  doc.erase("pinned");
  auto missing = utils::json::from_json<Workspace>(doc.dump());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `pinned`");
}

TEST(WorkspaceJson, StatusViewIsFlat) {
  WorkspaceWithStatus s{sample_workspace()};
  s.is_running = true;
  auto doc = nlohmann::ordered_json::parse(utils::json::to_json(s));
  // The 13 workspace keys plus is_running and is_errored, all on one level.
  ASSERT_EQ(doc.size(), 15u);
  EXPECT_FALSE(doc.contains("workspace"));
  auto it = doc.items().begin();
  // Skips the 13 workspace keys, so the iterator stands on the first status key.
  std::advance(it, 13);
  EXPECT_EQ(it.key(), "is_running");
  EXPECT_EQ(it.value(), true);
  EXPECT_EQ(doc["is_errored"], false);
}

TEST(WorkspaceError, Texts) {
  EXPECT_EQ(WorkspaceError(WorkspaceError::TaskNotFound{}).to_string(), "Task not found");
  EXPECT_EQ(WorkspaceError(WorkspaceError::ProjectNotFound{}).to_string(), "Project not found");
  EXPECT_EQ(WorkspaceError(WorkspaceError::ValidationError{"x"}).to_string(), "Validation error: x");
  EXPECT_EQ(WorkspaceError(WorkspaceError::BranchNotFound{"dev"}).to_string(), "Branch not found: dev");
  // A wrapped database error keeps its own text, with no prefix added.
  EXPECT_EQ(WorkspaceError(DbError::row_not_found()).to_string(), DbError::row_not_found().message());
}

// Gives each test a project and a task that is in progress; workspaces are left to the tests,
// since many of them count rows.
class WorkspaceQueries : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    project_ = project();
    task_ = task(project_, "inprogress");
  }

  // Uses EXPECT because ASSERT returns without a value and so compiles only in void functions.
  // After a failure the test goes on with an empty Workspace.
  Workspace create(std::optional<std::string> working_dir = std::nullopt) {
    auto w = Workspace::create(pool(), {"zq/1-fix", std::move(working_dir)}, Uuid::new_v4(), task_);
    EXPECT_TRUE(w) << w.error().message();
    return w ? *w : Workspace{};
  }

  // Reads the raw column, because a parsed timestamp no longer shows which text form was stored.
  std::string updated_at_text(const Uuid& id) {
    return one<std::string>("SELECT updated_at FROM workspaces WHERE id = ?", id);
  }

  Uuid project_, task_;
};

TEST_F(WorkspaceQueries, CreateFindAndDelete) {
  const Workspace w = create("sub");
  EXPECT_EQ(w.branch, "zq/1-fix");
  EXPECT_EQ(w.agent_working_dir, "sub");
  EXPECT_EQ(w.container_ref, std::nullopt);
  EXPECT_EQ(w.setup_completed_at, std::nullopt);
  EXPECT_EQ(w.setup_failed_at, std::nullopt);
  EXPECT_EQ(w.name, std::nullopt);
  EXPECT_FALSE(w.archived);
  EXPECT_FALSE(w.pinned);
  EXPECT_EQ(w.created_at, w.updated_at);

  EXPECT_EQ(*Workspace::find_by_id(pool(), w.id), w);
  const auto rowid = one<std::int64_t>("SELECT rowid FROM workspaces WHERE id = ?", w.id);
  EXPECT_EQ(*Workspace::find_by_rowid(pool(), rowid), w);
  EXPECT_EQ(*Workspace::find_by_id(pool(), Uuid::new_v4()), std::nullopt);

  // Reuses the id of an existing workspace, so the key clashes although the task is valid.
  auto taken = Workspace::create(pool(), {"b", std::nullopt}, w.id, task_);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().is_unique_violation());
  // Here the id is new but the task does not exist, so it is the foreign key that fails.
  auto orphan = Workspace::create(pool(), {"b", std::nullopt}, Uuid::new_v4(), Uuid::new_v4());
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_foreign_key_violation());

  // A subtask created from the workspace keeps it until the subtask lets go.
  const Uuid child = task(project_, "todo", w.id);
  auto pinned = Workspace::delete_(pool(), w.id);
  ASSERT_FALSE(pinned);
  EXPECT_TRUE(pinned.error().is_foreign_key_violation());
  run("UPDATE tasks SET parent_workspace_id = NULL WHERE id = ?", child);
  EXPECT_EQ(Workspace::delete_(pool(), w.id), 1);
  // Deleting a missing workspace is not an error; the count of 0 is the only sign.
  EXPECT_EQ(Workspace::delete_(pool(), w.id), 0);
}

TEST_F(WorkspaceQueries, FetchAllNewestFirstOptionallyByTask) {
  const Workspace a = create(), b = create();
  const Uuid other_task = task(project_);
  const Uuid c = workspace(other_task);
  // Sets the creation times by hand, a day apart, because rows made in quick succession could
  // carry equal times and leave their order open.
  run("UPDATE workspaces SET created_at = '2026-03-01 10:00:00.000' WHERE id = ?", a.id);
  run("UPDATE workspaces SET created_at = '2026-03-02 10:00:00.000' WHERE id = ?", b.id);
  run("UPDATE workspaces SET created_at = '2026-03-03 10:00:00.000' WHERE id = ?", c);
  auto all = Workspace::fetch_all(pool(), std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, c);
  EXPECT_EQ((*all)[2].id, a.id);
  auto mine = Workspace::fetch_all(pool(), task_);
  ASSERT_TRUE(mine);
  // The newest workspace belongs to the other task, so it must be missing here and b moves to the
  // front.
  ASSERT_EQ(mine->size(), 2u);
  EXPECT_EQ((*mine)[0].id, b.id);
}

TEST_F(WorkspaceQueries, UpdatesWriteTheirColumnsAndTimeForms) {
  const Workspace w = create();
  // Starts from an old time, a name and a set flag, so the following update shows both what moves
  // and what stays.
  run("UPDATE workspaces SET updated_at = '2020-01-01 00:00:00.000', name = 'n', archived = 1 WHERE id = ?", w.id);

  // No flag and no name: only updated_at moves.
  ASSERT_EQ(Workspace::update(pool(), w.id, std::nullopt, std::nullopt, std::nullopt), 1);
  auto after = *Workspace::find_by_id(pool(), w.id);
  EXPECT_EQ(after->name, "n");
  EXPECT_TRUE(after->archived);
  EXPECT_GT(after->updated_at, *utils::parse_timestamp("2020-01-01 00:00:00"));

  // The optional arguments are archived, pinned and name, in that order. An absent one leaves its
  // column alone, so only pinned changes.
  ASSERT_TRUE(Workspace::update(pool(), w.id, std::nullopt, true, std::nullopt));
  after = *Workspace::find_by_id(pool(), w.id);
  EXPECT_TRUE(after->pinned);
  EXPECT_TRUE(after->archived);
  EXPECT_EQ(after->name, "n");

  // An empty name clears the column to NULL, unlike an absent name, which keeps it. The flag works
  // the same way: false is written, nullopt is not.
  ASSERT_TRUE(Workspace::update(pool(), w.id, false, std::nullopt, std::string()));
  after = *Workspace::find_by_id(pool(), w.id);
  EXPECT_EQ(after->name, std::nullopt);
  EXPECT_FALSE(after->archived);
  // An unknown id changes 0 rows and is not reported as an error.
  EXPECT_EQ(Workspace::update(pool(), Uuid::new_v4(), true, true, "x"), 0);

  // The program's clock in RFC 3339, the database's in its own form.
  ASSERT_EQ(Workspace::update_container_ref(pool(), w.id, "/tmp/ws"), 1);
  // Index 10 is the separator right after the ten characters of the date.
  EXPECT_EQ(updated_at_text(w.id).substr(10, 1), "T");
  EXPECT_TRUE(updated_at_text(w.id).ends_with("+00:00"));
  EXPECT_EQ(*Workspace::container_ref_exists(pool(), "/tmp/ws"), true);
  // A parent directory does not count: the stored path has to match as a whole.
  EXPECT_EQ(*Workspace::container_ref_exists(pool(), "/tmp"), false);
  ASSERT_EQ(Workspace::clear_container_ref(pool(), w.id), 1);
  EXPECT_EQ(updated_at_text(w.id).size(), 19u);  // datetime('now'): whole seconds
  EXPECT_EQ((*Workspace::find_by_id(pool(), w.id))->container_ref, std::nullopt);
  ASSERT_EQ(Workspace::touch(pool(), w.id), 1);
  // 19 characters for date and time plus a point and three digits of milliseconds.
  EXPECT_EQ(updated_at_text(w.id).size(), 23u);

  ASSERT_EQ(Workspace::mark_setup_failed(pool(), w.id, "npm failed"), 1);
  after = *Workspace::find_by_id(pool(), w.id);
  EXPECT_EQ(after->setup_error, "npm failed");
  ASSERT_TRUE(after->setup_failed_at);
  // The stored time comes from the running clock, so it is checked within five seconds and not for
  // equality.
  EXPECT_LT(std::chrono::abs(*after->setup_failed_at - utils::now_utc()), std::chrono::seconds(5));

  ASSERT_EQ(Workspace::set_archived(pool(), w.id, true), 1);
  EXPECT_TRUE((*Workspace::find_by_id(pool(), w.id))->archived);
  ASSERT_EQ(Workspace::update_branch_name(pool(), w.id, "zq/renamed"), 1);
  EXPECT_EQ((*Workspace::find_by_id(pool(), w.id))->branch, "zq/renamed");
}

TEST_F(WorkspaceQueries, RunStateCountsSetupCleanupAndAgentProcessesOnly) {
  struct Proc {
    std::string_view run_reason, status, created_at;
  };
  // Dev server and archive script processes count for neither flag. Among the rest the newest
  // decides the error state: a killed agent run counts as an error, while a failed one is cleared
  // by a later completed cleanup.
  struct Case {
    const char* name;
    std::vector<Proc> procs;
    bool running, errored;
  } cases[] = {
      {"none", {}, false, false},
      {"dev server running", {{"devserver", "running", "2026-03-01T10:00:00+00:00"}}, false, false},
      {"setup running", {{"setupscript", "running", "2026-03-01T10:00:00+00:00"}}, true, false},
      {"newest agent killed",
       {{"codingagent", "completed", "2026-03-01T10:00:00+00:00"},
        {"codingagent", "killed", "2026-03-01T11:00:00+00:00"}},
       false,
       true},
      {"newer cleanup completed",
       {{"codingagent", "failed", "2026-03-01T10:00:00+00:00"},
        {"cleanupscript", "completed", "2026-03-01T11:00:00+00:00"}},
       false,
       false},
      {"archive script failed", {{"archivescript", "failed", "2026-03-01T12:00:00+00:00"}}, false, false},
  };
  for (const auto& c : cases) {
    // Each case has its own workspace and session, so the processes of one case cannot affect
    // another.
    const Uuid ws = workspace(task_);
    const Uuid s = session(ws);
    for (const auto& p : c.procs)
      process(s, {.run_reason = p.run_reason, .status = p.status, .created_at = std::string(p.created_at)});
    auto got = Workspace::find_by_id_with_status(pool(), ws);
    // Checks both layers: the query worked, and it found the workspace.
    ASSERT_TRUE(got && *got) << c.name;
    EXPECT_EQ((*got)->is_running, c.running) << c.name;
    EXPECT_EQ((*got)->is_errored, c.errored) << c.name;
  }
  auto for_task = Workspace::fetch_all_with_status_for_task(pool(), task_);
  ASSERT_TRUE(for_task);
  // Includes the case without any process, so a workspace that has never run must not fall out of
  // the list.
  EXPECT_EQ(for_task->size(), std::size(cases));
  EXPECT_EQ(*Workspace::find_by_id_with_status(pool(), Uuid::new_v4()), std::nullopt);
}

TEST_F(WorkspaceQueries, FindAllWithStatusFiltersLimitsAndOrdersByInstant) {
  // Both stored time forms on one day: the later instant must come first
  // although its text sorts lower.
  const char* times[] = {"2026-03-01T10:00:00+00:00", "2026-03-01 15:00:00.000", "2026-03-01 12:00:00",
                         "2026-02-27 10:00:00.000", "2026-03-02T08:00:00.25+00:00"};
  // The two archived entries are the newest and the oldest, so both a missing filter and a wrong
  // order would show at the ends of the list.
  const bool archived[] = {false, false, false, true, true};
  std::vector<Uuid> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(workspace(task_));
    // The name is filled in because a status read derives one for unnamed workspaces, which is not
    // under test here.
    run("UPDATE workspaces SET updated_at = ?, archived = ?, name = 'n' WHERE id = ?", times[i], archived[i],
        ids.back());
  }
  // The unarchived times are 10:00, 15:00 and 12:00, so a limit of 2 must give 15:00 and 12:00.
  // Sorted as text, the 10:00 entry would lead because of its T.
  auto two = Workspace::find_all_with_status(pool(), false, 2);
  ASSERT_TRUE(two) << two.error().message();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].id, ids[1]);
  EXPECT_EQ((*two)[1].id, ids[2]);

  // SQLite treats a negative LIMIT as no limit, so all five rows are expected.
  auto all = Workspace::find_all_with_status(pool(), std::nullopt, -1);
  ASSERT_TRUE(all);
  std::vector<Uuid> order;
  for (const auto& w : *all) order.push_back(w.id);
  EXPECT_EQ(order, (std::vector<Uuid>{ids[4], ids[1], ids[2], ids[0], ids[3]}));
  auto archived_only = Workspace::find_all_with_status(pool(), true, std::nullopt);
  ASSERT_TRUE(archived_only);
  EXPECT_EQ(archived_only->size(), 2u);
}

TEST_F(WorkspaceQueries, StatusReadsNameUnnamedWorkspacesFromTheFirstPrompt) {
  const std::string long_prompt =
      "Refactor the settings page so that every section loads lazily and the save button only appears on change";
  const Uuid ws = workspace(task_);
  const Uuid s = session(ws);
  // This process has an action without a prompt, so the search has to go past it to the next one.
  process(s, {.run_reason = "setupscript", .executor_action = action_json(std::nullopt)});
  // The doubled backslashes put the escape \n into the JSON text; a real line break inside a JSON
  // string would not parse.
  process(s, {.created_at = "2026-03-01T11:00:00+00:00",
              .executor_action = action_json("<project-context>rules</project-context>\\n\\n" + long_prompt)});
  // The context block is already gone from the prompt that is returned, so it cannot reach the
  // name.
  EXPECT_EQ(*Workspace::find_first_prompt(pool(), ws), long_prompt);

  auto named = Workspace::find_by_id_with_status(pool(), ws);
  ASSERT_TRUE(named && *named);
  // The first 60 characters end inside "lazily", so the cut goes back to the blank after "loads":
  // 54 characters plus the dots.
  const std::string want = "Refactor the settings page so that every section loads...";
  EXPECT_EQ((*named)->name, want);
  // A plain read sees the name too, so the status read has stored it and not just filled in its
  // own result.
  EXPECT_EQ((*Workspace::find_by_id(pool(), ws))->name, want);

  // A user's name is never replaced.
  run("UPDATE workspaces SET name = 'mine' WHERE id = ?", ws);
  auto listed = Workspace::find_all_with_status(pool(), std::nullopt, std::nullopt);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0].name, "mine");
}

TEST_F(WorkspaceQueries, NamingWritesNothingWithoutAUsableName) {
  // No process at all, a blank prompt, and a prompt that is only a context block.
  const Uuid bare = workspace(task_);
  const Uuid blank = workspace(task_);
  process(session(blank), {.executor_action = action_json("   ")});
  const Uuid context_only = workspace(task_);
  process(session(context_only), {.executor_action = action_json("<project-context>x</project-context>")});
  // Valid JSON with an unknown action type: the workspace stays unnamed and the listing still
  // succeeds.
  const Uuid broken = workspace(task_);
  process(session(broken), {.executor_action = R"({"typ":{"type":"Nope"}})"});
  const Uuid ids[] = {bare, blank, context_only, broken};
  // A fixed old time serves as a marker: any write that stamps updated_at would replace it.
  for (const auto& id : ids) run("UPDATE workspaces SET updated_at = '2026-01-01 00:00:00.000' WHERE id = ?", id);

  // The second pass repeats the search on the same unnamed rows, so neither the first attempt nor
  // a retry may write.
  for (int pass = 0; pass < 2; ++pass) {
    auto all = Workspace::find_all_with_status(pool(), std::nullopt, std::nullopt);
    ASSERT_TRUE(all) << all.error().message();
    for (const auto& w : *all) EXPECT_EQ(w.name, std::nullopt);
  }
  for (const auto& id : ids) EXPECT_EQ(updated_at_text(id), "2026-01-01 00:00:00.000");

  // Stored text that is not JSON fails the read instead of being skipped.
  process(session(bare), {.executor_action = ""});
  // False here means that the expected holds an error. A workspace without a prompt would instead
  // give a success holding nullopt.
  EXPECT_FALSE(Workspace::find_first_prompt(pool(), bare));
  EXPECT_FALSE(Workspace::find_by_id_with_status(pool(), bare));
}

TEST_F(WorkspaceQueries, ExpiredForCleanup) {
  using namespace std::chrono;
  // Gives a past time in the program's form, with a T and an offset, so the cases can mix both
  // stored forms.
  auto ago = [](hours h) { return utils::format_rfc3339_offset(utils::now_utc() - h); };
  auto db_ago = [](hours h) {  // the database's own form
    // Rounds down to milliseconds, puts a space at index 10 in place of the T, and cuts at 23
    // characters: 10 for the date, 1 for the space and 12 for a time with three decimals.
    auto text = utils::format_rfc3339_offset(floor<milliseconds>(utils::now_utc() - h));
    text[10] = ' ';
    return text.substr(0, 23);
  };
  const Uuid general = project("general");
  // Work in review is kept at 71 hours and expires at 73, while done or archived work has already
  // expired at 2 hours. Both the workspace's update time and its last completed process must be
  // old enough. One running process, no finished process, no directory or the general project each
  // keeps a workspace off the list, however old it is.
  struct Case {
    const char* name;
    std::string task_status;
    bool archived;
    std::string updated_at;
    std::vector<std::optional<std::string>> completions;  // nullopt: still running
    bool general_project = false;
    bool has_dir = true;
    bool expired;
  } cases[] = {
      {"in review 73h", "inreview", false, db_ago(hours(73)), {ago(hours(73))}, false, true, true},
      {"in review 71h", "inreview", false, db_ago(hours(71)), {ago(hours(71))}, false, true, false},
      {"done 2h", "done", false, db_ago(hours(2)), {ago(hours(2))}, false, true, true},
      {"archived 2h", "inprogress", true, ago(hours(2)), {ago(hours(3))}, false, true, true},
      {"recently touched", "done", false, db_ago(hours(0)), {ago(hours(100))}, false, true, false},
      {"recent process", "done", false, db_ago(hours(100)), {ago(hours(0))}, false, true, false},
      {"no finished process", "done", false, db_ago(hours(100)), {}, false, true, false},
      {"unfinished process", "done", false, db_ago(hours(100)), {ago(hours(99)), std::nullopt}, false, true, false},
      {"general project", "done", false, db_ago(hours(100)), {ago(hours(99))}, true, true, false},
      {"no directory", "done", false, db_ago(hours(100)), {ago(hours(99))}, false, false, false},
  };
  std::vector<std::pair<std::string, Uuid>> expected;
  for (const auto& c : cases) {
    const Uuid t = task(c.general_project ? general : project_, c.task_status);
    const Uuid ws = workspace(t, c.has_dir ? std::optional<std::string>(std::string("/ws/") + c.name) : std::nullopt);
    const Uuid s = session(ws);
    // An absent completion time makes the process a running one, which must block the cleanup even
    // beside a finished process.
    for (const auto& done : c.completions) process(s, {.status = done ? "completed" : "running", .completed_at = done});
    run("UPDATE workspaces SET updated_at = ?, archived = ? WHERE id = ?", c.updated_at, c.archived, ws);
    // Collected in table order: index 0 is the 73-hour review, 1 the done task and 2 the archived
    // workspace.
    if (c.expired) expected.emplace_back(c.name, ws);
  }
  auto got = Workspace::find_expired_for_cleanup(pool());
  ASSERT_TRUE(got) << got.error().message();
  // The done and the archived workspace were both updated 2 hours ago; the archived one comes
  // first because its last process ended 3 hours ago.
  std::vector<Uuid> ids;
  for (const auto& w : *got) ids.push_back(w.id);
  // Oldest activity first: 73h, 3h (archived), 2h.
  EXPECT_EQ(ids, (std::vector<Uuid>{expected[0].second, expected[2].second, expected[1].second}));
}

TEST_F(WorkspaceQueries, LoadContextAndParentTask) {
  const Workspace w = create();
  const Uuid r = repo("/src/a", "a");
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), w.id, {{r, "main", std::nullopt}}));
  auto context = Workspace::load_context(pool(), w.id);
  ASSERT_TRUE(context) << context.error().to_string();
  EXPECT_EQ(context->workspace, w);
  EXPECT_EQ(context->task.id, task_);
  EXPECT_EQ(context->project.id, project_);
  ASSERT_EQ(context->workspace_repos.size(), 1u);
  EXPECT_EQ(context->workspace_repos[0].target_branch, "main");
  const std::string json = utils::json::to_json(*context);
  EXPECT_TRUE(json.starts_with(R"({"workspace":{"id":")")) << json;
  // Compares positions in the text, as the order of the keys is part of what is checked.
  EXPECT_LT(json.find(R"("task":{)"), json.find(R"("project":{)"));
  EXPECT_LT(json.find(R"("project":{)"), json.find(R"("workspace_repos":[{)"));
  EXPECT_EQ((*w.parent_task(pool()))->id, task_);

  // An unknown workspace is reported through the task error; the test pins that text.
  auto unknown = Workspace::load_context(pool(), Uuid::new_v4());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "Task not found");
  // A workspace without repositories still has a context, with an empty list.
  const Workspace bare = create();
  EXPECT_TRUE(Workspace::load_context(pool(), bare.id)->workspace_repos.empty());

  // Rows that foreign keys normally keep: only one connection lets them go.
  auto conn = pool().acquire();
  ASSERT_TRUE(conn);
  // SQLite keeps this setting per connection, so the deletes below must go through conn and not
  // through the pool.
  ASSERT_TRUE((*conn)->execute_script("PRAGMA foreign_keys = OFF"));
  // The project goes first while the task stays, so the load gets past the task and fails on the
  // project.
  ASSERT_TRUE(execute(*conn, "DELETE FROM projects WHERE id = ?", project_));
  auto no_project = Workspace::load_context(*conn, w.id);
  ASSERT_FALSE(no_project);
  EXPECT_EQ(no_project.error().to_string(), "Project not found");
  // Now both are gone and the task is the one reported, so it is checked before the project.
  ASSERT_TRUE(execute(*conn, "DELETE FROM tasks WHERE id = ?", task_));
  auto no_task = Workspace::load_context(*conn, w.id);
  ASSERT_FALSE(no_task);
  EXPECT_EQ(no_task.error().to_string(), "Task not found");
  EXPECT_EQ(*w.parent_task(*conn), std::nullopt);
  // Turns enforcement on again before the connection goes back to the pool, where later users
  // expect it.
  ASSERT_TRUE((*conn)->execute_script("PRAGMA foreign_keys = ON"));
}

TEST_F(WorkspaceQueries, ResolveContainerRefWalksUpToTheNearestWorkspace) {
  const Uuid ws = workspace(task_, "/tmp/zq/ws-1");
  // "/tmp/zq/ws-1" is a text prefix of this path, so the lookup has to compare whole path
  // components to keep the two apart.
  workspace(task_, "/tmp/zq/ws-10");
  const ContainerInfo want{ws, task_, project_};
  // Covers the directory itself, a trailing slash and paths one or more levels below it; all lead
  // to the same workspace.
  for (const char* path : {"/tmp/zq/ws-1", "/tmp/zq/ws-1/", "/tmp/zq/ws-1/repo", "/tmp/zq/ws-1/repo/packages/app/"}) {
    auto got = Workspace::resolve_container_ref(pool(), path);
    ASSERT_TRUE(got) << path << ": " << got.error().message();
    EXPECT_EQ(*got, want) << path;
  }
  // Directories above a workspace do not resolve to it, nor does a partial name such as "ws-". The
  // root, a relative path and an empty one must end the upward walk with "not found" and not loop.
  for (const char* path : {"/", "/tmp/zq", "/tmp/zq/ws-", "/tmp/zq/ws-2/repo", "relative", ""}) {
    auto got = Workspace::resolve_container_ref(pool(), path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind(), DbErrorKind::RowNotFound) << path;
  }
  // A failing lookup is reported as such, not as "not found".
  run("ALTER TABLE tasks RENAME TO tasks_gone");
  // With the table renamed the SQL itself fails, and the walk must stop with that error, not take
  // it for a miss and go on to the parent directory.
  auto broken = Workspace::resolve_container_ref(pool(), "/tmp/zq/ws-1/repo");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), DbErrorKind::Database);
}

}  // namespace
}  // namespace zq::db::models
