// Hot zones: per project, how often the agents read and changed each file,
// with a heat score that decays with time; the hottest files are named to
// the agent at the start of an attempt. Implementations are thread-safe;
// calls are synchronous database work (run them on the blocking pool).
#pragma once

#include <boost/describe.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/models/hot_zone.h"
#include "db/pool.h"

namespace zq::services::hot_zones {

// heat = (modification × modify_count + access × access_count) × 2^(−days since last access / half_life_days)
struct HeatWeights {
  double modification = 3.0;
  double access = 1.0;
  double half_life_days = 7.0;
};

// One hot file as the context injection and the index candidates name it.
struct HotFileSummary {
  std::string file_path;
  double heat_score = 0.0;
  std::int64_t access_count = 0;
  std::int64_t modify_count = 0;
  bool is_indexed = false;
  std::optional<std::string> language{};  // from the extension; none when unknown
  bool operator==(const HotFileSummary&) const = default;
};
BOOST_DESCRIBE_STRUCT(HotFileSummary, (), (file_path, heat_score, access_count, modify_count, is_indexed, language))

using CoverageStats = db::models::CoverageStats;

// Every tracker failure: a database error, as "Database error: {error}".
struct TrackerError {
  std::string message;
  static TrackerError database(const db::DbError& e) { return {"Database error: " + e.to_string()}; }
  const std::string& to_string() const { return message; }
};

class HotZones {
 public:
  virtual ~HotZones() = default;
  // One more read (change) of the file; a change also marks it for indexing again.
  virtual std::expected<void, db::DbError> record_access(const db::Pool& pool, std::string_view project_id,
                                                         std::string_view file_path) = 0;
  virtual std::expected<void, db::DbError> record_modification(const db::Pool& pool, std::string_view project_id,
                                                               std::string_view file_path) = 0;
  // Recomputes the heat of every file of the project; the file's new heat.
  virtual std::expected<double, TrackerError> refresh_heat_score(const db::Pool& pool, std::string_view project_id,
                                                                 std::string_view file_path,
                                                                 const HeatWeights& weights) = 0;
  // Recomputes the heat of every file of the project.
  virtual std::expected<void, db::DbError> refresh_heat_scores(const db::Pool& pool, std::string_view project_id,
                                                               const HeatWeights& weights) = 0;
  // The hottest first, at most `limit`.
  virtual std::expected<std::vector<HotFileSummary>, db::DbError> top_hot_zones(const db::Pool& pool,
                                                                                std::string_view project_id,
                                                                                std::size_t limit) = 0;
  virtual std::expected<CoverageStats, db::DbError> coverage_stats(const db::Pool& pool,
                                                                   std::string_view project_id) = 0;
};

}  // namespace zq::services::hot_zones
