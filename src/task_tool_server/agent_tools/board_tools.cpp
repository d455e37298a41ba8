// The board: projects with their repositories, tasks and their status, task
// dependencies, and the assistant's own context.
#include <nlohmann/json.hpp>

#include "task_tool_server/agent_server.h"
#include "utils/json/value.h"
#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"

namespace zq::task_tool_server {

namespace {

using Json = nlohmann::ordered_json;

// A repository as project creation sends it. create_project uses the project's name as the display
// name.
struct BoardToolsRepository {
  std::string display_name;
  std::string git_repo_path;
};
BOOST_DESCRIBE_STRUCT(BoardToolsRepository, (), (display_name, git_repo_path))

// A general project carries its type; one with a repository leaves it out.
struct BoardToolsGeneralProject {
  std::string name;
  // create_project names this value again, because it fills the struct by position and has to pass
  // something before the repositories.
  std::string project_type = "general";
  std::vector<BoardToolsRepository> repositories;
};
BOOST_DESCRIBE_STRUCT(BoardToolsGeneralProject, (), (name, project_type, repositories))

struct BoardToolsRepoProject {
  std::string name;
  std::vector<BoardToolsRepository> repositories;
};
BOOST_DESCRIBE_STRUCT(BoardToolsRepoProject, (), (name, repositories))

// The local API's task creation record, every member written, ids and times
// as the agent gave them, so that the API judges them.
struct BoardToolsCreateTask {
  std::string project_id;
  std::string title;
  std::string description;
  std::string status = "todo";
  OptionalText parent_workspace_id;
  OptionalTexts image_ids;
  OptionalText external_item_id;
  OptionalText external_source;
  OptionalText planned_date;
  OptionalText planned_time;
  OptionalText recurrence_rule;
  // Stays null in create_task even though the server knows its assistant; the parent workspace and
  // the recurrence source are not filled there either.
  OptionalText assistant_id;
  // This and the next member hold JSON as text inside the JSON body, so their quotes are escaped
  // once more when the body is written.
  OptionalText schedule_executor_profile;
  OptionalText schedule_repos_json;
  OptionalText schedule_status;
  OptionalText recurrence_source_task_id;
};
BOOST_DESCRIBE_STRUCT(BoardToolsCreateTask, (),
                      (project_id, title, description, status, parent_workspace_id, image_ids, external_item_id,
                       external_source, planned_date, planned_time, recurrence_rule, assistant_id,
                       schedule_executor_profile, schedule_repos_json, schedule_status, recurrence_source_task_id))

// The scheduler reads the profile as an ExecutorProfileId's JSON text.
struct BoardToolsExecutorProfile {
  // Written through to_json rather than pasted together, so a quote in the name is escaped:
  // CLAUDE"CODE gives {"executor":"CLAUDE\"CODE"}.
  std::string executor;
};
BOOST_DESCRIBE_STRUCT(BoardToolsExecutorProfile, (), (executor))

struct BoardToolsStatus {
  std::string status;
};
BOOST_DESCRIBE_STRUCT(BoardToolsStatus, (), (status))

// The one member of a stored task the status tool checks.
struct BoardToolsTaskProject {
  std::string project_id;
};
BOOST_DESCRIBE_STRUCT(BoardToolsTaskProject, (), (project_id))

struct BoardToolsContext {
  std::string assistant_id;
  OptionalText execution_id;
  // Empty when the assistant could not be read; the key is still written, as null.
  std::optional<utils::json::Value> assistant;
};
BOOST_DESCRIBE_STRUCT(BoardToolsContext, (), (assistant_id, execution_id, assistant))

// id, name, display_name and path, each copied or null.
Json board_tools_reduced_repository(const Json& repo) {
  // All four keys are set for any input, so a repository that is not an object comes out as four
  // nulls. Members outside the list are dropped.
  Json out = Json::object();
  for (const char* key : {"id", "name", "display_name", "path"}) {
    auto it = repo.is_object() ? repo.find(key) : repo.end();
    out[key] = repo.is_object() && it != repo.end() ? *it : Json(nullptr);
  }
  return out;
}

// The task's member as text (missing or not a string: empty), equal to the
// filter but for ASCII case.
bool board_tools_matches(const Json& task, const char* key, const std::optional<std::string>& filter) {
  // A filter that was not given accepts any entry, even one that is not an object.
  if (!filter) return true;
  std::string text;
  if (task.is_object())
    if (auto it = task.find(key); it != task.end() && it->is_string()) text = it->get<std::string>();
  // The whole text is compared, so "don" does not find "done" but "DONE" does. Since a missing or
  // null member reads as empty, the filter "" finds tasks without a source.
  return utils::ascii_iequals(text, *filter);
}

}  // namespace

// Makes one request for the projects and then one after another for the repositories: three
// projects with string ids mean four requests.
awaitable<mcp::CallOutcome> AgentServer::list_projects() const {
  auto op = send_request<utils::json::Value>(api_request("GET", "/api/projects"));
  auto projects = co_await std::move(op);
  if (!projects) co_return std::move(projects.error());
  // Data that is not a list has nothing to extend and is handed back as it came.
  if (!projects->get().is_array()) co_return success(*projects);
  Json out = Json::array();
  for (const auto& project : projects->get()) {
    auto id = project.is_object() ? project.find("id") : project.end();
    // An entry without a string id has no path to ask for; it is kept unchanged, so the list loses
    // no entry.
    if (!project.is_object() || id == project.end() || !id->is_string()) {
      out.push_back(project);
      continue;
    }
    // The id is data from the API and is encoded like any other: "p/1" is asked for as p%2F1.
    auto repos_op = send_request<std::vector<utils::json::Value>>(api_request(
        "GET", "/api/projects/" + utils::encode_path_segment(id->get<std::string>()) + "/repositories"));
    auto repos = co_await std::move(repos_op);
    Json reduced = Json::array();
    // A failed read leaves this project with an empty list and the loop goes on; one bad project
    // does not cost the agent the others.
    if (repos)
      for (const auto& repo : *repos) reduced.push_back(board_tools_reduced_repository(repo.get()));
    Json copy = project;
    copy["repositories"] = std::move(reduced);  // an existing member keeps its place
    out.push_back(std::move(copy));
  }
  co_return success(utils::json::Value(std::move(out)));
}

awaitable<mcp::CallOutcome> AgentServer::create_project(CreateProjectParams params) const {
  std::string body;
  // Whether a path was given decides the shape: with one, the type is left out; without one, or
  // with null, a general project with no repositories is sent. An empty path counts as given. The
  // name is copied in the first branch because it is used twice.
  if (params.git_repo_path)
    body = utils::json::to_json(BoardToolsRepoProject{
        params.name, {BoardToolsRepository{params.name, std::move(*params.git_repo_path)}}});
  else
    body = utils::json::to_json(BoardToolsGeneralProject{std::move(params.name), "general", {}});
  auto op = pass_on(api_request("POST", "/api/projects", std::move(body)));
  co_return co_await std::move(op);
}

// The API is asked by project alone; status and source are filtered here, on what it returns.
awaitable<mcp::CallOutcome> AgentServer::list_tasks(ListTasksParams params) const {
  auto op = send_request<utils::json::Value>(
      api_request("GET", "/api/tasks?" + utils::encode_form({{"project_id", params.project_id}})));
  auto tasks = co_await std::move(op);
  if (!tasks) co_return std::move(tasks.error());
  // Without a filter the data goes back untouched, and so does data that is not a list, even when
  // a filter was given.
  if ((!params.status && !params.external_source) || !tasks->get().is_array()) co_return success(*tasks);
  Json kept = Json::array();
  // A task has to pass both filters, and the kept ones stay in the API's order.
  for (const auto& task : tasks->get())
    if (board_tools_matches(task, "status", params.status) &&
        board_tools_matches(task, "external_source", params.external_source))
      kept.push_back(task);
  co_return success(utils::json::Value(std::move(kept)));
}

awaitable<mcp::CallOutcome> AgentServer::create_task(CreateTaskParams params) const {
  BoardToolsCreateTask body;
  body.project_id = std::move(params.project_id);
  body.title = std::move(params.title);
  // A missing description is sent as "", while the other optional members go as null.
  body.description = params.description.value_or("");
  body.image_ids = std::move(params.image_ids);
  body.external_item_id = std::move(params.external_item_id);
  body.external_source = std::move(params.external_source);
  body.planned_date = std::move(params.planned_date);
  body.planned_time = std::move(params.planned_time);
  body.recurrence_rule = std::move(params.recurrence_rule);
  // An executor is what puts the task on the schedule: the profile and the "pending" status are
  // set together or both stay null.
  if (params.executor) {
    body.schedule_executor_profile = utils::json::to_json(BoardToolsExecutorProfile{std::move(*params.executor)});
    body.schedule_status = "pending";
  }
  // Independent of the executor: ids without one are still sent, with the status left null. An
  // empty list becomes the text "[]", which differs from null, the value for no list.
  if (params.repo_ids) body.schedule_repos_json = utils::json::to_json(*params.repo_ids);
  auto op = pass_on(api_request("POST", "/api/tasks", utils::json::to_json(body)));
  co_return co_await std::move(op);
}

// The task must be in the project the agent named: an id from another
// project is refused, not changed.
awaitable<mcp::CallOutcome> AgentServer::update_task_status(UpdateTaskStatusParams params) const {
  // Built once for the read and the write, so the task that is checked is the task that is
  // changed.
  const std::string path = "/api/tasks/" + utils::encode_path_segment(params.task_id);
  auto reading = send_request<BoardToolsTaskProject>(api_request("GET", path));
  auto stored = co_await std::move(reading);
  if (!stored) co_return std::move(stored.error());
  // Case is ignored, so a stored "P1" matches "p1". On a mismatch the method returns before the
  // PUT, and the error names both ids, neither of which has been moved yet.
  if (!utils::ascii_iequals(stored->project_id, params.project_id))
    co_return err("Task " + params.task_id + " is not in project " + params.project_id);
  // The status is passed on as given; no list of allowed values is kept here.
  auto op = pass_on(api_request("PUT", path, utils::json::to_json(BoardToolsStatus{std::move(params.status)})));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::add_task_dependency(AddTaskDependencyParams params) const {
  // The parameters are the body themselves, so renaming one of their members changes what the API
  // receives. Those not given go as null.
  auto op = pass_on(api_request("POST", "/api/task-dependencies", utils::json::to_json(params)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::get_task_dependencies(GetTaskDependenciesParams params) const {
  // A query value is form-encoded, so a space becomes "+", unlike the ids in paths, which go
  // through encode_path_segment.
  auto op = pass_on(
      api_request("GET", "/api/task-dependencies?" + utils::encode_form({{"task_id", params.task_id}})));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::remove_task_dependency(RemoveTaskDependencyParams params) const {
  // Takes the id of the dependency itself, not of one of its two tasks.
  auto op = pass_on(api_request("DELETE", "/api/task-dependencies/" + utils::encode_path_segment(params.dependency_id)));
  co_return co_await std::move(op);
}

// Never an error: an assistant that cannot be read is shown as null.
awaitable<mcp::CallOutcome> AgentServer::get_context() const {
  auto op = send_request<utils::json::Value>(
      api_request("GET", "/api/ai-agent/assistants/" + utils::encode_path_segment(assistant_id_)));
  auto assistant = co_await std::move(op);
  std::optional<utils::json::Value> shown;
  // An error is dropped here on purpose of the answer: the two ids come from the server's own
  // members and can be shown without the API.
  if (assistant) shown = std::move(*assistant);
  co_return success(BoardToolsContext{assistant_id_, execution_id_, std::move(shown)});
}

}  // namespace zq::task_tool_server
