/*
 * Builds the table of tools an agent can call, binds each one to a server method, and fits the
 * table and the instructions to the workspace found at start-up. The constructor registers the
 * full set without sending a request. `init` then loads the context and, if there is none, takes
 * `get_context` out again. It therefore has to finish before the table or the instructions are
 * handed out. A call enters through a table handler, which passes its parameters to a member
 * coroutine that yields the outcome.
 */
#include "task_tool_server/task_server.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <vector>

#include "db/models/repo.h"
#include "task_tool_server/mcp/json_schema.h"
#include "task_tool_server/tool_params.h"

namespace zq::task_tool_server {

namespace {

using Json = nlohmann::ordered_json;

// This text is sent with or without a context, so it does not mention `get_context`, which may be
// absent. The tests pin its length at 871 bytes, so an edit here needs the same change there.
constexpr std::string_view kBaseInstructions =
    "A task and project management server. If you need to create or update tickets or issues then use these "
    "tools. Most of them absolutely require that you pass the `project_id` of the project that you are currently "
    "working on. You can get project ids by using `list projects`. Call `list_issues` to fetch the `issue_ids` of "
    "all the issues in a project. TOOLS: 'list_organizations', 'list_projects', 'list_issues', 'create_issue', "
    "'start_workspace_session', 'get_issue', 'update_issue', 'delete_issue', 'list_repos', 'get_repo', "
    "'update_setup_script', 'update_cleanup_script', 'update_dev_server_script', 'pageindex_search'. Make sure to "
    "pass `project_id`, `issue_id`, or `repo_id` where required. You can use list tools to get the available ids. "
    "Use 'pageindex_search' with a natural language query to search the code knowledge graph for relevant "
    "modules, files, and symbols.";

// Goes in front of the base instructions only when a context was loaded. Its 114 bytes are pinned
// by the tests as well.
constexpr std::string_view kContextNote =
    "Use 'get_context' to fetch project/issue/workspace metadata for the active Zelqo workspace session when "
    "available.";

constexpr std::string_view kPageIndexSearchDescription =
    "Search the PageIndex code knowledge graph using natural language. Returns relevant modules, files, and code "
    "symbols with summaries, file paths, and line ranges.\n"
    "\n"
    "**USAGE GUIDE:**\n"
    "1. **Query tips**: Use descriptive phrases ('authentication middleware', 'task creation API'), not single "
    "keywords or file names.\n"
    "2. **Results structure**: Each result node includes `file_path`, `start_line`, `end_line`, `title`, and "
    "`summary`.\n"
    "3. **Reading code**: Use `file_path` with line range [start_line, end_line] to read ONLY the relevant symbol "
    "definition. Do NOT read the entire file.\n"
    "Example: Read(file_path, offset=start_line, limit=end_line-start_line+1)\n"
    "4. **Large symbols** (end_line - start_line > 100): Read just the first 30 lines for signature and key "
    "logic, then read more only if needed.\n"
    "5. **Token efficiency**: Check `summary` first \u2014 if it answers your question, skip reading the source.\n"
    "6. **Cross-module search**: The tool automatically searches across all indexed modules and returns results "
    "from the most relevant ones.";

}  // namespace

// The base class and the tool table are fully built before the body runs, so the handlers can be
// registered here. The context stays empty until `init`.
TaskServer::TaskServer(std::string base_url, std::chrono::milliseconds request_limit)
    : LocalApiClient(std::move(base_url), request_limit) {
  add_tools();
}

// The handlers capture `this`, so the server must outlive the table's use and stay at its address;
// the deleted copy operations keep it from being copied or moved. Sixteen tools are registered,
// and the tests check that number.
void TaskServer::add_tools() {
  // Registered before it is known whether a context exists. Its handler reads the context
  // unchecked and relies on `init` removing the tool when there is none.
  tools_.add(mcp::Tool{"get_context",
                       "Return project, issue, and workspace metadata for the current workspace session context.",
                       mcp::empty_object_schema(), [this](const Json&) { return get_context(); }});
  tools_.add(mcp::typed_tool<McpCreateIssueRequest>(
      "create_issue",
      "Create a new issue in a project. `project_id` is optional if running inside a workspace linked to a remote "
      "project.",
      [this](McpCreateIssueRequest p) { return create_issue(std::move(p)); }));
  tools_.add(mcp::typed_tool<McpListProjectsRequest>("list_projects", "List all the available projects",
                                          [this](McpListProjectsRequest p) {
                                            return list_projects(p.organization_id.value);
                                          }));
  tools_.add(mcp::Tool{"list_organizations", "List all the available organizations", mcp::empty_object_schema(),
                       [this](const Json&) { return list_organizations(); }});
  // The request type supplies both the input schema and the parameter parsing; the handler then
  // ignores the parsed value.
  tools_.add(mcp::Tool{"list_repos", "List all repositories.", mcp::input_schema<ListReposRequest>(),
                       mcp::with_parameters<ListReposRequest>([this](ListReposRequest) { return list_repos(); })});
  tools_.add(mcp::typed_tool<GetRepoRequest>(
      "get_repo",
      "Get detailed information about a repository including its scripts. Use `list_repos` to find available repo "
      "IDs.",
      [this](GetRepoRequest p) { return get_repo(p.repo_id.value); }));
  tools_.add(mcp::typed_tool<UpdateSetupScriptRequest>(
      "update_setup_script",
      "Update a repository's setup script. The setup script runs when initializing a workspace.",
      [this](UpdateSetupScriptRequest p) {
        // The three script tools share one method and differ only in this field name. The method
        // takes it as a view and is a coroutine, so the name must outlive every suspension; a
        // string literal does, a temporary string would not.
        return update_repo_script(p.repo_id.value, "setup_script", std::move(p.script));
      }));
  tools_.add(mcp::typed_tool<UpdateCleanupScriptRequest>(
      "update_cleanup_script",
      "Update a repository's cleanup script. The cleanup script runs when tearing down a workspace.",
      [this](UpdateCleanupScriptRequest p) {
        return update_repo_script(p.repo_id.value, "cleanup_script", std::move(p.script));
      }));
  tools_.add(mcp::typed_tool<UpdateDevServerScriptRequest>(
      "update_dev_server_script",
      "Update a repository's dev server script. The dev server script starts the development server for the "
      "repository.",
      [this](UpdateDevServerScriptRequest p) {
        return update_repo_script(p.repo_id.value, "dev_server_script", std::move(p.script));
      }));
  tools_.add(mcp::typed_tool<McpListIssuesRequest>(
      "list_issues",
      "List all the issues in a project. `project_id` is optional if running inside a workspace linked to a "
      "remote project.",
      [this](McpListIssuesRequest p) { return list_issues(std::move(p)); }));
  tools_.add(mcp::typed_tool<StartWorkspaceSessionRequest>(
      "start_workspace_session",
      "Start a new workspace session. A local task is auto-created under the first available project.",
      [this](StartWorkspaceSessionRequest p) { return start_workspace_session(std::move(p)); }));
  tools_.add(mcp::typed_tool<McpLinkWorkspaceRequest>(
      "link_workspace",
      "Link an existing workspace to a remote issue. This associates the workspace with the issue for tracking.",
      [this](McpLinkWorkspaceRequest p) { return link_workspace(p.workspace_id.value, p.issue_id.value); }));
  tools_.add(mcp::typed_tool<McpUpdateIssueRequest>(
      "update_issue",
      "Update an existing issue's title, description, or status. `issue_id` is required. `title`, `description`, "
      "and `status` are optional.",
      [this](McpUpdateIssueRequest p) { return update_issue(std::move(p)); }));
  tools_.add(mcp::typed_tool<McpDeleteIssueRequest>("delete_issue", "Delete an issue. `issue_id` is required.",
                                         [this](McpDeleteIssueRequest p) { return delete_issue(p.issue_id.value); }));
  tools_.add(mcp::typed_tool<McpGetIssueRequest>(
      "get_issue",
      "Get detailed information about a specific issue. You can use `list_issues` to find issue IDs. `issue_id` "
      "is required.",
      [this](McpGetIssueRequest p) { return get_issue(p.issue_id.value); }));
  // The description is kept as a view, so a string is made from it here.
  tools_.add(mcp::typed_tool<McpPageIndexSearchRequest>(
      "pageindex_search", std::string(kPageIndexSearchDescription),
      [this](McpPageIndexSearchRequest p) { return pageindex_search(std::move(p)); }));
}

// To be run once, before serving starts. Tool calls read the context and the table without locks,
// which holds only while nothing changes them afterwards.
awaitable<void> TaskServer::init() {
  auto op = fetch_context_at_startup();
  context_ = co_await std::move(op);
  if (!context_) {
    // Leaves fifteen tools. The removal also protects `get_context` from reading an empty
    // optional.
    tools_.remove("get_context");
    spdlog::debug("Zelqo context not available, get_context tool will not be registered");
  } else {
    spdlog::info("Zelqo context loaded, get_context tool available");
  }
}

// The text is put together from the current context on each call, so asking before `init` gives
// only the base instructions. With a context it is 114 + 1 + 871 = 986 bytes long.
mcp::ServerInfo TaskServer::info() const {
  std::string instructions(kBaseInstructions);
  if (context_) instructions = std::string(kContextNote) + " " + instructions;
  return mcp::ServerInfo{"zelqo", "1.0.0", std::move(instructions)};
}

// Requires a loaded context, as reading an empty optional is undefined. The tool table keeps this
// rule after `init`: the tool is listed only when the context is set.
awaitable<mcp::CallOutcome> TaskServer::get_context() const { co_return success(*context_); }

}  // namespace zq::task_tool_server
