// The one check of a path a request names before anything reads or writes
// there: whether, canonical, it lies inside a registered repository or an
// attempt's workspace directory. Blocking (database and file system); holds
// no state. Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/error.h"
#include "db/executor.h"

namespace zq::services::repo {

// The canonical path when it lies inside a registered repository or a
// workspace directory; nothing for any other path, one holding a NUL byte or
// one that does not exist (links are followed first, so one leading out is
// outside).
std::expected<std::optional<std::filesystem::path>, db::DbError> path_in_registered_directory(db::Executor ex,
                                                                                              std::string_view path);

// Whether the canonical `target` lies at or below `root` once `root` is
// canonical too; false when `root` does not exist.
bool lies_below_directory(const std::filesystem::path& target, const std::filesystem::path& root);

}  // namespace zq::services::repo
