// Transaction: BEGIN IMMEDIATE … COMMIT on one connection, rolled back when
// dropped without commit. Used by one thread at a time. IMMEDIATE takes the
// write lock at once, so a writer waits on the busy timeout instead of failing
// later when a read turns into a write.
#pragma once

#include <expected>
#include <optional>

#include "db/connection.h"
#include "db/error.h"
#include "db/pool.h"

namespace zq::db {

class Transaction {
 public:
  // Takes a connection from the pool and holds it until the transaction ends.
  static std::expected<Transaction, DbError> begin(const Pool& pool);
  // Runs on a connection the caller already holds.
  static std::expected<Transaction, DbError> begin(Connection& conn);
  static std::expected<Transaction, DbError> begin(PooledConnection& conn) { return begin(*conn); }

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  std::expected<void, DbError> commit();
  std::expected<void, DbError> rollback();

  Connection& connection() const { return *conn_; }

  template <class F>
  auto with_connection(F&& f) {
    return f(*conn_);
  }

 private:
  Transaction(std::optional<PooledConnection> owned, Connection* conn) : owned_(std::move(owned)), conn_(conn) {}

  std::optional<PooledConnection> owned_;
  Connection* conn_;
  bool open_ = true;
};

}  // namespace zq::db
