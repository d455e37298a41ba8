// Scan sessions and the server-run full scan: sessions created, read and
// updated, a scan started as a background task, paused, resumed, cancelled
// and followed through its progress, and the default scan settings. A start
// naming a directory needs it inside a registered repository or workspace
// directory (when it exists) before any session is written.
#include "db/models/project_repo.h"
#include "db/models/scan_session.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/choice_input.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/scan_repos.h"
#include "server/routes/path_input.h"
#include "services/knowledge/full_scan/pipeline.h"
#include "services/knowledge/full_scan/scan_config.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace zq::server::routes::memory {

using db::models::CreateScanSession;
using db::models::ScanSession;
using services::full_scan::ScanConfig;
using services::full_scan::ScanError;

namespace {

// The project id picks which active session can block the start and is also written into the new
// session. An absent config means the default settings.
struct StartScanRequest {
  std::optional<std::string> project_id;
  std::optional<std::string> workspace_dir;
  std::optional<ScanConfig> config;
};
// Boost.Describe exposes just the members listed here, so a field added to the struct has to be
// added to this list before reflecting code can see it.
BOOST_DESCRIBE_STRUCT(StartScanRequest, (), (project_id, workspace_dir, config))

struct UpdateScanStatusBody {
  std::string status;
};
BOOST_DESCRIBE_STRUCT(UpdateScanStatusBody, (), (status))

struct UpdateScanProgressBody {
  std::int64_t processed_files = 0;
  std::optional<std::string> last_processed_path;
  std::int64_t total_chunks = 0;
  std::int64_t embeddings_generated = 0;
  // A report may leave this count out; update_scan_progress then passes 0 on, not the value of an
  // earlier report.
  std::optional<std::int64_t> summaries_generated;
};
BOOST_DESCRIBE_STRUCT(UpdateScanProgressBody, (),
                      (processed_files, last_processed_path, total_chunks, embeddings_generated, summaries_generated))

struct UpdateScanTotalFilesBody {
  std::int64_t total_files = 0;
};
BOOST_DESCRIBE_STRUCT(UpdateScanTotalFilesBody, (), (total_files))

struct OptionalProjectIdQuery {
  std::optional<std::string> project_id;
};
BOOST_DESCRIBE_STRUCT(OptionalProjectIdQuery, (), (project_id))

// A session not there is the caller's to fix (404), as is one in the wrong
// state for the change (409); the rest is ours.
http::Response scans_error(const ScanError& e) {
  // NotResumable covers more than resuming: scans_change raises it for a refused pause or cancel
  // too, with the message saying which.
  if (std::holds_alternative<ScanError::AlreadyRunning>(e.kind()) ||
      std::holds_alternative<ScanError::NotResumable>(e.kind()))
    return ApiError::conflict(e.message()).into_response();
  if (std::holds_alternative<ScanError::SessionNotFound>(e.kind()))
    return ApiError::not_found(e.message()).into_response();
  // The stored database error goes to ApiError itself, so it is answered the same way as in the
  // handlers that hold a plain database error.
  if (const auto* db = std::get_if<ScanError::Database>(&e.kind())) return ApiError(db->error).into_response();
  return ApiError::internal(e.message()).into_response();
}

// The session, or the scan error for a missing row or a failed read.
std::expected<ScanSession, ScanError> scans_find(const AppState& state, const std::string& id) {
  // The result has two layers: the outer one tells whether the read worked, the inner one whether
  // a row was found. The outer one has to be tested first, as *row is valid only after a
  // successful read.
  auto row = ScanSession::find_by_id(state.db.pool(), id);
  if (!row) return std::unexpected(ScanError(ScanError::Database{row.error()}));
  if (!*row) return std::unexpected(ScanError(ScanError::SessionNotFound{id}));
  return std::move(**row);
}

// One status change of the pause, resume and cancel routes.
awaitable<http::Response> scans_change(const AppState& state, http::Request& req,
                                       std::vector<std::string_view> allowed, std::string_view to,
                                       std::string_view refusal, bool answer_row) {
  // On a bad id the error is already a finished response, so it is returned as it is.
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  // The work captures this coroutine's locals and parameters by reference. They live in the
  // coroutine frame, which stays in place while the co_await below waits for the result.
  auto op = blocking([&]() -> std::expected<std::optional<ScanSession>, ScanError> {
    auto session = scans_find(state, *id);
    if (!session) return std::unexpected(session.error());
    // Pausing a session that is already "paused" finds no match in {"running"} and is answered 409
    // with "Cannot pause session in state: paused"; nothing is written.
    if (std::find(allowed.begin(), allowed.end(), session->status) == allowed.end())
      return std::unexpected(ScanError(ScanError::NotResumable{std::string(refusal) + session->status}));
    if (auto done = ScanSession::update_status(state.db.pool(), *id, to); !done)
      return std::unexpected(ScanError(ScanError::Database{done.error()}));
    // With no row asked for, the reply carries an empty optional, so success is still told apart
    // from an error by the outer expected.
    if (!answer_row) return std::nullopt;
    // The row is read a second time because the copy in session was taken before the update and
    // still holds the old status.
    auto again = scans_find(state, *id);
    if (!again) return std::unexpected(again.error());
    return std::move(*again);
  });
  auto done = co_await std::move(op);
  if (!done) co_return scans_error(done.error());
  co_return ok(std::move(*done));
}

// One change of a session that must exist: 404 when it does not.
template <class F>
awaitable<http::Response> scans_update(const AppState& state, const std::string& id, F change) {
  // The change callable is kept by value in this frame, but what it captured by reference, and id,
  // belong to the calling handler. That handler must stay suspended on this coroutine until it
  // ends, as the callers here do.
  auto op = blocking([&]() -> std::expected<void, ScanError> {
    // Looking the session up first is what produces the 404; the change runs only when the row was
    // found.
    if (auto session = scans_find(state, id); !session) return std::unexpected(session.error());
    if (auto done = change(); !done) return std::unexpected(ScanError(ScanError::Database{done.error()}));
    return {};
  });
  auto done = co_await std::move(op);
  if (!done) co_return scans_error(done.error());
  co_return ok(utils::Unit{});
}

}  // namespace

// Creation can fail here only with a database error, so ApiError is used directly and scans_error
// is not needed.
awaitable<http::Response> create_scan_session(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateScanSession>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return ScanSession::create(state.db.pool(), *body); });
  auto created = co_await std::move(op);
  if (!created) co_return ApiError(created.error()).into_response();
  co_return ok(std::move(*created));
}

awaitable<http::Response> get_scan_session(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return scans_find(state, *id); });
  auto row = co_await std::move(op);
  if (!row) co_return scans_error(row.error());
  co_return ok(std::move(*row));
}

awaitable<http::Response> find_active_scan_session(const AppState& state, http::Request& req) {
  auto q = http::query<OptionalProjectIdQuery>(req);
  if (!q) co_return std::move(q.error());
  // The view points into q, which outlives the awaited work. Finding no active session is not an
  // error: the empty optional is sent as a successful reply, unlike the 404 for an unknown id.
  auto op = blocking([&] {
    std::optional<std::string_view> project;
    if (q->project_id) project = *q->project_id;
    return ScanSession::find_active(state.db.pool(), project);
  });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

// The status text from the body is passed on as given; the lists of allowed states belong to the
// pause, resume and cancel routes.
awaitable<http::Response> update_scan_status(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<UpdateScanStatusBody>(req);
  if (!body) co_return std::move(body.error());
  auto updating =
      scans_update(state, *id, [&] { return ScanSession::update_status(state.db.pool(), *id, body->status); });
  co_return co_await std::move(updating);
}

awaitable<http::Response> update_scan_progress(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<UpdateScanProgressBody>(req);
  if (!body) co_return std::move(body.error());
  // Counts are checked before the session is looked up, so a negative count is refused even when
  // the id is unknown.
  if (auto refusal = refuse_negative({{"processed_files", body->processed_files},
                                      {"total_chunks", body->total_chunks},
                                      {"embeddings_generated", body->embeddings_generated},
                                      {"summaries_generated", body->summaries_generated}}))
    co_return std::move(*refusal);
  auto updating = scans_update(state, *id, [&] {
    std::optional<std::string_view> path;
    if (body->last_processed_path) path = *body->last_processed_path;
    return ScanSession::update_progress(state.db.pool(), *id, body->processed_files, path, body->total_chunks,
                                        body->embeddings_generated, body->summaries_generated.value_or(0));
  });
  co_return co_await std::move(updating);
}

awaitable<http::Response> update_scan_total_files(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<UpdateScanTotalFilesBody>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_negative({{"total_files", body->total_files}})) co_return std::move(*refusal);
  auto updating =
      scans_update(state, *id, [&] { return ScanSession::update_total_files(state.db.pool(), *id, body->total_files); });
  co_return co_await std::move(updating);
}

// The order matters: directories are resolved first, then the session row is written, and the task
// starts last because it needs the row's id. A failure at either of the first two steps returns
// before a task exists.
awaitable<http::Response> start_full_scan(const AppState& state, http::Request& req) {
  auto body = http::json_body<StartScanRequest>(req);
  if (!body) co_return std::move(body.error());
  // A NUL byte would end the path early in system calls taking C strings, so the directory checked
  // could differ from the text sent.
  if (auto refusal = refuse_nul({{"workspace_dir", body->workspace_dir}})) co_return std::move(*refusal);
  auto resolving = resolve_scan_repos(state, body->project_id, body->workspace_dir);
  auto repos = co_await std::move(resolving);
  if (!repos) co_return std::move(repos.error());
  // One settings value serves both the stored session and the task, so what is recorded and what
  // is run come from the same source.
  const ScanConfig config = body->config.value_or(ScanConfig::defaults());
  auto op = blocking([&]() -> std::expected<ScanSession, ScanError> {
    std::optional<std::string_view> project;
    if (body->project_id) project = *body->project_id;
    auto active = ScanSession::find_active(state.db.pool(), project);
    if (!active) return std::unexpected(ScanError(ScanError::Database{active.error()}));
    // Only a "running" session refuses the start with 409; one returned as active with a different
    // status lets it go ahead.
    if (*active && (*active)->status == "running") return std::unexpected(ScanError(ScanError::AlreadyRunning{}));
    // If the settings cannot be turned into JSON the session is stored with "{}", and the start
    // goes on, since the task gets config itself and not this text.
    std::string config_text = "{}";
    try {
      config_text = utils::json::to_json(config);
    } catch (const std::exception&) {
    }
    // The session names only the first directory while the task gets the whole list. This relies
    // on a successful resolve giving at least one entry, as front() on an empty vector is
    // undefined.
    auto created = ScanSession::create(state.db.pool(), CreateScanSession{body->project_id, repos->front(), config_text});
    if (!created) return std::unexpected(ScanError(ScanError::Database{created.error()}));
    return std::move(*created);
  });
  auto session = co_await std::move(op);
  if (!session) co_return scans_error(session.error());
  auto executor = co_await boost::asio::this_coro::executor;
  // The task is handed over and not awaited, so the reply goes out while the scan may still be
  // running. The list is moved from here on, and session->id must be read before the session
  // itself is moved into the reply.
  state.background->spawn(executor,
                          services::full_scan::full_scan_task({state.db, session->id, std::move(*repos), config}),
                          "full scan");
  co_return ok(std::move(*session));
}

// Only a running session can be paused; the reply carries no row.
awaitable<http::Response> pause_scan(const AppState& state, http::Request& req) {
  auto changing = scans_change(state, req, {"running"}, "paused", "Cannot pause session in state: ", false);
  co_return co_await std::move(changing);
}

// The one caller that asks for the row, so the client gets the session as stored after the change.
awaitable<http::Response> resume_scan(const AppState& state, http::Request& req) {
  auto changing = scans_change(state, req, {"paused"}, "running", "Cannot resume session in state: ", true);
  co_return co_await std::move(changing);
}

// Both running and paused sessions can be cancelled. A second cancel finds "cancelled", which is
// not in the list, and gets 409.
awaitable<http::Response> cancel_scan(const AppState& state, http::Request& req) {
  auto changing = scans_change(state, req, {"running", "paused"}, "cancelled", "Cannot cancel session in state: ", false);
  co_return co_await std::move(changing);
}

// Progress is worked out from the stored row alone, without asking the background task, so it is
// as fresh as the last write to that row.
awaitable<http::Response> scan_progress(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return scans_find(state, *id); });
  auto session = co_await std::move(op);
  if (!session) co_return scans_error(session.error());
  co_return ok(services::full_scan::ScanProgress::from_session(*session));
}

// These are the same defaults start_full_scan falls back on when a request has no config. Neither
// the state nor the request is needed.
awaitable<http::Response> get_scan_config(const AppState&, http::Request&) {
  co_return ok(ScanConfig::defaults());
}

}  // namespace zq::server::routes::memory
