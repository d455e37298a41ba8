// Full-scan sessions (table `scan_sessions`): one scan's status, counters,
// error messages (`errors`, the text of a JSON array of strings), last
// position and configuration text. Every operation is one statement on the
// pool; updates do not check that a row matched. Plain values; the queries
// hold no state.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct CreateScanSession {
  std::optional<std::string> project_id;
  std::string workspace_dir;
  std::optional<std::string> config_json;  // "{}" when absent
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("config_json")};
};
BOOST_DESCRIBE_STRUCT(CreateScanSession, (), (project_id, workspace_dir, config_json))

struct ScanSession {
  std::string id;  // 32 lower-case hex digits, from the table default
  std::optional<std::string> project_id;
  std::string workspace_dir;
  std::string status;  // "running", "paused", "cancelled", "completed", "failed" or a client's text
  std::int64_t total_files = 0;
  std::int64_t processed_files = 0;
  std::int64_t total_chunks = 0;
  std::int64_t embeddings_generated = 0;
  std::int64_t summaries_generated = 0;
  std::int64_t total_modules = 0;
  std::int64_t processed_modules = 0;
  std::string errors;
  std::optional<std::string> last_processed_path;
  std::string config_json;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::string created_at;

  // Status "running", started now.
  static std::expected<ScanSession, DbError> create(Executor ex, const CreateScanSession& data);
  static std::expected<std::optional<ScanSession>, DbError> find_by_id(Executor ex, std::string_view id);
  // The newest running or paused session of the project, or of no project.
  static std::expected<std::optional<ScanSession>, DbError> find_active(Executor ex,
                                                                       std::optional<std::string_view> project_id);
  // "completed" and "failed" (exactly) stamp completed_at.
  static std::expected<void, DbError> update_status(Executor ex, std::string_view id, std::string_view status);
  // Only while the session is "running" or "paused" (a pause that came after
  // the work's last check: nothing is left to resume); whether it was.
  static std::expected<bool, DbError> complete_if_running(Executor ex, std::string_view id);
  // Every session still "running" or "paused" becomes "failed" with `message`
  // as its last error: at start-up, the scans a stopped process left. The rows.
  static std::expected<std::int64_t, DbError> fail_unfinished(Executor ex, std::string_view message);
  static std::expected<void, DbError> update_progress(Executor ex, std::string_view id, std::int64_t processed_files,
                                                      std::optional<std::string_view> last_processed_path,
                                                      std::int64_t total_chunks, std::int64_t embeddings_generated,
                                                      std::int64_t summaries_generated);
  static std::expected<void, DbError> update_module_progress(Executor ex, std::string_view id,
                                                             std::int64_t processed_modules,
                                                             std::optional<std::string_view> last_processed_path,
                                                             std::int64_t summaries_generated);
  static std::expected<void, DbError> update_last_processed_path(Executor ex, std::string_view id,
                                                                 std::string_view path);
  static std::expected<void, DbError> update_total_files(Executor ex, std::string_view id, std::int64_t total_files);
  static std::expected<void, DbError> update_total_modules(Executor ex, std::string_view id,
                                                           std::int64_t total_modules);
  // One UPDATE: `message` becomes the last string of `errors`; a stored text
  // that is no JSON array starts again as a one-element array.
  static std::expected<void, DbError> append_error(Executor ex, std::string_view id, std::string_view message);
};
BOOST_DESCRIBE_STRUCT(ScanSession, (),
                      (id, project_id, workspace_dir, status, total_files, processed_files, total_chunks,
                       embeddings_generated, summaries_generated, total_modules, processed_modules, errors,
                       last_processed_path, config_json, started_at, completed_at, created_at))

}  // namespace zq::db::models
