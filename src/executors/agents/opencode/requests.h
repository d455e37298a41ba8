// The requests the executor sends to its private OpenCode server, each with
// the query parameter "directory" and the client's default headers:
// sessions (create, fork, abort, prompt, server-side command, compaction)
// and the reads behind the slash-command reports. Ids go into the path as one
// percent-encoded segment. Every failure is an I/O ExecutorError whose text
// names the operation; no request retries, and none has a time limit but
// the abort. Any task may call them; they run on the calling task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executors/agents/opencode/server_records.h"
#include "executors/executor_error.h"
#include "utils/net/async_http.h"

namespace zq::executors::agents::opencode {

// One server as a run's requests reach it: the client holding its default
// headers, the address the server printed, the run's directory.
struct ServerEndpoint {
  utils::async_http::Client client;
  std::string base_url;
  std::string directory;
};

template <class T>
using RequestResult = boost::asio::awaitable<std::expected<T, ExecutorError>>;

// A request to `path` under the server's address with the "directory" parameter.
utils::async_http::Request make_request(const ServerEndpoint& server, std::string method, std::string path,
                                        std::optional<std::string> body = std::nullopt);

// "OpenCode <label> failed: HTTP <status> <body>", the body read whole
// ("<failed to read response body>" when it cannot be).
boost::asio::awaitable<ExecutorError> http_status_error(std::string label, utils::async_http::Reply reply);

// The client's error as an I/O error.
ExecutorError client_error(const utils::async_http::Failure& failure);

// One user message; returns once the server has finished the turn.
RequestResult<void> prompt(ServerEndpoint server, std::string session_id, std::string prompt_text,
                           std::optional<ModelSpec> model, std::optional<std::string> agent,
                           std::optional<std::string> variant);

RequestResult<SessionResponse> create_session(ServerEndpoint server);
RequestResult<SessionResponse> fork_session(ServerEndpoint server, std::string session_id);
// Waits at most 800 ms for the head of the answer and drops whatever comes.
boost::asio::awaitable<void> send_abort(ServerEndpoint server, std::string session_id);

RequestResult<std::vector<CommandInfo>> list_commands(ServerEndpoint server);
RequestResult<ConfigResponse> get_config(ServerEndpoint server);
RequestResult<ConfigProvidersResponse> get_config_providers(ServerEndpoint server);
RequestResult<McpStatusMap> get_mcp_status(ServerEndpoint server);
RequestResult<std::vector<AgentInfo>> list_agents(ServerEndpoint server);
RequestResult<std::vector<LspStatus>> get_lsp_status(ServerEndpoint server);
RequestResult<std::vector<FormatterStatus>> get_formatter_status(ServerEndpoint server);
RequestResult<sdk::ProviderListResponse> list_providers(ServerEndpoint server);

RequestResult<void> session_command(ServerEndpoint server, std::string session_id, SessionCommandRequest request);
RequestResult<void> session_summarize(ServerEndpoint server, std::string session_id, SummarizeRequest request);

}  // namespace zq::executors::agents::opencode
