/*
 * Runs the interaction log's model against a migrated database, from reading insert bodies to
 * filters, paging, traces, counts and deletion by age. Tests of writing go through create() and
 * create_batch(), while tests of reading plant rows with add_row(), which sets the creation time
 * so that order and date bounds are known in advance. Several tests count the whole table and so
 * rely on starting with it empty.
 */
#include "db/models/ai_interaction_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <regex>

#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::json::from_json;
using utils::json::to_json;

class AiInteractionLogTest : public test::MigratedDbTest {
 protected:
  // Holds the columns the tests vary, with defaults the table accepts. Callers name only what
  // matters to them, and designated initialisers must follow the order of declaration.
  struct LogRow {
    std::optional<std::string> task_id{};
    std::string category = "prompt";
    std::string status = "ok";
    std::optional<std::int64_t> duration_ms{};
    std::optional<std::string> trace_id{};
    std::string created_at = "2026-03-01 10:00:00.000";
  };
  // Uses plain SQL because the insert form has no creation time to set. ASSERT_TRUE requires a
  // void function, and its failure leaves only this helper, not the calling test.
  void add_row(const LogRow& r) {
    auto added = execute(pool(),
                         "INSERT INTO ai_interaction_logs (task_id, event_category, event_type, status, duration_ms,"
                         " trace_id, created_at) VALUES (?, ?, 'e', ?, ?, ?, ?)",
                         r.task_id, r.category, r.status, r.duration_ms, r.trace_id, r.created_at);
    ASSERT_TRUE(added) << added.error().message();
  }
  std::int64_t count() { return *fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM ai_interaction_logs"); }
  // Fills just the two required texts. The status stays absent unless given, so the insert
  // supplies "ok"; both arguments also let a test pass values the table refuses.
  static CreateAiInteractionLog record(std::string category = "prompt", std::optional<std::string> status = {}) {
    return {.event_category = std::move(category), .event_type = "e", .status = std::move(status)};
  }
  // Reduces a page to its creation times, which identify the rows because the tests using this
  // give every row its own time. A failed query is recorded and then treated as an empty page.
  std::vector<std::string> created_ats(const AiLogQuery& q) {
    auto rows = AiInteractionLog::list(pool(), q);
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    for (const auto& r : rows.value_or(std::vector<AiInteractionLog>{})) out.push_back(r.created_at);
    return out;
  }
};

TEST_F(AiInteractionLogTest, AbsentOrNullStatusAndMetadataAreStoredAsOkAndAnEmptyObject) {
  // Absent and null must read alike. The second body shows that an explicit null also ends as the
  // default and does not reach the column as NULL.
  for (const char* body : {R"({"event_category":"prompt","event_type":"user_prompt"})",
                           R"({"event_category":"prompt","event_type":"user_prompt","status":null,"metadata":null})"}) {
    auto data = from_json<CreateAiInteractionLog>(body);
    ASSERT_TRUE(data) << data.error().to_string();
    EXPECT_FALSE(data->status);
    EXPECT_FALSE(data->metadata);
    auto stored = AiInteractionLog::create(pool(), *data);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->status, "ok");
    EXPECT_EQ(stored->metadata, "{}");
    EXPECT_FALSE(stored->direction);
    // The table generates the id and the time, so only their shape can be checked. The fixed width
    // of the time is what lets text comparison stand for time order.
    EXPECT_TRUE(std::regex_match(stored->id, std::regex("[0-9a-f]{32}"))) << stored->id;
    EXPECT_TRUE(std::regex_match(stored->created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")))
        << stored->created_at;
    const auto written = nlohmann::ordered_json::parse(to_json(*stored));
    // The 17 supplied columns plus id and created_at make 19. The ordered parser keeps the keys as
    // written, so begin() is the first key in the text.
    ASSERT_EQ(written.size(), 19u);
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(written["metadata"], "{}");  // a string, not an object
    EXPECT_TRUE(written["duration_ms"].is_null());
  }
}

TEST_F(AiInteractionLogTest, TheInsertFormIsReadFromAnObjectOrAWholeArray) {
  // The array form is positional and needs all 17 entries, with null for absent ones. The third is
  // the task, the eleventh the duration 12, and the twelfth the input, whose "{}" stays text.
  auto array = from_json<CreateAiInteractionLog>(
      R"(["s",null,"t",null,null,"tool_call","before_tool_call",null,"outbound",null,12,"{}",null,null,null,"tr",null])");
  ASSERT_TRUE(array) << array.error().to_string();
  EXPECT_EQ(array->task_id, "t");
  EXPECT_EQ(array->duration_ms, 12);
  EXPECT_EQ(array->input_data, "{}");

  // Each error is a fragment of the message. Metadata refuses an object because it holds JSON as
  // text, and a duration must be whole; for these two only the field name at the start is checked.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"(["s","e"])", "invalid length 2, expected struct CreateAiInteractionLog with 17 elements"},
      {R"({"event_category":"prompt"})", "missing field `event_type`"},
      {R"({"event_category":"prompt","event_type":"e","event_type":"f"})", "duplicate field `event_type`"},
      {R"({"event_category":"prompt","event_type":"e","metadata":{}})", "metadata: "},
      {R"({"event_category":"prompt","event_type":"e","duration_ms":1.5})", "duration_ms: "},
  };
  for (const auto& c : cases) {
    auto read = from_json<CreateAiInteractionLog>(c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
  }
}

TEST_F(AiInteractionLogTest, ValuesOutsideTheSetsAreRefusedAndNothingIsStored) {
  // Each record breaks a single rule, so a refusal points to one column. The form takes any text,
  // and it is the table's CHECK constraints that refuse.
  auto bad_category = record("other");
  auto bad_direction = record();
  bad_direction.direction = "sideways";
  auto bad_status = record("prompt", "warning");
  for (const auto& r : {bad_category, bad_direction, bad_status}) {
    auto stored = AiInteractionLog::create(pool(), r);
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().is_check_violation()) << stored.error().message();
  }
  EXPECT_EQ(count(), 0);
  // The same record with a permitted direction is stored, which shows that the refusals came from
  // the values and not from the record's shape.
  auto inward = record();
  inward.direction = "inbound";
  EXPECT_TRUE(AiInteractionLog::create(pool(), inward));
}

TEST_F(AiInteractionLogTest, ABatchIsStoredWholeOrNotAtAll) {
  // The bad record stands second, so one row has already been inserted when the batch fails. A
  // count of 0 therefore proves the rollback.
  const std::vector<CreateAiInteractionLog> failing{record(), record("prompt", "warning"), record()};
  auto refused = AiInteractionLog::create_batch(pool(), failing);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_check_violation());
  EXPECT_EQ(count(), 0);

  const std::vector<CreateAiInteractionLog> three{record(), record("hook"), record("agent", "error")};
  // An expected equals a plain value only when it holds one, so this checks success and the count
  // together.
  EXPECT_EQ(AiInteractionLog::create_batch(pool(), three), 3u);
  EXPECT_EQ(count(), 3);
}

TEST_F(AiInteractionLogTest, AnEmptyBatchOpensNoTransaction) {
  // Another connection holds the write lock: a transaction would wait for it and fail.
  auto writer = Transaction::begin(pool());
  // The transaction stays open until `writer` leaves scope at the end of the test, so the lock is
  // held during the call below.
  ASSERT_TRUE(writer);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(AiInteractionLog::create_batch(pool(), {}), 0u);
  // The result 0 alone would not reveal a wait for the lock; the time bound does.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(AiInteractionLogTest, TheListFiltersInTheirFixedOrderNewestFirst) {
  // Rows go in oldest first, so a newest-first result cannot come from insertion order. The empty
  // task and the NULL task are different: a filter of "" must find the first and not the second.
  add_row({.task_id = "A", .status = "error", .created_at = "2026-03-01 08:00:00.000"});
  add_row({.task_id = "A", .status = "ok", .created_at = "2026-03-01 09:00:00.000"});
  add_row({.task_id = "B", .status = "error", .created_at = "2026-03-01 10:00:00.000"});
  add_row({.task_id = "", .created_at = "2026-03-02 08:00:00.000"});
  add_row({.task_id = std::nullopt, .created_at = "2026-03-02 09:00:00.000"});
  add_row({.task_id = "A", .status = "error", .created_at = "2026-03-02 10:00:00.000"});

  using V = std::vector<std::string>;
  // Equal bounds pick the row of exactly that time, as both are inclusive. In the last case the
  // errors, newest first, are 2 March 10:00, 1 March 10:00 and 1 March 08:00; skipping one and
  // taking one leaves the middle.
  struct Case {
    AiLogQuery query;
    V created;
  } cases[] = {
      {{.task_id = "A", .status = "error"}, V{"2026-03-02 10:00:00.000", "2026-03-01 08:00:00.000"}},
      {{.task_id = ""}, V{"2026-03-02 08:00:00.000"}},
      // A bare date sorts before every time of that day.
      {{.to_date = "2026-03-02"}, V{"2026-03-01 10:00:00.000", "2026-03-01 09:00:00.000", "2026-03-01 08:00:00.000"}},
      {{.from_date = "2026-03-02"}, V{"2026-03-02 10:00:00.000", "2026-03-02 09:00:00.000", "2026-03-02 08:00:00.000"}},
      {{.from_date = "2026-03-01 09:00:00.000", .to_date = "2026-03-01 09:00:00.000"}, V{"2026-03-01 09:00:00.000"}},
      {{.status = "error", .limit = 1, .offset = 1}, V{"2026-03-01 10:00:00.000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(created_ats(c.query), c.created) << to_json(c.query);
}

TEST_F(AiInteractionLogTest, TheListPagesBy200UnlessAskedOtherwise) {
  // The hundreds of i become seconds and the rest milliseconds, giving 205 distinct rising times.
  // The newest is i = 204, written 02.004, and so heads the page.
  for (int i = 0; i < 205; ++i) add_row({.created_at = fmt::format("2026-03-01 10:00:{:02}.{:03}", i / 100, i % 100)});
  const auto page = created_ats({});
  ASSERT_EQ(page.size(), 200u);
  EXPECT_EQ(page.front(), "2026-03-01 10:00:02.004");
  EXPECT_EQ(created_ats({.offset = 200}).size(), 5u);
  // The five skipped rows are i = 204 down to 200, so this page starts at i = 199, written 01.099,
  // and ends at i = 195.
  EXPECT_EQ(created_ats({.limit = 5, .offset = 5}),
            (std::vector<std::string>{"2026-03-01 10:00:01.099", "2026-03-01 10:00:01.098", "2026-03-01 10:00:01.097",
                                      "2026-03-01 10:00:01.096", "2026-03-01 10:00:01.095"}));
  EXPECT_EQ(created_ats({.limit = -1}).size(), 205u);  // the database's "no limit"
}

TEST_F(AiInteractionLogTest, ATraceIsReadOldestFirst) {
  // The later event goes in first, so the ascending order must come from the sort. The t2 row lies
  // between the two in time and would show up if the trace were not filtered.
  add_row({.trace_id = "t1", .created_at = "2026-03-01 10:00:02.000"});
  add_row({.trace_id = "t2", .created_at = "2026-03-01 10:00:01.000"});
  add_row({.trace_id = "t1", .created_at = "2026-03-01 10:00:00.000"});
  auto trace = AiInteractionLog::find_by_trace(pool(), "t1");
  ASSERT_TRUE(trace);
  ASSERT_EQ(trace->size(), 2u);
  EXPECT_EQ((*trace)[0].created_at, "2026-03-01 10:00:00.000");
  EXPECT_EQ((*trace)[1].created_at, "2026-03-01 10:00:02.000");
  EXPECT_EQ(AiInteractionLog::find_by_trace(pool(), "unknown")->size(), 0u);
}

TEST_F(AiInteractionLogTest, StatsCountTheCategoriesOfTheirScope) {
  // With no rows each count must read 0 and only the average null. Comparing the JSON text also
  // fixes the order of the keys.
  auto empty = AiInteractionLog::stats(pool(), std::nullopt);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(to_json(*empty),
            R"({"total_count":0,"hook_count":0,"prompt_count":0,"tool_call_count":0,"skill_count":0,)"
            R"("message_count":0,"error_count":0,"avg_duration_ms":null})");

  add_row({.task_id = "A", .category = "hook"});
  add_row({.task_id = "A", .category = "agent", .status = "error"});
  add_row({.task_id = "A", .category = "message"});
  add_row({.task_id = "B", .category = "tool_call", .duration_ms = 10});
  add_row({.task_id = "B", .category = "skill", .duration_ms = 30});
  // The "agent" row has no counter of its own but enters the total and the errors, so one hook and
  // one message stand beside a total of 3.
  auto a = AiInteractionLog::stats(pool(), std::string("A"));
  ASSERT_TRUE(a);
  EXPECT_EQ(to_json(*a),
            R"({"total_count":3,"hook_count":1,"prompt_count":0,"tool_call_count":0,"skill_count":0,)"
            R"("message_count":1,"error_count":1,"avg_duration_ms":null})");
  auto all = AiInteractionLog::stats(pool(), std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->total_count, 5);
  EXPECT_EQ(all->tool_call_count, 1);
  EXPECT_EQ(all->skill_count, 1);
  // Only the two rows with a duration enter the divisor: (10 + 30) / 2.
  EXPECT_EQ(all->avg_duration_ms, 20.0);
  EXPECT_EQ(AiInteractionLog::stats(pool(), std::string("none"))->total_count, 0);
}

TEST_F(AiInteractionLogTest, DeletionByAgeComparesTheStoredText) {
  add_row({.created_at = "2026-03-01 10:00:00.000"});
  add_row({.created_at = "2026-03-02 10:00:00.000"});
  // The empty text sorts before every stored time, so no row counts as older.
  EXPECT_EQ(AiInteractionLog::delete_before(pool(), ""), 0u);
  // A bare date keeps the rows of its own day.
  EXPECT_EQ(AiInteractionLog::delete_before(pool(), "2026-03-02"), 1u);
  // The row left is from 10:00 on 2 March, which sorts before the next day's bare date.
  EXPECT_EQ(AiInteractionLog::delete_before(pool(), "2026-03-03"), 1u);
  EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace zq::db::models
