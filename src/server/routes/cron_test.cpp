/*
 * Drives the cron job routes over HTTP and checks the answers, mostly by reading the job or its
 * run history back through the same routes. The fixture registers a counting handler with the cron
 * service in the test's own process, so a test can compare what a route reports with what really
 * ran. Jobs are made through the create route and found again by the id it returns. SQL is used
 * where no route would do, such as back-dating a timestamp or counting rows left after a delete.
 * Job totals include the two seeded jobs, so counts start from 2.
 */
#include "server/routes/routes_test_fixture.h"

#include "db/models/cron_run_log.h"
#include "services/attempts/container/container_service.h"
#include "services/planning/cron/cron_service.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {
namespace {

using services::cron::CronRunResult;

// Answers every run with "ok" and counts them.
class CountingCronHandler final : public services::cron::CronJobHandler {
 public:
  // The job passed in is ignored, so the result is the same whatever the payload. The fixed JSON
  // comes back as result_json in the run history, which lets a test recognise this handler's run.
  boost::asio::awaitable<CronRunResult> handle(db::models::CronJob) override {
    ++runs;
    co_return CronRunResult{services::cron::CronRunStatus::ok, R"({"ran":true})", std::nullopt};
  }
  std::string_view description() const override { return "counting"; }
  // Atomic, so the test can read the count from its own thread whichever thread ran the handler.
  std::atomic<int> runs{0};
};

class CronRoutes : public ApiTest {
 protected:
  // The name given here must equal the handler_kind that create() sends by default, or runs would
  // be logged as having no handler. The member is initialised before this body runs, so the
  // pointer is already set.
  CronRoutes() { state_->cron->register_handler("counting", counting_); }

  // A job of the given handler kind; its id.
  std::string create(const std::string& handler = "counting", nlohmann::json extra = nlohmann::json::object()) {
    // Keys in extra replace those set here and new ones are added: {"enabled": false} adds a
    // field, while {"name": "x"} would override "job". The status check is an EXPECT because
    // ASSERT macros cannot be used in a function that returns a value.
    nlohmann::json body{{"name", "job"}, {"schedule_kind", "every"}, {"schedule_value", "60"}, {"handler_kind", handler}};
    body.update(extra);
    auto r = call("POST", "/api/cron/jobs", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return json(r)["data"]["id"];
  }
  nlohmann::json job(const std::string& id) { return json(call("GET", "/api/cron/jobs/" + id))["data"]; }
  nlohmann::json logs(const std::string& id) { return json(call("GET", "/api/cron/jobs/" + id + "/logs"))["data"]; }

  // Kept by the fixture as well as handed to the service, so a test can read the run count
  // afterwards.
  std::shared_ptr<CountingCronHandler> counting_ = std::make_shared<CountingCronHandler>();
};

TEST_F(CronRoutes, CreateAppliesTheDefaultsAndListsReadAndFindNothingAsNull) {
  auto created = call("POST", "/api/cron/jobs",
                      nlohmann::json{{"name", "n"}, {"schedule_kind", "every"}, {"schedule_value", "60"},
                                     {"handler_kind", "task_scheduler"}});
  ASSERT_EQ(created.status, 200u) << created.body;
  const auto j = json(created)["data"];
  // Parsed a second time because nlohmann::json sorts its keys, while ordered_json keeps them as
  // they stood in the body. The field order is part of what is checked.
  const auto ordered = nlohmann::ordered_json::parse(created.body)["data"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "schedule_kind", "schedule_value",
                                            "handler_kind", "payload_json", "enabled", "last_run_at", "next_run_at",
                                            "run_count", "max_retries", "created_at", "updated_at"}));
  EXPECT_EQ(j["description"], "");
  EXPECT_EQ(j["payload_json"], "{}");
  EXPECT_EQ(j["enabled"], true);
  EXPECT_EQ(j["max_retries"], 0);
  // Creation works out no first run time, even for an enabled job with a 60 second period: the
  // field stays null unless the caller sends it.
  EXPECT_TRUE(j["next_run_at"].is_null());
  EXPECT_TRUE(j["last_run_at"].is_null());
  EXPECT_EQ(j["run_count"], 0);

  const auto all = json(call("GET", "/api/cron/jobs"))["data"];
  ASSERT_EQ(all.size(), 3u);  // newest first, then the two seeded jobs
  EXPECT_EQ(all[0]["id"], j["id"]);
  EXPECT_EQ(job(j["id"]), j);
  // Reading an unknown id is a success with null data, not a 404. The run route differs and
  // answers 400 for the same id.
  auto missing = call("GET", "/api/cron/jobs/no-such-job");
  EXPECT_EQ(missing.status, 200u);
  EXPECT_EQ(missing.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
  EXPECT_EQ(logs("no-such-job"), nlohmann::json::array());
}

TEST_F(CronRoutes, BadBodiesAreRefusedBeforeAnythingIsStored) {
  // Complete apart from each case's edit. The kind "h" has no handler registered by the fixture,
  // which creation does not mind.
  const nlohmann::json base{{"name", "n"}, {"schedule_kind", "every"}, {"schedule_value", "60"}, {"handler_kind", "h"}};
  struct Case {
    // Applied to a fresh copy of the base body, so one case's edit does not carry over into the
    // next. Where both name and handler_kind are erased, the error names the first missing one in
    // field order, which is name.
    std::function<void(nlohmann::json&)> edit;
    unsigned status;
    const char* text;
  } cases[] = {
      {[](nlohmann::json& b) { b.erase("handler_kind"); }, 422, "missing field `handler_kind`"},
      {[](nlohmann::json& b) { b.erase("handler_kind");
         b.erase("name"); }, 422, "missing field `name`"},
      {[](nlohmann::json& b) { b["max_retries"] = "3"; }, 422, "max_retries: invalid type: string"},
      {[](nlohmann::json& b) { b["enabled"] = 1; }, 422, "enabled: invalid type: integer `1`"},
      {[](nlohmann::json& b) { b = nlohmann::json::array({"n", nullptr, "every", "60", "h"}); }, 422,
       "expected struct CreateCronJob with 9 elements"},
      {[](nlohmann::json& b) { b["schedule_kind"] = "interval"; }, 500,
       "An internal error occurred. Please try again."},
  };
  for (const auto& c : cases) {
    nlohmann::json body = base;
    c.edit(body);
    auto r = call("POST", "/api/cron/jobs", body);
    EXPECT_EQ(r.status, c.status) << body;
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  // The unedited base body sent with no headers given, so the refusal is about the absent content
  // type and not about the JSON.
  auto untyped = test::HttpClient(server_->port()).request("POST", "/api/cron/jobs", {}, base.dump());
  EXPECT_EQ(untyped.status, 415u);
  EXPECT_EQ(json(call("GET", "/api/cron/jobs"))["data"].size(), 2u) << "only the seeded jobs";
}

// A schedule that cannot run would run once and then never again: it is
// refused, saying why, on creation and on an update (against the kind or
// value the job keeps), and nothing changes.
TEST_F(CronRoutes, SchedulesThatCannotRunAreRefusedWithTheReason) {
  struct Case {
    // The two large numbers fail for different reasons. 99999999999999999999 does not fit in 64
    // bits and is reported as no whole number, while 9000000000000000000 does fit (the signed
    // limit is about 9.22e18) and is refused as too long. "0 0 30 2 *" is well formed but asks for
    // 30 February. A time in the past, as in the "at" case of 2020, is accepted.
    const char* kind;
    const char* value;
    const char* reason;  // none: accepted
  } cases[] = {
      {"every", "0", "positive number of seconds"},
      {"every", "-1", "positive number of seconds"},
      {"every", "abc", "whole number of seconds"},
      {"every", "99999999999999999999", "whole number of seconds"},
      {"every", "9000000000000000000", "is too long"},
      {"cron", "*/0 * * * *", "takes five fields"},
      {"cron", "", "takes five fields"},
      {"cron", "60 * * * *", "takes five fields"},
      {"cron", "0 0 30 2 *", "never matches"},
      {"at", "tomorrow", "RFC 3339 time"},
      {"every", "30", nullptr},
      {"cron", "*/5 9-17 * * 1-5", nullptr},
      {"at", "2020-01-01T00:00:00Z", nullptr},
  };
  // One job takes all the updates, so after an accepted case its stored schedule differs from the
  // one it was created with.
  const std::string kept = create();
  for (const auto& c : cases) {
    auto created = call("POST", "/api/cron/jobs",
                        nlohmann::json{{"name", "n"}, {"schedule_kind", c.kind}, {"schedule_value", c.value},
                                       {"handler_kind", "counting"}});
    auto updated = call("PUT", "/api/cron/jobs/" + kept,
                        nlohmann::json{{"schedule_kind", c.kind}, {"schedule_value", c.value}});
    // Creation and update must agree on the outcome, so both answers go through the same checks.
    for (const auto& r : {created, updated}) {
      if (!c.reason) {
        EXPECT_EQ(r.status, 200u) << c.kind << " " << c.value << ": " << r.body;
        continue;
      }
      EXPECT_EQ(r.status, 400u) << c.kind << " " << c.value << ": " << r.body;
      EXPECT_NE(json(r)["message"].get<std::string>().find(c.reason), std::string::npos) << r.body;
    }
  }
  // A value alone is checked against the stored kind.
  ASSERT_EQ(call("PUT", "/api/cron/jobs/" + kept, nlohmann::json{{"schedule_kind", "every"}, {"schedule_value", "60"}}).status, 200u);
  // A valid cron expression, but the job's stored kind is "every", under which it is no whole
  // number of seconds.
  EXPECT_EQ(call("PUT", "/api/cron/jobs/" + kept, nlohmann::json{{"schedule_value", "0 9 * * *"}}).status, 400u);
  EXPECT_EQ(job(kept)["schedule_value"], "60");
  // Each of the three accepted cases created a job; the ten refused ones created none.
  EXPECT_EQ(json(call("GET", "/api/cron/jobs"))["data"].size(), 2u + 1u + 3u) << "the seeded, the kept, the accepted";
}

TEST_F(CronRoutes, UpdateMergesOverTheStoredJobAndDeleteTakesItsRunLogs) {
  const std::string id = create("counting", {{"next_run_at", "2030-01-01T00:00:00Z"}, {"description", "d"}});
  // Back-dated so that the later updated_at is certain to be greater. Without this, creation and
  // update could fall within the same millisecond and the comparison would fail.
  sql("UPDATE cron_jobs SET updated_at = '2020-01-01 00:00:00.000'");
  const auto before = job(id);

  auto off = call("PUT", "/api/cron/jobs/" + id,
                  nlohmann::json{{"enabled", false}, {"next_run_at", nullptr}, {"handler_kind", "other"}});
  ASSERT_EQ(off.status, 200u) << off.body;
  const auto after = job(id);
  EXPECT_EQ(after["enabled"], false);
  // Comparing as text works because the year leads the timestamp, and the back-dated year is 2020.
  EXPECT_GT(after["updated_at"].get<std::string>(), before["updated_at"].get<std::string>());
  // Two of these were in the request: a null next_run_at counts as not given, and handler_kind
  // cannot be changed by an update. Both keep their stored values.
  for (const char* kept : {"name", "description", "schedule_kind", "schedule_value", "handler_kind", "payload_json",
                           "next_run_at", "max_retries", "run_count", "created_at"})
    EXPECT_EQ(after[kept], before[kept]) << kept;
  // An array body is matched to the fields by position, so one element where eight are expected is
  // refused.
  auto shorter = call("PUT", "/api/cron/jobs/" + id, nlohmann::json::array({"m"}));
  EXPECT_EQ(shorter.status, 422u);
  EXPECT_NE(shorter.body.find("expected struct UpdateCronJob with 8 elements"), std::string::npos) << shorter.body;

  auto nobody = call("PUT", "/api/cron/jobs/no-such-job", nlohmann::json{{"name", "x"}});
  EXPECT_EQ(nobody.body, R"({"success":true,"data":null,"error_data":null,"message":null})");

  // Leaves one run log behind for the delete to take. The job was disabled above and can still be
  // run by hand.
  ASSERT_EQ(call("POST", "/api/cron/jobs/" + id + "/run").status, 200u);
  // The data is the number of jobs deleted, so a repeat answers 0 instead of an error.
  EXPECT_EQ(json(call("DELETE", "/api/cron/jobs/" + id))["data"], 1);
  EXPECT_EQ(json(call("DELETE", "/api/cron/jobs/" + id))["data"], 0);
  // Asked of the table itself, because the logs route answers an empty array for an unknown job
  // anyway.
  EXPECT_EQ(*db::fetch_one<std::int64_t>(state_->db.pool(), "SELECT count(*) FROM cron_run_logs WHERE job_id = ?", id),
            0);
}

TEST_F(CronRoutes, ARunByHandRunsTheHandlerInTheRequestAndLeavesTheScheduleAlone) {
  // Disabled and not due until 2030, so the single run counted below comes from the request and
  // not from the schedule.
  const std::string id = create("counting", {{"enabled", false}, {"next_run_at", "2030-01-01T00:00:00Z"}});
  const auto before = job(id);
  auto run = call("POST", "/api/cron/jobs/" + id + "/run");
  ASSERT_EQ(run.status, 200u) << run.body;
  // Read straight after the response with no waiting, which shows that the handler finished before
  // the route answered.
  EXPECT_EQ(counting_->runs, 1);
  const auto history = logs(id);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(json(run)["data"], history[0]["id"]);
  EXPECT_EQ(history[0]["status"], "ok");
  EXPECT_EQ(history[0]["result_json"], R"({"ran":true})");
  EXPECT_FALSE(history[0]["finished_at"].is_null());
  EXPECT_EQ(job(id), before) << "run_count, last_run_at, next_run_at and enabled unchanged";

  // Creation accepts a kind without a handler. The run then still answers 200 with success true,
  // and the failure shows up in the run log instead.
  const std::string orphan = create("nobody");
  auto unhandled = call("POST", "/api/cron/jobs/" + orphan + "/run");
  ASSERT_EQ(unhandled.status, 200u) << unhandled.body;
  EXPECT_EQ(json(unhandled)["success"], true);
  const auto failed = logs(orphan)[0];
  EXPECT_EQ(failed["status"], "error");
  EXPECT_EQ(failed["error_message"], "No handler registered for kind: nobody");
  EXPECT_FALSE(failed["finished_at"].is_null());

  auto missing = call("POST", "/api/cron/jobs/no-such-job/run");
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(json(missing)["message"], "Cron job not found");
}

TEST_F(CronRoutes, TheHistoryShowsTheHundredNewestRuns) {
  const std::string id = create();
  std::vector<std::string> runs;
  // The rows are written through the model, as no handler needs to run for the history's limit and
  // order to be tested.
  for (int i = 0; i < 120; ++i)
    runs.push_back(db::models::CronRunLog::create_running(state_->db.pool(), id, std::to_string(i))->id);
  const auto history = logs(id);
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history[0]["id"], runs.back());
  // Newest first, so index 0 is run 119 and index 99 is run 119 - 99 = 20. Runs 0 to 19 fall
  // outside the hundred.
  EXPECT_EQ(history[99]["id"], runs[20]);
}

TEST_F(CronRoutes, AFinishedTaskNudgesTheSchedulerThroughTheRunRoute) {
  const std::string port = std::to_string(server_->port());
  // With no backend URL given and the port set to this test's server, the trigger's request
  // arrives here, as the history below confirms.
  test::ScopedEnv url("ZELQO_BACKEND_URL", nullptr);
  test::ScopedEnv backend("BACKEND_PORT", port.c_str());
  // Waits for the trigger to finish, so the history can be read at once without polling.
  utils::block_on(services::container::trigger_task_scheduler());
  const auto history = logs("task-scheduler-default");
  ASSERT_EQ(history.size(), 1u);
  // The deployment's scheduler ran and found nothing to start.
  EXPECT_EQ(history[0]["status"], "ok");
  EXPECT_TRUE(history[0]["error_message"].is_null());
  // result_json is a string that itself holds JSON, so it needs a second parse.
  const auto result = nlohmann::json::parse(history[0]["result_json"].get<std::string>());
  EXPECT_EQ(result["triggered"], 0);
  EXPECT_EQ(result["errors"], 0);
}

}  // namespace
}  // namespace zq::server::routes::testing
