// A finished run's conversation kept as its replay rebuilt it: the entries
// the normalizer's patches leave, each as its JSON text, with what the replay
// was built from. Stateless; the queries run on the shared pool (or a
// caller's transaction) from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// The stored output a replay read: it stands while these are unchanged.
struct ReplayedLogs {
  std::int64_t rows = 0;
  std::int64_t last_rowid = 0;

  bool operator==(const ReplayedLogs&) const = default;
};

// What a replay was built from besides the output.
struct ReplaySource {
  ReplayedLogs logs;
  std::string normalize_dir;
  std::string app_version;

  bool operator==(const ReplaySource&) const = default;
};

struct ExecutionProcessReplay {
  ReplaySource source;
  std::int64_t entry_count = 0;

  // The process's stored output as it is now.
  static std::expected<ReplayedLogs, DbError> current_logs(Executor ex, const utils::Uuid& execution_id);
  static std::expected<std::optional<ExecutionProcessReplay>, DbError> find(Executor ex,
                                                                            const utils::Uuid& execution_id);
  // Replaces what was kept for the process; run it in a transaction, which
  // a failed write leaves to be rolled back.
  static std::expected<void, DbError> keep(Executor ex, const utils::Uuid& execution_id, const ReplaySource& source,
                                           const std::vector<std::string>& entries);
  // The entries at positions [start, end), in order.
  static std::expected<std::vector<std::string>, DbError> entries(Executor ex, const utils::Uuid& execution_id,
                                                                  std::int64_t start, std::int64_t end);
};

}  // namespace zq::db::models
