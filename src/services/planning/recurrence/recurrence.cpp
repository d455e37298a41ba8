#include "services/planning/recurrence/recurrence.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <string>

#include "services/planning/recurrence/rule.h"
#include "utils/async/runtime.h"

namespace zq::services::recurrence {

using db::models::CreateTask;
using db::models::Task;
using db::models::TaskStatus;
using utils::Timestamp;

namespace {

bool is_finished(TaskStatus s) { return s == TaskStatus::done || s == TaskStatus::cancelled; }

// A planned series moves on as soon as the task leaves "todo"; a
// completion-based one only once it is finished. A finished task never does.
bool starts_next_occurrence(const Task& task, TaskStatus old_status, TaskStatus new_status) {
  if (!task.recurrence_rule) return false;
  if (old_status == TaskStatus::todo) {
    if (new_status == TaskStatus::todo) return false;
    auto rule = RecurrenceRule::read(*task.recurrence_rule);
    return !rule || !rule->is_completion_based() || is_finished(new_status);
  }
  return (old_status == TaskStatus::inprogress || old_status == TaskStatus::inreview) && is_finished(new_status);
}

struct Planned {
  std::string date;
  std::optional<Timestamp> time;
};

// The date and time of the occurrence after `task`, none once the series has
// ended. A completion-based series counts from now; a planned one from the
// task's plan, onto the first occurrence not yet due.
std::optional<Planned> plan_next(const RecurrenceRule& rule, const Task& task, Timestamp now) {
  const bool from_now = rule.is_completion_based();
  const Date today{std::chrono::floor<std::chrono::days>(now)};
  if (rule.is_sub_daily()) {
    const Timestamp base = !from_now && task.planned_time ? *task.planned_time : now;
    auto next = from_now ? rule.next_occurrence_datetime(base) : rule.first_occurrence_datetime_after(base, now);
    if (!next) return std::nullopt;
    return Planned{format_date(Date{std::chrono::floor<std::chrono::days>(*next)}), next};
  }

  // A planned time without a date is dated by its own day: dropping the time
  // would make the child a task to start at once rather than on its day.
  auto planned_date = task.planned_date ? parse_date(*task.planned_date) : std::nullopt;
  if (!task.planned_date && task.planned_time)
    planned_date = Date{std::chrono::floor<std::chrono::days>(*task.planned_time)};
  const Date base = !from_now && planned_date ? *planned_date : today;
  // The time keeps its distance from the planned date, so its child is not
  // due before the midnight following now less that distance.
  std::optional<std::chrono::nanoseconds> offset;
  if (task.planned_time && planned_date) {
    // In whole days first: a date centuries from its time is past what
    // nanoseconds hold, and gives no occurrence.
    const auto day = std::chrono::floor<std::chrono::days>(*task.planned_time);
    const std::int64_t days_apart = (day - std::chrono::sys_days{*planned_date}).count();
    std::int64_t apart = 0;
    if (__builtin_mul_overflow(days_apart, std::int64_t{86'400'000'000'000}, &apart) ||
        __builtin_add_overflow(apart, (*task.planned_time - day).count(), &apart))
      return std::nullopt;
    offset = std::chrono::nanoseconds{apart};
  }
  std::optional<Date> next;
  if (from_now) {
    next = rule.next_occurrence(base);
  } else {
    std::optional<Date> not_before = today;
    if (offset) {
      // A time absurdly far from its date gives no occurrence.
      std::int64_t shifted = 0;
      if (__builtin_sub_overflow(now.time_since_epoch().count(), offset->count(), &shifted)) return std::nullopt;
      const auto day = std::chrono::floor<std::chrono::days>(Timestamp{std::chrono::nanoseconds{shifted}});
      not_before = Date{day + std::chrono::days{1}};
      if (!not_before->ok()) return std::nullopt;
    }
    next = rule.first_occurrence_from(base, *not_before);
  }
  if (!next) return std::nullopt;

  Planned planned{format_date(*next), std::nullopt};
  if (offset) {
    const std::int64_t days_moved =
        (std::chrono::sys_days{*next} - std::chrono::sys_days{*planned_date}).count();
    std::int64_t span = 0, sum = 0;
    if (__builtin_mul_overflow(days_moved, std::int64_t{86'400'000'000'000}, &span) ||
        __builtin_add_overflow(task.planned_time->time_since_epoch().count(), span, &sum))
      return std::nullopt;
    planned.time = Timestamp{std::chrono::nanoseconds{sum}};
  }
  return planned;
}

}  // namespace

std::expected<std::optional<Task>, db::DbError> create_next_recurrence_task(const db::Pool& pool, const Task& task,
                                                                          const Clock& clock) {
  if (!task.recurrence_rule) return std::nullopt;
  auto rule = RecurrenceRule::read(*task.recurrence_rule);
  if (!rule) return std::nullopt;

  const std::string source_id = task.id.to_string();
  auto children = Task::count_by_recurrence_source(pool, source_id);
  if (!children) return std::unexpected(std::move(children.error()));
  if (*children > 0) {
    spdlog::debug("Skipping recurrence creation for task {} \u2014 child already exists", source_id);
    return std::nullopt;
  }

  auto next = plan_next(*rule, task, clock());
  if (!next) return std::nullopt;
  // A child the scheduler starts needs a time: without one it counts as an
  // immediate task and would start at once, its own child after it, on and
  // on. A date alone makes it due at that day's start.
  if (!next->time && task.schedule_executor_profile) {
    if (auto day = parse_date(next->date)) next->time = Timestamp{std::chrono::sys_days{*day}};
  }

  CreateTask child{.project_id = task.project_id,
                   .title = task.title,
                   .description = task.description,
                   .status = TaskStatus::todo,
                   .parent_workspace_id = std::nullopt,
                   .image_ids = std::nullopt,
                   // An outside work item names one task (a unique index): a
                   // copied link would refuse every child of such a series.
                   .external_item_id = std::nullopt,
                   .external_source = std::nullopt,
                   .planned_date = std::move(next->date),
                   .planned_time = next->time,
                   .recurrence_rule = task.recurrence_rule,
                   .assistant_id = task.assistant_id,
                   .schedule_executor_profile = task.schedule_executor_profile,
                   .schedule_repos_json = task.schedule_repos_json,
                   .schedule_status = task.schedule_executor_profile ? std::optional<std::string>("pending")
                                                                     : std::nullopt,
                   .recurrence_source_task_id = source_id};
  auto created = Task::create(pool, child, utils::Uuid::new_v4());
  if (!created) {
    const std::string error = created.error().message();
    if (error.find("UNIQUE constraint failed") != std::string::npos)
      spdlog::debug("Recurrence child for task {} already exists (concurrent creation)", source_id);
    else
      spdlog::error("Failed to create recurring task from {}: {}", source_id, error);
    return std::nullopt;
  }
  spdlog::info("Created recurring task {} (next: {}) from task {}", created->id.to_string(),
               created->planned_date.value_or("?"), source_id);
  return std::move(*created);
}

boost::asio::awaitable<void> TaskRecurrence::maybe_create_next_occurrence(const db::Pool& pool, const Task& task,
                                                                         TaskStatus old_status,
                                                                         TaskStatus new_status) {
  if (!starts_next_occurrence(task, old_status, new_status)) co_return;
  auto creating = utils::run_blocking(
      [&pool, source = task, this] { (void)create_next_recurrence_task(pool, source, clock_); });
  co_await std::move(creating);
}

}  // namespace zq::services::recurrence
