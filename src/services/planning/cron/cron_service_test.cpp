#include "services/planning/cron/cron_service.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/models/cron_run_log.h"
#include "db/query.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/test_runtime.h"
#include "utils/async/cancellation_token.h"

namespace zq::services::cron {
namespace {

using namespace std::chrono_literals;
using db::models::CronJob;
using db::models::CronRunLog;
using utils::Timestamp;

// Records the jobs it was handed and answers each with `result`.
class RecordingHandler final : public CronJobHandler {
 public:
  explicit RecordingHandler(CronRunResult result = {CronRunStatus::ok, R"({"done":true})", std::nullopt})
      : result_(std::move(result)) {}
  // The lock covers the push alone and is gone before the coroutine returns. The mutex is needed
  // because a started loop calls this on a runtime thread while the test thread polls `names`,
  // which for the same reason returns a copy.
  boost::asio::awaitable<CronRunResult> handle(CronJob job) override {
    {
      std::lock_guard lock(mutex_);
      names_.push_back(job.name);
    }
    co_return result_;
  }
  std::string_view description() const override { return "recording"; }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  CronRunResult result_;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// The unreachable `co_return` is what makes `handle` a coroutine: the throw then happens inside
// the coroutine body and surfaces when the awaitable is awaited, as it would from a real handler.
class ThrowingHandler final : public CronJobHandler {
 public:
  boost::asio::awaitable<CronRunResult> handle(CronJob) override {
    throw std::runtime_error("handler blew up");
    co_return CronRunResult{};
  }
  std::string_view description() const override { return "throwing"; }
};

// Holds its run until released.
class BlockingHandler final : public CronJobHandler {
 public:
  // Both tokens serve as one-time events. Cancelling `entered` tells the test that the run is
  // under way, and the test cancels `release` to let it end. Until then the coroutine is suspended
  // rather than blocking its thread.
  boost::asio::awaitable<CronRunResult> handle(CronJob) override {
    entered.cancel();
    auto released = release.cancelled();
    co_await std::move(released);
    co_return CronRunResult{};
  }
  std::string_view description() const override { return "blocking"; }
  utils::CancellationToken entered;
  utils::CancellationToken release;
};

// Dereferences without a check, so the text must be a readable time.
Timestamp cron_time(std::string_view text) { return *utils::parse_timestamp(text); }
std::string in(std::chrono::milliseconds from_now) { return utils::format_rfc3339_offset(utils::now_utc() + from_now); }

// Polls (up to 20 s) until `done`.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look after the last sleep, so a condition met during that sleep still counts.
  return done();
}

// Gives each test an empty job table, a recording handler and helpers to seed jobs and read them
// back. `service` builds a new, unstarted service at each call, all of them sharing `recording_`.
class CronServiceTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    // Jobs already there after the migrations would join the due jobs and upset the exact counts
    // the tests expect.
    ASSERT_TRUE(db::execute(pool(), "DELETE FROM cron_jobs"));
    // The service works through its own DBService on the fixture's data directory, while the tests
    // seed and read through `pool()`. What they compare has therefore gone through the database.
    auto db = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    ASSERT_TRUE(db);
    db_.emplace(std::move(*db));
  }

  std::shared_ptr<CronService> service(CronTimings timings = {}) {
    auto s = CronService::create(*db_, test::test_runtime().executor(), timings);
    s->register_handler("record", recording_);
    return s;
  }
  // By default an "every" job of 60 seconds for the "record" handler. `next_run_at` is stored as
  // given, independent of the schedule, so a test can make a job due in 2020 whatever its schedule
  // says.
  CronJob job(const std::string& name, std::optional<std::string> next_run_at, const std::string& kind = "every",
              const std::string& value = "60", const std::string& handler = "record") {
    db::models::CreateCronJob c;
    c.name = name;
    c.schedule_kind = kind;
    c.schedule_value = value;
    c.handler_kind = handler;
    c.next_run_at = std::move(next_run_at);
    auto created = CronJob::create(pool(), c);
    // A fatal assertion cannot be used in a function that returns a value, so a failed insert is
    // reported here and the test goes on with a blank job.
    EXPECT_TRUE(created) << created.error().message();
    return created.value_or(CronJob{});
  }
  // `value()` throws on a database error or a missing row, which fails the test instead of
  // comparing an empty job.
  CronJob reread(const CronJob& j) { return CronJob::find_by_id(pool(), j.id).value().value(); }
  std::vector<CronRunLog> logs(const CronJob& j) { return CronRunLog::find_by_job_id(pool(), j.id, 100).value(); }
  // Runs a single tick to its end without the loop, so the test decides exactly when jobs run.
  std::expected<std::size_t, db::DbError> tick(CronService& s) { return utils::block_on(s.tick()); }

  std::optional<db::DBService> db_;
  std::shared_ptr<RecordingHandler> recording_ = std::make_shared<RecordingHandler>();
};

// A time 50 ms ahead is raised to the 100 ms floor, while 101 ms ahead is kept as it is. A time
// equal to now counts as near, not past due. A past time gives no pause after a tick that ran a
// job, but one second after a tick that ran none, which keeps a job that cannot run from spinning
// the loop. Missing, unreadable and unrepresentable times all give the idle pause.
TEST(CronPause, SleepsUntilTheEarliestTimeWithinItsFloors) {
  const CronTimings timings{.idle = 30s, .near_floor = 100ms, .past_due = 1s};
  const Timestamp now = cron_time("2026-03-04T10:00:00Z");
  struct Case {
    std::optional<std::string> earliest;
    bool ran_job;
    std::chrono::nanoseconds pause;
  } cases[] = {
      {std::nullopt, true, 30s},
      {"soon", true, 30s},
      {"2026-03-04T10:10:00+00:00", true, 10min},
      {"2026-03-04T12:10:00+02:00", true, 10min},
      {"2026-03-04T10:10:00.5Z", false, 10min + 500ms},
      {"2026-03-04T10:00:00.050Z", true, 100ms},
      {"2026-03-04T10:00:00.100Z", true, 100ms},
      {"2026-03-04T10:00:00.101Z", true, 101ms},
      {"2026-03-04T10:00:00Z", true, 100ms},
      {"2026-03-04 09:50:00", true, 0ns},  // the seed's form, due ten minutes ago
      {"2026-03-04T09:50:00Z", false, 1s},  // left due by a tick that ran nothing
      {"1700-01-01T00:00:00Z", false, 1s},  // further back than nanoseconds reach from now
      {"9999-12-31T23:59:59Z", true, 30s},  // past what a timestamp holds
  };
  for (const auto& c : cases)
    EXPECT_EQ(cron_pause(c.earliest, now, c.ran_job, timings), c.pause) << c.earliest.value_or("none") << c.ran_job;
}

TEST_F(CronServiceTest, ATickRunsEveryDueJobWithOneTickTimeAndRecordsEachRun) {
  auto s = service();
  const CronJob first = job("first", "2020-01-01T00:00:00Z");
  // Stored with a space and no offset, unlike the first job, to show that both forms are found due
  // and sorted together.
  const CronJob second = job("second", "2020-01-01 00:00:01", "every", "0");
  const CronJob later = job("later", in(1h));
  const CronJob unscheduled = job("unscheduled", std::nullopt);
  // Taken before the tick, as a lower bound for the tick time checked below.
  const Timestamp before = utils::now_utc();

  auto ran = tick(*s);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(*ran, 2u);
  EXPECT_EQ(recording_->names(), (std::vector<std::string>{"first", "second"}));

  const auto first_logs = logs(first);
  const auto second_logs = logs(second);
  ASSERT_EQ(first_logs.size(), 1u);
  ASSERT_EQ(second_logs.size(), 1u);
  const CronJob first_after = reread(first);
  const CronJob second_after = reread(second);
  // Both runs carry the time of the tick, not the moment each handler was called.
  EXPECT_EQ(first_logs[0].started_at, second_logs[0].started_at);
  EXPECT_EQ(first_after.last_run_at, first_logs[0].started_at);
  EXPECT_EQ(second_after.last_run_at, first_logs[0].started_at);
  const Timestamp tick_time = cron_time(first_logs[0].started_at);
  EXPECT_GE(tick_time, before);
  EXPECT_EQ(first_logs[0].started_at, utils::format_rfc3339_offset(tick_time));  // the service's form
  // Counted from the tick, not from the stored due time: a job overdue since 2020 runs once and is
  // next due 60 seconds after this tick, with no run for each interval missed.
  EXPECT_EQ(first_after.next_run_at, utils::format_rfc3339_offset(tick_time + 60s));
  EXPECT_EQ(second_after.next_run_at, std::nullopt) << "a value of 0 ends the schedule";
  // `compute_next_run` gives none for 0, so the job has no next time, yet it stays enabled, unlike
  // an "at" job that has ended.
  EXPECT_TRUE(second_after.enabled);
  for (const auto& j : {first_after, second_after}) EXPECT_EQ(j.run_count, 1);
  EXPECT_EQ(first_logs[0].status, "ok");
  EXPECT_EQ(first_logs[0].result_json, R"({"done":true})");
  EXPECT_EQ(first_logs[0].error_message, std::nullopt);
  ASSERT_TRUE(first_logs[0].finished_at);
  EXPECT_GE(cron_time(*first_logs[0].finished_at), tick_time);

  EXPECT_EQ(reread(later).run_count, 0);
  EXPECT_EQ(reread(unscheduled).run_count, 0);
  // The first job is now a minute ahead, the second has no next time, and the other two were not
  // due to begin with.
  EXPECT_EQ(*tick(*s), 0u) << "nothing is due any more";
}

TEST_F(CronServiceTest, AnAtJobEndsDisabledAfterItsRunUnlessItsTimeIsStillAhead) {
  auto s = service();
  const CronJob once = job("once", "2020-01-01T00:00:00Z", "at", "2020-01-01T00:00:00Z");
  const std::string ahead = in(24h);
  // The row is due now, but its schedule value lies a day ahead. The run therefore finds a time
  // later than the tick and keeps the job enabled, whereas `once` finds its value already past.
  const CronJob moved = job("moved", "2020-01-01T00:00:00Z", "at", ahead);
  ASSERT_EQ(*tick(*s), 2u);
  EXPECT_FALSE(reread(once).enabled);
  EXPECT_EQ(reread(once).next_run_at, std::nullopt);
  EXPECT_TRUE(reread(moved).enabled);
  // Compared as instants, so the test does not depend on how the stored text is written.
  EXPECT_EQ(cron_time(*reread(moved).next_run_at), cron_time(ahead));
}

TEST_F(CronServiceTest, FailuresAndMissingHandlersAreRecordedOrSkippedAndTheTickGoesOn) {
  auto s = service();
  s->register_handler("throw", std::make_shared<ThrowingHandler>());
  s->register_handler("fail", std::make_shared<RecordingHandler>(
                                  CronRunResult{CronRunStatus::timeout, std::nullopt, "took too long"}));
  // Due times one second apart fix the order, putting a job that throws, one without a handler and
  // one that times out ahead of the job that must still run.
  const CronJob thrower = job("thrower", "2020-01-01T00:00:00Z", "every", "60", "throw");
  const CronJob orphan = job("orphan", "2020-01-01T00:00:01Z", "every", "60", "nobody");
  const CronJob failing = job("failing", "2020-01-01T00:00:02Z", "every", "60", "fail");
  const CronJob fine = job("fine", "2020-01-01T00:00:03Z");
  test::LogCapture log;

  // Runs are counted whatever their status. The orphan is due but not run, so the log below
  // reports four due jobs and this count is three.
  ASSERT_EQ(*tick(*s), 3u);
  ASSERT_EQ(logs(thrower).size(), 1u);
  EXPECT_EQ(logs(thrower)[0].status, "error");
  EXPECT_EQ(logs(thrower)[0].error_message, "handler blew up");
  EXPECT_EQ(reread(thrower).run_count, 1);
  EXPECT_EQ(logs(failing)[0].status, "timeout");
  EXPECT_EQ(logs(failing)[0].error_message, "took too long");
  EXPECT_EQ(reread(failing).run_count, 1);
  // A failed run moves the schedule on like a good one, so the job waits for its next interval
  // instead of being retried at once.
  EXPECT_NE(reread(failing).next_run_at, failing.next_run_at);
  EXPECT_EQ(recording_->names(), (std::vector<std::string>{"fine"}));

  // The job without a handler is left as it was, and due.
  EXPECT_TRUE(logs(orphan).empty());
  // Comparing the whole row as JSON catches a change to any field it writes, not just the run
  // count and next time.
  EXPECT_EQ(utils::json::to_json(reread(orphan)), utils::json::to_json(orphan));
  EXPECT_EQ(log.count("No handler registered for cron job job_id=" + orphan.id + " handler_kind=nobody"), 1);
  EXPECT_EQ(log.count("Found due cron jobs count=4"), 1);
  EXPECT_EQ(log.count("Cron job executed job_id=" + thrower.id + " name=thrower status=error"), 1);
  EXPECT_EQ(log.count("Cron job executed job_id=" + fine.id + " name=fine status=ok"), 1);

  // A later registration replaces the handler.
  s->register_handler("nobody", std::make_shared<RecordingHandler>());
  // Only the orphan is still due, since the first tick moved the other three 60 seconds ahead.
  EXPECT_EQ(*tick(*s), 1u);
  EXPECT_EQ(logs(orphan).size(), 1u);
  EXPECT_EQ(log.count("Registered cron handler handler_kind=nobody description=recording"), 1);
}

TEST_F(CronServiceTest, ARefusedRunLogEndsTheTickAndBothJobsRunAtTheNextOne) {
  // With an idle pause of an hour, the retry can come in time only from the 20 ms past-due pause
  // that follows a tick which ran nothing.
  auto s = service({.idle = 1h, .near_floor = 100ms, .past_due = 20ms});
  const CronJob first = job("first", "2020-01-01T00:00:00Z");
  const CronJob second = job("second", "2020-01-01T00:00:01Z");
  // The trigger aborts the insert that opens a run log. That happens before the handler is called,
  // so the refused job leaves neither a recorded name nor a raised run count.
  ASSERT_TRUE(db::execute(pool(), "CREATE TRIGGER refuse_run_log BEFORE INSERT ON cron_run_logs"
                                  " BEGIN SELECT RAISE(ABORT, 'run log refused'); END"));
  test::LogCapture log;
  auto loop = s->start();
  ASSERT_TRUE(eventually([&] { return log.count("CronService tick failed error=") > 0; })) << log.text();
  EXPECT_NE(log.text().find("run log refused"), std::string::npos);
  EXPECT_TRUE(recording_->names().empty());
  EXPECT_EQ(reread(first).run_count, 0);
  EXPECT_EQ(reread(second).run_count, 0);

  ASSERT_TRUE(db::execute(pool(), "DROP TRIGGER refuse_run_log"));
  ASSERT_TRUE(eventually([&] { return recording_->names().size() == 2; })) << log.text();
  // The second name is recorded when its handler is called, before the job row is updated.
  // Stopping waits for that run to finish, so the counts read below are final.
  loop.stop();
  EXPECT_EQ(recording_->names(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(reread(first).run_count, 1);
  EXPECT_EQ(reread(second).run_count, 1);
  EXPECT_EQ(log.count("still running"), 0);
  EXPECT_EQ(log.count("CronService started (precise sleep_until + notify mode)"), 1);
  EXPECT_EQ(log.count("CronService stopped"), 1);
}

TEST_F(CronServiceTest, AWakeEndsTheIdlePauseAndAJobDueShortlyRunsNoEarlier) {
  // The hour of idling outlasts the 20 seconds of polling, so a lost wake-up fails the test rather
  // than being hidden by the next regular tick.
  auto s = service({.idle = 1h, .near_floor = 100ms, .past_due = 1s});
  test::LogCapture log;
  auto loop = s->start();
  ASSERT_TRUE(eventually([&] { return log.count("CronService started") > 0; }));

  // Created while the loop sleeps its hour: only the wake-up can run it.
  job("now", in(0ms));
  s->wake();
  ASSERT_TRUE(eventually([&] { return recording_->names().size() == 1; })) << log.text();

  // 50 ms is under the 100 ms floor, so the loop sleeps the full 100 ms and the job is already due
  // when the tick comes.
  const CronJob soon = job("soon", in(50ms));
  s->wake();
  s->wake();  // coalesces
  ASSERT_TRUE(eventually([&] { return recording_->names().size() == 2; })) << log.text();
  loop.stop();
  const auto run = logs(soon);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_GE(cron_time(run[0].started_at), cron_time(*soon.next_run_at));
  EXPECT_EQ(log.count("tick failed"), 0);
}

// The job stays due and every tick meets it again: it is warned of once.
TEST_F(CronServiceTest, AJobWithoutHandlerIsWarnedOfOnceAndTheLoopDoesNotSpin) {
  const auto pause = 50ms;
  auto s = service({.idle = 1h, .near_floor = 100ms, .past_due = pause});
  const CronJob orphan = job("orphan", "2020-01-01T00:00:00Z", "every", "60", "nobody");
  test::LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  auto loop = s->start();
  // Four ticks are enough to show both that the loop keeps meeting the job and, below, that it
  // warned of it once.
  ASSERT_TRUE(eventually([&] { return log.count("Found due cron jobs count=1") >= 4; }));
  loop.stop();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // One tick at once, then at most one per pause.
  EXPECT_LE(log.count("Found due cron jobs count=1"), 1 + elapsed / pause) << log.text();
  EXPECT_EQ(log.count("No handler registered for cron job job_id=" + orphan.id), 1) << log.text();
  EXPECT_TRUE(logs(orphan).empty());
}

TEST_F(CronServiceTest, AStoredTimePastWhatATimestampHoldsIsWaitedPastWithOneWarning) {
  auto s = service({.idle = 20ms, .near_floor = 10ms, .past_due = 10ms});
  // As the only job, its time is the earliest one. It cannot be held in a timestamp, so the loop
  // falls back to the idle pause, here 20 ms, and reads it again and again.
  const CronJob far = job("far", "9999-12-31T23:59:59Z", "at", "9999-12-31T23:59:59Z");
  test::LogCapture log;
  auto loop = s->start();
  ASSERT_TRUE(eventually([&] { return log.count("cannot read") == 1; }));
  std::this_thread::sleep_for(100ms);  // several idle pauses and wakes pass it again
  for (int i = 0; i < 3; ++i) s->wake();
  // An ordinary due job must still run while the unreadable time stays in the table.
  const CronJob soon = job("soon", "2020-01-01T00:00:00Z");
  s->wake();
  ASSERT_TRUE(eventually([&] { return logs(soon).size() == 1; }));
  loop.stop();
  EXPECT_EQ(log.count("cannot read"), 1) << log.text();
  EXPECT_EQ(reread(far).run_count, 0);
  EXPECT_TRUE(reread(far).enabled);
}

// Each run adds a row: a job keeps its newest runs only, and another job's
// history is left alone.
TEST_F(CronServiceTest, ARunKeepsTheNewestRunsOfItsJobOnly) {
  // Each job is seeded with `kKeptRuns` + 5 old runs, one second apart from 00:00:01. The tick
  // adds one to `busy`, making `kKeptRuns` + 6, so the six oldest go and the oldest left is the
  // one at 00:00:07.
  auto s = service();
  const CronJob busy = job("busy", "2020-01-01T00:00:00Z");
  const CronJob other = job("other", in(1h));
  for (const auto& j : {busy, other})
    ASSERT_TRUE(db::execute(pool(),
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                            " INSERT INTO cron_run_logs (job_id, status, created_at)"
                            " SELECT ?, 'ok', strftime('%Y-%m-%d %H:%M:%f', '2020-01-01', '+' || i || ' seconds') FROM n",
                            CronRunLog::kKeptRuns + 5, j.id));
  ASSERT_EQ(*tick(*s), 1u);
  // The limit of 1000 must stay above the number of seeded rows, or the query rather than the
  // pruning would set the size.
  const auto kept = CronRunLog::find_by_job_id(pool(), busy.id, 1000).value();
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(CronRunLog::kKeptRuns));
  EXPECT_EQ(kept.front().started_at, reread(busy).last_run_at) << "the new run is kept";
  EXPECT_EQ(kept.back().created_at, "2020-01-01 00:00:07.000") << "the oldest go";
  EXPECT_EQ(CronRunLog::find_by_job_id(pool(), other.id, 1000).value().size(),
            static_cast<std::size_t>(CronRunLog::kKeptRuns + 5));
}

TEST_F(CronServiceTest, AStopWhileAHandlerRunsReturnsOnceTheHandlerDoes) {
  auto s = service({.idle = 1h, .near_floor = 100ms, .past_due = 1s});
  auto blocking = std::make_shared<BlockingHandler>();
  s->register_handler("block", blocking);
  const CronJob held = job("held", "2020-01-01T00:00:00Z", "every", "60", "block");
  const CronJob next = job("next", "2020-01-01T00:00:01Z");
  test::LogCapture log;
  auto loop = s->start();
  // Stopping before the handler is entered could end the loop with no run under way, and the wait
  // would not be tested.
  ASSERT_TRUE(eventually([&] { return blocking->entered.is_cancelled(); }));

  // `stop` blocks until the loop has ended, so it needs its own thread: this one has to release
  // the handler.
  auto stopping = std::async(std::launch::async, [&loop] { loop.stop(); });
  // Must not be a fatal assertion: leaving the test here would destroy `stopping`, whose
  // destructor waits for a stop that cannot end while the handler is held.
  EXPECT_EQ(stopping.wait_for(200ms), std::future_status::timeout) << "the stop waits for the handler";
  EXPECT_EQ(log.count("CronService stopped"), 0);
  blocking->release.cancel();
  stopping.get();
  EXPECT_EQ(log.count("CronService stopped"), 1);
  // The run under way was recorded; the next due job waits for a later loop.
  ASSERT_EQ(logs(held).size(), 1u);
  EXPECT_EQ(logs(held)[0].status, "ok");
  EXPECT_EQ(reread(held).run_count, 1);
  // `next` was due in the same tick, but the tick checks for a stop between jobs and ends before
  // reaching it.
  EXPECT_TRUE(recording_->names().empty());
  EXPECT_TRUE(logs(next).empty());
}

}  // namespace
}  // namespace zq::services::cron
