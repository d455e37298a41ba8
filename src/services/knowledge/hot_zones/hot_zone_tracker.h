// The hot-zone tracker over the `hot_zones` records: recording a read or a
// change with the file's fresh heat, the context injection of a project's
// hottest files, the files to index next, and keeping the index marks and
// the chunk store in step. Holds no state (every call takes the pool) and no
// lock; thread-safe. Calls block on the database.
#pragma once

#include "services/knowledge/hot_zones/hot_zones.h"

#include <boost/describe.hpp>

#include <span>

namespace zq::services::hot_zones {

// The query string of the hot-zone routes.
struct HotZoneQuery {
  std::optional<std::string> project_id;  // none: the files of no project
  std::optional<std::int64_t> limit;
};
BOOST_DESCRIBE_STRUCT(HotZoneQuery, (), (project_id, limit))

struct ContextInjection {
  std::vector<HotFileSummary> hot_files;  // at most 5, hottest first
  std::int64_t total_tracked_files = 0;
  double index_coverage_percent = 0.0;
  std::optional<std::string> suggestion;
};
BOOST_DESCRIBE_STRUCT(ContextInjection, (), (hot_files, total_tracked_files, index_coverage_percent, suggestion))

struct IncrementalIndexResult {
  std::uint64_t files_queued = 0;
  std::uint64_t files_already_indexed = 0;
  std::vector<HotFileSummary> top_unindexed;
};
BOOST_DESCRIBE_STRUCT(IncrementalIndexResult, (), (files_queued, files_already_indexed, top_unindexed))

struct InvalidateResult {
  std::uint64_t indexed_at_reset = 0;
  std::uint64_t chunks_deleted = 0;
};
BOOST_DESCRIBE_STRUCT(InvalidateResult, (), (indexed_at_reset, chunks_deleted))

// The summary of one zone; the language comes from the case-sensitive
// extension after the last ".".
HotFileSummary zone_to_summary(const db::models::HotZone& zone);

// Rescores the whole scope, then the file's score (0.0 without a row).
std::expected<double, TrackerError> refresh_heat_score(const db::Pool& pool, db::models::HotZoneScope project,
                                                       std::string_view file_path);

class HotZoneTracker final : public HotZones {
 public:
  // Records the event, then `refresh_heat_score`.
  static std::expected<double, TrackerError> track_access(const db::Pool& pool, db::models::HotZoneScope project,
                                                          std::string_view file_path);
  static std::expected<double, TrackerError> track_modification(const db::Pool& pool,
                                                                db::models::HotZoneScope project,
                                                                std::string_view file_path);
  static std::expected<ContextInjection, TrackerError> context_injection(const db::Pool& pool,
                                                                         db::models::HotZoneScope project);
  // Names the hottest unindexed files; queues nothing.
  static std::expected<IncrementalIndexResult, TrackerError> incremental_index(const db::Pool& pool,
                                                                               db::models::HotZoneScope project,
                                                                               std::int64_t limit);
  // Clears the marks, then deletes the paths' chunks whatever their project.
  static std::expected<InvalidateResult, TrackerError> invalidate_indexed(const db::Pool& pool,
                                                                          db::models::HotZoneScope project,
                                                                          std::span<const std::string> file_paths);
  // Paths newly marked.
  static std::expected<std::uint64_t, TrackerError> mark_indexed(const db::Pool& pool,
                                                                 db::models::HotZoneScope project,
                                                                 std::span<const std::string> file_paths);

  // The landed callers' interface. The weights are the fixed ones of the
  // score (3, 1, seven days), which these callers pass.
  std::expected<void, db::DbError> record_access(const db::Pool& pool, std::string_view project_id,
                                                 std::string_view file_path) override;
  std::expected<void, db::DbError> record_modification(const db::Pool& pool, std::string_view project_id,
                                                       std::string_view file_path) override;
  std::expected<double, TrackerError> refresh_heat_score(const db::Pool& pool, std::string_view project_id,
                                                         std::string_view file_path, const HeatWeights&) override;
  std::expected<void, db::DbError> refresh_heat_scores(const db::Pool& pool, std::string_view project_id,
                                                       const HeatWeights&) override;
  std::expected<std::vector<HotFileSummary>, db::DbError> top_hot_zones(const db::Pool& pool,
                                                                        std::string_view project_id,
                                                                        std::size_t limit) override;
  std::expected<CoverageStats, db::DbError> coverage_stats(const db::Pool& pool, std::string_view project_id) override;
};

}  // namespace zq::services::hot_zones
