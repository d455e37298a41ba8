// Hot zones (table `hot_zones`): per project and file, the agents' reads and
// changes, a heat score recomputed on request, and the index mark. Every
// query follows one scope rule: a project id selects that project's rows,
// none selects the rows without a project. Plain values; the queries hold
// no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/row.h"

namespace zq::db::models {

// A project id as the scope rule reads it; nullopt: the files of no project.
using HotZoneScope = std::optional<std::string_view>;

// The scope's zones and index marks; the chunk counts are the whole table's.
struct CoverageStats {
  std::int64_t total_hot_files = 0;
  std::int64_t indexed_files = 0;
  double coverage_percent = 0.0;
  std::int64_t total_code_chunks = 0;
  std::int64_t total_markdown_chunks = 0;
};
BOOST_DESCRIBE_STRUCT(CoverageStats, (),
                      (total_hot_files, indexed_files, coverage_percent, total_code_chunks, total_markdown_chunks))

struct HotZone {
  std::string id;  // 32 lower-case hex digits, from the table default
  std::optional<std::string> project_id;
  std::string file_path;
  std::int64_t access_count = 0;
  std::int64_t modify_count = 0;
  double heat_score = 0.0;
  std::string scan_source;
  std::optional<std::string> indexed_at;
  std::string last_accessed_at;
  std::string created_at;

  // One more read (change) of the file, inserting its row on the first. The
  // update and the insert share one transaction, so first recordings racing
  // each other leave one row holding every count. A change clears the index
  // mark.
  static std::expected<void, DbError> record_access(Executor ex, HotZoneScope project, std::string_view file_path);
  static std::expected<void, DbError> record_modification(Executor ex, HotZoneScope project,
                                                          std::string_view file_path);
  // (3 × changes + reads) × 2^(−days since the last of them / 7) for every
  // row of the scope, in one transaction; the rows rescored.
  static std::expected<std::uint64_t, DbError> recalculate_heat_scores(Executor ex, HotZoneScope project);
  // By stored score, hottest first; a negative limit is none.
  static std::expected<std::vector<HotZone>, DbError> top_hot_zones(Executor ex, HotZoneScope project,
                                                                    std::int64_t limit);
  static std::expected<std::vector<HotZone>, DbError> find_unindexed(Executor ex, HotZoneScope project,
                                                                     std::int64_t limit);
  static std::expected<std::optional<double>, DbError> get_heat_score(Executor ex, HotZoneScope project,
                                                                      std::string_view file_path);
  // Rows changed: a mark already set keeps its time and counts 0.
  static std::expected<std::int64_t, DbError> mark_indexed(Executor ex, HotZoneScope project,
                                                           std::string_view file_path);
  static std::expected<std::int64_t, DbError> reset_indexed(Executor ex, HotZoneScope project,
                                                            std::string_view file_path);
  // Four counts one after the other.
  static std::expected<CoverageStats, DbError> coverage_stats(Executor ex, HotZoneScope project);
  // Chunks of these paths, whatever their project; how many went.
  static std::expected<std::uint64_t, DbError> delete_chunks_for_path(Executor ex,
                                                                      std::span<const std::string> paths);
};
BOOST_DESCRIBE_STRUCT(HotZone, (),
                      (id, project_id, file_path, access_count, modify_count, heat_score, scan_source, indexed_at,
                       last_accessed_at, created_at))

// The body of the two event routes; also read as [project_id, file_path, event_type].
struct HotZoneEvent {
  std::optional<std::string> project_id{};
  std::string file_path;
  std::string event_type;  // "access" or "modify", checked by the routes

  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(HotZoneEvent, (), (project_id, file_path, event_type))

}  // namespace zq::db::models
