/*
 * Opens a write transaction on a pooled or borrowed connection and ends it with COMMIT or
 * ROLLBACK. The open_ flag ties the parts together: while it is set, the destructor still owes a
 * rollback. A move hands that duty to the new object by clearing the flag in the old one.
 */
#include "db/transaction.h"

namespace zq::db {

std::expected<Transaction, DbError> Transaction::begin(const Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  if (auto begun = (*conn)->execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  Connection* raw = &**conn;
  return Transaction(std::move(*conn), raw);
}

std::expected<Transaction, DbError> Transaction::begin(Connection& conn) {
  if (auto begun = conn.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return Transaction(std::nullopt, &conn);
}

Transaction::Transaction(Transaction&& other) noexcept
    : owned_(std::move(other.owned_)), conn_(other.conn_), open_(other.open_) {
  other.open_ = false;
}

Transaction::~Transaction() {
  if (open_) (void)rollback();
}

std::expected<void, DbError> Transaction::commit() {
  auto done = conn_->execute_script("COMMIT");
  // A failed COMMIT leaves the transaction open; the destructor rolls it back.
  if (done) open_ = false;
  return done;
}

std::expected<void, DbError> Transaction::rollback() {
  // Cleared before the attempt, so the destructor does not repeat a ROLLBACK that failed.
  open_ = false;
  if (conn_->in_autocommit()) return {};  // SQLite already rolled it back
  return conn_->execute_script("ROLLBACK");
}

}  // namespace zq::db
