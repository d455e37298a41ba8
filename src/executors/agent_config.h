// The contract every agent's configuration meets: one profile variant of
// one agent, an alternative of CodingAgent. It is a plain value, copied for
// every run and equal by its JSON keys alone (the handles a run attaches
// compare equal). JSON: "append_prompt" always, the agent's own keys only
// when set, then the command overrides flattened in; errors name "struct "
// and json_struct_name. Its operations:
// - default_mcp_config_path: where the agent keeps its MCP servers, when it
//   has such a file; get_availability_info: what the machine shows of the
//   agent (a sign-in, an installation, or nothing), from its files only.
// - spawn starts a run on `prompt` in `current_dir`; spawn_follow_up
//   continues the agent's session `session_id`, from the message
//   `reset_to_message_id` when the agent can go back and one is given. Each
//   copies what it needs of the configuration before its first wait, so the
//   configuration may go at once.
// - normalize_logs starts the tasks on `ex` that turn the run's output in
//   `store` into its conversation, and returns at once.
// What only some agents have is stated by the concepts after it.
#pragma once

#include "executors/append_prompt.h"
#include "executors/approval_handle.h"
#include "executors/availability.h"
#include "executors/cmd_overrides.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zq::utils {
class MsgStore;
}

namespace zq::executors {

// What every start of an agent gives.
using StartResult = boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>>;
// The patches that publish an agent's slash commands.
using SlashCommandPatches =
    boost::asio::awaitable<std::expected<utils::BoxedStream<utils::LogMsg::JsonPatch>, ExecutorError>>;

template <class C>
concept AgentConfig = std::equality_comparable<C> &&
    requires(const C& config, std::filesystem::path dir, std::string text, std::optional<std::string> reset,
             ExecutionEnv env, const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
  { C::json_struct_name } -> std::convertible_to<std::string_view>;
  { config.append_prompt } -> std::convertible_to<const AppendPrompt&>;
  { config.cmd } -> std::convertible_to<const CmdOverrides&>;
  { config.default_mcp_config_path() } -> std::same_as<std::optional<std::filesystem::path>>;
  { config.get_availability_info() } -> std::same_as<boost::asio::awaitable<AvailabilityInfo>>;
  { config.spawn(dir, text, env) } -> std::same_as<StartResult>;
  { config.spawn_follow_up(dir, text, text, reset, env) } -> std::same_as<StartResult>;
  { config.normalize_logs(store, dir, ex) } -> std::same_as<void>;
};

// An agent that reviews in its own way; the others review as a follow-up
// in the session when one is given, else as a fresh run.
template <class C>
concept ReviewsItself = requires(const C& config, std::filesystem::path dir, std::string prompt,
                                 std::optional<std::string> session_id, ExecutionEnv env) {
  { config.spawn_review(dir, prompt, session_id, env) } -> std::same_as<StartResult>;
};

// An agent that finds its slash commands for a directory; the others have
// the default list.
template <class C>
concept DiscoversSlashCommands = requires(const C& config, std::filesystem::path dir) {
  { config.available_slash_commands(dir) } -> std::same_as<SlashCommandPatches>;
};

// An agent that asks before using tools: the run attaches its approval
// service here.
template <class C>
concept AsksForApprovals = requires(C& config) {
  { config.approval_service } -> std::same_as<ApprovalHandle&>;
};

}  // namespace zq::executors
