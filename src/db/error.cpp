/*
 * Builds the two errors with fixed messages and sorts constraint failures by comparing the stored
 * code with SQLite's extended result codes.
 */
#include "db/error.h"

#include <sqlite3.h>

namespace zq::db {

DbError DbError::pool_timed_out() {
  return {DbErrorKind::PoolTimedOut, "pool timed out while waiting for an open connection"};
}

DbError DbError::row_not_found() {
  return {DbErrorKind::RowNotFound, "no rows returned by a query that expected to return at least one row"};
}

// SQLite reports a primary key clash under a code of its own, so both codes are needed to catch
// duplicates.
bool DbError::is_unique_violation() const {
  return kind_ == DbErrorKind::Database &&
         (code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY);
}

bool DbError::is_foreign_key_violation() const {
  return kind_ == DbErrorKind::Database && code_ == SQLITE_CONSTRAINT_FOREIGNKEY;
}

bool DbError::is_check_violation() const {
  return kind_ == DbErrorKind::Database && code_ == SQLITE_CONSTRAINT_CHECK;
}

}  // namespace zq::db
