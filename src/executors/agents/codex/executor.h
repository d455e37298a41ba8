// The Codex prompt dispatch: every prompt of a run or follow-up either runs
// one of the slash commands Codex answers here (/init, /status, /mcp,
// /compact) or is composed into the user message of an ordinary
// conversation. Answers that need no agent come from a placeholder child
// whose log receives them as Codex event lines.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "executors/agents/codex/config.h"
#include "executors/agents/codex/slash_commands.h"
#include "executors/log_writer.h"

namespace zq::executors::agents::codex {

using SpawnResult = std::expected<SpawnedChild, ExecutorError>;

boost::asio::awaitable<SpawnResult> dispatch_prompt(Codex config, std::filesystem::path current_dir,
                                                    std::string prompt, std::optional<std::string> session_id,
                                                    ExecutionEnv env);

// The prompt with the appended text, the detected verification block and,
// in plan mode unless the prompt starts with a slash, the plan-mode rules.
std::string compose_codex_prompt(const Codex& config, std::string_view prompt, const RepoContext& repo);

boost::asio::awaitable<SpawnResult> spawn_with_prompt(Codex config, std::filesystem::path current_dir,
                                                      std::string prompt, std::optional<std::string> session_id,
                                                      ExecutionEnv env);

struct StaticMessage {
  std::string text;
};
struct StaticError {
  std::string text;
};
using StaticReply = std::variant<StaticMessage, StaticError>;

// The reply written by a placeholder child as one "agent_message" or "error"
// event; Success once written, Failure when the write failed.
boost::asio::awaitable<SpawnResult> spawn_static_reply_helper(StaticReply reply);

// One line {"method":"codex/event","params":{"msg":event}}; a
// "session_configured" event loses its initial messages.
boost::asio::awaitable<std::expected<void, ExecutorError>> emit_codex_event(nlohmann::ordered_json event,
                                                                           LogWriter& writer);

// An app server that runs the command's requests in place of a conversation
// (only /mcp has any).
boost::asio::awaitable<SpawnResult> handle_app_server_slash_command(Codex config, CodexSlashCommand command,
                                                                    std::filesystem::path current_dir,
                                                                    ExecutionEnv env);

// The /status answer: the configuration, or the session's last turn settings
// and token usage from its rollout file. The error is the I/O error of
// finding or reading that file.
std::expected<std::string, ExecutorError> status_report(const Codex& config,
                                                        const std::optional<std::string>& session_id);

}  // namespace zq::executors::agents::codex
