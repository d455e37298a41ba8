// Research plans: plan entries stored with the hashes of the files they rest
// on, searched and ranked for reuse, their document read, and their
// staleness against a workspace. Only files inside a registered repository
// or workspace directory are ever read for a plan; any other counts as
// unreadable.
#include "db/models/memory_entry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/ranking.h"
#include "server/routes/path_input.h"
#include "services/app/repo/registered_directory.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>

namespace zq::server::routes::memory {

using db::models::UnifiedMemoryEntry;
namespace fs = std::filesystem;

namespace {

// Input of create_research_plan. `summary` becomes the entry's text, and the file names end up in
// its metadata.
struct CreateResearchPlanBody {
  std::string title;
  std::string summary;
  // Stored as given and later opened without workspace_dir in front, unlike the related files.
  std::string file_path;
  // Joined to workspace_dir for hashing. An absolute path replaces workspace_dir in that join, yet
  // must still lie inside a registered directory to be read.
  std::optional<std::vector<std::string>> related_files;
  std::string workspace_dir;
  // Already in text form and stored unchanged; "[]" is stored when it is absent. The search body
  // takes an array of numbers instead.
  std::optional<std::string> embedding;
  std::optional<std::string> project_id;
};
BOOST_DESCRIBE_STRUCT(CreateResearchPlanBody, (),
                      (title, summary, file_path, related_files, workspace_dir, embedding, project_id))

struct SearchResearchPlansBody {
  // Used only when no embedding is sent.
  std::string query;
  std::optional<std::vector<double>> embedding;
  std::string workspace_dir;
  std::optional<std::string> project_id;
  std::optional<std::uint64_t> limit;
  // Applies to vector hits only; text hits carry a fixed similarity and skip this test.
  std::optional<double> min_similarity;
  std::optional<double> max_staleness;
};
BOOST_DESCRIBE_STRUCT(SearchResearchPlansBody, (),
                      (query, embedding, workspace_dir, project_id, limit, min_similarity, max_staleness))

struct StalenessReport {
  // Share of recorded files that are stale or missing, 0 when no hashes are recorded.
  double stale_ratio = 0;
  std::string status;
  std::vector<std::string> stale_files;
  std::vector<std::string> fresh_files;
  // Holds files that are gone, cannot be read or lie outside the registered directories; the
  // report does not tell these apart.
  std::vector<std::string> missing_files;
};
BOOST_DESCRIBE_STRUCT(StalenessReport, (), (stale_ratio, status, stale_files, fresh_files, missing_files))

struct ResearchPlanHit {
  std::string id;
  std::string title;
  std::string text;
  // Empty when the plan's metadata names no file.
  std::string file_path;
  double similarity = 0;
  StalenessReport staleness;
  std::optional<double> score;  // null when not finite
  std::string updated_at;
  std::string scope;
};
BOOST_DESCRIBE_STRUCT(ResearchPlanHit, (),
                      (id, title, text, file_path, similarity, staleness, score, updated_at, scope))

struct ResearchPlanContent {
  std::string id;
  std::string title;
  std::string content;
  nlohmann::ordered_json metadata;
};
BOOST_DESCRIBE_STRUCT(ResearchPlanContent, (), (id, title, content, metadata))

constexpr std::uint64_t kPlanSearchDefaultLimit = 5;
constexpr double kPlanSearchDefaultMinSimilarity = 0.7;
constexpr double kPlanSearchDefaultMaxStaleness = 0.5;
// Given to each full-text hit, as that search brings no similarity along. Such hits therefore
// differ in score only by staleness and age.
constexpr double kPlanTextCandidateSimilarity = 0.75;

// "sha256:" and the hex digest of the file, when it lies inside a registered
// directory and reads; nothing otherwise.
std::expected<std::optional<std::string>, db::DbError> registered_file_hash(const db::Pool& pool,
                                                                           const fs::path& path) {
  // The directory test comes first, and the bytes are read from the path it returns, not from
  // `path`. A database error stays apart from an empty result, so callers do not mistake a failed
  // lookup for a missing file.
  auto inside = services::repo::path_in_registered_directory(pool, path.native());
  if (!inside) return std::unexpected(inside.error());
  if (!*inside) return std::nullopt;
  auto bytes = utils::read_file(**inside);
  if (!bytes) return std::nullopt;
  // The prefix is part of the stored value and hashes are compared as whole strings, so a change
  // of this form would turn the files of existing plans stale.
  return "sha256:" + utils::sha256_hex(*bytes);
}

// Parses without exceptions and gives JSON null for unreadable text. Valid text may still be an
// array or a number, so callers test is_object() before looking up a key.
nlohmann::ordered_json parse_plan_metadata(const std::string& text) {
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  return doc.is_discarded() ? nlohmann::ordered_json() : doc;
}

// Loads the plan by id, hashes its recorded files again under `workspace_dir` and sorts them into
// fresh, stale and missing. It does database and file work directly, so the handlers here call it
// inside blocking().
std::expected<StalenessReport, ApiError> compute_research_plan_staleness(const db::Pool& pool, const std::string& id,
                                                                         const std::string& workspace_dir) {
  auto plan = UnifiedMemoryEntry::find_by_id(pool, id);
  if (!plan) return std::unexpected(ApiError(plan.error()));
  if (!*plan) return std::unexpected(ApiError::bad_request(fmt::format("Research plan not found: {}", id)));
  StalenessReport report;
  const auto metadata = parse_plan_metadata((*plan)->metadata);
  // Metadata that is no object, or has no object of hashes, leaves the lists empty, and the plan
  // is reported as fresh with ratio 0.
  if (metadata.is_object()) {
    auto hashes = metadata.find("file_hashes");
    if (hashes != metadata.end() && hashes->is_object()) {
      for (const auto& [path, stored] : hashes->items()) {
        // The keys are the names sent at creation and are joined to the caller's workspace, so a
        // plan can be checked against a different checkout than the one it was made in.
        auto current = registered_file_hash(pool, fs::path(workspace_dir) / path);
        if (!current) return std::unexpected(ApiError(current.error()));
        // A stored value that is not a string cannot match and counts as stale.
        if (!*current) report.missing_files.push_back(path);
        else if (stored.is_string() && stored.get_ref<const std::string&>() == **current)
          report.fresh_files.push_back(path);
        else report.stale_files.push_back(path);
      }
    }
  }
  const auto total = report.stale_files.size() + report.fresh_files.size() + report.missing_files.size();
  report.status = "fresh";
  // Guards the division. One missing file of four gives 0.25, "moderate". The limits belong to the
  // worse level: 1 of 10 is already "moderate" and 3 of 10 "stale".
  if (total > 0) {
    report.stale_ratio = static_cast<double>(report.stale_files.size() + report.missing_files.size()) /
                         static_cast<double>(total);
    report.status = report.stale_ratio < 0.1 ? "fresh" : report.stale_ratio < 0.3 ? "moderate" : "stale";
  }
  return report;
}

// Takes both arguments by value because it runs in the background and may outlive the request that
// started it. The outcome is discarded, so a failed touch is not reported from here.
awaitable<void> touch_research_plan(db::DBService db, std::string id) {
  auto op = blocking([&] { return UnifiedMemoryEntry::touch(db.pool(), id); });
  (void)co_await std::move(op);
}

}  // namespace

// Hashes the related files as they are now and stores the plan with those hashes, which later
// staleness checks compare against.
awaitable<http::Response> create_research_plan(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateResearchPlanBody>(req);
  if (!body) co_return std::move(body.error());
  if (auto refused = refuse_nul({{"workspace_dir", body->workspace_dir}, {"file_path", body->file_path}}))
    co_return std::move(*refused);
  // An absent list becomes an empty one, so the metadata holds an array either way.
  const auto related = body->related_files.value_or(std::vector<std::string>{});
  for (const auto& f : related)
    if (auto refused = refuse_nul({{"related_files", f}})) co_return std::move(*refused);
  // The lambda captures by reference; this holds because the coroutine awaits `op` before its
  // locals go away.
  auto op = blocking([&]() -> std::expected<UnifiedMemoryEntry, db::DbError> {
    const auto& pool = state.db.pool();
    nlohmann::ordered_json hashes = nlohmann::ordered_json::object();
    for (const auto& f : related) {
      auto hash = registered_file_hash(pool, fs::path(body->workspace_dir) / f);
      if (!hash) return std::unexpected(hash.error());
      // A file that cannot be read gets no hash but stays in related_files. Staleness looks at the
      // hashes alone, so such a file never counts as missing later. A name listed twice ends up as
      // one key.
      if (*hash) hashes[f] = **hash;
    }
    // The search and the content handler read "file_path" back, and the staleness check reads
    // "file_hashes"; these keys must stay the same on both sides.
    const nlohmann::ordered_json metadata = {{"file_path", body->file_path},
                                             {"related_files", related},
                                             {"file_hashes", std::move(hashes)},
                                             {"status", "active"},
                                             {"superseded_by", nullptr}};
    // search_research_plans keeps only entries with category "research" and memory_type "R" and
    // looks in scope "project", so these values must change together with its filters.
    db::models::CreateUnifiedMemoryEntry entry{.text = body->summary,
                                               .embedding = body->embedding.value_or("[]"),
                                               .importance = 0.8,
                                               .category = "research",
                                               .scope = "project",
                                               .project_id = (body->project_id ? project_uuid_bytes(*body->project_id) : std::nullopt),
                                               .assistant_id = std::nullopt,
                                               .title = body->title,
                                               .source = "ai_extracted",
                                               .memory_type = "R",
                                               .confidence = 0.8,
                                               .metadata = metadata.dump()};
    return UnifiedMemoryEntry::create(pool, entry);
  });
  auto plan = co_await std::move(op);
  if (!plan) co_return ApiError(plan.error()).into_response();
  co_return ok(std::move(*plan));
}

// Gathers candidates by vector or by text, drops those of another kind, too dissimilar or too
// stale, then scores, sorts and cuts the rest. The costly staleness check, which reads files,
// comes after the cheap tests.
awaitable<http::Response> search_research_plans(const AppState& state, http::Request& req) {
  auto body = http::json_body<SearchResearchPlansBody>(req);
  if (!body) co_return std::move(body.error());
  if (auto refused = refuse_nul({{"workspace_dir", body->workspace_dir}})) co_return std::move(*refused);
  const std::uint64_t limit = body->limit.value_or(kPlanSearchDefaultLimit);
  const double min_similarity = body->min_similarity.value_or(kPlanSearchDefaultMinSimilarity);
  const double max_staleness = body->max_staleness.value_or(kPlanSearchDefaultMaxStaleness);
  const auto project = (body->project_id ? project_uuid_bytes(*body->project_id) : std::nullopt);
  auto op = blocking([&]() -> std::expected<std::vector<ResearchPlanHit>, ApiError> {
    const auto& pool = state.db.pool();
    // Twice the limit is fetched because the filters below drop candidates: limit 5 asks for 10. A
    // limit above half the range would wrap when doubled, so it is held at the maximum.
    const std::uint64_t fetch = limit > std::numeric_limits<std::uint64_t>::max() / 2
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : 2 * limit;
    std::vector<std::pair<UnifiedMemoryEntry, double>> candidates;
    // Decided by presence alone: an empty array still selects the vector search.
    const bool by_vector = body->embedding.has_value();
    if (by_vector) {
      const auto query = narrow_query_vector(*body->embedding);
      auto found = UnifiedMemoryEntry::search_vector(pool, query, std::string("project"), project, fetch);
      if (!found) return std::unexpected(ApiError(found.error()));
      candidates = std::move(*found);
      // Global plans are asked for only when the project gives fewer than `limit` candidates,
      // counted before the filters. They are appended behind the project's, so the stable sort
      // puts project plans first on equal scores.
      if (candidates.size() < limit) {
        auto global = UnifiedMemoryEntry::search_vector(pool, query, std::string("global"), std::nullopt, fetch);
        if (!global) return std::unexpected(ApiError(global.error()));
        for (auto& g : *global) candidates.push_back(std::move(g));
      }
    } else {
      // The text search takes a signed count, so the value is capped before the cast; a larger one
      // would turn negative. This branch searches the project scope only.
      const auto text_limit = static_cast<std::int64_t>(std::min<std::uint64_t>(fetch, INT64_MAX));
      auto found = UnifiedMemoryEntry::search_fts(pool, body->query, std::string("project"), project, text_limit);
      if (!found) return std::unexpected(ApiError(found.error()));
      for (auto& e : *found) candidates.emplace_back(std::move(e), kPlanTextCandidateSimilarity);
    }
    std::vector<ResearchPlanHit> hits;
    // Taken once, so the ages of the plans in one reply are measured from the same moment.
    const auto now = utils::now_utc();
    for (auto& [plan, similarity] : candidates) {
      if (plan.category != "research" || plan.memory_type != "R") continue;
      // Written as a negated >= so that a NaN similarity is dropped too.
      if (by_vector && !(similarity >= min_similarity)) continue;
      const auto metadata = parse_plan_metadata(plan.metadata);
      std::string file_path;
      if (metadata.is_object()) {
        auto f = metadata.find("file_path");
        if (f != metadata.end() && f->is_string()) file_path = f->get<std::string>();
      }
      // Reads the plan again by id and hashes its files. An error here ends the whole search
      // instead of skipping one plan.
      auto report = compute_research_plan_staleness(pool, plan.id, body->workspace_dir);
      if (!report) return std::unexpected(std::move(report.error()));
      // A ratio equal to the limit passes: with the default 0.5, a plan with one of two files
      // changed is kept.
      if (report->stale_ratio > max_staleness) continue;
      // Must run before updated_at is moved out below. A text hit at 0.75 with ratio 0.25 and 10
      // days of age scores 0.75 × 0.75 × 0.8 = 0.45.
      const double score = calculate_reuse_score(plan.updated_at, similarity, report->stale_ratio, now);
      // Moves the strings out of `plan`, which must not be used afterwards. JSON has no NaN or
      // infinity, so such a score is sent as null.
      hits.push_back({std::move(plan.id), std::move(plan.title), std::move(plan.text), std::move(file_path),
                      similarity, std::move(*report), std::isfinite(score) ? std::optional(score) : std::nullopt,
                      std::move(plan.updated_at), std::move(plan.scope)});
    }
    // A null score ranks as 0. The cut to `limit` has to follow the sort, or better plans found
    // later would be lost.
    std::ranges::stable_sort(hits, [](const auto& a, const auto& b) { return a.score.value_or(0) > b.score.value_or(0); });
    if (hits.size() > limit) hits.resize(limit);
    return hits;
  });
  auto hits = co_await std::move(op);
  if (!hits) co_return std::move(hits.error()).into_response();
  co_return ok(std::move(*hits));
}

// Returns the plan's document with its metadata. An unknown plan or one without a file path is a
// bad request; a file that cannot be delivered is an internal error.
awaitable<http::Response> read_research_plan_content(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&]() -> std::expected<ResearchPlanContent, ApiError> {
    const auto& pool = state.db.pool();
    auto plan = UnifiedMemoryEntry::find_by_id(pool, *id);
    if (!plan) return std::unexpected(ApiError(plan.error()));
    if (!*plan) return std::unexpected(ApiError::bad_request(fmt::format("Research plan not found: {}", *id)));
    auto metadata = parse_plan_metadata((*plan)->metadata);
    // The iterator points into `metadata`, so the path is copied out before `metadata` is moved
    // into the result.
    auto f = metadata.is_object() ? metadata.find("file_path") : metadata.end();
    if (!metadata.is_object() || f == metadata.end() || !f->is_string())
      return std::unexpected(ApiError::bad_request("No file_path in metadata"));
    const std::string file_path = f->get<std::string>();
    const auto failed = [](std::string_view why) {
      return std::unexpected(ApiError::internal(fmt::format("Failed to read research plan file: {}", why)));
    };
    // create_research_plan stores file_path without this test, so it is made at each read, and the
    // file is opened through the path it returns.
    auto inside = services::repo::path_in_registered_directory(pool, file_path);
    if (!inside) return std::unexpected(ApiError(inside.error()));
    if (!*inside) return failed(fmt::format("{} is outside every registered repository and workspace", file_path));
    auto content = utils::read_file(**inside);
    if (!content) return failed(content.error().message());
    // The content is sent as a JSON string, which must be valid UTF-8, so a binary file is
    // answered with an error.
    if (!utils::is_valid_utf8(*content)) return failed("stream did not contain valid UTF-8");
    return ResearchPlanContent{std::move((*plan)->id), std::move((*plan)->title), std::move(*content),
                               std::move(metadata)};
  });
  auto content = co_await std::move(op);
  if (!content) co_return std::move(content.error()).into_response();
  auto reply = ok(std::move(*content));
  auto executor = co_await boost::asio::this_coro::executor;
  // Reached only after a successful read. The touch runs in the background with its own copy of
  // the id, so the reply does not wait for it.
  state.background->spawn(executor, touch_research_plan(state.db, *id), "research plan touch");
  co_return reply;
}

awaitable<http::Response> check_research_plan_staleness(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  std::optional<std::string> workspace_dir;
  // When the key is repeated, the last value wins.
  for (auto& [key, value] : http::detail::parse_query_pairs(req.query()))
    if (key == "workspace_dir") workspace_dir = std::move(value);
  if (!workspace_dir) co_return ApiError::bad_request("workspace_dir is required").into_response();
  if (auto refused = refuse_nul({{"workspace_dir", workspace_dir}})) co_return std::move(*refused);
  auto op = blocking([&] { return compute_research_plan_staleness(state.db.pool(), *id, *workspace_dir); });
  auto report = co_await std::move(op);
  if (!report) co_return std::move(report.error()).into_response();
  // The report type has no id, so it is added to the JSON and comes after the report's own fields.
  auto out = utils::json::to_ordered_json(*report);
  out["id"] = *id;
  co_return ok(std::move(out));
}

}  // namespace zq::server::routes::memory
