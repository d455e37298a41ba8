// The task tool set: the tools that reach the local API of zelqo-desktop for
// a coding agent. One per process; built by the constructor, completed by
// `init` (the start-up workspace context), read-only while it is served, so
// concurrent tool calls share it without locks. Its requests go through the
// shared request path.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "task_tool_server/backend_url.h"
#include "task_tool_server/local_api_client.h"
#include "task_tool_server/mcp/stdio_server.h"
#include "task_tool_server/mcp/tool.h"
#include "task_tool_server/tool_params.h"
#include "task_tool_server/tool_results.h"
#include "utils/async/runtime.h"
#include "utils/net/http_client.h"

namespace zq::remote_records {
struct Issue;
struct ProjectStatus;
}  // namespace zq::remote_records

namespace zq::task_tool_server {

class TaskServer : public LocalApiClient {
 public:
  explicit TaskServer(std::string base_url, std::chrono::milliseconds request_limit = kApiRequestLimit);
  TaskServer(const TaskServer&) = delete;
  TaskServer& operator=(const TaskServer&) = delete;

  // Loads the start-up context; without one `get_context` leaves the table.
  awaitable<void> init();

  // The three start-up requests; none fails, a problem only leaves a gap.
  awaitable<std::optional<McpContext>> fetch_context_at_startup() const;
  struct RemoteWorkspaceLink {
    Uuid project_id;
    std::optional<Uuid> issue_id;
  };
  awaitable<std::optional<RemoteWorkspaceLink>> fetch_remote_workspace_context(const Uuid& workspace_id) const;
  awaitable<std::optional<Uuid>> fetch_remote_organization_id(const Uuid& project_id) const;

  mcp::ServerInfo info() const;
  const mcp::ToolTable& tools() const { return tools_; }
  const std::optional<McpContext>& context() const { return context_; }

 private:
  // One start-up request: the data of an accepted reply, else nothing.
  template <class T>
  awaitable<std::optional<T>> fetch_at_startup(std::string path, std::chrono::milliseconds head_limit,
                                               bool require_success) const;

  awaitable<mcp::CallOutcome> get_context() const;

  // Repositories (tools/repo_tools.cpp).
  awaitable<mcp::CallOutcome> list_repos() const;
  awaitable<mcp::CallOutcome> get_repo(Uuid repo_id) const;
  awaitable<mcp::CallOutcome> update_repo_script(Uuid repo_id, std::string_view field, std::string script) const;

  // The shared service's organizations and projects, workspace links
  // (tools/organization_tools.cpp).
  awaitable<mcp::CallOutcome> list_organizations() const;
  awaitable<mcp::CallOutcome> list_projects(Uuid organization_id) const;
  awaitable<mcp::CallOutcome> link_workspace(Uuid workspace_id, Uuid issue_id) const;
  awaitable<std::expected<void, ToolFailure>> link_workspace_to_issue(Uuid workspace_id, Uuid issue_id) const;

  // Issues of the shared service (tools/issue_tools.cpp).
  awaitable<mcp::CallOutcome> list_issues(McpListIssuesRequest params) const;
  awaitable<mcp::CallOutcome> get_issue(Uuid issue_id) const;
  awaitable<mcp::CallOutcome> create_issue(McpCreateIssueRequest params) const;
  awaitable<mcp::CallOutcome> update_issue(McpUpdateIssueRequest params) const;
  awaitable<mcp::CallOutcome> delete_issue(Uuid issue_id) const;
  std::expected<Uuid, ToolFailure> resolve_project_id(const std::optional<ToolUuid>& project_id) const;
  awaitable<std::expected<std::vector<remote_records::ProjectStatus>, ToolFailure>> fetch_project_statuses(
      Uuid project_id) const;
  awaitable<IssueDetails> build_issue_details(const remote_records::Issue& issue) const;
  // Tag mentions replaced by the local tags' contents (tools/tag_mentions.cpp).
  awaitable<std::string> expand_tag_mentions(std::string text) const;

  // A new task with a running agent (tools/workspace_session_tool.cpp).
  awaitable<mcp::CallOutcome> start_workspace_session(StartWorkspaceSessionRequest params) const;

  // The code knowledge graph (tools/code_search_tool.cpp).
  awaitable<mcp::CallOutcome> pageindex_search(McpPageIndexSearchRequest params) const;

  void add_tools();

  mcp::ToolTable tools_;
  std::optional<McpContext> context_;  // set once, by init
};

}  // namespace zq::task_tool_server
