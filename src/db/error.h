// DbError: the one error of the database layer (SQLite failures, pool time-outs,
// missing rows, column decoding, migrations). Plain value type; thread-safe to copy.
#pragma once

#include <string>

namespace zq::db {

enum class DbErrorKind {
  Database,      // SQLite returned an error; `code()` holds its extended result code
  PoolTimedOut,  // no connection became free within the pool's acquire limit
  RowNotFound,   // a query that must return a row returned none
  ColumnDecode,  // a column value could not be read as the requested type
  Migration,     // the schema migrations could not be applied
};

class DbError {
 public:
  DbError(DbErrorKind kind, std::string message, int code = 0)
      : kind_(kind), code_(code), message_(std::move(message)) {}

  static DbError pool_timed_out();
  static DbError row_not_found();

  DbErrorKind kind() const { return kind_; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  std::string to_string() const { return message_; }

  bool is_unique_violation() const;       // UNIQUE or PRIMARY KEY constraint
  bool is_foreign_key_violation() const;  // FOREIGN KEY constraint
  bool is_check_violation() const;        // CHECK constraint

 private:
  DbErrorKind kind_;
  int code_;
  std::string message_;
};

}  // namespace zq::db
