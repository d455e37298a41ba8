/*
 * Runs the sync with the Yunxiao open API. Each public coroutine packs its work into one closure,
 * hands it to utils::run_long_blocking and awaits the outcome, so the HTTP and database calls
 * inside may block. Listing, import and write-back share one order: load the project's
 * configuration, resolve the token, then send requests, with the first failure returned as a
 * CollabError. Imports link a new task to its work item by external id, and write-backs follow
 * that link the other way. The writeback status stored on the task is what a later retry goes by.
 */
#include "services/remote/collab/yunxiao_sync.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ctime>
#include <set>

#include "utils/async/runtime.h"
#include "utils/net/http_client.h"
#include "utils/text/charset.h"
#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"

namespace zq::services::collab {

using boost::asio::awaitable;
using db::models::Task;
using db::models::WritebackStatus;
using db::models::YunxiaoMonitorConfig;
using Kind = CollabError::Kind;

namespace {

// Stored as a task's external_source on import and compared again on write-back, so imported tasks
// stay linked only while this text is unchanged.
constexpr std::string_view kYunxiaoSource = "yunxiao";
// Limits how much of an unreadable search reply goes into the error message. A reply with a
// refusing status is quoted whole.
constexpr std::size_t kYunxiaoQuotedBodyBytes = 500;

CollabError yunxiao_database_error(const db::DbError& e) { return CollabError::of(Kind::Database, e.message()); }

// The search: the first page of the space's requirements, tasks and bugs,
// most recently modified first.
struct YunxiaoSearchRequest {
  std::string spaceId;
  std::string category = "Req,Task,Bug";
  std::int64_t perPage = 50;
  std::int64_t page = 1;
  std::string orderBy = "gmtModified";
  std::string sort = "desc";
};
// The member names become the JSON keys, in the order listed here. A field missing from this list
// would not be sent, and renaming one changes the request.
BOOST_DESCRIBE_STRUCT(YunxiaoSearchRequest, (), (spaceId, category, perPage, page, orderBy, sort))

bool yunxiao_ok(long status) { return status >= 200 && status <= 299; }

// One request to the open API; a send failure is a network error. Request
// headers are never logged: one of them is the user's token.
CollabResult<utils::http::Response> yunxiao_send(const YunxiaoEndpoint& endpoint, std::string method,
                                                 const std::string& path, const std::string& token,
                                                 std::optional<std::string> body) {
  utils::http::Request request;
  request.method = std::move(method);
  // The path is appended as it stands, so callers pass a leading slash and percent-encode the
  // variable segments beforehand.
  request.url = endpoint.base_url + path;
  request.headers = {{"User-Agent", "curl/8.7.1"}, {"x-yunxiao-token", token}};
  // A request without a body, such as the sprint listing, goes out without a Content-Type.
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(*body);
  }
  // A reply that takes longer than this comes back as a send failure, and so as Kind::Network.
  request.timeout = endpoint.request_limit;
  auto response = utils::http::send(request);
  // Only a failed exchange is an error here. A reply with a refusing status is returned like any
  // other, so each caller has to check yunxiao_ok before using the body.
  if (!response) return std::unexpected(CollabError::of(Kind::Network, response.error()));
  return std::move(*response);
}

std::string yunxiao_body_text(const utils::http::Response& r) { return utils::decode_text(r.body, r.content_type); }

// A write to one work item (its status or a comment); the reply body is read
// only to quote a refusal: "<failure>: <status> - <body>".
CollabResult<void> yunxiao_workitem_write(const YunxiaoEndpoint& endpoint, std::string method,
                                          const std::string& workitem_id, std::string_view action,
                                          const std::string& token, std::string body, std::string_view failure) {
  // Encoding keeps an id with a slash inside one path segment: "w/1" becomes "w%2F1". The action
  // is added after that unencoded, because its own slash has to stay a separator.
  auto response = yunxiao_send(endpoint, std::move(method),
                               "/oapi/v1/projex/workitems/" + utils::encode_path_segment(workitem_id) +
                                   std::string(action),
                               token, std::move(body));
  if (!response) return std::unexpected(response.error());
  if (!yunxiao_ok(response->status))
    return std::unexpected(CollabError::of(
        Kind::Api, fmt::format("{}: {} - {}", failure, response->status_text(), yunxiao_body_text(*response))));
  return {};
}

}  // namespace

std::string YunxiaoSyncService::build_completion_comment(const Task& task, utils::Timestamp now) {
  // Flooring to whole seconds drops the fraction, so 08:15:30.999 is printed as 08:15:30.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::floor<std::chrono::seconds>(now)));
  std::tm utc{};
  // gmtime_r fills the local struct, where gmtime would use a static one that threads on the
  // blocking pool could overwrite for each other.
  gmtime_r(&seconds, &utc);
  // A four-digit year gives 23 characters, as in "2026-03-01 08:15:30 UTC", so the buffer has room
  // for the text and its terminator.
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return fmt::format(
      "## AI 编码任务完成通知\n\n**任务标题**: {}\n\n**完成时间**: {}\n\n**状态**: 已完成\n\n---\n"
      "_此评论由 Zelqo AI 编码系统自动生成_",
      task.title, when);
}

CollabResult<YunxiaoMonitorConfig> YunxiaoSyncService::load_project_config(const utils::Uuid& project_id) const {
  auto config = YunxiaoMonitorConfig::find_by_project_id(pool_, project_id);
  // The lookup answers in two layers: the outer one fails on a database error, the inner one is
  // empty when the project has no configuration. They become Kind::Database and Kind::Config, so a
  // caller can tell an outage from a missing setup.
  if (!config) return std::unexpected(yunxiao_database_error(config.error()));
  if (!*config) return std::unexpected(CollabError::of(Kind::Config, "Yunxiao not configured for this project"));
  return std::move(**config);
}

CollabResult<std::string> YunxiaoSyncService::resolve_access_token(const YunxiaoMonitorConfig& config) const {
  if (!config.access_token.empty()) return config.access_token;
  // Only the token is borrowed from the global configuration. The organization, the space and the
  // write-back switch remain those of the project, because callers keep using the configuration
  // they passed in.
  auto global = YunxiaoMonitorConfig::find_global_by_type(pool_, config.integration_type);
  if (!global) return std::unexpected(yunxiao_database_error(global.error()));
  if (!*global)
    return std::unexpected(
        CollabError::of(Kind::Config, "No global config found for integration type: " + config.integration_type));
  if ((*global)->access_token.empty())
    return std::unexpected(CollabError::of(Kind::Config, "Global config has no access token"));
  return std::move((*global)->access_token);
}

// list_workitems and import_page both read through this one page, so an item beyond it can be
// neither listed nor imported, even when its id is asked for.
CollabResult<YunxiaoSearchPage> YunxiaoSyncService::search_workitems_api(const YunxiaoMonitorConfig& config,
                                                                        const std::string& token) const {
  YunxiaoSearchRequest search;
  search.spaceId = config.space_id;
  auto response = yunxiao_send(
      endpoint_, "POST",
      "/oapi/v1/projex/organizations/" + utils::encode_path_segment(config.organization_id) + "/workitems:search",
      token, utils::json::to_json(search));
  if (!response) return std::unexpected(response.error());
  const std::string text = yunxiao_body_text(*response);
  // The status is checked before parsing, so an error page is reported with its status and not as
  // an unreadable reply.
  if (!yunxiao_ok(response->status))
    return std::unexpected(
        CollabError::of(Kind::Api, fmt::format("API returned {}: {}", response->status_text(), text)));
  auto page = parse_yunxiao_response(text);
  // The cut backs up to a character boundary: when byte 500 falls inside a two-byte character, 499
  // bytes are quoted, and the message does not end in half a character.
  if (!page)
    return std::unexpected(CollabError::of(
        Kind::Api, fmt::format("Failed to parse response: {}. Body: {}", page.error(),
                               utils::truncate_to_char_boundary(text, kYunxiaoQuotedBodyBytes))));
  return std::move(*page);
}

CollabResult<void> YunxiaoSyncService::update_workitem_status_api(const std::string& token,
                                                                 const std::string& workitem_id,
                                                                 const std::string& field_identifier,
                                                                 const std::string& value) const {
  return yunxiao_workitem_write(endpoint_, "PUT", workitem_id, "/update", token,
                                utils::json::to_json(UpdateRequest{field_identifier, value}),
                                "Failed to update status");
}

CollabResult<void> YunxiaoSyncService::add_workitem_comment_api(const std::string& token,
                                                               const std::string& workitem_id,
                                                               const std::string& content) const {
  return yunxiao_workitem_write(endpoint_, "POST", workitem_id, "/comment", token,
                                utils::json::to_json(CommentRequest{content, "markdown"}), "Failed to add comment");
}

CollabResult<bool> YunxiaoSyncService::import_single_workitem(const utils::Uuid& project_id,
                                                             const YunxiaoWorkitem& workitem,
                                                             bool writeback_enabled) const {
  // The lookup names the source and the item but no project, so an item imported into one project
  // counts as present for the others too.
  auto existing = Task::find_by_external_item(pool_, std::string(kYunxiaoSource), workitem.id);
  if (!existing) return std::unexpected(yunxiao_database_error(existing.error()));
  if (*existing) return false;
  db::models::CreateTask form;
  form.project_id = project_id;
  form.title = workitem.subject;
  form.description = workitem.description;
  form.external_item_id = workitem.id;
  form.external_source = std::string(kYunxiaoSource);
  // Made before the insert, so the write-back update and the log line below can name the row
  // without reading it back.
  const utils::Uuid task_id = utils::Uuid::new_v4();
  auto created = Task::create(pool_, form, task_id);
  // The lookup above and this insert are separate steps, so two imports may both find nothing. The
  // unique constraint then lets one insert through, and the loser's error becomes DuplicateEntry,
  // which import_page counts as a skip.
  if (!created) {
    // Another import linked a task to the item meanwhile.
    if (created.error().message().find("UNIQUE constraint failed") != std::string::npos)
      return std::unexpected(CollabError::of(Kind::DuplicateEntry, workitem.id));
    return std::unexpected(yunxiao_database_error(created.error()));
  }
  // With write-back off the status stays unset. The outcome of this update is dropped: the task
  // exists by now, so the import reports true either way.
  if (writeback_enabled) (void)Task::update_writeback_status(pool_, task_id, WritebackStatus::pending);
  spdlog::info("Imported Yunxiao workitem {} as task {}", workitem.id, task_id.to_string());
  return true;
}

// The shared body of scan_project and import_workitems. Without `chosen` the whole page is
// imported, while an empty list selects nothing and gives a result of zeros.
CollabResult<ScanResult> YunxiaoSyncService::import_page(
    const utils::Uuid& project_id, const std::optional<std::vector<std::string>>& chosen) const {
  auto config = load_project_config(project_id);
  if (!config) return std::unexpected(config.error());
  auto token = resolve_access_token(*config);
  if (!token) return std::unexpected(token.error());
  auto page = search_workitems_api(*config, *token);
  if (!page) return std::unexpected(page.error());

  // These point into page->items, so the page must stay alive and unchanged until the import loop
  // has ended.
  std::vector<const YunxiaoWorkitem*> kept;
  if (chosen) {
    // A set makes a repeated id count once: w2, w9, w1, w2 against a page of w1, w2, w3 keeps two
    // items. An id that is not on the page drops out without an error.
    const std::set<std::string, std::less<>> wanted(chosen->begin(), chosen->end());
    for (const auto& w : page->items)
      if (wanted.contains(w.id)) kept.push_back(&w);
  } else {
    for (const auto& w : page->items) kept.push_back(&w);
  }
  ScanResult result;
  result.total_found = static_cast<std::uint32_t>(kept.size());
  // Each kept item ends in exactly one place, so total_found equals imported plus skipped plus the
  // number of errors. A failed item does not stop those after it.
  for (const YunxiaoWorkitem* w : kept) {
    auto imported = import_single_workitem(project_id, *w, config->writeback_enabled);
    if (imported) {
      // The conditional yields the counter itself, so the increment lands on imported for true and
      // on skipped for false.
      ++(*imported ? result.imported : result.skipped);
    } else if (imported.error().kind == Kind::DuplicateEntry) {
      ++result.skipped;
    } else {
      result.errors.push_back(fmt::format("Failed to import {}: {}", w->id, imported.error().to_string()));
    }
  }
  return result;
}

// Success means that nothing more is to be done, not that something was sent: a task of another
// source and a project with write-back off both return early, with the stored status untouched.
// Errors are returned without being recorded, which is left to the caller.
CollabResult<void> YunxiaoSyncService::writeback_single_task(const Task& task) const {
  // Checked before the source, so a task with no link at all is an error and not a silent skip.
  if (!task.external_item_id)
    return std::unexpected(CollabError::of(Kind::InvalidData, "Task has no external item ID"));
  if (task.external_source != kYunxiaoSource) return {};
  auto config = load_project_config(task.project_id);
  if (!config) return std::unexpected(config.error());
  if (!config->writeback_enabled) {
    spdlog::debug("Writeback disabled for project {}, skipping task {}", task.project_id.to_string(),
                  task.id.to_string());
    return {};
  }
  auto token = resolve_access_token(*config);
  if (!token) return std::unexpected(token.error());
  // The status goes first, and a refusal ends the write-back before a comment is posted. If the
  // comment fails, the item already has its new status, and a retry sends both requests again.
  if (auto status = update_workitem_status_api(*token, *task.external_item_id, "status", "待验收"); !status)
    return status;
  if (auto comment = add_workitem_comment_api(*token, *task.external_item_id,
                                              build_completion_comment(task, utils::now_utc()));
      !comment)
    return comment;
  // Recorded only after both requests were accepted. A database error here is returned like a
  // refused request, so writeback_task then tries to mark the task failed.
  if (auto recorded = Task::update_writeback_status(pool_, task.id, WritebackStatus::success); !recorded)
    return std::unexpected(yunxiao_database_error(recorded.error()));
  spdlog::info("Successfully wrote back task {} to Yunxiao workitem {}", task.id.to_string(), *task.external_item_id);
  return {};
}

awaitable<CollabResult<ListWorkitemsResult>> YunxiaoSyncService::list_workitems(utils::Uuid project_id,
                                                                               std::optional<std::string>,
                                                                               std::optional<std::string>) {
  // The closure holds `this` as a plain pointer, so the service object must outlive the awaited
  // work. The project id is copied in.
  auto listing = utils::run_long_blocking([this, project_id]() -> CollabResult<ListWorkitemsResult> {
    auto config = load_project_config(project_id);
    if (!config) return std::unexpected(config.error());
    auto token = resolve_access_token(*config);
    if (!token) return std::unexpected(token.error());
    auto page = search_workitems_api(*config, *token);
    if (!page) return std::unexpected(page.error());
    ListWorkitemsResult result;
    // The total the parser reports, which may exceed the items on this page.
    result.total = page->total;
    for (auto& w : page->items) {
      // This has to run before the moves below, which take the id out of the item. A database
      // error ends the whole listing, so no item is shown with a guessed already-imported flag.
      auto linked = Task::find_by_external_item(pool_, std::string(kYunxiaoSource), w.id);
      if (!linked) return std::unexpected(yunxiao_database_error(linked.error()));
      result.items.push_back(WorkitemInfo{std::move(w.id), std::move(w.subject), std::move(w.description),
                                          w.status ? std::optional(std::move(w.status->name)) : std::nullopt,
                                          linked->has_value()});
    }
    return result;
  });
  co_return co_await std::move(listing);
}

awaitable<CollabResult<std::vector<SprintInfo>>> YunxiaoSyncService::list_sprints(utils::Uuid project_id) {
  auto listing = utils::run_long_blocking([this, project_id]() -> CollabResult<std::vector<SprintInfo>> {
    auto config = load_project_config(project_id);
    if (!config) return std::unexpected(config.error());
    auto token = resolve_access_token(*config);
    if (!token) return std::unexpected(token.error());
    auto response = yunxiao_send(endpoint_, "GET",
                                 "/oapi/v1/projex/organizations/" + utils::encode_path_segment(config->organization_id) +
                                     "/projects/" + utils::encode_path_segment(config->space_id) + "/sprints",
                                 *token, std::nullopt);
    if (!response) return std::unexpected(response.error());
    const std::string text = yunxiao_body_text(*response);
    if (!yunxiao_ok(response->status))
      return std::unexpected(
          CollabError::of(Kind::Api, fmt::format("API returned {}: {}", response->status_text(), text)));
    auto sprints = parse_yunxiao_sprints(text);
    // Only the parser's message is passed on here; unlike the search, the body is not quoted.
    if (!sprints) return std::unexpected(CollabError::of(Kind::Api, "Failed to parse sprints response: " + sprints.error()));
    std::vector<SprintInfo> out;
    for (auto& s : *sprints) out.push_back(SprintInfo{std::move(s.sprint_id), std::move(s.name), std::move(s.status)});
    return out;
  });
  co_return co_await std::move(listing);
}

awaitable<CollabResult<ScanResult>> YunxiaoSyncService::import_workitems(utils::Uuid project_id,
                                                                        std::vector<std::string> workitem_ids) {
  auto importing = utils::run_long_blocking([this, project_id, ids = std::move(workitem_ids)] {
    // Passing the list fills the optional, so even an empty list means "these ids" and not "the
    // whole page".
    return import_page(project_id, ids);
  });
  co_return co_await std::move(importing);
}

awaitable<CollabResult<ScanResult>> YunxiaoSyncService::scan_project(utils::Uuid project_id) {
  auto scanning = utils::run_long_blocking([this, project_id] {
    auto result = import_page(project_id, std::nullopt);
    // Nothing is logged when the page was empty or when every item failed; in the latter case the
    // failures are found in result->errors.
    if (result && result->imported + result->skipped > 0)
      spdlog::info("Yunxiao scan complete for project {}: {} imported, {} skipped", project_id.to_string(),
                   result->imported, result->skipped);
    return result;
  });
  co_return co_await std::move(scanning);
}

// Failure has two levels. A task that cannot be loaded is the outer error, while a write-back that
// was tried and failed is a value with success false and the reason as its message.
awaitable<CollabResult<WritebackResult>> YunxiaoSyncService::writeback_task(utils::Uuid task_id) {
  auto writing = utils::run_long_blocking([this, task_id]() -> CollabResult<WritebackResult> {
    auto task = Task::find_by_id(pool_, task_id);
    if (!task) return std::unexpected(yunxiao_database_error(task.error()));
    if (!*task) return std::unexpected(CollabError::of(Kind::NotFound, "Task not found"));
    auto written = writeback_single_task(**task);
    // Tasks that were skipped arrive here as well and report success. On the other path the task
    // is marked failed first, which is what brings it within reach of retry_failed_writebacks.
    if (written) return WritebackResult{true, std::nullopt};
    (void)Task::update_writeback_status(pool_, task_id, WritebackStatus::failed);
    return WritebackResult{false, written.error().to_string()};
  });
  co_return co_await std::move(writing);
}

awaitable<CollabResult<RetryResult>> YunxiaoSyncService::retry_failed_writebacks() {
  auto retrying = utils::run_long_blocking([this]() -> CollabResult<RetryResult> {
    auto failed = Task::find_writeback_failed(pool_);
    if (!failed) return std::unexpected(yunxiao_database_error(failed.error()));
    RetryResult result;
    // Counts the tasks passed over below too, so succeeded and failed may add up to less than the
    // total.
    result.total = static_cast<std::uint32_t>(failed->size());
    if (result.total > 0) spdlog::info("Retrying {} failed Yunxiao writebacks", result.total);
    for (const auto& task : *failed) {
      // A task that is no longer, or not yet, done keeps its failed mark and is looked at again by
      // the next retry.
      if (task.status != db::models::TaskStatus::done) continue;
      // This calls the inner step and not writeback_task: a task that fails again already carries
      // the failed mark, so there is nothing to record but the count and a warning.
      auto written = writeback_single_task(task);
      if (written) {
        ++result.succeeded;
      } else {
        ++result.failed;
        spdlog::warn("Retry failed for task {}: {}", task.id.to_string(), written.error().to_string());
      }
    }
    return result;
  });
  co_return co_await std::move(retrying);
}

}  // namespace zq::services::collab
