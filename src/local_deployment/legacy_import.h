// Carrying the data of an older installation over on the first start of this
// build: when the current database is missing or small, the first older
// application-data directory (under HOME) whose database is larger is copied
// whole into the data directory. Runs before any pool opens, once per process
// (under the database's start-up guard); never fails, problems are logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zq::local_deployment {

// A current database larger than this is never replaced.
inline constexpr std::uintmax_t kLegacyImportMaxCurrentBytes = 5'242'880;

// Under the home directory, in the order they are examined.
inline constexpr std::string_view kLegacyDataDirs[] = {
    "Library/Application Support/ai.zelqo.app",
    "Library/Application Support/ai.zelqo.zelqo",
    "Library/Application Support/ai.dravo.mosk",
};

void migrate_from_legacy_paths_if_needed(const std::filesystem::path& data_dir);

}  // namespace zq::local_deployment
