// Recurrence: when a recurring task leaves "todo", or is finished, its next
// occurrence is created as a new task dated by its rule, one per source task;
// the chain goes on from each occurrence. Thread-safe.
#pragma once

#include "db/models/task.h"
#include "db/pool.h"
#include "utils/values/time.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <optional>

namespace zq::services::recurrence {

// "Now", in UTC; "today" is its date.
using Clock = std::function<utils::Timestamp()>;

class Recurrence {
 public:
  virtual ~Recurrence() = default;
  // Outcome is the implementation's to log; callers never fail on it.
  virtual boost::asio::awaitable<void> maybe_create_next_occurrence(const db::Pool& pool,
                                                                    const db::models::Task& task,
                                                                    db::models::TaskStatus old_status,
                                                                    db::models::TaskStatus new_status) = 0;
};

// Creates the occurrence that follows `task`: none when it has no readable
// rule, already has a child, its series has ended or the insert failed (the
// last logged); an error only when the children cannot be counted. A planned
// series never gets an occurrence that is already due: missed ones are
// stepped over. Blocking; reads the clock once, after counting.
std::expected<std::optional<db::models::Task>, db::DbError> create_next_recurrence_task(const db::Pool& pool,
                                                                                      const db::models::Task& task,
                                                                                      const Clock& clock);

class TaskRecurrence final : public Recurrence {
 public:
  explicit TaskRecurrence(Clock clock = utils::now_utc) : clock_(std::move(clock)) {}

  // Creates on the blocking pool when the change starts the next occurrence.
  boost::asio::awaitable<void> maybe_create_next_occurrence(const db::Pool& pool, const db::models::Task& task,
                                                            db::models::TaskStatus old_status,
                                                            db::models::TaskStatus new_status) override;

 private:
  Clock clock_;
};

}  // namespace zq::services::recurrence
