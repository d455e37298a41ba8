// Hot zones over HTTP: events recorded (and tracked with the fresh heat),
// the hot list, coverage and the context injection, recalculation, the
// files to index next, and the index marks and chunks kept in step.
#include "db/models/hot_zone.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "services/knowledge/hot_zones/hot_zone_tracker.h"

#include <fmt/format.h>

namespace zq::server::routes::memory {

using db::models::HotZone;
using db::models::HotZoneEvent;
using db::models::HotZoneScope;
using services::hot_zones::HotZoneQuery;
using services::hot_zones::HotZoneTracker;

namespace {

// Body shared by mark_indexed and invalidate_indexed. Without a project_id the paths are looked up
// among the zones that belong to no project.
struct HotZonePathsBody {
  std::vector<std::string> file_paths;
  std::optional<std::string> project_id;
};
// A member missing from this list is invisible to Boost.Describe, so a field added to the struct
// has to be added here as well.
BOOST_DESCRIBE_STRUCT(HotZonePathsBody, (), (file_paths, project_id))

struct DeleteChunksByPathsBody {
  std::vector<std::string> paths;
};
BOOST_DESCRIBE_STRUCT(DeleteChunksByPathsBody, (), (paths))

constexpr std::int64_t kHotZoneDefaultLimit = 10;

// Returns a view into the caller's string, not a copy, so the parsed body or query has to outlive
// the scope and a temporary must not be passed. A missing id gives the empty scope, which selects
// the zones of no project, not those of all projects.
HotZoneScope hot_zone_scope(const std::optional<std::string>& project_id) {
  if (!project_id) return std::nullopt;
  return std::string_view(*project_id);
}

// The refusal of an event type other than the two, before anything is written.
std::optional<http::Response> refuse_event_type(const HotZoneEvent& event) {
  // The match is exact and case-sensitive: "Access" is refused.
  if (event.event_type == "access" || event.event_type == "modify") return std::nullopt;
  return ApiError::bad_request(
             fmt::format("Invalid event_type: {}. Expected 'access' or 'modify'.", event.event_type))
      .into_response();
}

// Tracker errors are a type of their own with a message, so they are wrapped here; errors of the
// HotZone calls convert to ApiError directly.
ApiError tracker_failure(const services::hot_zones::TrackerError& e) { return ApiError::internal(e.message); }

}  // namespace

awaitable<http::Response> list_hot_zones(const AppState& state, http::Request& req) {
  auto q = http::query<HotZoneQuery>(req);
  if (!q) co_return std::move(q.error());
  // The lambda captures by reference. q lives in the coroutine frame until the await below is
  // over, so the scope's view into its project_id stays valid while the query runs.
  auto op = blocking([&] {
    // The default applies only when the limit is absent. Zero and negative values go through as
    // they are: with 12 zones, limit=0 lists none and limit=-1 lists all 12.
    return HotZone::top_hot_zones(state.db.pool(), hot_zone_scope(q->project_id), q->limit.value_or(kHotZoneDefaultLimit));
  });
  auto zones = co_await std::move(op);
  if (!zones) co_return ApiError(zones.error()).into_response();
  co_return ok(std::move(*zones));
}

// Records the event without rescoring: after a first access the zone is listed with heat 0.0 until
// it is recalculated or tracked. Success is answered with null data.
awaitable<http::Response> record_hot_zone_event(const AppState& state, http::Request& req) {
  auto event = http::json_body<HotZoneEvent>(req);
  if (!event) co_return std::move(event.error());
  if (auto refused = refuse_event_type(*event)) co_return std::move(*refused);
  auto op = blocking([&] {
    const auto scope = hot_zone_scope(event->project_id);
    // Whatever is not "access" is taken for a modification here, so the refusal above has to come
    // first.
    return event->event_type == "access" ? HotZone::record_access(state.db.pool(), scope, event->file_path)
                                         : HotZone::record_modification(state.db.pool(), scope, event->file_path);
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

// Takes the same body and refusal as record_hot_zone_event, but goes through the tracker and
// answers with the file's heat after this event.
awaitable<http::Response> track_hot_zone(const AppState& state, http::Request& req) {
  auto event = http::json_body<HotZoneEvent>(req);
  if (!event) co_return std::move(event.error());
  if (auto refused = refuse_event_type(*event)) co_return std::move(*refused);
  auto op = blocking([&] {
    const auto scope = hot_zone_scope(event->project_id);
    return event->event_type == "access" ? HotZoneTracker::track_access(state.db.pool(), scope, event->file_path)
                                         : HotZoneTracker::track_modification(state.db.pool(), scope, event->file_path);
  });
  auto heat = co_await std::move(op);
  if (!heat) co_return tracker_failure(heat.error()).into_response();
  co_return ok(*heat);
}

// Uses only the project id of the shared query type. A limit is still parsed, so one that is not a
// number is refused although it has no effect here.
awaitable<http::Response> hot_zone_coverage(const AppState& state, http::Request& req) {
  auto q = http::query<HotZoneQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return HotZone::coverage_stats(state.db.pool(), hot_zone_scope(q->project_id)); });
  auto stats = co_await std::move(op);
  if (!stats) co_return ApiError(stats.error()).into_response();
  co_return ok(*stats);
}

// Answers with the number of zones rescored in the scope, 1 when the project has a single zone.
awaitable<http::Response> recalculate_hot_zones(const AppState& state, http::Request& req) {
  auto q = http::query<HotZoneQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return HotZone::recalculate_heat_scores(state.db.pool(), hot_zone_scope(q->project_id)); });
  auto rescored = co_await std::move(op);
  if (!rescored) co_return ApiError(rescored.error()).into_response();
  co_return ok(*rescored);
}

// The limit of the query is not passed on: the number of hot files is the tracker's choice, at
// most five even with limit=50.
awaitable<http::Response> hot_zone_context(const AppState& state, http::Request& req) {
  auto q = http::query<HotZoneQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return HotZoneTracker::context_injection(state.db.pool(), hot_zone_scope(q->project_id)); });
  auto context = co_await std::move(op);
  if (!context) co_return tracker_failure(context.error()).into_response();
  co_return ok(std::move(*context));
}

// Lists the files to index next and leaves their index marks alone. A file listed here stays a
// candidate until mark_indexed is called for it, and limit=0 queues none.
awaitable<http::Response> trigger_incremental_index(const AppState& state, http::Request& req) {
  auto q = http::query<HotZoneQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] {
    return HotZoneTracker::incremental_index(state.db.pool(), hot_zone_scope(q->project_id),
                                             q->limit.value_or(kHotZoneDefaultLimit));
  });
  auto result = co_await std::move(op);
  if (!result) co_return tracker_failure(result.error()).into_response();
  co_return ok(std::move(*result));
}

// Answers with the number of zones newly marked. A path given twice counts once, and paths that
// are unknown or already marked add nothing, so repeating the same call gives 0.
awaitable<http::Response> mark_indexed(const AppState& state, http::Request& req) {
  auto body = http::json_body<HotZonePathsBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] {
    return HotZoneTracker::mark_indexed(state.db.pool(), hot_zone_scope(body->project_id), body->file_paths);
  });
  auto marked = co_await std::move(op);
  if (!marked) co_return tracker_failure(marked.error()).into_response();
  co_return ok(*marked);
}

// The project id narrows only the marks that are reset. Chunks are deleted by path alone, also for
// a path whose zone had no mark, so the two counts in the answer can differ.
awaitable<http::Response> invalidate_indexed(const AppState& state, http::Request& req) {
  auto body = http::json_body<HotZonePathsBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] {
    return HotZoneTracker::invalidate_indexed(state.db.pool(), hot_zone_scope(body->project_id), body->file_paths);
  });
  auto result = co_await std::move(op);
  if (!result) co_return tracker_failure(result.error()).into_response();
  co_return ok(*result);
}

// Has no project scope: the chunks of a path go whichever project uses it. Paths without chunks
// add nothing to the count in the answer. This calls HotZone and not the tracker, hence the plain
// ApiError conversion on failure.
awaitable<http::Response> delete_chunks_by_paths(const AppState& state, http::Request& req) {
  auto body = http::json_body<DeleteChunksByPathsBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return HotZone::delete_chunks_for_path(state.db.pool(), body->paths); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

}  // namespace zq::server::routes::memory
