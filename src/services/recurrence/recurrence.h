// Recurrence: the next occurrence of a recurring task once it is finished.
// The scheduler provides the real rules; until it exists `NoRecurrence`
// stands in and creates nothing. Implementations are thread-safe.
#pragma once

#include "db/models/task.h"
#include "db/pool.h"

#include <boost/asio/awaitable.hpp>

namespace zq::services::recurrence {

class Recurrence {
 public:
  virtual ~Recurrence() = default;
  // Outcome is the implementation's to log; callers never fail on it.
  virtual boost::asio::awaitable<void> maybe_create_next_occurrence(const db::Pool& pool,
                                                                    const db::models::Task& task,
                                                                    db::models::TaskStatus old_status,
                                                                    db::models::TaskStatus new_status) = 0;
};

class NoRecurrence final : public Recurrence {
 public:
  boost::asio::awaitable<void> maybe_create_next_occurrence(const db::Pool&, const db::models::Task&,
                                                            db::models::TaskStatus, db::models::TaskStatus) override {
    co_return;
  }
};

}  // namespace zq::services::recurrence
