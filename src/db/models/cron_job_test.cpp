/*
 * Tests the cron_jobs queries on a migrated database, together with the run logs that hang off
 * each job and the JSON forms of the request bodies. Migration itself inserts two jobs, so tests
 * that compare whole lists call `clear_seeds` first, while the others work by id or by job. The
 * `job` helper inserts through `CronJob::create`, so defaults and table checks apply to the test
 * data as well.
 */
#include "db/models/cron_job.h"

#include <gtest/gtest.h>

#include "db/migrator.h"
#include "db/models/cron_run_log.h"
#include "db/query.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using test::json_body;

// Sets just the required fields and leaves the optional ones absent, so `create` has to supply the
// defaults. The kind is not checked here, which lets a test pass one that the table rejects.
CreateCronJob create_body(const std::string& name, const std::string& kind, const std::string& handler) {
  CreateCronJob c;
  c.name = name;
  c.schedule_kind = kind;
  c.schedule_value = "60";
  c.handler_kind = handler;
  return c;
}

class CronJobTest : public test::MigratedDbTest {
 protected:
  // A job of kind "every" with the given due time.
  CronJob job(const std::string& name, std::optional<std::string> next_run_at = std::nullopt, bool enabled = true,
              const std::string& handler = "h") {
    CreateCronJob c = create_body(name, "every", handler);
    c.next_run_at = std::move(next_run_at);
    c.enabled = enabled;
    auto created = CronJob::create(pool(), c);
    EXPECT_TRUE(created) << created.error().message();
    // A failed insert has already been recorded above; the empty job only lets the test carry on
    // without reading a missing value.
    return created.value_or(CronJob{});
  }
  void clear_seeds() { ASSERT_TRUE(execute(pool(), "DELETE FROM cron_jobs")); }
  // Reduces a result to job names in query order, so one comparison checks both membership and
  // order.
  static std::vector<std::string> names(const std::expected<std::vector<CronJob>, DbError>& jobs) {
    EXPECT_TRUE(jobs) << jobs.error().message();
    std::vector<std::string> out;
    if (jobs)
      for (const auto& j : *jobs) out.push_back(j.name);
    return out;
  }
};

// The seeds have fixed ids, which the lookups below rely on.
TEST_F(CronJobTest, TheMigrationsSeedTheSchedulerAndTheUsageProbeOnceAndKeepEdits) {
  auto jobs = CronJob::find_all(pool());
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
  auto scheduler = *CronJob::find_by_id(pool(), "task-scheduler-default");
  ASSERT_TRUE(scheduler);
  EXPECT_EQ(scheduler->name, "Task Scheduler");
  EXPECT_EQ(scheduler->description, "Auto-starts tasks whose planned_time has arrived");
  EXPECT_EQ(scheduler->handler_kind, "task_scheduler");
  EXPECT_EQ(scheduler->schedule_kind, "every");
  EXPECT_EQ(scheduler->schedule_value, "20");
  auto probe = *CronJob::find_by_id(pool(), "usage-probe-default");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->name, "Usage Probe");
  EXPECT_EQ(probe->description, "Periodically probe AI provider APIs for real-time usage data");
  EXPECT_EQ(probe->handler_kind, "usage_probe");
  EXPECT_EQ(probe->schedule_kind, "every");
  EXPECT_EQ(probe->schedule_value, "300");
  for (const auto& j : {*scheduler, *probe}) {
    EXPECT_TRUE(j.enabled);
    EXPECT_EQ(j.payload_json, "{}");
    EXPECT_EQ(j.run_count, 0);
    // Due at once, in the seed's form.
    ASSERT_TRUE(j.next_run_at);
    // Nineteen characters is the form "2026-03-01 10:30:00": ten for the date, a space and eight
    // for the time, with no offset.
    EXPECT_EQ(j.next_run_at->size(), 19u) << *j.next_run_at;
  }
  // A `now` far in the future makes both seeds due whatever the clock says, and shows that their
  // offset-free times are read as times.
  auto due = CronJob::find_due_jobs(pool(), "2999-01-01T00:00:00+00:00");
  EXPECT_EQ(due->size(), 2u);

  // Edits a seed and then migrates again: there must still be two jobs, and the disabled one must
  // stay disabled.
  ASSERT_TRUE(CronJob::update(pool(), "usage-probe-default", json_body<UpdateCronJob>(R"({"enabled":false})")).value());
  ASSERT_TRUE(run_migrations(pool()));
  EXPECT_EQ(CronJob::find_all(pool())->size(), 2u);
  EXPECT_FALSE((*CronJob::find_by_id(pool(), "usage-probe-default"))->enabled);
}

TEST_F(CronJobTest, CreateAppliesTheDefaultsAndTheTableChecksKinds) {
  clear_seeds();
  const CronJob j = job("n");
  // The insert passes no id, so these 32 lowercase hex digits come from the table's default.
  EXPECT_EQ(j.id.size(), 32u);
  EXPECT_EQ(j.id.find_first_not_of("0123456789abcdef"), std::string::npos) << j.id;
  EXPECT_EQ(j.description, "");
  EXPECT_EQ(j.payload_json, "{}");
  EXPECT_TRUE(j.enabled);
  EXPECT_EQ(j.max_retries, 0);
  EXPECT_EQ(j.next_run_at, std::nullopt);
  EXPECT_EQ(j.last_run_at, std::nullopt);
  EXPECT_EQ(j.run_count, 0);

  // "interval" is not an accepted schedule kind, and it is the table's check, not the C++ code,
  // that refuses it, on insert here and on update below.
  auto interval = CronJob::create(pool(), create_body("n", "interval", "h"));
  ASSERT_FALSE(interval);
  EXPECT_TRUE(interval.error().is_check_violation()) << interval.error().message();
  auto to_interval = CronJob::update(pool(), j.id, json_body<UpdateCronJob>(R"({"schedule_kind":"interval"})"));
  EXPECT_FALSE(to_interval);
  // The log row is created first so that it exists; the failure then comes from the status "done"
  // and not from a missing row.
  auto bad_status = CronRunLog::finish(pool(), CronRunLog::create_running(pool(), j.id, "s")->id, "done", "f",
                                       std::nullopt, std::nullopt);
  ASSERT_FALSE(bad_status);
  EXPECT_TRUE(bad_status.error().is_check_violation());
  // A run log needs an existing job, so the foreign key refuses this one.
  auto orphan = CronRunLog::create_running(pool(), "no-such-job", "s");
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_foreign_key_violation()) << orphan.error().message();
}

// Mixes offsets, a form without one, a null, a disabled job and text that is no time, all inserted
// out of order, so neither insertion order nor text order gives the expected lists.
TEST_F(CronJobTest, DueAndEarliestCompareInstantsWhateverTheOffsetOrForm) {
  clear_seeds();
  // Earliest first as instants: 09:00Z < 10:00+00:00 == 12:00+02:00 < 10:30 (seed form) < 11:00Z.
  job("late", "2026-03-01T11:00:00Z");
  // 12:00+02:00 is 10:00 UTC, exactly the first `now` below, so this job tests that the bound is
  // inclusive.
  job("offset", "2026-03-01T12:00:00+02:00");
  job("seed form", "2026-03-01 10:30:00");
  job("zulu", "2026-03-01T09:00:00Z");
  job("never", std::nullopt);
  job("disabled", "2020-01-01T00:00:00Z", false);
  job("not a time", "soon");
  // Half a second past that first `now`: it must be left out there and come between "offset" and
  // "seed form" in the second list.
  job("future", "2026-03-01T10:00:00.500+00:00");

  EXPECT_EQ(names(CronJob::find_due_jobs(pool(), "2026-03-01T10:00:00+00:00")),
            (std::vector<std::string>{"zulu", "offset"}));
  // At 10:45 the jobs at 10:00:00.5 and 10:30 have become due, while "late" at 11:00 has not. As
  // text "seed form" would sort first, since a space comes before "T".
  EXPECT_EQ(names(CronJob::find_due_jobs(pool(), "2026-03-01T10:45:00+00:00")),
            (std::vector<std::string>{"zulu", "offset", "future", "seed form"}));
  // The disabled job from 2020 is earlier, but it does not count.
  EXPECT_EQ(*CronJob::earliest_next_run(pool()), "2026-03-01T09:00:00Z");

  // With just the offset-free time left enabled, the answer must come back in its stored form, not
  // rewritten.
  ASSERT_TRUE(execute(pool(), "UPDATE cron_jobs SET enabled = 0 WHERE name <> 'seed form'"));
  EXPECT_EQ(*CronJob::earliest_next_run(pool()), "2026-03-01 10:30:00");
  ASSERT_TRUE(execute(pool(), "UPDATE cron_jobs SET enabled = 0"));
  EXPECT_EQ(*CronJob::earliest_next_run(pool()), std::nullopt);
  EXPECT_TRUE(CronJob::find_due_jobs(pool(), "2999-01-01T00:00:00+00:00")->empty());
}

// The three jobs may well share a created_at millisecond, in which case rowid alone puts "c"
// before "b" before "a".
TEST_F(CronJobTest, ListsNewestFirst) {
  clear_seeds();
  job("a", std::nullopt, true, "x");
  job("b", std::nullopt, true, "y");
  job("c", std::nullopt, true, "x");
  EXPECT_EQ(names(CronJob::find_all(pool())), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(names(CronJob::find_by_handler(pool(), "x")), (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(CronJob::find_by_handler(pool(), "z")->empty());
}

TEST_F(CronJobTest, UpdateMergesKeepsWhatIsAbsentOrNullAndMovesUpdatedAt) {
  const CronJob j = job("n", "2026-03-01T10:00:00Z");
  // Puts updated_at far in the past, so the move made by `update` shows even if everything runs
  // within one millisecond.
  ASSERT_TRUE(execute(pool(), "UPDATE cron_jobs SET updated_at = '2020-01-01 00:00:00.000'"));

  // Null for next_run_at means keep, and handler_kind is no field of the update body, so it is
  // read past without an error and the job keeps "h".
  auto same = CronJob::update(pool(), j.id, json_body<UpdateCronJob>(R"({"next_run_at":null,"handler_kind":"z"})"));
  ASSERT_TRUE(same && *same);
  EXPECT_EQ((*same)->next_run_at, j.next_run_at);
  EXPECT_EQ((*same)->handler_kind, "h");
  EXPECT_NE((*same)->updated_at, "2020-01-01 00:00:00.000");
  CronJob expected = **same;
  // Levels the one field that may differ, so the JSON comparison below covers all the others at
  // once.
  expected.updated_at = j.updated_at;
  // Only updated_at moved.
  CronJob before = j;
  EXPECT_EQ(utils::json::to_json(expected), utils::json::to_json(before));

  auto changed = CronJob::update(
      pool(), j.id,
      json_body<UpdateCronJob>(R"({"name":"m","enabled":false,"max_retries":3,"next_run_at":"2027-01-01T00:00:00Z"})"));
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->name, "m");
  EXPECT_FALSE((*changed)->enabled);
  EXPECT_EQ((*changed)->max_retries, 3);
  EXPECT_EQ((*changed)->next_run_at, "2027-01-01T00:00:00Z");
  // schedule_value was not in the body and keeps its value from creation.
  EXPECT_EQ((*changed)->schedule_value, "60");

  // Counts the rows before and after, to show that updating an unknown id does not insert one.
  const auto count_before = *fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM cron_jobs");
  auto missing = CronJob::update(pool(), "missing", json_body<UpdateCronJob>(R"({"name":"x"})"));
  // Success and emptiness are checked apart: the call succeeds and the optional inside it is
  // empty.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM cron_jobs"), count_before);
  EXPECT_EQ(*CronJob::delete_(pool(), "missing"), 0);
}

TEST_F(CronJobTest, MarkRunCountsAndSetsOrClearsTheNextTime) {
  const CronJob j = job("n", "2026-03-01T10:00:00Z");
  ASSERT_TRUE(CronJob::mark_run(pool(), j.id, "2026-03-01T10:00:01+00:00", "2026-03-01T10:01:01+00:00"));
  // The second run passes no next time, which must clear the one stored by the first and leave the
  // job never due.
  ASSERT_TRUE(CronJob::mark_run(pool(), j.id, "2026-03-01T10:01:01+00:00", std::nullopt));
  const CronJob after = **CronJob::find_by_id(pool(), j.id);
  EXPECT_EQ(after.run_count, 2);
  EXPECT_EQ(after.last_run_at, "2026-03-01T10:01:01+00:00");
  EXPECT_EQ(after.next_run_at, std::nullopt);
}

TEST_F(CronJobTest, RunLogsListNewestFirstUpToTheLimitAndGoWithTheirJob) {
  const CronJob j = job("n");
  const CronJob other = job("o");
  std::vector<std::string> ids;
  // Uses 150 logs so that the limit of 100 really cuts; the ids are kept in creation order to work
  // out where the cut falls.
  for (int i = 0; i < 150; ++i) ids.push_back(CronRunLog::create_running(pool(), j.id, std::to_string(i))->id);
  ASSERT_TRUE(CronRunLog::create_running(pool(), other.id, "x"));
  ASSERT_TRUE(CronRunLog::finish(pool(), ids.back(), "error", "f", R"({"a":1})", "boom"));
  // Finishing an unknown log changes no row and is still a success.
  ASSERT_TRUE(CronRunLog::finish(pool(), "missing", "ok", "f", std::nullopt, std::nullopt));

  auto logs = CronRunLog::find_by_job_id(pool(), j.id, 100);
  ASSERT_TRUE(logs);
  ASSERT_EQ(logs->size(), 100u);
  EXPECT_EQ(logs->front().id, ids.back());
  // Newest first, the list runs from index 149 down to 149 - 99 = 50.
  EXPECT_EQ(logs->back().id, ids[50]);
  EXPECT_EQ(logs->front().status, "error");
  EXPECT_EQ(logs->front().finished_at, "f");
  EXPECT_EQ(logs->front().result_json, R"({"a":1})");
  EXPECT_EQ(logs->front().error_message, "boom");
  // The next newest log was never finished, so it still has its initial status and no finish time.
  EXPECT_EQ((*logs)[1].status, "running");
  EXPECT_EQ((*logs)[1].finished_at, std::nullopt);

  // Deleting the job takes its logs along, while the log of the other job must remain.
  EXPECT_EQ(*CronJob::delete_(pool(), j.id), 1);
  EXPECT_TRUE(CronRunLog::find_by_job_id(pool(), j.id, 100)->empty());
  EXPECT_EQ(CronRunLog::find_by_job_id(pool(), other.id, 100)->size(), 1u);
}

TEST_F(CronJobTest, JsonFormsKeepTableOrderAndTheBodiesReadStrictly) {
  clear_seeds();
  const CronJob j = job("n");
  const std::string written = utils::json::to_json(j);
  // The id differs on each run, so just the seven characters that open the object are compared
  // here; the search below covers the fields between the id and created_at, in order.
  EXPECT_EQ(written.substr(0, 7), R"({"id":")");
  EXPECT_NE(written.find(R"("name":"n","description":"","schedule_kind":"every","schedule_value":"60",)"
                         R"("handler_kind":"h","payload_json":"{}","enabled":true,"last_run_at":null,)"
                         R"("next_run_at":null,"run_count":0,"max_retries":0,"created_at":")"),
            std::string::npos)
      << written;

  // Each case pairs a body with the exact error text expected. Unknown fields are accepted, while
  // missing, repeated or wrongly typed ones are refused. The kind "e" is no obstacle to reading,
  // as kinds are checked by the table. The array form takes values by position and needs all nine,
  // with null for an absent optional.
  struct Case {
    const char* body;
    const char* error;  // empty: reads
  } create_cases[] = {
      {R"({"name":"n","schedule_kind":"every","schedule_value":"1","handler_kind":"h","extra":1})", ""},
      {R"({"name":"n","schedule_kind":"every","schedule_value":"1"})", "missing field `handler_kind`"},
      {R"({"schedule_kind":"every","schedule_value":"1"})", "missing field `name`"},
      {R"({"name":"n","name":"m","schedule_kind":"every","schedule_value":"1","handler_kind":"h"})",
       "duplicate field `name`"},
      {R"({"name":"n","schedule_kind":"e","schedule_value":"1","handler_kind":"h","max_retries":"3"})",
       "max_retries: invalid type: string \"3\", expected i64"},
      {R"({"name":"n","schedule_kind":"e","schedule_value":"1","handler_kind":"h","enabled":1})",
       "enabled: invalid type: integer `1`, expected a boolean"},
      {R"(["n",null,"every","1","h",null,null,null,null])", ""},
      {R"(["n",null,"every","1","h"])", "invalid length 5, expected struct CreateCronJob with 9 elements"},
  };
  for (const auto& c : create_cases) {
    auto read = utils::json::from_json<CreateCronJob>(c.body);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << c.body << ": " << read.error().to_string();
    } else {
      ASSERT_FALSE(read) << c.body;
      EXPECT_EQ(read.error().to_string(), c.error) << c.body;
    }
  }
  // Every field of the update body is optional, yet the array form still demands all eight
  // positions.
  auto short_update = utils::json::from_json<UpdateCronJob>(R"(["n"])");
  ASSERT_FALSE(short_update);
  EXPECT_EQ(short_update.error().to_string(), "invalid length 1, expected struct UpdateCronJob with 8 elements");
  // Reading leaves absent fields empty; the defaults are applied later, by `CronJob::create`.
  auto created = json_body<CreateCronJob>(R"({"name":"n","schedule_kind":"every","schedule_value":"1","handler_kind":"h"})");
  EXPECT_EQ(created.description, std::nullopt);
  EXPECT_EQ(created.enabled, std::nullopt);
}

}  // namespace
}  // namespace zq::db::models
