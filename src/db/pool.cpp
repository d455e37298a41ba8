/*
 * Lends out SQLite connections under a fixed limit and takes them back for reuse. The handle and
 * its lent connections share one PoolState, so a connection can still be returned after the handle
 * is gone. An acquire drops expired idle connections, then reuses one, opens one, or waits on
 * `freed` until the deadline. Opening, rolling back and closing run without the mutex, so slow
 * database work does not block other threads.
 */
#include "db/pool.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

namespace zq::db {

namespace detail {

using Clock = std::chrono::steady_clock;

struct IdleConnection {
  std::unique_ptr<Connection> conn;
  Clock::time_point created;
  Clock::time_point idle_since;
};

struct PoolState {
  explicit PoolState(PoolOptions o) : options(std::move(o)) {}

  const PoolOptions options;
  mutable std::mutex mutex;
  std::condition_variable freed;
  // Guarded by `mutex`. `total` counts idle, lent and being-opened connections
  // and never exceeds options.max_connections.
  std::vector<IdleConnection> idle;
  std::size_t total = 0;

  // Either limit is enough: with the defaults, a connection created 31 minutes ago is expired even
  // after one idle second. Only acquire() asks this, so a quiet pool keeps expired connections
  // until then.
  bool expired(const IdleConnection& c, Clock::time_point now) const {
    return now - c.created >= options.max_lifetime || now - c.idle_since >= options.idle_timeout;
  }

  // `created` makes the round trip through the holder, so reuse restarts the idle clock but not
  // the lifetime.
  void release(std::unique_ptr<Connection> conn, Clock::time_point created) {
    // A transaction left open by a holder must not leak into the next one.
    if (!conn->in_autocommit() && !conn->execute_script("ROLLBACK")) conn.reset();
    std::unique_lock lock(mutex);
    if (conn) {
      idle.push_back({std::move(conn), created, Clock::now()});
    } else {
      --total;
    }
    lock.unlock();
    freed.notify_one();
  }
};

}  // namespace detail

namespace {

std::expected<std::unique_ptr<Connection>, DbError> open_connection(const PoolOptions& options) {
  auto conn = Connection::open(options.path);
  if (!conn) return conn;
  sqlite3_busy_timeout((*conn)->raw_handle(), static_cast<int>(options.busy_timeout.count()));
  for (const auto& pragma : options.pragmas) {
    if (auto done = (*conn)->execute_script("PRAGMA " + pragma); !done) return std::unexpected(done.error());
  }
  if (options.hook) {
    if (auto hooked = options.hook(**conn); !hooked) return std::unexpected(hooked.error());
  }
  return conn;
}

}  // namespace

PooledConnection::~PooledConnection() {
  if (conn_) pool_->release(std::move(conn_), created_);
}

std::expected<Pool, DbError> Pool::open(PoolOptions options) {
  Pool pool(std::make_shared<detail::PoolState>(std::move(options)));
  auto first = pool.acquire();
  if (!first) return std::unexpected(first.error());
  return pool;
}

std::expected<PooledConnection, DbError> Pool::acquire() const {
  using detail::Clock;
  auto& s = *state_;
  const auto deadline = Clock::now() + s.options.acquire_timeout;
  std::vector<std::unique_ptr<Connection>> to_close;  // closed after the lock is dropped
  std::unique_lock lock(s.mutex);
  for (;;) {
    const auto now = Clock::now();
    std::erase_if(s.idle, [&](detail::IdleConnection& c) {
      if (!s.expired(c, now)) return false;
      --s.total;
      to_close.push_back(std::move(c.conn));
      return true;
    });
    // The most recently returned connection goes out first, which lets the surplus ones age
    // towards the idle limit.
    if (!s.idle.empty()) {
      detail::IdleConnection c = std::move(s.idle.back());
      s.idle.pop_back();
      lock.unlock();
      return PooledConnection(state_, std::move(c.conn), c.created);
    }
    if (s.total < s.options.max_connections) {
      // The slot is reserved before unlocking. With a limit of 8 and `total` at 7, a second thread
      // arriving during the open sees 8 and waits.
      ++s.total;
      lock.unlock();
      to_close.clear();
      auto conn = open_connection(s.options);
      if (!conn) {
        // Gives the reserved slot back and wakes a waiter, which can then try an open of its own.
        lock.lock();
        --s.total;
        lock.unlock();
        s.freed.notify_one();
        return std::unexpected(conn.error());
      }
      return PooledConnection(state_, std::move(*conn), Clock::now());
    }
    // A timeout alone is not a failure: a connection or slot may have come free just as the wait
    // ended, and then the loop goes round once more to take it.
    if (s.freed.wait_until(lock, deadline) == std::cv_status::timeout && s.idle.empty() &&
        s.total >= s.options.max_connections) {
      return std::unexpected(DbError::pool_timed_out());
    }
  }
}

const PoolOptions& Pool::options() const { return state_->options; }

std::size_t Pool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->total;
}

std::size_t Pool::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

void Pool::close_idle_but_one() const {
  std::vector<detail::IdleConnection> closing;  // closed after the lock is dropped
  {
    std::lock_guard lock(state_->mutex);
    auto& idle = state_->idle;
    if (idle.size() <= 1) return;
    // acquire() takes from the back.
    closing.assign(std::make_move_iterator(idle.begin()), std::make_move_iterator(idle.end() - 1));
    idle.erase(idle.begin(), idle.end() - 1);
    state_->total -= closing.size();
  }
  state_->freed.notify_all();
}

}  // namespace zq::db
