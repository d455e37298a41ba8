/*
 * Builds and sends the OpenCode server requests and turns their outcomes into values or an
 * ExecutorError. Most public calls pick a label and a path, then hand over to a shared coroutine:
 * one for decoded reads, one for opening sessions, one for turns; abort and summarize carry their
 * own flow. make_request shapes the requests and client_error words the transport failures that
 * are reported. The coroutines take their arguments by value, because an awaitable starts when it
 * is awaited, perhaps after the caller's own variables are gone.
 */
#include "executors/agents/opencode/requests.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "executors/agents/opencode/server_limits.h"
#include "utils/json/record.h"
#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

namespace {

namespace ahttp = utils::async_http;
using json = nlohmann::json;

// With id "a/b" and action "fork" the path is "/session/a%2Fb/fork"; an empty action adds no
// trailing slash.
std::string requests_session_path(std::string_view session_id, std::string_view action) {
  std::string path = "/session/" + utils::encode_path_segment(session_id);
  if (!action.empty()) path += "/" + std::string(action);
  return path;
}

template <class T>
std::expected<T, ExecutorError> requests_decode(std::string_view body) {
  auto parsed = utils::json::from_json<T>(body);
  if (!parsed) return std::unexpected(ExecutorError::io(parsed.error().to_string()));
  return std::move(*parsed);
}

// GET with the status rule of the reads, then the body decoded as T.
template <class T>
RequestResult<T> requests_read(ServerEndpoint server, std::string label, std::string path) {
  auto opening = server.client.open(make_request(server, "GET", std::move(path)));
  auto reply = co_await std::move(opening);
  if (!reply) co_return std::unexpected(client_error(reply.error()));
  // The status is judged before the body is decoded, so an error answer does not reach the JSON
  // decoder as a T.
  if (!reply->success()) {
    // The reply is moved away whole; it must not be touched after this.
    auto failing = http_status_error(std::move(label), std::move(*reply));
    auto error = co_await std::move(failing);
    co_return std::unexpected(std::move(error));
  }
  auto reading = reply->text();
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(client_error(body.error()));
  co_return requests_decode<T>(*body);
}

RequestResult<SessionResponse> requests_open_session(ServerEndpoint server, std::string label, std::string path) {
  // Sends an empty JSON object as the body, for create and fork alike.
  auto opening = server.client.open(make_request(server, "POST", std::move(path), "{}"));
  auto reply = co_await std::move(opening);
  if (!reply) co_return std::unexpected(client_error(reply.error()));
  // A refused session is reported by status alone, with the body left unread.
  if (!reply->success())
    co_return std::unexpected(
        ExecutorError::io(fmt::format("OpenCode {} failed: HTTP {}", label, reply->status_text())));
  auto reading = reply->text();
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(client_error(body.error()));
  co_return requests_decode<SessionResponse>(*body);
}

// The answer rule of prompts and server-side commands: an object with
// "info" and "parts" is the finished turn.
RequestResult<void> requests_turn(ServerEndpoint server, std::string label, std::string path, std::string body_json) {
  auto opening = server.client.open(make_request(server, "POST", std::move(path), std::move(body_json)));
  auto reply = co_await std::move(opening);
  if (!reply) co_return std::unexpected(client_error(reply.error()));
  // Status and success are noted first, because the body is read for either outcome and its text
  // goes into the failure message.
  const auto status = reply->status_text();
  const bool success = reply->success();
  auto reading = reply->text();
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(client_error(body.error()));
  if (!success)
    co_return std::unexpected(ExecutorError::io(fmt::format("OpenCode {} failed: HTTP {} {}", label, status, *body)));
  const auto trimmed = utils::trim_whitespace(*body);
  if (trimmed.empty())
    co_return std::unexpected(ExecutorError::io(fmt::format("OpenCode {} returned empty response body", label)));
  json value;
  try {
    // json::parse throws on malformed text; catching it here keeps the failure inside the returned
    // expected.
    value = json::parse(trimmed);
  } catch (const json::exception& e) {
    co_return std::unexpected(ExecutorError::io(e.what()));
  }
  // Checked ahead of the error form: an object holding both keys counts as finished even if it
  // also has a "name". The two values are not inspected.
  if (value.is_object() && value.contains("info") && value.contains("parts")) co_return std::expected<void, ExecutorError>{};
  // A success status can still carry an error object: for session.prompt,
  // {"name":"X","data":{"message":"no"}} becomes "OpenCode session.prompt failed: X: no".
  if (value.is_object() && value.contains("name") && value["name"].is_string()) {
    const json::json_pointer message_at("/data/message");
    // contains guards at, which throws on a missing path; without a string there, the whole
    // trimmed body stands in as the message.
    const std::string message = value.contains(message_at) && value.at(message_at).is_string()
                                    ? value.at(message_at).get<std::string>()
                                    : std::string(trimmed);
    co_return std::unexpected(
        ExecutorError::io(fmt::format("OpenCode {} failed: {}: {}", label, value["name"].get<std::string>(), message)));
  }
  co_return std::unexpected(
      ExecutorError::io(fmt::format("OpenCode {} returned unexpected response: {}", label, trimmed)));
}

}  // namespace

utils::async_http::Request make_request(const ServerEndpoint& server, std::string method, std::string path,
                                        std::optional<std::string> body) {
  utils::async_http::Request request;
  request.method = std::move(method);
  // Plain concatenation adds no separator, so path must bring its leading slash.
  request.url = server.base_url + path;
  request.query = {{"directory", server.directory}};
  request.json_body = std::move(body);
  return request;
}

ExecutorError client_error(const ahttp::Failure& failure) {
  // The detail follows a colon when there is one; an empty detail leaves no dangling colon.
  return ExecutorError::io(failure.detail.empty() ? failure.text() : failure.text() + ": " + failure.detail);
}

boost::asio::awaitable<ExecutorError> http_status_error(std::string label, ahttp::Reply reply) {
  const auto status = reply.status_text();
  auto reading = reply.text();
  auto body = co_await std::move(reading);
  // A body that cannot be read must not hide the status, so a placeholder takes its place.
  co_return ExecutorError::io(fmt::format("OpenCode {} failed: HTTP {} {}", label, status,
                                          body ? *body : std::string("<failed to read response body>")));
}

RequestResult<void> prompt(ServerEndpoint server, std::string session_id, std::string prompt_text,
                           std::optional<ModelSpec> model, std::optional<std::string> agent,
                           std::optional<std::string> variant) {
  PromptRequest body{std::move(model), std::move(agent), std::move(variant), {TextPartInput{"text", std::move(prompt_text)}}};
  // The path and the JSON are built now, before the turn is awaited, so the local body need not
  // outlive this call.
  return requests_turn(std::move(server), "session.prompt", requests_session_path(session_id, "message"),
                       utils::json::to_json(body));
}

RequestResult<SessionResponse> create_session(ServerEndpoint server) {
  return requests_open_session(std::move(server), "session.create", "/session");
}

RequestResult<SessionResponse> fork_session(ServerEndpoint server, std::string session_id) {
  return requests_open_session(std::move(server), "session.fork", requests_session_path(session_id, "fork"));
}

boost::asio::awaitable<void> send_abort(ServerEndpoint server, std::string session_id) {
  auto request = make_request(server, "POST", requests_session_path(session_id, "abort"));
  // Computed when the coroutine starts running, so time spent before it is awaited does not count
  // against the limit. The steady clock keeps it free of wall clock changes.
  request.deadline = std::chrono::steady_clock::now() + server_limits().abort_head;
  auto opening = server.client.open(std::move(request));
  // Whatever came back (or nothing) is dropped with its connection.
  auto ignored = co_await std::move(opening);
  (void)ignored;
}

// The reads from here to list_providers differ in result type, label and path; the type decides
// how the body is decoded.
RequestResult<std::vector<CommandInfo>> list_commands(ServerEndpoint server) {
  return requests_read<std::vector<CommandInfo>>(std::move(server), "command.list", "/command");
}
RequestResult<ConfigResponse> get_config(ServerEndpoint server) {
  return requests_read<ConfigResponse>(std::move(server), "config.get", "/config");
}
RequestResult<ConfigProvidersResponse> get_config_providers(ServerEndpoint server) {
  return requests_read<ConfigProvidersResponse>(std::move(server), "config.providers", "/config/providers");
}
RequestResult<McpStatusMap> get_mcp_status(ServerEndpoint server) {
  return requests_read<McpStatusMap>(std::move(server), "mcp.status", "/mcp");
}
RequestResult<std::vector<AgentInfo>> list_agents(ServerEndpoint server) {
  return requests_read<std::vector<AgentInfo>>(std::move(server), "agent.list", "/agent");
}
RequestResult<std::vector<LspStatus>> get_lsp_status(ServerEndpoint server) {
  return requests_read<std::vector<LspStatus>>(std::move(server), "lsp.status", "/lsp");
}
RequestResult<std::vector<FormatterStatus>> get_formatter_status(ServerEndpoint server) {
  return requests_read<std::vector<FormatterStatus>>(std::move(server), "formatter.status", "/formatter");
}
RequestResult<sdk::ProviderListResponse> list_providers(ServerEndpoint server) {
  return requests_read<sdk::ProviderListResponse>(std::move(server), "provider.list", "/provider");
}

RequestResult<void> session_command(ServerEndpoint server, std::string session_id, SessionCommandRequest request) {
  // Shares requests_turn with prompt, so a change to the accepted answer affects both.
  return requests_turn(std::move(server), "session.command", requests_session_path(session_id, "command"),
                       utils::json::to_json(request));
}

// Unlike a prompt, this does not expect a finished turn as the answer: the status rule of the
// reads applies, and then the body must be a bare JSON boolean.
RequestResult<void> session_summarize(ServerEndpoint server, std::string session_id, SummarizeRequest request) {
  auto opening = server.client.open(
      make_request(server, "POST", requests_session_path(session_id, "summarize"), utils::json::to_json(request)));
  auto reply = co_await std::move(opening);
  if (!reply) co_return std::unexpected(client_error(reply.error()));
  if (!reply->success()) {
    auto failing = http_status_error("session.summarize", std::move(*reply));
    auto error = co_await std::move(failing);
    co_return std::unexpected(std::move(error));
  }
  auto reading = reply->text();
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(client_error(body.error()));
  // The decoding is what counts: a body that is no boolean is an error, and the boolean itself is
  // not used.
  auto decoded = requests_decode<bool>(utils::trim_whitespace(*body));
  if (!decoded) co_return std::unexpected(std::move(decoded.error()));
  co_return std::expected<void, ExecutorError>{};
}

}  // namespace zq::executors::agents::opencode
