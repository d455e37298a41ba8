/*
 * Exercises the task model against a migrated SQLite database: creation, narrow updates, lookups,
 * scheduler queries, the board and the JSON and prompt forms. The database tests share a fixture
 * that owns one project and builds rows either through the model or by raw SQL, so a test can set
 * columns that the model's own calls would not write. Board tests read the same rows twice, once
 * through the model and once through a reference statement, and compare the two as JSON text,
 * which checks values, keys and order together. A derived fixture stops the migrations halfway to
 * check that older data survives the upgrade. The JSON and prompt tests at the end need no
 * database.
 */
#include "db/models/task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <span>
#include <tuple>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/image.h"
#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/board_reference_sql.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using namespace std::chrono_literals;
using test::json_body;
using utils::Timestamp;
using utils::Uuid;
using utils::json::from_json;
using utils::json::to_json;

// The parse result is dereferenced unchecked, so the text must be a valid stamp. Both RFC 3339
// text and the database's form with a space between date and time are passed in.
Timestamp at(const char* text) { return *utils::parse_timestamp(text); }

class TaskTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    // The base has to run first: add_project() inserts into the pool that it sets up.
    MigratedDbTest::SetUp();
    project_ = add_project();
  }
  // The body with this test's project unless it names one.
  std::string with_project(std::string json) {
    // The search covers the whole text, so a body that mentions project_id anywhere, even inside a
    // title, is left as it is.
    if (json.find("project_id") == std::string::npos)
      json.insert(1, "\"project_id\":\"" + project_.to_string() + "\"" + (json.size() > 2 ? "," : ""));
    return json;
  }
  // Creates a task that the test relies on. The streamed error text is evaluated only when the
  // expectation fails, so error() is not called on a good result; after a failure the caller goes
  // on with a default Task.
  Task create(const std::string& json) {
    auto t = Task::create(pool(), json_body<CreateTask>(with_project(json)), Uuid::new_v4());
    EXPECT_TRUE(t) << json << ": " << t.error().message();
    return t.value_or(Task{});
  }
  // Reads a column as stored text, past the model's parsing. NULL comes back as the word NULL so
  // that one string comparison covers both cases. The name is spliced into the SQL because a
  // column name cannot be bound, and the row must exist since the result is dereferenced.
  std::string column(const char* name, const Uuid& id) {
    return *fetch_one<std::string>(pool(), std::string("SELECT coalesce(") + name + ", 'NULL') FROM tasks WHERE id = ?",
                                   id);
  }
  // Writes columns directly, which lets a test plant stamps and states of its choice. The
  // assignments are SQL text, so string values need their own quotes. A failed ASSERT here leaves
  // only this helper; the calling test goes on.
  void set(const Uuid& id, const std::string& assignments) {
    ASSERT_TRUE(execute(pool(), "UPDATE tasks SET " + assignments + " WHERE id = ?", id));
  }
  // Works for any row type with a title, which covers tasks, board rows and search hits. A failed
  // query is reported and yields an empty list.
  template <class T>
  static std::vector<std::string> titles(const std::expected<std::vector<T>, DbError>& rows) {
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.title);
    return out;
  }
  using Titles = std::vector<std::string>;

  // Board rows as JSON: as the plain statement of three correlated subqueries
  // per task computes them (`where` on `t`), and as a board form returned them.
  template <class... Args>
  std::string plain(const std::string& where, const Args&... args) {
    // The filter is appended directly to the reference select, so a non-empty one must begin with
    // a space. Only created_at decides the order, so tasks compared through this helper need
    // distinct creation stamps to give a fixed sequence.
    auto found = fetch_all<TaskWithAttemptStatus>(
        pool(), std::string(test::kReferenceBoardSelect) + where + " ORDER BY t.created_at DESC", args...);
    EXPECT_TRUE(found) << found.error().message();
    return to_json(found.value_or(std::vector<TaskWithAttemptStatus>{}));
  }
  // Turns a board result into the same JSON form as plain(), so that the two can be compared as
  // strings. A failed query is reported and becomes an empty array.
  static std::string rows(const std::expected<std::vector<TaskWithAttemptStatus>, DbError>& result) {
    EXPECT_TRUE(result) << result.error().message();
    return to_json(result ? *result : std::vector<TaskWithAttemptStatus>{});
  }

  // Created anew in SetUp for each test; with_project() puts it into bodies that name no project.
  Uuid project_;
};

// ---- creation and the narrow updates ----

TEST_F(TaskTest, CreateStoresThePayloadAsGiven) {
  // The blanks around the title must survive: creation does not trim.
  const Task plain = create(R"({"title":"  Fix it  "})");
  EXPECT_EQ(plain.title, "  Fix it  ");
  EXPECT_EQ(plain.status, TaskStatus::todo);
  EXPECT_EQ(plain.schedule_status, std::nullopt) << "the insert names the column, so no 'idle'";
  EXPECT_EQ(plain.writeback_status, std::nullopt);
  EXPECT_EQ(plain.schedule_error, std::nullopt);
  EXPECT_EQ(plain.created_at, plain.updated_at);
  // An explicit null status is accepted and gives the same default as a missing one.
  EXPECT_EQ(create(R"({"title":"t","status":null})").status, TaskStatus::todo);
  // This row comes from the fixture's own insert rather than the model's, and shows the 'idle'
  // that a task created through the model does not get.
  EXPECT_EQ(column("schedule_status", add_task(project_)), "idle");

  // The planned time carries an offset: 10:00:00.5 at +02:00 is 08:00:00.5 in UTC. It is stored as
  // UTC text with three fraction digits and a +00:00 suffix, whatever offset came in.
  const Task full = create(R"({"title":"t","status":"inreview","planned_date":"2026-03-01",)"
                           R"("planned_time":"2026-03-01T10:00:00.5+02:00","assistant_id":null,)"
                           R"("schedule_status":"pending","image_ids":[]})");
  EXPECT_EQ(full.status, TaskStatus::inreview);
  EXPECT_EQ(full.planned_time, at("2026-03-01T08:00:00.500Z"));
  EXPECT_EQ(column("planned_time", full.id), "2026-03-01T08:00:00.500+00:00");
  EXPECT_EQ(full.schedule_status, "pending");
}

TEST_F(TaskTest, CreateFailsOnMissingParentsAndRepeatedImports) {
  // The body names a random project id that has no row, so the foreign key refuses the insert. It
  // is built by hand because create() would report the failure as an error of the test.
  auto no_project = Task::create(pool(), json_body<CreateTask>(R"({"project_id":")" + Uuid::new_v4().to_string() +
                                                               R"(","title":"t"})"),
                                 Uuid::new_v4());
  ASSERT_FALSE(no_project);
  EXPECT_TRUE(no_project.error().is_foreign_key_violation());

  // Each body is inserted twice into the same project. The first repeats a recurrence source and
  // the second repeats a pair of external source and item id; both must run into a unique index.
  for (const char* json : {R"({"title":"a","recurrence_source_task_id":"src"})",
                           R"({"title":"a","external_source":"yunxiao","external_item_id":"1"})"}) {
    const Task first = create(json);
    auto second = Task::create(pool(), json_body<CreateTask>(with_project(json)), Uuid::new_v4());
    ASSERT_FALSE(second) << json;
    EXPECT_NE(second.error().message().find("UNIQUE constraint failed"), std::string::npos);
    // The refused second insert leaves the first row in place.
    EXPECT_TRUE(*Task::find_by_id(pool(), first.id));
  }
  // The loop's first body left exactly one row with the source "src", as its repeat was refused.
  EXPECT_EQ(*Task::count_by_recurrence_source(pool(), "src"), 1);
  EXPECT_EQ(*Task::count_by_recurrence_source(pool(), "other"), 0);
}

TEST_F(TaskTest, UpdateWritesExactlyItsColumnsOfATaskOfThatProject) {
  // Fills columns on both sides of the line: some that the update takes as arguments and some,
  // such as the external item id and the recurrence source, that it must leave alone.
  const Task t = create(R"({"title":"t","description":"d","planned_time":"2026-03-01T10:00:00Z",)"
                        R"("external_source":"yunxiao","external_item_id":"7","assistant_id":null,)"
                        R"("recurrence_source_task_id":"r","schedule_status":"pending"})");
  set(t.id, "schedule_error = 'e', writeback_status = 'success'");
  // An empty optional writes NULL; it does not mean "keep the old value". Callers that want to
  // change one field must therefore pass the current values of the others.
  auto updated = Task::update(pool(), t.id, project_, "new", std::nullopt, TaskStatus::done, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "idle");
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->title, "new");
  EXPECT_EQ(updated->description, std::nullopt);
  EXPECT_EQ(updated->planned_time, std::nullopt);
  EXPECT_EQ(updated->status, TaskStatus::done);
  // From here on the columns are ones the update has no argument for, so they keep what the
  // creation and the raw update above stored.
  EXPECT_EQ(updated->external_item_id, "7");
  EXPECT_EQ(updated->writeback_status, WritebackStatus::success);
  EXPECT_EQ(updated->schedule_error, "e");
  EXPECT_EQ(updated->recurrence_source_task_id, "r");
  // Nineteen characters is "YYYY-MM-DD HH:MM:SS", with no fraction or offset. The column therefore
  // holds stamps of different lengths, depending on which statement wrote them.
  EXPECT_EQ(column("updated_at", t.id).size(), 19u) << "CURRENT_TIMESTAMP has whole seconds";

  // The project id is part of the row's match. A task that exists under another project is
  // reported as not found, and its row stays unchanged.
  auto other_project = Task::update(pool(), t.id, add_project(), "x", std::nullopt, TaskStatus::todo, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt);
  ASSERT_FALSE(other_project);
  EXPECT_EQ(other_project.error().kind(), DbErrorKind::RowNotFound);
  EXPECT_EQ((*Task::find_by_id(pool(), t.id))->title, "new");
}

TEST_F(TaskTest, StatusUpdatesAndCompareAndSets) {
  const Task t = create(R"({"title":"t"})");
  ASSERT_TRUE(Task::update_status(pool(), Uuid::new_v4(), TaskStatus::done)) << "an unknown id is no error";
  // The result is the number of rows changed, which tells a caller whether it was the one that
  // moved the task.
  EXPECT_EQ(*Task::mark_in_progress_if_todo(pool(), t.id), 1);
  EXPECT_EQ((*Task::find_by_id(pool(), t.id))->status, TaskStatus::inprogress);
  for (TaskStatus s : {TaskStatus::inprogress, TaskStatus::inreview, TaskStatus::done, TaskStatus::cancelled}) {
    ASSERT_TRUE(Task::update_status(pool(), t.id, s));
    EXPECT_EQ(*Task::mark_in_progress_if_todo(pool(), t.id), 0);
    EXPECT_EQ((*Task::find_by_id(pool(), t.id))->status, s);
  }

  // Only a pending schedule moves, and only once.
  struct Case {
    // Spliced into the UPDATE as written, hence the inner quotes; that way NULL can be the SQL
    // keyword instead of a string.
    const char* stored;  // SQL value
    bool moves;
  } cases[] = {{"'pending'", true}, {"'idle'", false}, {"'triggered'", false}, {"'failed'", false}, {"NULL", false}};
  // Each round resets the row, including a fixed old updated_at. An update that is refused must
  // leave that stamp as well as the error untouched, so a changed stamp shows a write.
  for (const auto& c : cases) {
    set(t.id, std::string("schedule_status = ") + c.stored +
                  ", schedule_error = NULL, updated_at = '2026-01-01 00:00:00.000'");
    EXPECT_EQ(*Task::update_schedule_status(pool(), t.id, "failed", "boom"), c.moves) << c.stored;
    EXPECT_EQ(column("schedule_error", t.id), c.moves ? "boom" : "NULL") << c.stored;
    EXPECT_EQ(column("updated_at", t.id) != "2026-01-01 00:00:00.000", c.moves) << c.stored;
  }
  set(t.id, "schedule_status = 'pending'");
  EXPECT_TRUE(*Task::update_schedule_status(pool(), t.id, "triggered", std::nullopt));
  // The first call already turned pending into triggered, so the repeat finds nothing to move. Of
  // two callers racing for the same schedule, only one gets true.
  EXPECT_FALSE(*Task::update_schedule_status(pool(), t.id, "triggered", std::nullopt));
  EXPECT_FALSE(*Task::update_schedule_status(pool(), Uuid::new_v4(), "triggered", std::nullopt));

  // An outcome moves a pending or triggered schedule, never a settled one.
  const Case outcomes[] = {{"'pending'", true},  {"'triggered'", true}, {"'completed'", false},
                           {"'failed'", false},  {"'idle'", false},     {"NULL", false}};
  // The old error shows both outcomes: a move with no error text clears it to NULL, while a
  // refused one leaves 'old' in place.
  for (const auto& c : outcomes) {
    set(t.id, std::string("schedule_status = ") + c.stored + ", schedule_error = 'old'");
    EXPECT_EQ(*Task::record_schedule_outcome(pool(), t.id, "completed", std::nullopt), c.moves) << c.stored;
    EXPECT_EQ(column("schedule_error", t.id), c.moves ? "NULL" : "old") << c.stored;
  }
  EXPECT_FALSE(*Task::record_schedule_outcome(pool(), Uuid::new_v4(), "failed", "boom"));
}

TEST_F(TaskTest, WritebackFailuresAreListedAndBadStoredTextsFailTheQuery) {
  const Task failed = create(R"({"title":"failed"})");
  const Task ok = create(R"({"title":"ok"})");
  // Its writeback status stays NULL, which must not be listed as a failure.
  create(R"({"title":"never"})");
  ASSERT_TRUE(Task::update_writeback_status(pool(), failed.id, WritebackStatus::failed));
  ASSERT_TRUE(Task::update_writeback_status(pool(), ok.id, WritebackStatus::success));
  EXPECT_EQ(titles(Task::find_writeback_failed(pool())), Titles{"failed"});
  EXPECT_EQ(column("writeback_status", failed.id), "failed");

  set(ok.id, "writeback_status = 'Success'");
  // The stored text is matched by exact case, so 'Success' is not 'success'. One row that cannot
  // be read fails the whole list instead of being left out of it.
  auto all = Task::find_all(pool());
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().message().find("invalid value \"Success\" for enum WritebackStatus"), std::string::npos)
      << all.error().message();
  EXPECT_FALSE(Task::find_all_with_attempt_status(pool()));
  EXPECT_TRUE(Task::search(pool(), std::nullopt, 10, 0)) << "the search hit has no status";
}

TEST_F(TaskTest, DeleteCascadesUnlessASubtaskStillNamesOneOfItsWorkspaces) {
  const Task parent = create(R"({"title":"parent"})");
  const Uuid workspace = add_workspace(parent.id);
  // The child hangs on the parent's workspace, not on the parent task itself. That link is what
  // later blocks the deletion.
  const Task child =
      create(R"({"title":"child","parent_workspace_id":")" + workspace.to_string() + "\"}");
  auto image = Image::create(pool(), CreateImage{"a", "a", std::nullopt, 1, "h"}, Uuid::new_v4());
  // Gives the parent a linked image, so the end of the test can check that the link goes away with
  // the task.
  ASSERT_TRUE(Image::associate_with_task(pool(), parent.id, {image->id}));
  EXPECT_EQ(titles(Task::find_children_by_workspace_id(pool(), workspace)), Titles{"child"});

  // Deleting the parent would also delete its workspace, which the child still references, so the
  // foreign key rejects the statement and nothing is removed.
  auto refused = Task::delete_(pool(), parent.id);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_foreign_key_violation());

  // What the delete route does: detach, then delete, in one transaction.
  set(child.id, "updated_at = '2026-01-01 00:00:00.000'");
  auto tx = Transaction::begin(pool());
  ASSERT_TRUE(tx);
  // Detaching must come before the delete, or the same foreign key would refuse it again. Sharing
  // one transaction means that a failure in between does not leave children detached from a parent
  // that still exists.
  EXPECT_EQ(*Task::nullify_children_by_workspace_id(*tx, workspace), 1);
  EXPECT_EQ(*Task::delete_(*tx, parent.id), 1);
  ASSERT_TRUE(tx->commit());
  // Detaching the child does not count as an edit: the planted stamp is still there, while the
  // link to the workspace is gone.
  EXPECT_EQ(column("updated_at", child.id), "2026-01-01 00:00:00.000");
  EXPECT_EQ((*Task::find_by_id(pool(), child.id))->parent_workspace_id, std::nullopt);
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM workspaces"), 0);
  EXPECT_TRUE(Image::find_by_task_id(pool(), parent.id)->empty());
  // Deleting a task that is already gone reports zero rows and is no error.
  EXPECT_EQ(*Task::delete_(pool(), parent.id), 0);
}

// ---- lookups and lists ----

TEST_F(TaskTest, Lookups) {
  // The tasks are created in the order a, b but dated the other way round, so the order of the
  // list can only come from created_at and not from insertion.
  const Task a = create(R"({"title":"a","external_source":"yunxiao","external_item_id":"42"})");
  const Task b = create(R"({"title":"b"})");
  set(a.id, "created_at = '2026-01-02 00:00:00.000'");
  set(b.id, "created_at = '2026-01-01 00:00:00.000'");
  EXPECT_EQ(titles(Task::find_all(pool())), (Titles{"b", "a"})) << "oldest first";
  EXPECT_EQ((*Task::find_by_external_item(pool(), "yunxiao", "42"))->id, a.id);
  // The source name is compared by exact case; a lookup without a match is an empty optional, not
  // an error.
  EXPECT_EQ(*Task::find_by_external_item(pool(), "Yunxiao", "42"), std::nullopt);
  // SQLite's own integer key for the row, which exists beside the UUID and has to be read from the
  // table since the model does not carry it.
  const auto rowid = *fetch_one<std::int64_t>(pool(), "SELECT rowid FROM tasks WHERE id = ?", b.id);
  EXPECT_EQ((*Task::find_by_rowid(pool(), rowid))->id, b.id);
  EXPECT_EQ(*Task::find_by_id(pool(), Uuid::new_v4()), std::nullopt);
}

TEST_F(TaskTest, SearchMatchesTitlesNewestFirst) {
  // The last title passes through two layers of escaping: four backslashes in C++ are two in the
  // JSON body and one in the stored title.
  const char* titles_in_order[] = {"Alpha", "beta 50% done", "gamma", "50 ways", "delta_x", "c:\\\\a"};
  // Later titles get later days, so newest first is the reverse of the list. The day is glued to a
  // leading zero, which holds for up to nine titles.
  int day = 1;
  for (const char* title : titles_in_order) {
    const Task t = create(std::string(R"({"title":")") + title + "\"}");
    set(t.id, "created_at = '2026-01-0" + std::to_string(day++) + " 00:00:00.000'");
  }
  // A missing and an empty text both match everything. With limit 2 and offset 2 the newest two
  // are skipped and "50 ways" and "gamma" remain. A limit of -1 means no limit in SQLite: all six
  // titles contain an "a", so offset 4 leaves the oldest two. Were "%" a wildcard, "50%" would
  // find "50 ways" as well, and "_" would find every title.
  struct Case {
    std::optional<std::string> text;
    std::int64_t limit, offset;
    Titles expect;
  } cases[] = {
      {std::nullopt, 10, 0, {"c:\\a", "delta_x", "50 ways", "gamma", "beta 50% done", "Alpha"}},
      {"", 2, 2, {"50 ways", "gamma"}},
      {"a", -1, 4, {"beta 50% done", "Alpha"}},
      {"ALPHA", 10, 0, {"Alpha"}},
      // "%", "_" and the escape character are looked for as written.
      {"50%", 10, 0, {"beta 50% done"}},
      {"_", 10, 0, {"delta_x"}},
      {"a_x", 10, 0, {"delta_x"}},
      {"\\", 10, 0, {"c:\\a"}},
      {"zzz", 10, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(titles(Task::search(pool(), c.text, c.limit, c.offset)), c.expect) << c.text.value_or("<none>");
}

// ---- counts and the scheduler ----

TEST_F(TaskTest, CountsOfActiveWork) {
  EXPECT_EQ(Task::count_active(pool())->total, 0u);
  EXPECT_FALSE(*Task::has_active_or_scheduled(pool()));
  const Task todo = create(R"({"title":"t"})");
  EXPECT_FALSE(*Task::has_active_or_scheduled(pool())) << "a plain todo task keeps nothing awake";
  set(todo.id, "recurrence_rule = '{}'");
  EXPECT_TRUE(*Task::has_active_or_scheduled(pool()));
  set(todo.id, "recurrence_rule = NULL");
  // The rule has just been cleared, so this answer comes from the task in review alone.
  const Task review = create(R"({"title":"r","status":"inreview"})");
  EXPECT_TRUE(*Task::has_active_or_scheduled(pool()));
  create(R"({"title":"p","status":"inprogress"})");
  create(R"({"title":"d","status":"done"})");
  create(R"({"title":"c","status":"cancelled"})");
  auto counts = Task::count_active(pool());
  // Five tasks exist by now, one in each status. The total is 2 because only the one in progress
  // and the one in review are active.
  EXPECT_EQ(counts->in_progress, 1u);
  EXPECT_EQ(counts->total, 2u);
  EXPECT_EQ(to_json(*counts), R"({"in_progress":1,"total":2})");
  EXPECT_TRUE(Task::delete_(pool(), review.id));
}

TEST_F(TaskTest, SchedulerQueriesOfferDueWorkOnly) {
  const Timestamp now = at("2026-03-01T10:00:00Z");
  // Builds a task with an executor profile, pending unless told otherwise. A null planned time
  // leaves the key out altogether. Extra keys go in before the closing brace, so they must start
  // with a comma.
  auto scheduled = [&](const char* title, const char* planned, const char* extra = "",
                       const char* schedule_status = "pending") {
    // The profile is a JSON string that itself holds JSON, so its inner quotes are escaped once
    // more.
    std::string json = std::string(R"({"title":")") + title + R"(","schedule_status":")" + schedule_status +
                       R"(","schedule_executor_profile":"{\"executor\":\"CODEX\"}")";
    if (planned) json += std::string(R"(,"planned_time":")") + planned + "\"";
    return create(json + extra + "}");
  };
  scheduled("later", "2026-03-01T10:00:01Z");
  scheduled("now", "2026-03-01T10:00:00Z");
  scheduled("earlier", "2026-03-01T09:00:00.25Z");
  // Due by its time but already in progress, so the scheduler must pass it over. The idle task and
  // the one without a profile below are likewise due by time and fail on one condition each.
  const Task started = scheduled("started", "2026-03-01T08:00:00Z", R"(,"status":"inprogress")");
  scheduled("idle", "2026-03-01T08:00:00Z", "", "idle");
  create(R"({"title":"no profile","schedule_status":"pending","planned_time":"2026-03-01T08:00:00Z"})");
  // A task planned for exactly this moment is due. The order is by planned time, earliest first,
  // although "now" was created before "earlier".
  EXPECT_EQ(titles(Task::find_due_scheduled(pool(), now)), (Titles{"earlier", "now"}));
  EXPECT_EQ(titles(Task::find_due_scheduled(pool(), now + 1s)), (Titles{"earlier", "now", "later"}));
  // The lower bound excludes "earlier", which is planned at exactly that instant, and the upper
  // bound includes "now". Adjacent windows therefore count a task once.
  EXPECT_EQ(*Task::count_upcoming_scheduled(pool(), at("2026-03-01T09:00:00.25Z"), now), 1) << "(from, to]";

  // Pending tasks without a planned time are not found by the due query; they have their own list,
  // oldest first and cut to the given limit.
  const Task first = scheduled("first", nullptr);
  const Task second = scheduled("second", nullptr);
  set(first.id, "created_at = '2026-01-01 00:00:00.000'");
  set(second.id, "created_at = '2026-01-02 00:00:00.000'");
  EXPECT_EQ(titles(Task::find_pending_immediate(pool(), 1)), Titles{"first"});
  EXPECT_EQ(titles(Task::find_pending_immediate(pool(), 5)), (Titles{"first", "second"}));

  create(R"({"title":"recurring","recurrence_rule":"{}","planned_time":"2026-03-01T09:30:00Z"})");
  create(R"({"title":"recurring later","recurrence_rule":"{}","planned_time":"2026-03-02T00:00:00Z"})");
  scheduled("recurring with profile", "2026-03-01T09:00:00Z", R"(,"recurrence_rule":"{}")");
  // Of the three recurring tasks one is planned for the next day and one has an executor profile,
  // which leaves a single match.
  EXPECT_EQ(titles(Task::find_due_recurring_no_executor(pool(), now)), Titles{"recurring"});

  set(started.id, "status = 'todo'");
  EXPECT_EQ(titles(Task::find_due_scheduled(pool(), now)).front(), "started");
}

// ---- the board ----

struct Process {
  const char* run_reason;
  const char* status;
  // Two digits for a day in January 2026, which the test expands into a full stamp.
  const char* at;
};
struct Session {
  // Index into the workspaces created for the same case, starting at 0.
  int workspace;
  const char* executor;  // null: NULL
  const char* at;
  std::vector<Process> processes;
};
// One board row: the attempts to build and the three values expected from them. An expected
// executor of "" stands for no session or a newest session without one.
struct BoardCase {
  const char* name;
  int workspaces;
  std::vector<Session> sessions;
  bool running;
  bool failed;
  const char* executor;
};

TEST_F(TaskTest, BoardRowsCarryTheStateOfTheTasksAttempts) {
  // Running and failed are decided separately. A running set-up script or agent sets the first, a
  // dev server does not. The second looks at the newest process that counts, leaving out archive
  // scripts, and takes killed as failed. The executor comes from the newest session even if
  // another session holds the newest process: in the case across workspaces GEMINI's session is
  // dated 03 while the failed agent of 05 belongs to CLAUDE_CODE, so the row is failed and names
  // GEMINI.
  const BoardCase cases[] = {
      {"never started", 0, {}, false, false, ""},
      {"workspace without session", 1, {}, false, false, ""},
      {"only a dev server runs", 1, {{0, "AMP", "01", {{"devserver", "running", "01"}}}}, false, false, "AMP"},
      {"a setup script runs", 1, {{0, nullptr, "01", {{"setupscript", "running", "01"}}}}, true, false, ""},
      {"newest agent killed",
       1,
       {{0, "CODEX", "01", {{"codingagent", "completed", "01"}, {"codingagent", "killed", "02"}}}},
       false,
       true,
       "CODEX"},
      {"newer clean-up completed",
       1,
       {{0, "CODEX", "01", {{"codingagent", "killed", "02"}, {"cleanupscript", "completed", "03"}}}},
       false,
       false,
       "CODEX"},
      {"failed archive script never counts",
       1,
       {{0, "CODEX", "01", {{"codingagent", "completed", "02"}, {"archivescript", "failed", "03"}}}},
       false,
       false,
       "CODEX"},
      {"running agent and a newer failed setup",
       1,
       {{0, "CODEX", "01", {{"codingagent", "running", "02"}, {"setupscript", "failed", "03"}}}},
       true,
       true,
       "CODEX"},
      {"newest session across workspaces",
       2,
       {{0, "CLAUDE_CODE", "02", {{"codingagent", "failed", "05"}}}, {1, "GEMINI", "03", {}}},
       false,
       true,
       "GEMINI"},
      {"newest session names no executor",
       2,
       {{0, "CLAUDE_CODE", "01", {}}, {1, nullptr, "02", {}}},
       false,
       false,
       ""},
  };
  auto stamp = [](const char* day) { return std::string("2026-01-") + day + " 00:00:00.000"; };
  std::vector<std::pair<Uuid, const BoardCase*>> tasks;
  // Starting at ten keeps the day at two digits, so text order and date order agree. The ten cases
  // take days 10 to 19.
  int n = 10;
  for (const auto& c : cases) {
    const Uuid task = add_task(project_, c.name, stamp(std::to_string(n++).c_str()));
    std::vector<Uuid> workspaces;
    for (int i = 0; i < c.workspaces; ++i) workspaces.push_back(add_workspace(task));
    for (const auto& s : c.sessions) {
      const Uuid session = add_session(workspaces.at(static_cast<std::size_t>(s.workspace)),
                                       s.executor ? std::optional<std::string>(s.executor) : std::nullopt, stamp(s.at));
      for (const auto& p : s.processes) add_process(session, p.run_reason, p.status, stamp(p.at));
    }
    // The pointer refers into the local array of cases, which outlives this list.
    tasks.emplace_back(task, &c);
  }
  auto board = Task::find_by_project_id_with_attempt_status(pool(), project_);
  ASSERT_TRUE(board) << board.error().message();
  // Must stop the test on a mismatch, because the loop below indexes the list of tasks by the
  // position of the board row.
  ASSERT_EQ(board->size(), std::size(cases));
  for (std::size_t i = 0; i < board->size(); ++i) {
    const auto& row = board->at(i);
    // The board runs opposite to creation: with ten tasks, row 0 is index 9 and row 9 is index 0.
    const BoardCase& c = *tasks.at(tasks.size() - 1 - i).second;  // newest first
    EXPECT_EQ(row.title, c.name);
    EXPECT_EQ(row.has_in_progress_attempt, c.running) << c.name;
    EXPECT_EQ(row.last_attempt_failed, c.failed) << c.name;
    EXPECT_EQ(row.executor, c.executor) << c.name;

    auto one = Task::find_by_id_with_attempt_status(pool(), row.id);
    ASSERT_TRUE(one && *one);
    // The lookup by id must give the same row as the list, key for key.
    EXPECT_EQ(to_json(**one), to_json(row));
  }
  EXPECT_EQ(*Task::find_by_id_with_attempt_status(pool(), Uuid::new_v4()), std::nullopt);
  // An unknown project is an empty board, not an error.
  EXPECT_TRUE(Task::find_by_project_id_with_attempt_status(pool(), Uuid::new_v4())->empty());
}

// Every shape of attempt history, on two projects, read by every board form
// and by the plain statement of three correlated subqueries per task: the
// rows must be the same, in the same order. Times are whole stamps so that
// both stored forms (the column default and RFC 3339 as the records write
// it) and a stamp that is a prefix of a later one take part.
struct ShapeProcess {
  const char* run_reason;
  const char* status;
  const char* at;
  // Applied by a separate UPDATE once the process has been inserted.
  bool dropped = false;
};
struct ShapeSession {
  int workspace;
  const char* executor;  // null: NULL
  const char* at;
  std::vector<ShapeProcess> processes;
};
struct HistoryShape {
  const char* name;
  int workspaces;
  std::vector<ShapeSession> sessions;
};

TEST_F(TaskTest, BoardFormsReturnThePlainStatementsRowsForEveryHistory) {
  const char* d1 = "2026-01-05 10:00:00.000";
  const char* d2 = "2026-01-05 10:00:01.000";
  const char* d3 = "2026-01-05 10:00:02.000";
  // The shapes carry no expected values; the reference statement supplies them. Wherever sessions
  // or processes compete, the newest stamp is unique, since a tie could be resolved differently by
  // two statements. In the shape with both stored forms, "T" sorts after a space as text, so the
  // .500 stamp comes after the .900 one even though it is earlier in time; each board form has to
  // pick the same winner as the reference.
  const HistoryShape shapes[] = {
      {"no attempt", 0, {}},
      {"workspace without session", 1, {}},
      {"session without process", 1, {{0, "AMP", d1, {}}}},
      {"agent running", 1, {{0, "CODEX", d1, {{"codingagent", "running", d1}}}}},
      {"set-up running", 1, {{0, nullptr, d1, {{"setupscript", "running", d1}}}}},
      {"clean-up running", 1, {{0, "CODEX", d1, {{"codingagent", "completed", d1}, {"cleanupscript", "running", d2}}}}},
      {"only a dev server runs", 1, {{0, "AMP", d1, {{"devserver", "running", d1}}}}},
      {"archive script runs", 1, {{0, "AMP", d1, {{"archivescript", "running", d2}}}}},
      {"last agent failed", 1, {{0, "CODEX", d1, {{"setupscript", "completed", d1}, {"codingagent", "failed", d2}}}}},
      {"last agent killed", 1, {{0, "CODEX", d1, {{"codingagent", "completed", d1}, {"codingagent", "killed", d2}}}}},
      {"failed set-up is last", 1, {{0, "CODEX", d1, {{"codingagent", "completed", d1}, {"setupscript", "failed", d2}}}}},
      {"clean-up completed after a kill",
       1,
       {{0, "CODEX", d1, {{"codingagent", "killed", d1}, {"cleanupscript", "completed", d2}}}}},
      {"failed dev server and archive script after success",
       1,
       {{0, "CODEX", d1, {{"codingagent", "completed", d1}, {"devserver", "failed", d2}, {"archivescript", "killed", d3}}}}},
      {"running agent and a newer failed set-up",
       1,
       {{0, "CODEX", d1, {{"codingagent", "running", d1}, {"setupscript", "failed", d2}}}}},
      {"dropped processes still count",
       1,
       {{0, "CODEX", d1, {{"codingagent", "running", d1, true}, {"codingagent", "failed", d2, true}}}}},
      {"several workspaces and sessions",
       3,
       {{0, "CLAUDE_CODE", d1, {{"codingagent", "completed", d1}}},
        {1, "GEMINI", d3, {{"setupscript", "completed", d2}}},
        {1, "CODEX", d2, {{"codingagent", "failed", d3}}},
        {2, "AMP", d2, {}}}},
      {"newest session names no executor", 2, {{0, "CLAUDE_CODE", d1, {}}, {1, nullptr, d2, {}}}},
      {"stamps in both stored forms",
       1,
       {{0, "CODEX", "2026-01-05T10:00:00.500+00:00", {{"codingagent", "failed", "2026-01-05T10:00:00.500+00:00"}}},
        {0, "GEMINI", d1, {{"codingagent", "completed", "2026-01-05 10:00:00.900"}}}}},
      {"a stamp and a longer one it begins",
       1,
       {{0, "ZED", "2026-01-05 10:00:00", {{"codingagent", "completed", "2026-01-05 10:00:00.5"}}},
        {0, "AMP", "2026-01-05 10:00:00.5", {{"codingagent", "killed", "2026-01-05 10:00:00"}}}}},
  };
  ASSERT_TRUE(execute(pool(), "INSERT INTO ai_assistants (id, name) VALUES ('helper', 'Helper')"));
  const Uuid projects[] = {project_, add_project()};
  std::vector<Uuid> ids;
  // Serves as the day in February and picks the project and the assistant. The nineteen shapes use
  // days 10 to 28, and 28 is the last day of that month in 2026, so a further shape needs another
  // way to form its stamp.
  int n = 10;
  for (const auto& shape : shapes) {
    // Even numbers go to the first project and odd ones to the second, so neighbouring shapes end
    // up on different boards.
    const Uuid task = add_task(projects[n % 2], shape.name, "2026-02-" + std::to_string(n) + " 00:00:00.000");
    // Takes 12, 15, 18 and so on, which are alternately even and odd; the assistant's board
    // therefore mixes tasks of both projects.
    if (n % 3 == 0) set(task, "assistant_id = 'helper'");
    ++n;
    std::vector<Uuid> workspaces;
    for (int i = 0; i < shape.workspaces; ++i) workspaces.push_back(add_workspace(task));
    for (const auto& s : shape.sessions) {
      const Uuid session = add_session(workspaces.at(static_cast<std::size_t>(s.workspace)),
                                       s.executor ? std::optional<std::string>(s.executor) : std::nullopt, s.at);
      for (const auto& p : s.processes) {
        const Uuid process = add_process(session, p.run_reason, p.status, p.at);
        if (p.dropped) {
          ASSERT_TRUE(execute(pool(), "UPDATE execution_processes SET dropped = 1 WHERE id = ?", process));
        }
      }
    }
    ids.push_back(task);
  }
  // An empty filter reads the tasks of both projects.
  EXPECT_EQ(rows(Task::find_all_with_attempt_status(pool())), plain(""));
  for (const Uuid& project : projects)
    EXPECT_EQ(rows(Task::find_by_project_id_with_attempt_status(pool(), project)),
              plain(" WHERE t.project_id = ?", project));
  EXPECT_EQ(rows(Task::find_by_assistant_id_with_attempt_status(pool(), "helper")),
            plain(" WHERE t.assistant_id = ?", std::string("helper")));
  for (const Uuid& id : ids) {
    auto one = Task::find_by_id_with_attempt_status(pool(), id);
    ASSERT_TRUE(one && *one);
    // The reference returns a list, here of one row, so the single row is wrapped in brackets to
    // match it.
    EXPECT_EQ("[" + to_json(**one) + "]", plain(" WHERE t.id = ?", id)) << (*one)->title;
  }
  EXPECT_EQ(*Task::find_by_id_with_attempt_status(pool(), Uuid::new_v4()), std::nullopt);
}

// The attempt state the board reads is kept by the database as attempts
// change: after every kind of change to a task's processes, sessions and
// workspaces the board still equals the plain statement, and the task's own
// state is the one the change leads to.
TEST_F(TaskTest, BoardStateFollowsEveryChangeToTheAttempts) {
  const char* d0 = "2026-01-05 09:00:00.000";
  const char* d1 = "2026-01-05 10:00:00.000";
  const char* d2 = "2026-01-05 10:00:01.000";
  const char* d3 = "2026-01-05 10:00:02.000";
  const Uuid a = add_task(project_, "a", "2026-02-01 00:00:00.000");
  const Uuid b = add_task(project_, "b", "2026-02-02 00:00:00.000");
  const Uuid wa1 = add_workspace(a), wa2 = add_workspace(a), wb = add_workspace(b);
  // Task a starts with two sessions, and the newer one, AMP, has no processes. Its executor and
  // its process state thus come from different sessions.
  const Uuid sa1 = add_session(wa1, "CODEX", d1), sa2 = add_session(wa2, "AMP", d2),
             sb = add_session(wb, "GEMINI", d1);
  const Uuid setup = add_process(sa1, "setupscript", "completed", d1);
  const Uuid agent = add_process(sa1, "codingagent", "running", d2);
  const Uuid other = add_process(sb, "codingagent", "completed", d1);
  // Filled in by the step that adds the clean-up and read by the one that removes it; the steps
  // capture it by reference for that reason.
  Uuid cleanup;
  auto run = [&](const std::string& sql, const auto&... args) {
    auto done = execute(pool(), sql, args...);
    EXPECT_TRUE(done) << sql << ": " << done.error().message();
  };
  // Steps build on each other: each one changes the database as the previous one left it, so they
  // cannot be reordered or run alone. The expected values describe task a only, while the board
  // comparison in the loop also covers b.
  struct Step {
    const char* name;
    std::function<void()> change;
    bool running, failed;
    const char* executor;  // of task a
  };
  // The state moves with whatever is newest at the time. The completed clean-up at d3 hides the
  // failed agent at d2, and removing it brings the failure back. Once a's older session has moved
  // away, a keeps only the ZED session, which has no processes, so nothing counts as failed. When
  // b's workspace comes over it brings both GEMINI (d1) and the moved session (d3), which makes
  // CODEX the newest.
  const Step steps[] = {
      {"as built", [] {}, true, false, "AMP"},
      {"the agent fails", [&] { run("UPDATE execution_processes SET status = 'failed' WHERE id = ?", agent); },
       false, true, "AMP"},
      {"a newer clean-up completes", [&] { cleanup = add_process(sa1, "cleanupscript", "completed", d3); }, false,
       false, "AMP"},
      {"the clean-up is removed", [&] { run("DELETE FROM execution_processes WHERE id = ?", cleanup); }, false, true,
       "AMP"},
      {"the agent turns into a dev server",
       [&] { run("UPDATE execution_processes SET run_reason = 'devserver' WHERE id = ?", agent); }, false, false,
       "AMP"},
      {"the agent counts again, dated before the set-up",
       [&] {
         // The agent is still failed, but d0 puts it before the completed set-up at d1, so the
         // set-up decides and the task is not failed. The next step takes that set-up away and the
         // failure shows again.
         run("UPDATE execution_processes SET run_reason = 'codingagent', created_at = ? WHERE id = ?", d0, agent);
       },
       false, false, "AMP"},
      {"the set-up moves to the other task",
       [&] { run("UPDATE execution_processes SET session_id = ? WHERE id = ?", sb, setup); }, false, true, "AMP"},
      {"a session's executor changes",
       [&] { run("UPDATE sessions SET executor = 'ZED' WHERE id = ?", sa2); }, false, true, "ZED"},
      {"the older session is dated newest",
       [&] { run("UPDATE sessions SET created_at = ? WHERE id = ?", d3, sa1); }, false, true, "CODEX"},
      {"a session moves to the other task",
       [&] { run("UPDATE sessions SET workspace_id = ? WHERE id = ?", wb, sa1); }, false, false, "ZED"},
      {"the last session is deleted", [&] { run("DELETE FROM sessions WHERE id = ?", sa2); }, false, false, ""},
      {"the other task's workspace moves over",
       [&] { run("UPDATE workspaces SET task_id = ? WHERE id = ?", a, wb); }, false, false, "CODEX"},
      {"a process runs again",
       [&] { run("UPDATE execution_processes SET status = 'running' WHERE id = ?", other); }, true, false, "CODEX"},
      {"that workspace is deleted", [&] { run("DELETE FROM workspaces WHERE id = ?", wb); }, false, false, ""},
  };
  for (const auto& step : steps) {
    step.change();
    // Compares the whole project after each step, since moving a session or workspace changes two
    // tasks at once.
    EXPECT_EQ(rows(Task::find_by_project_id_with_attempt_status(pool(), project_)),
              plain(" WHERE t.project_id = ?", project_))
        << step.name;
    auto one = Task::find_by_id_with_attempt_status(pool(), a);
    ASSERT_TRUE(one && *one) << step.name;
    EXPECT_EQ(std::tuple((*one)->has_in_progress_attempt, (*one)->last_attempt_failed, (*one)->executor),
              std::tuple(step.running, step.failed, std::string(step.executor)))
        << step.name;
  }

  // Deleted tasks leave nothing behind.
  add_process(add_session(wa1, "CODEX", d3), "codingagent", "running", d3);
  // Counts the stored state rows directly, as the board could not show a row whose task is gone.
  auto kept = [&] { return *fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM task_attempt_status"); };
  // One row for each of the two tasks, including b, whose only workspace was moved away and then
  // deleted.
  EXPECT_EQ(kept(), 2);
  run("DELETE FROM tasks WHERE id = ?", a);
  EXPECT_EQ(kept(), 1);
  // Task b goes with its project, and its state row goes with it.
  run("DELETE FROM projects WHERE id = ?", project_);
  EXPECT_EQ(kept(), 0);
}

// A database whose attempts were recorded before the state was kept shows
// them once upgraded.
class TaskBoardUpgradeTest : public TaskTest {
 protected:
  // Replaces the parent's SetUp and does not call it, because the pool must be opened without the
  // full set of migrations. It has to provide what the helpers need itself: the pool and the
  // project.
  void SetUp() override {
    auto opened = Pool::open(DBService::base_connect_options(dir_.path()));
    ASSERT_TRUE(opened) << opened.error().message();
    pool_.emplace(std::move(*opened));
    const auto all = embedded_migrations();
    // The migration is found by its description, so renaming it breaks this setup; the check that
    // follows catches that before the iterator is used as a bound.
    const auto kept = std::find_if(all.begin(), all.end(),
                                   [](const Migration& m) { return m.description == "task attempt status"; });
    ASSERT_NE(kept, all.end());
    // The range is half open: it ends just before the migration that introduces the state, and
    // later ones are left out too.
    ASSERT_TRUE(run_migrations(pool(), std::span(all.begin(), kept)));
    project_ = add_project();
  }
};

TEST_F(TaskBoardUpgradeTest, AttemptsMadeBeforeTheUpgradeAreShown) {
  // Three tasks recorded under the old schema: one with only a workspace, one whose agent was
  // killed, and one with a set-up still running.
  const Uuid idle = add_task(project_, "idle", "2026-02-01 00:00:00.000");
  const Uuid failed = add_task(project_, "failed", "2026-02-02 00:00:00.000");
  const Uuid running = add_task(project_, "running", "2026-02-03 00:00:00.000");
  add_workspace(idle);
  add_process(add_session(add_workspace(failed), "CODEX", "2026-02-02 00:00:01.000"), "codingagent", "killed",
              "2026-02-02 00:00:02.000");
  add_process(add_session(add_workspace(running), std::nullopt, "2026-02-03 00:00:01.000"), "setupscript",
              "running", "2026-02-03 00:00:02.000");
  // Taken before the upgrade, which works because the reference statement computes the state from
  // the attempts and does not need the stored one.
  const std::string before = plain(" WHERE t.project_id = ?", project_);
  // Without a range the remaining migrations are applied to the same database, and existing
  // attempts must be carried into the stored state.
  ASSERT_TRUE(run_migrations(pool()));
  EXPECT_EQ(rows(Task::find_by_project_id_with_attempt_status(pool(), project_)), before);
  // A missing task yields the executor "absent", which no expected tuple contains, so it cannot
  // pass for a task without attempts.
  auto state = [&](const Uuid& id) {
    auto one = Task::find_by_id_with_attempt_status(pool(), id);
    EXPECT_TRUE(one && *one);
    return one && *one ? std::tuple((*one)->has_in_progress_attempt, (*one)->last_attempt_failed, (*one)->executor)
                       : std::tuple(false, false, std::string("absent"));
  };
  EXPECT_EQ(state(failed), std::tuple(false, true, std::string("CODEX")));
  // The session has no executor, which reads as an empty string.
  EXPECT_EQ(state(running), std::tuple(true, false, std::string()));
}

TEST_F(TaskTest, BoardVariantsByAssistantAndOverEveryProject) {
  ASSERT_TRUE(execute(pool(), "INSERT INTO ai_assistants (id, name) VALUES ('helper', 'Helper')"));
  const Task mine = create(R"({"title":"mine","assistant_id":"helper"})");
  // The body names its own project, so create() does not add the fixture's.
  const Task other = create(R"({"title":"other","project_id":")" + add_project().to_string() + "\"}");
  set(mine.id, "created_at = '2026-01-01 00:00:00.000'");
  set(other.id, "created_at = '2026-01-02 00:00:00.000'");
  EXPECT_EQ(titles(Task::find_by_assistant_id_with_attempt_status(pool(), "helper")), Titles{"mine"});
  EXPECT_TRUE(Task::find_by_assistant_id_with_attempt_status(pool(), "nobody")->empty());
  // Covers both projects in one list, newest first by the stamps set above.
  EXPECT_EQ(titles(Task::find_all_with_attempt_status(pool())), (Titles{"other", "mine"}));
}

// ---- JSON forms and the prompt ----

TEST(TaskJson, WritesEveryKeyInFieldOrder) {
  // Designated initializers must follow the order in which the members are declared, so this list
  // also pins the field order that the expected text relies on.
  Task t{.id = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
         .project_id = *Uuid::parse("22222222-2222-4333-8444-555555555555"),
         .title = "Fix login",
         .description = "Steps:\n1. \"open\"",
         .status = TaskStatus::inprogress,
         .parent_workspace_id = *Uuid::parse("33333333-2222-4333-8444-555555555555"),
         .external_item_id = "42",
         .external_source = "yunxiao",
         .writeback_status = WritebackStatus::failed,
         .planned_date = "2026-03-01",
         .planned_time = at("2026-03-01T08:00:00.000001Z"),
         .recurrence_rule = R"({"freq":"daily"})",
         .assistant_id = "helper",
         .schedule_executor_profile = R"({"executor":"CLAUDE_CODE","variant":null})",
         .schedule_repos_json = "[]",
         .schedule_status = "pending",
         .schedule_error = "boom",
         .recurrence_source_task_id = "44444444-2222-4333-8444-555555555555",
         .created_at = at("2025-06-17 18:37:14.123"),
         .updated_at = at("2025-06-17 18:37:15")};
  // Fractions are written only as far as needed: six digits for a microsecond, three for .123 and
  // none for whole seconds. The recurrence rule and the executor profile are plain strings to the
  // writer, so the JSON inside them appears escaped and not nested.
  constexpr const char* kJson =
      R"({"id":"11111111-2222-4333-8444-555555555555","project_id":"22222222-2222-4333-8444-555555555555",)"
      R"("title":"Fix login","description":"Steps:\n1. \"open\"","status":"inprogress",)"
      R"("parent_workspace_id":"33333333-2222-4333-8444-555555555555","external_item_id":"42",)"
      R"("external_source":"yunxiao","writeback_status":"failed","planned_date":"2026-03-01",)"
      R"("planned_time":"2026-03-01T08:00:00.000001Z","recurrence_rule":"{\"freq\":\"daily\"}",)"
      R"("assistant_id":"helper","schedule_executor_profile":"{\"executor\":\"CLAUDE_CODE\",\"variant\":null}",)"
      R"("schedule_repos_json":"[]","schedule_status":"pending","schedule_error":"boom",)"
      R"("recurrence_source_task_id":"44444444-2222-4333-8444-555555555555",)"
      R"("created_at":"2025-06-17T18:37:14.123Z","updated_at":"2025-06-17T18:37:15Z"})";
  EXPECT_EQ(to_json(t), kJson);
  auto back = from_json<Task>(kJson);
  ASSERT_TRUE(back) << back.error().to_string();
  // Writing the parsed task again must give the same text, which shows that reading loses no
  // field.
  EXPECT_EQ(to_json(*back), kJson);

  const Task bare{.id = t.id, .project_id = t.project_id, .title = "t", .description = std::nullopt,
                  .status = TaskStatus::todo, .parent_workspace_id = std::nullopt, .external_item_id = std::nullopt,
                  .external_source = std::nullopt, .writeback_status = std::nullopt, .planned_date = std::nullopt,
                  .planned_time = std::nullopt, .recurrence_rule = std::nullopt, .assistant_id = std::nullopt,
                  .schedule_executor_profile = std::nullopt, .schedule_repos_json = std::nullopt,
                  .schedule_status = std::nullopt, .schedule_error = std::nullopt,
                  .recurrence_source_task_id = std::nullopt, .created_at = t.created_at, .updated_at = t.updated_at};
  // Empty optionals are written as null; the key is never left out.
  const std::string bare_json = to_json(bare);
  EXPECT_EQ(bare_json,
            R"({"id":"11111111-2222-4333-8444-555555555555","project_id":"22222222-2222-4333-8444-555555555555",)"
            R"("title":"t","description":null,"status":"todo","parent_workspace_id":null,"external_item_id":null,)"
            R"("external_source":null,"writeback_status":null,"planned_date":null,"planned_time":null,)"
            R"("recurrence_rule":null,"assistant_id":null,"schedule_executor_profile":null,)"
            R"("schedule_repos_json":null,"schedule_status":null,"schedule_error":null,)"
            R"("recurrence_source_task_id":null,"created_at":"2025-06-17T18:37:14.123Z",)"
            R"("updated_at":"2025-06-17T18:37:15Z"})");
  EXPECT_EQ(to_json(*from_json<Task>(bare_json)), bare_json);

  TaskWithAttemptStatus row;
  // Assigns just the Task part of the row, leaving the board fields at their defaults, one of
  // which is then changed.
  static_cast<Task&>(row) = bare;
  row.has_in_progress_attempt = true;
  const std::string row_json = to_json(row);
  // The board form is the task's own object with three more keys at its end, so the expected text
  // drops the closing brace and continues from there.
  EXPECT_EQ(row_json, bare_json.substr(0, bare_json.size() - 1) +
                          R"(,"has_in_progress_attempt":true,"last_attempt_failed":false,"executor":""})");
  // A false flag still has to be present: the board form does not fall back to its default when
  // reading.
  EXPECT_EQ(from_json<TaskWithAttemptStatus>(bare_json).error().message, "missing field `has_in_progress_attempt`");

  // The fourth value is written under created_at, whichever stamp is put there; here it is the one
  // ending in :15.
  EXPECT_EQ(to_json(TaskSearchResult{t.id, t.project_id, "t", t.updated_at}),
            R"({"id":"11111111-2222-4333-8444-555555555555","project_id":"22222222-2222-4333-8444-555555555555",)"
            R"("title":"t","created_at":"2025-06-17T18:37:15Z"})");
}

// Pins the exact error texts. Errors about a value begin with the path to it, down to the index in
// a list as in image_ids[0], while missing and duplicate fields are named in the message itself.
// Status names are matched exactly, so neither in_progress nor InProgress is taken for inprogress.
TEST(TaskJson, ReadersRefuseWhatTheFormsForbid) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"title":"t"})", "missing field `project_id`"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555"})", "missing field `title`"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555","title":"a","title":"b"})", "duplicate field `title`"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555","title":"t","status":"in_progress"})",
       "status: unknown variant `in_progress`, expected one of `todo`, `inprogress`, `inreview`, `done`, `cancelled`"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555","title":"t","status":"InProgress"})",
       "status: unknown variant `InProgress`, expected one of `todo`, `inprogress`, `inreview`, `done`, `cancelled`"},
      {R"({"project_id":"nope","title":"t"})", "project_id: invalid value: string \"nope\", expected a UUID"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555","title":"t","image_ids":["x"]})",
       "image_ids[0]: invalid value: string \"x\", expected a UUID"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555","title":"t","planned_time":"tomorrow"})",
       "planned_time: invalid value: string \"tomorrow\", expected an RFC 3339 timestamp"},
      {R"({"project_id":"11111111-2222-4333-8444-555555555555","title":7})",
       "title: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    auto body = from_json<CreateTask>(c.json);
    ASSERT_FALSE(body) << c.json;
    EXPECT_EQ(body.error().to_string(), c.error);
  }
  auto create = from_json<CreateTask>(
      R"({"project_id":"11111111-2222-4333-8444-555555555555","title":"t","writeback_status":"x","task":{}})");
  ASSERT_TRUE(create) << "unknown keys are ignored";

  // A null planned time is accepted and reads as empty. No key is required, as the empty object
  // below shows.
  auto update = from_json<UpdateTask>(R"({"planned_time":null,"description":"  ","status":"done"})");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->planned_time, std::nullopt);
  EXPECT_EQ(update->status, TaskStatus::done);
  EXPECT_TRUE(from_json<UpdateTask>("{}"));
  // The body also lacks nullable fields such as description, yet the error names created_at:
  // absent nullable keys are accepted on reading although the writer puts them all out.
  EXPECT_EQ(from_json<Task>(R"({"id":"11111111-2222-4333-8444-555555555555",)"
                            R"("project_id":"11111111-2222-4333-8444-555555555555","title":"t","status":"todo",)"
                            R"("updated_at":"2026-01-01T00:00:00Z","extra":1})")
                .error()
                .message,
            "missing field `created_at`");
}

TEST(TaskPrompt, TitleAndDescriptionUnlessBlank) {
  // Blank means nothing but white space, including the Unicode spaces in the fourth case. Any
  // other description is joined untrimmed after a blank line: two line breaks plus the two that
  // "\n\nDo it\n" begins with make four. The lone byte C2 begins a UTF-8 sequence without
  // completing it; it is not taken for a space and passes through unchanged.
  struct Case {
    std::optional<std::string> description;
    const char* prompt;
  } cases[] = {
      {std::nullopt, "Title"},
      {"", "Title"},
      {" \t\n", "Title"},
      {"\xC2\xA0\xE3\x80\x80", "Title"},  // no-break and ideographic spaces
      {"\n\nDo it\n", "Title\n\n\n\nDo it\n"},
      {"\xC2", "Title\n\n\xC2"},
  };
  for (const auto& c : cases) {
    Task t;
    t.title = "Title";
    t.description = c.description;
    EXPECT_EQ(t.to_prompt(), c.prompt);
  }
}

}  // namespace
}  // namespace zq::db::models
