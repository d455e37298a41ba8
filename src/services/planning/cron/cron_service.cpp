#include "services/planning/cron/cron_service.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <future>
#include <utility>

#include "db/models/cron_run_log.h"
#include "services/planning/cron/next_run.h"
#include "utils/async/cancellation_token.h"

namespace zq::services::cron {

namespace asio = boost::asio;
using boost::asio::awaitable;
using db::models::CronJob;
using db::models::CronRunLog;

// The wake-up: a channel of one slot on the loop's strand, so a raise while
// one is pending is dropped.
struct CronWakeSignal {
  explicit CronWakeSignal(const utils::Executor& executor) : strand(asio::make_strand(executor)), channel(strand, 1) {}

  asio::strand<utils::Executor> strand;  // the loop, its timer, both waits and every raise run here
  asio::experimental::channel<asio::strand<utils::Executor>, void(boost::system::error_code)> channel;
};

// What a started loop shares with its handle.
struct CronLoopControl {
  explicit CronLoopControl(asio::strand<utils::Executor> loop_strand) : strand(std::move(loop_strand)) {}

  asio::strand<utils::Executor> strand;
  utils::CancellationToken stop;
  std::promise<void> ended;  // set once the loop has let its service go
  std::future<void> ended_future = ended.get_future();
};

namespace {

// How long an owner waits for the loop to end: the handler under way returns first.
constexpr std::chrono::seconds kCronStopLimit{10};

// Tells the handle, when destroyed, that the loop is over.
struct CronLoopEnd {
  std::shared_ptr<CronLoopControl> control;
  ~CronLoopEnd() { control->ended.set_value(); }
};

}  // namespace

std::string_view status_text(CronRunStatus status) {
  switch (status) {
    case CronRunStatus::ok: return "ok";
    case CronRunStatus::error: return "error";
    case CronRunStatus::timeout: return "timeout";
  }
  return "error";
}

std::chrono::nanoseconds cron_pause(const std::optional<std::string>& earliest, utils::Timestamp now, bool ran_job,
                                    const CronTimings& timings) {
  const auto due = earliest ? utils::parse_timestamp(*earliest) : std::nullopt;
  if (!due) return timings.idle;
  // A job left due by the last tick (no handler, still running) must not
  // make the loop spin. Compared first: a time centuries back minus now
  // would not fit in nanoseconds.
  if (*due < now) return ran_job ? std::chrono::nanoseconds::zero() : timings.past_due;
  const auto until = *due - now;
  if (until <= timings.near_floor) return timings.near_floor;
  return until;
}

CronService::CronService(db::DBService db, const utils::Executor& executor, CronTimings timings)
    : db_(std::move(db)), timings_(timings), wake_(std::make_shared<CronWakeSignal>(executor)) {}

CronService::~CronService() = default;

std::shared_ptr<CronService> CronService::create(db::DBService db, const utils::Executor& executor,
                                                 CronTimings timings) {
  return std::shared_ptr<CronService>(new CronService(std::move(db), executor, timings));
}

void CronService::register_handler(std::string kind, std::shared_ptr<CronJobHandler> handler) {
  const std::string description(handler->description());
  {
    std::unique_lock lock(handlers_mutex_);
    handlers_.insert_or_assign(kind, std::move(handler));
  }
  spdlog::info("Registered cron handler handler_kind={} description={}", kind, description);
}

std::shared_ptr<CronJobHandler> CronService::handler(std::string_view kind) const {
  std::shared_lock lock(handlers_mutex_);
  auto it = handlers_.find(kind);
  return it == handlers_.end() ? nullptr : it->second;
}

CronLoopHandle CronService::start() {
  control_ = std::make_shared<CronLoopControl>(wake_->strand);
  utils::spawn(wake_->strand, run(shared_from_this()), "cron service loop");
  return CronLoopHandle(control_);
}

void CronService::wake() {
  asio::post(wake_->strand, [wake = wake_] { wake->channel.try_send(boost::system::error_code{}); });
}

bool CronService::stopping() const { return control_ && control_->stop.is_cancelled(); }

awaitable<void> CronService::run(std::shared_ptr<CronService> service) {
  // Declared first, destroyed last: the owner hears of the end only once the service is let go.
  const CronLoopEnd ended{service->control_};
  const auto held = std::move(service);
  auto looping = held->loop();
  co_await std::move(looping);
}

awaitable<void> CronService::loop() {
  using namespace asio::experimental::awaitable_operators;
  spdlog::info("CronService started (precise sleep_until + notify mode)");
  asio::steady_timer timer(wake_->strand);
  const db::Pool& pool = db_.pool();
  bool ran_job = true;
  std::optional<std::string> warned_unreadable;
  while (!stopping()) {
    auto reading = utils::run_blocking([&pool] { return CronJob::earliest_next_run(pool); });
    const auto earliest = co_await std::move(reading);
    // A stored time this system cannot hold (a year 9999, say) is waited past
    // as an empty table is; said once, not at every pause.
    if (earliest && *earliest && !utils::parse_timestamp(**earliest) && warned_unreadable != **earliest) {
      spdlog::warn("CronService skips a next run time it cannot read next_run_at={}", **earliest);
      warned_unreadable = **earliest;
    }
    // An unreadable table waits as long as an empty one.
    const auto pause = cron_pause(earliest.value_or(std::nullopt), utils::now_utc(), ran_job, timings_);
    timer.expires_after(pause);
    auto waiting = timer.async_wait(asio::use_awaitable) || wake_->channel.async_receive(asio::use_awaitable) ||
                   control_->stop.cancelled();
    const auto woken = co_await std::move(waiting);
    if (woken.index() == 2) break;
    auto ticking = tick();
    const auto ticked = co_await std::move(ticking);
    ran_job = ticked && *ticked > 0;
    if (!ticked && woken.index() == 0) spdlog::error("CronService tick failed error={}", ticked.error().message());
    if (!ticked && woken.index() == 1)
      spdlog::error("CronService tick failed (wake) error={}", ticked.error().message());
  }
  spdlog::info("CronService stopped");
}

awaitable<std::expected<std::size_t, db::DbError>> CronService::tick() {
  // One time for the whole tick: the due limit, every run's start, every
  // job's last run and the base of every next time.
  const utils::Timestamp tick_time = utils::now_utc();
  const std::string tick_text = utils::format_rfc3339_offset(tick_time);
  const db::Pool& pool = db_.pool();
  auto reading = utils::run_blocking([&pool, &tick_text] { return CronJob::find_due_jobs(pool, tick_text); });
  auto due = co_await std::move(reading);
  if (!due) co_return std::unexpected(std::move(due.error()));
  if (!due->empty()) spdlog::info("Found due cron jobs count={}", due->size());
  std::size_t ran = 0;
  for (auto& job : *due) {
    if (stopping()) break;
    {
      std::lock_guard lock(running_mutex_);
      if (running_.contains(job.id)) {
        spdlog::warn("Skipping \u2014 still running job_id={} name={}", job.id, job.name);
        continue;
      }
    }
    auto handler = this->handler(job.handler_kind);
    if (!handler) {
      // Once per job: the job stays due, and the loop looks at it every second.
      if (unhandled_.insert(job.id).second)
        spdlog::warn("No handler registered for cron job job_id={} handler_kind={}", job.id, job.handler_kind);
      continue;
    }
    {
      std::lock_guard lock(running_mutex_);
      running_.insert(job.id);
    }
    const std::string id = job.id;
    const std::string name = job.name;
    auto running = run_due_job(std::move(handler), std::move(job), tick_text, tick_time);
    auto status = co_await std::move(running);
    {
      std::lock_guard lock(running_mutex_);
      running_.erase(id);
    }
    if (!status) co_return std::unexpected(std::move(status.error()));
    ++ran;
    spdlog::info("Cron job executed job_id={} name={} status={}", id, name, status_text(*status));
  }
  co_return ran;
}

awaitable<std::expected<CronRunStatus, db::DbError>> CronService::run_due_job(std::shared_ptr<CronJobHandler> handler,
                                                                              CronJob job, std::string tick_text,
                                                                              utils::Timestamp tick_time) {
  const db::Pool& pool = db_.pool();
  auto opening = utils::run_blocking([&] { return CronRunLog::create_running(pool, job.id, tick_text); });
  auto log = co_await std::move(opening);
  if (!log) co_return std::unexpected(std::move(log.error()));

  auto handling = run_handler(std::move(handler), job);
  const CronRunResult result = co_await std::move(handling);

  const auto next = compute_next_run(job.schedule_kind, job.schedule_value, tick_time);
  auto recording = utils::run_blocking([&]() -> std::expected<void, db::DbError> {
    auto finished = CronRunLog::finish(pool, log->id, status_text(result.status),
                                       utils::format_rfc3339_offset(utils::now_utc()), result.result_json,
                                       result.error_message);
    if (!finished) return finished;
    if (auto pruned = CronRunLog::prune(pool, job.id); !pruned)
      spdlog::warn("Failed to prune the run history of cron job job_id={} error={}", job.id, pruned.error().message());
    const auto next_text = next ? std::optional(utils::format_rfc3339_offset(*next)) : std::nullopt;
    auto marked = CronJob::mark_run(pool, job.id, tick_text, next_text);
    if (!marked) return marked;
    // A one-off job is over; whether the switch-off sticks changes nothing else.
    if (job.schedule_kind == "at" && !next) {
      db::models::UpdateCronJob off;
      off.enabled = false;
      (void)CronJob::update(pool, job.id, off);
    }
    return {};
  });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return std::unexpected(std::move(recorded.error()));
  co_return result.status;
}

awaitable<CronRunResult> CronService::run_handler(std::shared_ptr<CronJobHandler> handler, CronJob job) {
  std::optional<std::string> thrown;
  try {
    auto handling = handler->handle(std::move(job));
    co_return co_await std::move(handling);
  } catch (const std::exception& e) {
    thrown = e.what();
  } catch (...) {
    thrown = "unknown exception";
  }
  co_return CronRunResult{CronRunStatus::error, std::nullopt, std::move(thrown)};
}

CronLoopHandle::CronLoopHandle(std::shared_ptr<CronLoopControl> control) : control_(std::move(control)) {}

CronLoopHandle& CronLoopHandle::operator=(CronLoopHandle&& other) noexcept {
  if (this != &other) {
    stop();
    control_ = std::move(other.control_);
  }
  return *this;
}

CronLoopHandle::~CronLoopHandle() { stop(); }

void CronLoopHandle::stop() {
  const auto control = std::exchange(control_, nullptr);
  if (!control) return;
  control->stop.cancel();
  if (control->strand.running_in_this_thread()) return;  // the loop cannot end while we block it
  if (control->ended_future.wait_for(kCronStopLimit) != std::future_status::ready)
    spdlog::warn("CronService did not stop within {}s", kCronStopLimit.count());
}

}  // namespace zq::services::cron
