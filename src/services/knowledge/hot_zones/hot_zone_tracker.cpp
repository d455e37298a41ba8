/*
 * Records file reads and changes, and answers which files of a project are hottest, which lack an
 * index and how far the index covers them. Stored heat scores are the link between the steps: the
 * tracking, injection and incremental calls first recalculate them for the whole scope, then read.
 * The static methods report a `TrackerError`. The overrides serve the `HotZones` interface by
 * forwarding to the same records, and most of them pass the database error through unchanged.
 */
#include "services/knowledge/hot_zones/hot_zone_tracker.h"

#include <limits>

namespace zq::services::hot_zones {

using db::models::HotZone;
using db::models::HotZoneScope;

namespace {

constexpr std::int64_t kContextInjectionFiles = 5;
constexpr char kLowCoverageSuggestion[] =
    "Index coverage is low. Consider running a full project scan to improve AI context quality.";

struct HotZoneLanguage {
  std::string_view extension;
  std::string_view language;
};

// Keys are written without the dot and in lower case, as the lookup compares them exactly. Several
// extensions may share a language, but each extension should appear once, since the lookup lets a
// later match replace an earlier one.
constexpr HotZoneLanguage kHotZoneLanguages[] = {
    {"rs", "rust"},        {"ts", "typescript"}, {"tsx", "typescript"}, {"js", "javascript"},
    {"jsx", "javascript"}, {"py", "python"},     {"go", "go"},          {"java", "java"},
    {"c", "c"},            {"h", "c"},           {"cc", "cpp"},         {"cpp", "cpp"},
    {"cxx", "cpp"},        {"hpp", "cpp"},       {"kt", "kotlin"},      {"kts", "kotlin"},
    {"swift", "swift"},    {"sql", "sql"},       {"md", "markdown"},    {"mdx", "markdown"},
    {"sh", "shell"},       {"bash", "shell"},    {"zsh", "shell"},      {"yml", "yaml"},
    {"yaml", "yaml"},      {"toml", "toml"},     {"json", "json"},      {"htm", "html"},
    {"html", "html"},      {"css", "css"},       {"scss", "css"},       {"less", "css"},
};

// Changes only the error type, so callers can return early with a `TrackerError`. It needs a
// result that carries a value, as it moves `*r` out; the record calls return none and are checked
// in place.
template <class T>
std::expected<T, TrackerError> hot_zone_tracked(std::expected<T, db::DbError> r) {
  if (!r) return std::unexpected(TrackerError::database(r.error()));
  return std::move(*r);
}

// Keeps the order of the zones, so a list read hottest first stays so.
std::vector<HotFileSummary> hot_zone_summaries(const std::vector<HotZone>& zones) {
  std::vector<HotFileSummary> out;
  out.reserve(zones.size());
  for (const auto& z : zones) out.push_back(zone_to_summary(z));
  return out;
}

}  // namespace

HotFileSummary zone_to_summary(const HotZone& zone) {
  const auto dot = zone.file_path.rfind('.');
  // Without a dot the whole path is compared: `Makefile` finds no language, while a file named
  // just `go` would match. The last dot may also sit in a directory name: `a.b/README` yields
  // `b/README`, which matches nothing. The view points into `zone`, so it must not outlive it.
  const std::string_view extension =
      dot == std::string::npos ? std::string_view(zone.file_path) : std::string_view(zone.file_path).substr(dot + 1);
  std::optional<std::string> language;
  for (const auto& l : kHotZoneLanguages)
    if (l.extension == extension) language = std::string(l.language);
  // A zone counts as indexed when it has an index time at all; how old that time is plays no part
  // here.
  return {zone.file_path, zone.heat_score, zone.access_count, zone.modify_count, zone.indexed_at.has_value(),
          std::move(language)};
}

// The score read is the stored one, so recalculating must come first or the caller would get the
// heat from before its own event. The cost grows with the scope, not with the one file.
std::expected<double, TrackerError> refresh_heat_score(const db::Pool& pool, HotZoneScope project,
                                                       std::string_view file_path) {
  if (auto rescored = HotZone::recalculate_heat_scores(pool, project); !rescored)
    return std::unexpected(TrackerError::database(rescored.error()));
  auto score = HotZone::get_heat_score(pool, project, file_path);
  if (!score) return std::unexpected(TrackerError::database(score.error()));
  return score->value_or(0.0);
}

// The event is recorded before the rescoring so that it counts towards the returned heat. If the
// rescoring then fails, the caller gets an error although the access has been recorded.
std::expected<double, TrackerError> HotZoneTracker::track_access(const db::Pool& pool, HotZoneScope project,
                                                                 std::string_view file_path) {
  if (auto recorded = HotZone::record_access(pool, project, file_path); !recorded)
    return std::unexpected(TrackerError::database(recorded.error()));
  // The namespace qualifier is needed: inside the class the plain name finds the member override,
  // which takes other arguments and needs an object.
  return hot_zones::refresh_heat_score(pool, project, file_path);
}

std::expected<double, TrackerError> HotZoneTracker::track_modification(const db::Pool& pool, HotZoneScope project,
                                                                       std::string_view file_path) {
  // Same order as for an access, but the event is recorded as a modification.
  if (auto recorded = HotZone::record_modification(pool, project, file_path); !recorded)
    return std::unexpected(TrackerError::database(recorded.error()));
  return hot_zones::refresh_heat_score(pool, project, file_path);
}

std::expected<ContextInjection, TrackerError> HotZoneTracker::context_injection(const db::Pool& pool,
                                                                                HotZoneScope project) {
  // Scores are refreshed first, so the files picked below are ranked by current heat, not by that
  // of the last event.
  if (auto rescored = HotZone::recalculate_heat_scores(pool, project); !rescored)
    return std::unexpected(TrackerError::database(rescored.error()));
  auto top = hot_zone_tracked(HotZone::top_hot_zones(pool, project, kContextInjectionFiles));
  if (!top) return std::unexpected(top.error());
  auto coverage = hot_zone_tracked(HotZone::coverage_stats(pool, project));
  if (!coverage) return std::unexpected(coverage.error());
  ContextInjection out{hot_zone_summaries(*top), coverage->total_hot_files, coverage->coverage_percent, std::nullopt};
  // Both limits are strict, so small projects are not nagged: 40 percent over 20 files gets the
  // hint, while 40 percent over 10 files or 50 percent over 20 does not.
  if (coverage->coverage_percent < 50.0 && coverage->total_hot_files > 10) out.suggestion = kLowCoverageSuggestion;
  return out;
}

std::expected<IncrementalIndexResult, TrackerError> HotZoneTracker::incremental_index(const db::Pool& pool,
                                                                                      HotZoneScope project,
                                                                                      std::int64_t limit) {
  // Rescoring comes before the search so that `limit` cuts off the coolest files by their current
  // scores.
  if (auto rescored = HotZone::recalculate_heat_scores(pool, project); !rescored)
    return std::unexpected(TrackerError::database(rescored.error()));
  auto coverage = hot_zone_tracked(HotZone::coverage_stats(pool, project));
  if (!coverage) return std::unexpected(coverage.error());
  auto unindexed = hot_zone_tracked(HotZone::find_unindexed(pool, project, limit));
  if (!unindexed) return std::unexpected(unindexed.error());
  auto top = hot_zone_summaries(*unindexed);
  // `top.size()` is read before `top` is moved from, because braces evaluate their elements from
  // left to right. The count is therefore that of the files returned, not of all unindexed files
  // in the project.
  return IncrementalIndexResult{top.size(), static_cast<std::uint64_t>(coverage->indexed_files), std::move(top)};
}

std::expected<InvalidateResult, TrackerError> HotZoneTracker::invalidate_indexed(
    const db::Pool& pool, HotZoneScope project, std::span<const std::string> file_paths) {
  InvalidateResult out;
  // Marks go before chunks: should the delete fail, the files are left unmarked with chunks still
  // stored, not marked as indexed with their chunks gone. A failing reset ends the call before
  // chunks are deleted, and the resets done until then are not undone here.
  for (const auto& path : file_paths) {
    auto reset = hot_zone_tracked(HotZone::reset_indexed(pool, project, path));
    if (!reset) return std::unexpected(reset.error());
    out.indexed_at_reset += static_cast<std::uint64_t>(*reset);
  }
  auto deleted = hot_zone_tracked(HotZone::delete_chunks_for_path(pool, file_paths));
  if (!deleted) return std::unexpected(deleted.error());
  out.chunks_deleted = *deleted;
  return out;
}

std::expected<std::uint64_t, TrackerError> HotZoneTracker::mark_indexed(const db::Pool& pool, HotZoneScope project,
                                                                        std::span<const std::string> file_paths) {
  std::uint64_t marked = 0;
  for (const auto& path : file_paths) {
    auto changed = hot_zone_tracked(HotZone::mark_indexed(pool, project, path));
    if (!changed) return std::unexpected(changed.error());
    // Counts paths, not rows: results of 1, 0 and 1 for three paths give 2. An error ends the loop
    // and the count so far is lost to the caller.
    if (*changed > 0) ++marked;
  }
  return marked;
}

// Only records the event; a caller that wants the new heat has to ask for a refresh separately.
std::expected<void, db::DbError> HotZoneTracker::record_access(const db::Pool& pool, std::string_view project_id,
                                                               std::string_view file_path) {
  return HotZone::record_access(pool, project_id, file_path);
}

std::expected<void, db::DbError> HotZoneTracker::record_modification(const db::Pool& pool,
                                                                     std::string_view project_id,
                                                                     std::string_view file_path) {
  return HotZone::record_modification(pool, project_id, file_path);
}

// The weights parameter is unnamed because it is not used: passing other weights does not change
// the score.
std::expected<double, TrackerError> HotZoneTracker::refresh_heat_score(const db::Pool& pool,
                                                                       std::string_view project_id,
                                                                       std::string_view file_path,
                                                                       const HeatWeights&) {
  return hot_zones::refresh_heat_score(pool, project_id, file_path);
}

// Rescores the project without reading a file's score back; the value returned by the
// recalculation is dropped.
std::expected<void, db::DbError> HotZoneTracker::refresh_heat_scores(const db::Pool& pool,
                                                                     std::string_view project_id,
                                                                     const HeatWeights&) {
  auto rescored = HotZone::recalculate_heat_scores(pool, project_id);
  if (!rescored) return std::unexpected(rescored.error());
  return {};
}

// Does not rescore first, unlike `context_injection`, so the ranking rests on the scores last
// stored.
std::expected<std::vector<HotFileSummary>, db::DbError> HotZoneTracker::top_hot_zones(const db::Pool& pool,
                                                                                      std::string_view project_id,
                                                                                      std::size_t limit) {
  // The query takes a signed limit. Capping at the largest `std::int64_t` keeps a huge `limit`,
  // such as the maximum `std::size_t`, from turning into -1 in the cast.
  const auto capped = static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()));
  auto zones = HotZone::top_hot_zones(pool, project_id, capped);
  if (!zones) return std::unexpected(zones.error());
  return hot_zone_summaries(*zones);
}

std::expected<CoverageStats, db::DbError> HotZoneTracker::coverage_stats(const db::Pool& pool,
                                                                         std::string_view project_id) {
  return HotZone::coverage_stats(pool, project_id);
}

}  // namespace zq::services::hot_zones
