// Connection and Statement: RAII over one SQLite handle and its prepared
// statements. A Connection is used by one thread at a time (the pool hands it
// out exclusively); it keeps a small cache of prepared statements.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zq::db {

class Connection;

// One prepared statement, borrowed from its connection's cache and given back
// (reset, bindings cleared) when it goes out of scope. Binding failures are kept
// and reported by the next `step`.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Placeholders count from 1. Text and blobs are copied.
  void bind_null(int index);
  void bind_int64(int index, std::int64_t value);
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view value);
  void bind_blob(int index, std::span<const std::uint8_t> value);

  // True when a row is ready to read, false when the statement has finished.
  std::expected<bool, DbError> step();
  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True when the statement changes nothing in the database.
  bool read_only() const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt, std::string sql);
  void check_bind(int rc);

  Connection* conn_;
  sqlite3_stmt* stmt_;
  std::string sql_;  // the cache key
  std::unique_ptr<DbError> bind_error_;
};

class Connection {
 public:
  // Opens (creating it 0600 when missing) the database file at exactly this
  // path: no URI parsing, so '?' or '#' in a path changes nothing.
  static std::expected<std::unique_ptr<Connection>, DbError> open(const std::filesystem::path& path);
  // Opens an existing database file for reading only; creates nothing.
  static std::expected<std::unique_ptr<Connection>, DbError> open_read_only(const std::filesystem::path& path);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs SQL text holding any number of statements without parameters.
  std::expected<void, DbError> execute_script(std::string_view sql);
  // Prepares exactly one statement (trailing blanks and ';' allowed).
  std::expected<Statement, DbError> prepare(std::string_view sql);
  // False while a transaction is open on this connection.
  bool in_autocommit() const;

  // Lets the connection serve as an executor of the query functions (query.h).
  template <class F>
  auto with_connection(F&& f) {
    return f(*this);
  }

  // For the change feed's hooks and the backup API; the caller must not close it.
  sqlite3* raw_handle() const { return db_; }
  // Keeps `state` (what hooks installed on the handle point to) until the
  // handle is closed.
  void keep_until_closed(std::shared_ptr<void> state) { kept_.push_back(std::move(state)); }
  // The error SQLite last reported on this connection.
  DbError last_error() const;

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  static std::expected<std::unique_ptr<Connection>, DbError> open_with_flags(const std::filesystem::path& path,
                                                                             int flags);
  void give_back(std::string sql, sqlite3_stmt* stmt);

  sqlite3* db_;
  // Statements not in use, by SQL text. A statement in use is taken out, so a
  // nested query with the same text prepares its own.
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::vector<std::shared_ptr<void>> kept_;  // released after the handle is closed
};

}  // namespace zq::db
