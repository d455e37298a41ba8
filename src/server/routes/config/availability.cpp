// Which agents and editors this machine can run, and an agent's slash
// commands as a live WebSocket stream.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>

#include "executors/profiles/executor_configs.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/reply.h"
#include "server/routes/config/handlers.h"
#include "server/routes/config/slash_commands_session.h"
#include "services/app/config/editor/editor_command.h"
#include "utils/async/log_msg.h"

namespace zq::server::routes::config {

using executors::AvailabilityInfo;
using executors::BaseCodingAgent;
using services::config::EditorType;

struct CheckAgentAvailabilityQuery {
  BaseCodingAgent executor{};
};
BOOST_DESCRIBE_STRUCT(CheckAgentAvailabilityQuery, (), (executor))

struct CheckEditorAvailabilityQuery {
  EditorType editor_type{};
};
BOOST_DESCRIBE_STRUCT(CheckEditorAvailabilityQuery, (), (editor_type))

struct CheckEditorAvailabilityResponse {
  bool available = false;
};
BOOST_DESCRIBE_STRUCT(CheckEditorAvailabilityResponse, (), (available))

struct AgentAvailabilityEntry {
  BaseCodingAgent executor{};
  AvailabilityInfo availability;
};
BOOST_DESCRIBE_STRUCT(AgentAvailabilityEntry, (), (executor, availability))

struct AgentSlashCommandsStreamQuery {
  // Both ids may be absent; they are passed on to the container service as they came.
  BaseCodingAgent executor{};
  std::optional<utils::Uuid> workspace_id;
  std::optional<utils::Uuid> repo_id;
};
BOOST_DESCRIBE_STRUCT(AgentSlashCommandsStreamQuery, (), (executor, workspace_id, repo_id))

namespace {

// The agent is held by reference across the wait, so the caller must keep it alive until this
// finishes. Both callers await it while the agent is still a local of theirs.
awaitable<AvailabilityInfo> probe(const executors::CodingAgent& agent) {
  auto op = agent.get_availability_info();
  co_return co_await std::move(op);
}

// Parameters are taken by value because the body first runs when the result is awaited, by which
// time the caller's own copies have been moved from. The coroutine frame keeps the service and the
// query alive.
awaitable<SlashCommandsAnswer> ask_for_slash_commands(std::shared_ptr<services::container::ContainerService> containers,
                                                     AgentSlashCommandsStreamQuery q) {
  auto op = containers->available_agent_slash_commands(executors::ExecutorProfileId::for_agent(q.executor), q.workspace_id,
                                                       q.repo_id);
  co_return co_await std::move(op);
}

awaitable<void> slash_commands_session(std::shared_ptr<services::container::ContainerService> containers,
                                       AgentSlashCommandsStreamQuery q, std::shared_ptr<http::WebSocket> socket) {
  // The question is handed over as an awaitable that hasn't started; it runs once
  // forward_slash_commands awaits it.
  co_await forward_slash_commands(std::move(socket), ask_for_slash_commands(std::move(containers), std::move(q)));
}

}  // namespace

awaitable<http::Response> check_editor_availability(const AppState&, http::Request& req) {
  auto q = http::query<CheckEditorAvailabilityQuery>(req);
  if (!q) co_return std::move(q.error());
  // Only the editor type is known here, so the other three settings are left empty.
  auto op = services::config::editor::check_availability({q->editor_type, std::nullopt, std::nullopt, std::nullopt});
  const bool available = co_await std::move(op);
  co_return ok(CheckEditorAvailabilityResponse{available});
}

awaitable<http::Response> check_agent_availability(const AppState&, http::Request& req) {
  auto q = http::query<CheckAgentAvailabilityQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto agent = executors::ExecutorConfigs::get_cached().get_coding_agent(executors::ExecutorProfileId::for_agent(q->executor));
  // A profile that yields no agent is reported as not found in a normal reply, not as a refused
  // request.
  if (!agent) co_return ok(AvailabilityInfo{executors::NotFound{}});
  auto op = probe(*agent);
  co_return ok(co_await std::move(op));
}

awaitable<http::Response> get_available_agents(const AppState&, http::Request&) {
  // A local copy, so the loop walks the same set of profiles even though it suspends at each
  // probe.
  const auto profiles = executors::ExecutorConfigs::get_cached();
  std::vector<AgentAvailabilityEntry> found;
  for (const auto& [name, variants] : profiles.executors) {
    const auto agent = profiles.get_coding_agent(executors::ExecutorProfileId::for_agent(name));
    if (!agent) continue;
    auto op = probe(*agent);
    // Probes run one after another, so the reply takes the sum of their times. Only agents
    // reported as not found are dropped; every other state is listed.
    auto availability = co_await std::move(op);
    if (!std::holds_alternative<executors::NotFound>(availability)) found.push_back({name, std::move(availability)});
  }
  // Sorted by printed name so that the reply doesn't depend on the order of the profile map:
  // CLAUDE_CODE comes before CODEX.
  std::ranges::sort(found, {}, [](const AgentAvailabilityEntry& e) { return executors::to_string(e.executor); });
  co_return ok(std::move(found));
}

awaitable<http::Response> stream_agent_slash_commands_ws(const AppState& state, http::Request& req) {
  // Checked before the query, so a plain GET is refused for not being an upgrade even when its
  // parameters are wrong too.
  if (auto upgrade = http::check_upgrade(req); !upgrade) co_return std::move(upgrade.error());
  auto q = http::query<AgentSlashCommandsStreamQuery>(req);
  if (!q) co_return std::move(q.error());
  // The session outlasts this handler, so it gets its own share of the container service and a
  // copy of the query, never a reference to the request. The socket is the one argument left to
  // fill in.
  co_return http::upgrade(std::bind_front(&slash_commands_session, state.containers, *q));
}

}  // namespace zq::server::routes::config
