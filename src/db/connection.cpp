/*
 * Opens SQLite handles and lends out their prepared statements. Connection::prepare takes an idle
 * statement from the cache or compiles a new one, and the Statement object holds it until its
 * destructor resets it and returns it through give_back. A Statement keeps a plain pointer to its
 * Connection, so the Connection must outlive it. Errors are read from the handle, which remembers
 * only the latest one, so they are copied out right after the failing call.
 */
#include "db/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zq::db {
namespace {

// Counts idle statements only; those in use are outside the cache.
constexpr std::size_t kStatementCacheLimit = 128;

// With a handle, the message and the extended code come from it and `rc` is not used. Without one,
// only the generic text for `rc` is available.
DbError error_of(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  return {DbErrorKind::Database, msg != nullptr ? msg : "unknown SQLite error", code};
}

// SQLite creates a missing file with 0644 and gives its -wal and -shm files the
// database's mode, so creating it 0600 first keeps all three private. An
// existing file is never opened here: closing any descriptor of it would drop
// every POSIX lock this process holds on it, SQLite's included, and another
// process would then take the live write-ahead log for an abandoned one.
std::expected<void, DbError> create_private_file_if_missing(const std::filesystem::path& path) {
  // O_EXCL makes the call fail with EEXIST instead of opening a file that is already there.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // Saved at once, because later calls may overwrite errno.
  int err = errno;
  if (err == EEXIST) return {};
  return std::unexpected(DbError(DbErrorKind::Database,
                                 "unable to open database file " + path.string() + ": " + std::strerror(err),
                                 SQLITE_CANTOPEN));
}

// Lets "SELECT 1; ;" pass as one statement. Anything else after the first ';', even a comment,
// counts as further text.
bool only_blanks(std::string_view rest) {
  for (char c : rest) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
  }
  return true;
}

}  // namespace

Statement::Statement(Connection* conn, sqlite3_stmt* stmt, std::string sql)
    : conn_(conn), stmt_(stmt), sql_(std::move(sql)) {}

// Clearing the source's pointer makes its destructor do nothing, so the statement is given back
// once.
Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), sql_(std::move(other.sql_)), bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // The reset ends an unfinished SELECT, which would otherwise keep its read transaction open
  // while the statement sits in the cache. Clearing the bindings sets the parameters to NULL, so
  // the next user inherits no values.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  conn_->give_back(std::move(sql_), stmt_);
}

// Keeps the first failure, since a later one could hide the cause.
void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = std::make_unique<DbError>(error_of(conn_->db_, rc));
}

void Statement::bind_null(int index) { check_bind(sqlite3_bind_null(stmt_, index)); }

void Statement::bind_int64(int index, std::int64_t value) { check_bind(sqlite3_bind_int64(stmt_, index, value)); }

void Statement::bind_double(int index, double value) { check_bind(sqlite3_bind_double(stmt_, index, value)); }

void Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's buffer need not
  // last until `step`.
  check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // A zero-length blob still binds as a blob, not as NULL.
  static constexpr std::uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

std::expected<bool, DbError> Statement::step() {
  // The error is not cleared, so a statement with a failed binding never runs, however often it is
  // stepped.
  if (bind_error_) return std::unexpected(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(conn_->db_, rc));
}

// The count belongs to the connection, not to this statement, so read it before another statement
// changes rows there.
std::int64_t Statement::changes() const { return sqlite3_changes64(conn_->db_); }

bool Statement::read_only() const { return sqlite3_stmt_readonly(stmt_) != 0; }

std::expected<std::unique_ptr<Connection>, DbError> Connection::open(const std::filesystem::path& path) {
  if (auto made = create_private_file_if_missing(path); !made) return std::unexpected(made.error());
  return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::expected<std::unique_ptr<Connection>, DbError> Connection::open_read_only(const std::filesystem::path& path) {
  return open_with_flags(path, SQLITE_OPEN_READONLY);
}

std::expected<std::unique_ptr<Connection>, DbError> Connection::open_with_flags(const std::filesystem::path& path,
                                                                              int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed. The
    // error is therefore copied first.
    DbError err = error_of(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  // Cached statements are finalized first, because sqlite3_close_v2 keeps the handle alive while
  // any statement on it remains.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

std::expected<void, DbError> Connection::execute_script(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  // Copies the message before it is freed. Statements that ran before the failing one keep their
  // effect unless the script opened a transaction.
  DbError err(DbErrorKind::Database, msg != nullptr ? msg : sqlite3_errstr(rc), sqlite3_extended_errcode(db_));
  sqlite3_free(msg);
  return std::unexpected(err);
}

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  std::string key(sql);
  // The lookup is by exact text, so a difference in case or spacing makes a separate entry.
  if (auto it = cache_.find(key); it != cache_.end()) {
    sqlite3_stmt* stmt = it->second;
    cache_.erase(it);
    return Statement(this, stmt, std::move(key));
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  // Empty or comment-only text compiles without an error but gives no statement.
  if (stmt == nullptr) {
    return std::unexpected(DbError(DbErrorKind::Database, "statement text holds no statement", SQLITE_MISUSE));
  }
  // `tail` points into `key`, so this check has to come before `key` is moved away.
  if (!only_blanks(std::string_view(tail, key.data() + key.size() - tail))) {
    // No Statement owns it yet, so it is finalized by hand.
    sqlite3_finalize(stmt);
    return std::unexpected(DbError(DbErrorKind::Database, "statement text holds more than one statement", SQLITE_MISUSE));
  }
  return Statement(this, stmt, std::move(key));
}

bool Connection::in_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

DbError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

void Connection::give_back(std::string sql, sqlite3_stmt* stmt) {
  // A full cache is emptied whole: with 128 idle statements, the next one returned ends up as the
  // only entry.
  if (cache_.size() >= kStatementCacheLimit) {
    for (auto& [text, cached] : cache_) sqlite3_finalize(cached);
    cache_.clear();
  }
  auto [it, inserted] = cache_.emplace(std::move(sql), stmt);
  // Two statements with the same text can be in use at once. The first one returned stays cached
  // and the second is finalized.
  if (!inserted) sqlite3_finalize(stmt);
}

}  // namespace zq::db
