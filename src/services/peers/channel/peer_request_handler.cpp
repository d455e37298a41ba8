#include "services/peers/channel/peer_request_handler.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/project.h"
#include "services/attempts/container/task_deletion.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::services::channel {

namespace {

using boost::asio::awaitable;
using db::models::Task;
using db::models::TaskStatus;
using nlohmann::ordered_json;

using PeerOutcome = std::expected<ordered_json, std::string>;

std::string peer_db_error(const db::DbError& e) { return "db error: " + e.message(); }

// The parser's own words for a text that is no UUID.
std::string peer_uuid_problem(std::string_view text) {
  if (text.size() != 36) return fmt::format("invalid length: expected 36 characters, found {}", text.size());
  return "invalid character or group layout, expected hyphenated hexadecimal";
}

// A required UUID member: "missing {key}" when absent or not a string (also
// when `params` is no object), "invalid {key}: {}" when it does not parse.
std::expected<utils::Uuid, std::string> peer_uuid_param(const ordered_json& params, const char* key) {
  const ordered_json* value = nullptr;
  if (params.is_object()) {
    auto it = params.find(key);
    if (it != params.end()) value = &*it;
  }
  if (!value || !value->is_string()) return std::unexpected(fmt::format("missing {}", key));
  const auto& text = value->get_ref<const std::string&>();
  auto id = utils::Uuid::parse(text);
  if (!id) return std::unexpected(fmt::format("invalid {}: {}", key, peer_uuid_problem(text)));
  return *id;
}

const ordered_json* peer_member(const ordered_json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

std::optional<std::string> peer_string(const ordered_json* value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

awaitable<PeerOutcome> peer_tasks_list(const PeerBoard& board, const ordered_json& params) {
  auto project = peer_uuid_param(params, "project_id");
  if (!project) co_return std::unexpected(project.error());
  auto op = utils::run_blocking([&] { return Task::find_by_project_id_with_attempt_status(board.db, *project); });
  auto tasks = co_await std::move(op);
  if (!tasks) co_return std::unexpected(peer_db_error(tasks.error()));
  co_return utils::json::to_ordered_json(*tasks);
}

awaitable<PeerOutcome> peer_tasks_create(const PeerBoard& board, const ordered_json& params) {
  auto project = peer_uuid_param(params, "project_id");
  if (!project) co_return std::unexpected(project.error());
  auto title = peer_string(peer_member(params, "title"));
  if (!title) co_return std::unexpected(std::string("missing title"));
  db::models::CreateTask data;
  data.project_id = *project;
  data.title = std::move(*title);
  data.description = peer_string(peer_member(params, "description"));
  data.status = TaskStatus::todo;
  auto op = utils::run_blocking([&] { return Task::create(board.db, data, utils::Uuid::new_v4()); });
  auto created = co_await std::move(op);
  if (!created) co_return std::unexpected(peer_db_error(created.error()));
  co_return utils::json::to_ordered_json(*created);
}

// The stored task "task_id" names; none when there is no such row.
awaitable<std::expected<std::optional<Task>, std::string>> peer_task_named(const PeerBoard& board,
                                                                           const ordered_json& params) {
  auto id = peer_uuid_param(params, "task_id");
  if (!id) co_return std::unexpected(id.error());
  auto finding = utils::run_blocking([&] { return Task::find_by_id(board.db, *id); });
  auto found = co_await std::move(finding);
  if (!found) co_return std::unexpected(peer_db_error(found.error()));
  co_return std::move(*found);
}

awaitable<PeerOutcome> peer_tasks_update(const PeerBoard& board, const ordered_json& params) {
  auto naming = peer_task_named(board, params);
  auto found = co_await std::move(naming);
  if (!found) co_return std::unexpected(found.error());
  if (!*found) co_return std::unexpected(std::string("task not found"));
  Task task = std::move(**found);

  if (auto title = peer_string(peer_member(params, "title"))) task.title = std::move(*title);
  // Present: a string replaces, anything else (null too) clears; absent: kept.
  if (auto* description = peer_member(params, "description")) task.description = peer_string(description);
  if (auto status = peer_string(peer_member(params, "status"))) {
    auto parsed = parse_task_status(*status);
    if (!parsed) co_return std::unexpected(parsed.error());
    task.status = *parsed;
  }
  if (auto* planned = peer_member(params, "planned_date")) task.planned_date = peer_string(planned);

  auto writing = utils::run_blocking([&] {
    return Task::update(board.db, task.id, task.project_id, task.title, task.description, task.status,
                        task.parent_workspace_id, task.planned_date, task.planned_time, task.recurrence_rule,
                        task.schedule_executor_profile, task.schedule_repos_json, task.schedule_status);
  });
  auto written = co_await std::move(writing);
  if (!written) {
    if (written.error().kind() == db::DbErrorKind::RowNotFound) co_return std::unexpected(std::string("task not found"));
    co_return std::unexpected(peer_db_error(written.error()));
  }
  co_return utils::json::to_ordered_json(*written);
}

// The board's deletion, so a running agent of the task stops, its worktrees
// go and its subtasks are detached; a task already gone is deleted too.
awaitable<PeerOutcome> peer_tasks_delete(const PeerBoard& board, const ordered_json& params) {
  auto naming = peer_task_named(board, params);
  auto found = co_await std::move(naming);
  if (!found) co_return std::unexpected(found.error());
  if (*found) {
    auto deleting = container::delete_task_and_its_runs(board.containers, *board.background, std::move(**found));
    auto deleted = co_await std::move(deleting);
    if (!deleted) {
      const auto* db_error = std::get_if<db::DbError>(&deleted.error().value);
      if (!db_error) co_return std::unexpected("db error: " + deleted.error().to_string());
      if (db_error->kind() != db::DbErrorKind::RowNotFound) co_return std::unexpected(peer_db_error(*db_error));
    }
  }
  co_return ordered_json{{"deleted", true}};
}

awaitable<PeerOutcome> peer_tasks_counts(const PeerBoard& board) {
  auto op = utils::run_blocking([&] { return Task::count_active(board.db); });
  auto counts = co_await std::move(op);
  if (!counts) co_return std::unexpected(peer_db_error(counts.error()));
  co_return ordered_json{{"in_progress", counts->in_progress}, {"total", counts->total}};
}

awaitable<PeerOutcome> peer_projects_list(const PeerBoard& board) {
  auto op = utils::run_blocking([&] { return db::models::Project::find_all(board.db); });
  auto projects = co_await std::move(op);
  if (!projects) co_return std::unexpected(peer_db_error(projects.error()));
  co_return utils::json::to_ordered_json(*projects);
}

awaitable<PeerOutcome> peer_ready(PeerOutcome outcome) { co_return outcome; }

// The method's operation; what it refers to lives in the caller's frame.
awaitable<PeerOutcome> peer_dispatch(const PeerBoard& board, const std::string& method, const ordered_json& params) {
  if (method == "health") return peer_ready(ordered_json{{"status", "ok"}});
  if (method == "tasks.list") return peer_tasks_list(board, params);
  if (method == "tasks.create") return peer_tasks_create(board, params);
  if (method == "tasks.update") return peer_tasks_update(board, params);
  if (method == "tasks.delete") return peer_tasks_delete(board, params);
  if (method == "tasks.counts") return peer_tasks_counts(board);
  if (method == "projects.list") return peer_projects_list(board);
  return peer_ready(std::unexpected("unknown method: " + method));
}

}  // namespace

std::expected<TaskStatus, std::string> parse_task_status(std::string_view text) {
  const std::string lower = utils::to_lower_unicode(text);
  if (lower == "todo") return TaskStatus::todo;
  if (lower == "inprogress" || lower == "in_progress") return TaskStatus::inprogress;
  if (lower == "inreview" || lower == "in_review") return TaskStatus::inreview;
  if (lower == "done") return TaskStatus::done;
  if (lower == "cancelled") return TaskStatus::cancelled;
  return std::unexpected(fmt::format("unknown task status: {}", text));
}

awaitable<p2p::ResponseFrame> handle_request(PeerBoard board, std::uint64_t id, std::string method,
                                             ordered_json params) {
  spdlog::debug("p2p rpc request id={} method={}", id, method);
  auto answering = peer_dispatch(board, method, params);
  auto outcome = co_await std::move(answering);
  if (!outcome) {
    spdlog::warn("p2p rpc error id={} method={} err={}", id, method, outcome.error());
    co_return p2p::ResponseFrame{id, false, std::nullopt, std::move(outcome.error())};
  }
  co_return p2p::ResponseFrame{id, true, utils::json::Value(std::move(*outcome)), std::nullopt};
}

}  // namespace zq::services::channel
