// Pool: a bounded set of connections to one database file, shared by every copy
// of the handle. Thread-safe: any thread may acquire; a PooledConnection is then
// used by its one holder and goes back to the pool when it is destroyed.
// New connections get the busy timeout, the pragmas and then the hook, in that
// order, before their first use.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/error.h"

namespace zq::db {

// Runs on every newly opened connection before the pool hands it out; its
// failure is the failure of that connection attempt.
using ConnectionHook = std::function<std::expected<void, DbError>(Connection&)>;

struct PoolOptions {
  std::filesystem::path path;
  std::chrono::milliseconds busy_timeout{5000};
  std::vector<std::string> pragmas;  // "name = value", issued in order
  std::size_t max_connections = 8;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  ConnectionHook hook;  // empty: none
};

namespace detail {
struct PoolState;
}

class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }

  template <class F>
  auto with_connection(F&& f) {
    return f(*conn_);
  }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<detail::PoolState> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}

  std::shared_ptr<detail::PoolState> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point created_;
};

class Pool {
 public:
  // Opens the first connection at once, so a file that cannot be opened (or a
  // failing hook) fails here rather than at the first query.
  static std::expected<Pool, DbError> open(PoolOptions options);

  // Waits up to the acquire limit for a free connection.
  std::expected<PooledConnection, DbError> acquire() const;

  template <class F>
  auto with_connection(F&& f) const -> decltype(f(std::declval<Connection&>())) {
    auto conn = acquire();
    if (!conn) return std::unexpected(conn.error());
    return f(**conn);
  }

  const PoolOptions& options() const;
  std::size_t size() const;  // connections open, in use or idle
  std::size_t idle() const;

  // Closes every idle connection but the one acquire() would hand out next:
  // after a burst (the start-up tasks) each would otherwise keep its own
  // schema and page cache until its idle limit. Lent connections are untouched.
  void close_idle_but_one() const;

 private:
  explicit Pool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace zq::db
