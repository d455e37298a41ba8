/*
 * Manages the stored settings of the collaboration integration and runs its listing, import, scan
 * and writeback on request. Handlers check path and body first, then either run a database call
 * through blocking() or get a sync service for the project and await it. Model rows and service
 * results are turned into response types before they go out. Database errors go through ApiError,
 * while errors of the sync service become bad requests carrying their own text. The router at the
 * end puts most routes under /collab and two under /integrations.
 */
#include "server/routes/collab.h"

#include <spdlog/spdlog.h>

#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/yunxiao_monitor_config.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/remote/collab/dispatcher.h"
#include "services/remote/collab/yunxiao_sync.h"
#include "utils/json/response.h"

namespace zq::server::routes::collab {

using boost::asio::awaitable;
using db::models::YunxiaoMonitorConfig;
using services::collab::CollabError;
using services::collab::CollabResult;
using services::collab::SyncService;

namespace {

// Copies out only the fields named here, so a field added to the model does not reach clients
// until it is listed. The values are given by position and must keep the order of the response
// type. The row is taken by value so its strings can be moved.
CollabConfigResponse collab_config_response(YunxiaoMonitorConfig c) {
  return CollabConfigResponse{c.id,
                              c.project_id,
                              std::move(c.integration_type),
                              std::move(c.organization_id),
                              std::move(c.space_id),
                              std::move(c.sprint_id),
                              c.scan_enabled,
                              c.scan_interval_secs,
                              std::move(c.target_status),
                              std::move(c.default_executor),
                              c.writeback_enabled};
}

// Uses up the rows: their strings are moved into the responses, and the order is kept.
std::vector<CollabConfigResponse> collab_config_responses(std::vector<YunxiaoMonitorConfig> configs) {
  std::vector<CollabConfigResponse> out;
  out.reserve(configs.size());
  for (auto& c : configs) out.push_back(collab_config_response(std::move(c)));
  return out;
}

// The token's encryption can fail too; neither error's text reaches the client.
ApiError collab_config_error(const db::models::YunxiaoConfigError& e) {
  // A database error keeps its own mapping. What is left is taken to be a credential error, and
  // std::get would throw if the variant ever held a third kind.
  if (const auto* db = std::get_if<db::DbError>(&e)) return ApiError(*db);
  return ApiError::internal(std::get<utils::CredentialError>(e).message());
}

// Answers 400 for whatever went wrong in the sync service and shows its text to the client, unlike
// the configuration errors above.
ApiError collab_error(const CollabError& e) { return ApiError::bad_request(e.to_string()); }

// A new dispatcher is made for each call, from the pool and the client held in the application
// state.
services::collab::CollabDispatcher collab_dispatcher(const AppState& state) {
  return services::collab::CollabDispatcher(state.db.pool(), state.yunxiao);
}

ScanResultResponse collab_scan_response(services::collab::ScanResult r) {
  return ScanResultResponse{r.total_found, r.imported, r.skipped, std::move(r.errors)};
}

awaitable<http::Response> list_configs(const AppState& state, http::Request&) {
  // The lambda refers to state, so the AppState given to the router must outlive the requests it
  // serves.
  auto op = blocking([&state] { return YunxiaoMonitorConfig::find_all(state.db.pool()); });
  auto configs = co_await std::move(op);
  if (!configs) co_return ApiError(configs.error()).into_response();
  co_return ok(collab_config_responses(std::move(*configs)));
}

// The checks before the insert, on a form whose nil project means global;
// a refusal's message, or the database error.
using CollabCreateOutcome = std::expected<YunxiaoMonitorConfig, ApiError>;

// Allows one configuration per project, and one global configuration per integration type. It does
// its lookups and the insert in a single call, so the handler runs it all as one piece of blocking
// work.
CollabCreateOutcome create_collab_config(const db::Pool& pool, db::models::CreateYunxiaoMonitorConfig form) {
  // A nil id becomes no id before any check; otherwise it would be looked up as a project and
  // refused as not found.
  if (form.project_id && form.project_id->is_nil()) form.project_id.reset();
  if (form.project_id) {
    auto project = db::models::Project::find_by_id(pool, *form.project_id);
    if (!project) return std::unexpected(ApiError(project.error()));
    // The result has two layers: the outer one says whether the query worked, the inner one
    // whether a row was found. An empty answer is thus a bad request, not a database error.
    if (!*project) return std::unexpected(ApiError::bad_request("Project not found"));
    auto existing = YunxiaoMonitorConfig::find_by_project_id(pool, *form.project_id);
    if (!existing) return std::unexpected(ApiError(existing.error()));
    if (*existing) return std::unexpected(ApiError::bad_request("Config already exists for this project"));
  } else {
    // Global settings are counted by type, so a global configuration of one type does not block
    // one of another.
    auto globals = YunxiaoMonitorConfig::count_global_by_type(pool, form.integration_type);
    if (!globals) return std::unexpected(ApiError(globals.error()));
    if (*globals > 0)
      return std::unexpected(
          ApiError::bad_request("Global config already exists for integration type: " + form.integration_type));
  }
  auto created = YunxiaoMonitorConfig::create(pool, form);
  // Creating can fail on encryption as well as in the database, so this error needs its own
  // mapping, unlike those of the lookups above.
  if (!created) return std::unexpected(collab_config_error(created.error()));
  return std::move(*created);
}

awaitable<http::Response> create_config(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateYunxiaoMonitorConfig>(req);
  if (!body) co_return std::move(body.error());
  // The form is moved into the closure, which then owns it while the work runs. The closure is not
  // mutable, so the by-value parameter receives a copy that can be changed.
  auto op = blocking([&state, form = std::move(*body)] { return create_collab_config(state.db.pool(), form); });
  auto created = co_await std::move(op);
  if (!created) co_return created.error().into_response();
  // Logged before the row is moved into the response, which would leave these strings without a
  // reliable value.
  spdlog::info("Created collab config (type: {}, space: {})", created->integration_type, created->space_id);
  co_return ok(collab_config_response(std::move(*created)));
}

awaitable<http::Response> get_config(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "config_id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&state, id = *id] { return YunxiaoMonitorConfig::find_by_id(state.db.pool(), id); });
  auto config = co_await std::move(op);
  if (!config) co_return ApiError(config.error()).into_response();
  // A missing configuration is answered with 400 and a message, as in the delete handler.
  if (!*config) co_return ApiError::bad_request("Config not found").into_response();
  co_return ok(collab_config_response(std::move(**config)));
}

awaitable<http::Response> update_config(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "config_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateYunxiaoMonitorConfig>(req);
  if (!body) co_return std::move(body.error());
  // No lookup comes before the update; a failure is mapped from the error the model returns.
  auto op = blocking([&state, id = *id, form = std::move(*body)] {
    return YunxiaoMonitorConfig::update(state.db.pool(), id, form);
  });
  auto updated = co_await std::move(op);
  // Updating can fail on encryption too, so it shares the error mapping of create.
  if (!updated) co_return collab_config_error(updated.error()).into_response();
  spdlog::info("Updated collab config {}", id->to_string());
  co_return ok(collab_config_response(std::move(*updated)));
}

awaitable<http::Response> delete_config(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "config_id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&state, id = *id] { return YunxiaoMonitorConfig::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  // The delete returns the number of rows removed; zero means that the id matched nothing.
  if (*deleted == 0) co_return ApiError::bad_request("Config not found").into_response();
  spdlog::info("Deleted collab config {}", id->to_string());
  co_return ok(utils::Unit{});
}

awaitable<http::Response> toggle_scan_enabled(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "config_id");
  if (!id) co_return std::move(id.error());
  // The body is a bare JSON true or false, not an object with a field.
  auto enabled = http::json_body<bool>(req);
  if (!enabled) co_return std::move(enabled.error());
  // The id and the flag are copied into the closure, so both are still there for the log line
  // below.
  auto op = blocking([&state, id = *id, on = *enabled] {
    return YunxiaoMonitorConfig::set_scan_enabled(state.db.pool(), id, on);
  });
  auto set = co_await std::move(op);
  if (!set) co_return ApiError(set.error()).into_response();
  spdlog::info("Toggled scan for config {}: {}", id->to_string(), *enabled ? "enabled" : "disabled");
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_project_config(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "project_id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&state, id = *id] { return YunxiaoMonitorConfig::find_by_project_id(state.db.pool(), id); });
  auto config = co_await std::move(op);
  if (!config) co_return ApiError(config.error()).into_response();
  // A project without a configuration is a normal answer here: the reply is a success with an
  // empty value, where get_config would refuse.
  std::optional<CollabConfigResponse> out;
  if (*config) out = collab_config_response(std::move(**config));
  co_return ok(std::move(out));
}

awaitable<http::Response> list_global_configs(const AppState& state, http::Request&) {
  auto op = blocking([&state] { return YunxiaoMonitorConfig::find_all_global(state.db.pool()); });
  auto configs = co_await std::move(op);
  if (!configs) co_return ApiError(configs.error()).into_response();
  co_return ok(collab_config_responses(std::move(*configs)));
}

// Reports on global configurations only; those tied to a project do not appear in the status.
awaitable<http::Response> get_integration_status(const AppState& state, http::Request&) {
  auto op = blocking([&state] { return YunxiaoMonitorConfig::find_all_global(state.db.pool()); });
  auto configs = co_await std::move(op);
  if (!configs) co_return ApiError(configs.error()).into_response();
  IntegrationStatusResponse status;
  for (auto& c : *configs) {
    // The type is copied here and moved on the next line. In the other order the list would
    // receive a moved-from string.
    status.configured_types.push_back(c.integration_type);
    status.configs.push_back(IntegrationConfigInfo{c.id, std::move(c.integration_type)});
  }
  co_return ok(std::move(status));
}

// Finds the sync service that fits the project; callers go through here so that the choice is made
// in one place. The caller owns the service and must keep it until its awaited calls are done.
awaitable<CollabResult<std::unique_ptr<SyncService>>> collab_service_for(const AppState& state,
                                                                          utils::Uuid project_id) {
  const services::collab::CollabDispatcher dispatcher = collab_dispatcher(state);
  auto getting = dispatcher.get_sync_service_for_project(project_id);
  // Awaited here rather than handed back to the caller, because the dispatcher is a local of this
  // coroutine and has to live until the lookup ends.
  co_return co_await std::move(getting);
}

awaitable<http::Response> list_workitems(const AppState& state, http::Request& req) {
  auto project_id = http::path_uuid(req, "project_id");
  if (!project_id) co_return std::move(project_id.error());
  // The query is read before a service is looked up, so a malformed request costs no further work.
  auto q = http::query<ListWorkitemsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto getting = collab_service_for(state, *project_id);
  auto service = co_await std::move(getting);
  if (!service) co_return collab_error(service.error()).into_response();
  auto listing = (*service)->list_workitems(*project_id, std::nullopt, q->sprint_id);
  // The service stays in this coroutine's frame while the listing is suspended, as the call runs
  // on the object it points to.
  auto listed = co_await std::move(listing);
  if (!listed) co_return collab_error(listed.error()).into_response();
  utils::PagedData<Workitem> page;
  // The total is the one the listing reports, not a count of the items copied below.
  page.total = listed->total;
  for (auto& w : listed->items)
    page.items.push_back(Workitem{std::move(w.id), std::move(w.subject), std::move(w.description),
                                  std::move(w.status), w.already_imported});
  co_return ok(std::move(page));
}

awaitable<http::Response> list_sprints(const AppState& state, http::Request& req) {
  auto project_id = http::path_uuid(req, "project_id");
  if (!project_id) co_return std::move(project_id.error());
  auto getting = collab_service_for(state, *project_id);
  auto service = co_await std::move(getting);
  if (!service) co_return collab_error(service.error()).into_response();
  // Unlike the work items, sprints come back as a plain list without a total.
  auto listing = (*service)->list_sprints(*project_id);
  auto listed = co_await std::move(listing);
  if (!listed) co_return collab_error(listed.error()).into_response();
  std::vector<Sprint> sprints;
  for (auto& s : *listed) sprints.push_back(Sprint{std::move(s.id), std::move(s.name), std::move(s.status)});
  co_return ok(std::move(sprints));
}

awaitable<http::Response> import_workitems(const AppState& state, http::Request& req) {
  auto body = http::json_body<ImportWorkitemsRequest>(req);
  if (!body) co_return std::move(body.error());
  // The project comes from the body, not the path, so the body has to be read before a service can
  // be chosen.
  auto getting = collab_service_for(state, body->project_id);
  auto service = co_await std::move(getting);
  if (!service) co_return collab_error(service.error()).into_response();
  // The body lives in the coroutine's frame until the end, so the project id and the list of items
  // stay valid while the import is suspended.
  auto importing = (*service)->import_workitems(body->project_id, body->workitem_ids);
  auto imported = co_await std::move(importing);
  if (!imported) co_return collab_error(imported.error()).into_response();
  // Logged while the result is intact; the next statement moves it into the response.
  spdlog::info("Import for project {}: {} imported, {} skipped", body->project_id.to_string(), imported->imported,
               imported->skipped);
  // A success can still carry problems: the result's error list is sent along with the counts, so
  // a client has to read both.
  co_return ok(collab_scan_response(std::move(*imported)));
}

// Takes the same way as the import but sends no list of items; the service is given only the
// project.
awaitable<http::Response> trigger_scan(const AppState& state, http::Request& req) {
  auto body = http::json_body<TriggerScanRequest>(req);
  if (!body) co_return std::move(body.error());
  auto getting = collab_service_for(state, body->project_id);
  auto service = co_await std::move(getting);
  if (!service) co_return collab_error(service.error()).into_response();
  auto scanning = (*service)->scan_project(body->project_id);
  auto scanned = co_await std::move(scanning);
  if (!scanned) co_return collab_error(scanned.error()).into_response();
  spdlog::info("Manual scan for project {}: {} imported, {} skipped", body->project_id.to_string(), scanned->imported,
               scanned->skipped);
  co_return ok(collab_scan_response(std::move(*scanned)));
}

awaitable<http::Response> trigger_writeback(const AppState& state, http::Request& req) {
  auto task_id = http::path_uuid(req, "task_id");
  if (!task_id) co_return std::move(task_id.error());
  // The path names a task, but services are chosen by project, so the task is loaded first to
  // learn which project it belongs to.
  auto finding = blocking([&state, id = *task_id] { return db::models::Task::find_by_id(state.db.pool(), id); });
  auto task = co_await std::move(finding);
  if (!task) co_return ApiError(task.error()).into_response();
  if (!*task) co_return ApiError::bad_request("Task not found").into_response();
  auto getting = collab_service_for(state, (*task)->project_id);
  auto service = co_await std::move(getting);
  if (!service) co_return collab_error(service.error()).into_response();
  // Only the id is handed over; the row loaded above served to find the service.
  auto writing = (*service)->writeback_task(*task_id);
  auto written = co_await std::move(writing);
  if (!written) co_return collab_error(written.error()).into_response();
  // There are two kinds of failure: the call itself returning an error, handled above, and a call
  // that completed but reports no success. The second uses the message it brought, or a fixed text
  // if it has none.
  if (!written->success)
    co_return ApiError::bad_request(written->message.value_or("Writeback failed")).into_response();
  spdlog::info("Manual writeback for task {}", task_id->to_string());
  co_return ok(utils::Unit{});
}

awaitable<http::Response> retry_failed_writebacks(const AppState& state, http::Request&) {
  // No project is given, so there is nothing for the dispatcher to choose by; the service is built
  // directly and lives in this frame during the retry.
  services::collab::YunxiaoSyncService service(state.db.pool(), state.yunxiao);
  auto retrying = service.retry_failed_writebacks();
  auto retried = co_await std::move(retrying);
  if (!retried) co_return collab_error(retried.error()).into_response();
  // A retry in which some writebacks fail is still answered as a success, and the client learns of
  // them from the failed count.
  spdlog::info("Retry failed writebacks: {} succeeded, {} failed out of {}", retried->succeeded, retried->failed,
               retried->total);
  co_return ok(RetryResultResponse{retried->total, retried->succeeded, retried->failed});
}

}  // namespace

// Builds two routers: the inner one holds paths relative to /collab, so "/config" is served as
// "/collab/config", while the outer one adds the /integrations routes beside it.
http::Router router(const AppState& state) {
  http::Router collab;
  collab.get("/config", bind<list_configs>(state)).post("/config", bind<create_config>(state));
  collab.get("/config/{config_id}", bind<get_config>(state))
      .put("/config/{config_id}", bind<update_config>(state))
      .del("/config/{config_id}", bind<delete_config>(state));
  // The fixed last segment sets this apart from the plain update, which uses PUT on the same id.
  collab.put("/config/{config_id}/scan-enabled", bind<toggle_scan_enabled>(state));
  collab.get("/project/{project_id}/config", bind<get_project_config>(state));
  collab.get("/project/{project_id}/workitems", bind<list_workitems>(state));
  collab.get("/project/{project_id}/sprints", bind<list_sprints>(state));
  collab.post("/import", bind<import_workitems>(state));
  collab.post("/scan", bind<trigger_scan>(state));
  // The literal segment first, so "retry" is never read as a task id.
  collab.post("/writeback/retry", bind<retry_failed_writebacks>(state));
  collab.post("/writeback/{task_id}", bind<trigger_writeback>(state));
  http::Router r;
  // The inner router is moved away here, so a new /collab route must be added above this line.
  r.nest("/collab", std::move(collab));
  r.get("/integrations/status", bind<get_integration_status>(state));
  r.get("/integrations/configs", bind<list_global_configs>(state));
  return r;
}

}  // namespace zq::server::routes::collab
