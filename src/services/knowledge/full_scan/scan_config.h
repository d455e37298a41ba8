// The records of a full scan besides its session row: the settings it runs
// with (ScanConfig), the progress report computed from a session
// (ScanProgress) and the error of the scan routes with its fixed texts
// (ScanError). Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/models/scan_session.h"

namespace zq::services::full_scan {

// Every key required when read: a partial configuration is refused, not merged.
struct ScanConfig {
  std::uint64_t max_file_size_bytes = 0;
  std::vector<std::string> exclude_patterns;
  std::vector<std::string> include_extensions;
  std::uint64_t batch_size = 0;
  std::uint64_t concurrency = 0;  // stored with the session only
  bool resumable = false;         // stored with the session only

  static ScanConfig defaults();
};
BOOST_DESCRIBE_STRUCT(ScanConfig, (),
                      (max_file_size_bytes, exclude_patterns, include_extensions, batch_size, concurrency, resumable))

struct ScanProgress {
  std::string session_id;
  std::string status;
  std::int64_t total_files = 0;
  std::int64_t processed_files = 0;
  std::int64_t total_chunks = 0;
  std::int64_t embeddings_generated = 0;
  std::int64_t summaries_generated = 0;
  std::int64_t total_modules = 0;
  std::int64_t processed_modules = 0;
  std::optional<std::string> current_file;
  double progress_percent = 0.0;
  std::uint64_t errors_count = 0;
  std::optional<double> estimated_remaining_seconds;  // always null

  // The sums in floating point, so counters a client wrote near the 64-bit
  // limit cannot overflow; 0 when the totals are not positive.
  static ScanProgress from_session(const db::models::ScanSession& session);
};
BOOST_DESCRIBE_STRUCT(ScanProgress, (),
                      (session_id, status, total_files, processed_files, total_chunks, embeddings_generated,
                       summaries_generated, total_modules, processed_modules, current_file, progress_percent,
                       errors_count, estimated_remaining_seconds))

// Elements of an errors text that is a JSON array of strings; 0 otherwise.
std::uint64_t count_scan_errors(const std::string& errors);

class ScanError {
 public:
  struct Database {
    db::DbError error;
  };
  struct SessionNotFound {
    std::string id;
  };
  struct AlreadyRunning {};
  struct NotResumable {
    std::string detail;
  };
  using Kind = std::variant<Database, SessionNotFound, AlreadyRunning, NotResumable>;

  ScanError(Kind kind) : kind_(std::move(kind)) {}
  const Kind& kind() const { return kind_; }
  std::string message() const;

 private:
  Kind kind_;
};

}  // namespace zq::services::full_scan
