// CronService: runs the jobs of `cron_jobs` at their due times through the
// handler registered under each job's kind, recording every run in
// `cron_run_logs`. One loop (started once, on a strand of the runtime)
// sleeps until the earliest due time, a wake-up or its stop, then runs a
// tick: every due job, one after another. Shared by the deployment, the
// routes (wake-ups, manual runs) and the loop. Thread-safe: the handler map
// is guarded by `handlers_mutex_`, the set of running jobs by
// `running_mutex_`, neither held across a wait.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "db/db_service.h"
#include "db/error.h"
#include "services/planning/cron/cron_job_handler.h"
#include "services/planning/cron/cron_loop_handle.h"
#include "utils/async/runtime.h"
#include "utils/values/time.h"

namespace zq::services::cron {

// The loop's pauses; tests shorten them.
struct CronTimings {
  std::chrono::milliseconds idle{30'000};      // nothing scheduled, or the earliest time unreadable
  std::chrono::milliseconds near_floor{100};   // a due time closer than this waits this long
  std::chrono::milliseconds past_due{1'000};   // past due, but the last tick ran nothing
};

// How long the loop sleeps before its next tick: `earliest` is the earliest
// due time as stored (none: nothing scheduled), `ran_job` whether the
// previous tick ran any job (true before the first, so a job due at
// start-up runs at once).
std::chrono::nanoseconds cron_pause(const std::optional<std::string>& earliest, utils::Timestamp now, bool ran_job,
                                    const CronTimings& timings);

struct CronWakeSignal;

class CronService : public std::enable_shared_from_this<CronService> {
 public:
  // Nothing runs until `start`.
  static std::shared_ptr<CronService> create(db::DBService db, const utils::Executor& executor,
                                             CronTimings timings = {});
  ~CronService();

  // Keeps `handler` under `kind`; a later one replaces it, while a call of
  // the earlier one under way keeps it until that call ends.
  void register_handler(std::string kind, std::shared_ptr<CronJobHandler> handler);
  // Null when none is registered.
  std::shared_ptr<CronJobHandler> handler(std::string_view kind) const;

  // Starts the loop; it runs until the handle is stopped or gone. Once only.
  CronLoopHandle start();
  // Makes the loop tick and recompute its pause at once; raises while one
  // is pending coalesce.
  void wake();
  // Runs every due job; the number run. Ends with the first database error
  // (the remaining jobs wait for the next tick) or, between jobs, once the
  // loop was asked to stop.
  boost::asio::awaitable<std::expected<std::size_t, db::DbError>> tick();

  // Calls `handler`; a throw becomes an "error" result with its text.
  static boost::asio::awaitable<CronRunResult> run_handler(std::shared_ptr<CronJobHandler> handler,
                                                           db::models::CronJob job);

 private:
  CronService(db::DBService db, const utils::Executor& executor, CronTimings timings);

  static boost::asio::awaitable<void> run(std::shared_ptr<CronService> service);
  boost::asio::awaitable<void> loop();
  // One due job: its run log opened and closed, its next time recorded.
  boost::asio::awaitable<std::expected<CronRunStatus, db::DbError>> run_due_job(
      std::shared_ptr<CronJobHandler> handler, db::models::CronJob job, std::string tick_text,
      utils::Timestamp tick_time);
  bool stopping() const;

  db::DBService db_;
  CronTimings timings_;
  std::shared_ptr<CronWakeSignal> wake_;      // the strand and the one-slot wake-up channel on it
  std::shared_ptr<CronLoopControl> control_;  // set by start(); null before

  mutable std::shared_mutex handlers_mutex_;
  std::map<std::string, std::shared_ptr<CronJobHandler>, std::less<>> handlers_;  // guarded by handlers_mutex_
  std::mutex running_mutex_;
  std::set<std::string, std::less<>> running_;  // ids of jobs a tick is running; guarded by running_mutex_
  std::set<std::string, std::less<>> unhandled_;  // jobs warned of having no handler; the loop's strand only
};

}  // namespace zq::services::cron
