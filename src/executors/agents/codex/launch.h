// Starting a Codex run: the app server as a child in its own process group
// with JSON-RPC lines on its standard streams, its output replaced, as the
// orchestration sees it, by the log pipe, and one detached session task that
// attaches the peer, runs the session body (the conversation, or a slash
// command's requests) and turns a failed start into one log record and a
// failure exit. The run's exit signal carries Success only for a completed
// turn or a cancelled run.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "executors/agents/codex/app_server_client.h"
#include "executors/agents/codex/config.h"
#include "executors/agents/codex/conversation.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/output_child.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "utils/json/value.h"

namespace zq::executors::agents::codex {

// What the session runs once the peer is attached; its error ends the start.
// A body that ends the run itself (no turn to wait for) sends on `exit`.
using SessionBody = std::function<boost::asio::awaitable<std::expected<void, ExecutorError>>(
    std::shared_ptr<AppServerClient> client, ExitSignalSender exit)>;

struct UserMessageRequest {
  std::string prompt;  // final: appended texts and language already in it
};
struct ReviewRequest {
  utils::json::Value target;  // the app server's review target
};
using CodexRequest = std::variant<UserMessageRequest, ReviewRequest>;

// The app server's process, leading its own group, with its protocol pipes.
struct AppServerProcess {
  utils::Child child;
  ProtocolPipes pipes;
};
boost::asio::awaitable<std::expected<AppServerProcess, ExecutorError>> start_app_server_process(
    const Codex& config, const std::filesystem::path& current_dir, CommandParts command, const ExecutionEnv& env);

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_app_server(
    Codex config, std::filesystem::path current_dir, CommandParts command, ExecutionEnv env, SessionBody body);

// The conversation: opened, or resumed from a fork of `session_id`'s rollout
// file (a thread forked by the app server, in the thread protocol), then the
// prompt sent or the review started. A version that refuses the opening
// methods ends the run with one error record naming it.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_inner(
    Codex config, std::filesystem::path current_dir, CommandParts command, CodexRequest request, ExecutionEnv env,
    std::optional<std::string> session_id);

// The session operations of a conversation launch, each after "initialize".
boost::asio::awaitable<std::expected<void, ExecutorError>> launch_codex_agent(std::shared_ptr<AppServerClient> client,
                                                                             NewConversationParams params,
                                                                             std::optional<std::string> session_id,
                                                                             std::string prompt);
boost::asio::awaitable<std::expected<void, ExecutorError>> launch_codex_review(std::shared_ptr<AppServerClient> client,
                                                                              NewConversationParams params,
                                                                              std::optional<std::string> session_id,
                                                                              utils::json::Value target);

}  // namespace zq::executors::agents::codex
