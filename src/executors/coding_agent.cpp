/*
 * Runs each operation on whichever agent configuration the variant holds, through generic lambdas
 * compiled once per alternative. Operations that only some agents offer are picked at compile time
 * by concepts, and the other agents get a fallback or no effect. The agent's identity comes from
 * the variant's index, so its capabilities, its preconfigured servers and its text follow from the
 * alternative held.
 */
#include "executors/coding_agent.h"

#include <nlohmann/json.hpp>

#include <type_traits>

namespace zq::executors {

std::vector<BaseAgentCapability> capabilities(BaseCodingAgent agent) {
  using enum BaseAgentCapability;
  // There is no default case, so a compiler that checks switches over enumerations can point out
  // an agent added without a list.
  switch (agent) {
    case BaseCodingAgent::CLAUDE_CODE: return {SESSION_FORK, CONTEXT_USAGE};
    case BaseCodingAgent::AMP: return {SESSION_FORK};
    case BaseCodingAgent::GEMINI: return {SESSION_FORK};
    case BaseCodingAgent::CODEX: return {SESSION_FORK, SETUP_HELPER, CONTEXT_USAGE};
    case BaseCodingAgent::OPENCODE: return {SESSION_FORK, CONTEXT_USAGE};
    case BaseCodingAgent::CURSOR_AGENT: return {SETUP_HELPER};
    case BaseCodingAgent::QWEN_CODE: return {SESSION_FORK};
    case BaseCodingAgent::COPILOT: return {};
    case BaseCodingAgent::DROID: return {};
  }
  // Reached only by a value outside the enumeration, which gets no capabilities.
  return {};
}

std::optional<std::filesystem::path> CodingAgent::default_mcp_config_path() const {
  return std::visit([](const auto& config) { return config.default_mcp_config_path(); }, *this);
}

nlohmann::ordered_json CodingAgent::preconfigured_mcp() const { return mcp::preconfigured_mcp(base_agent()); }

boost::asio::awaitable<AvailabilityInfo> CodingAgent::get_availability_info() const {
  // The visit only obtains the awaitable; the waiting happens outside it, because the lambda is
  // not a coroutine.
  auto info = std::visit([](const auto& config) { return config.get_availability_info(); }, *this);
  co_return co_await std::move(info);
}

namespace {

SlashCommandPatches no_discovered_slash_commands() { co_return logs::default_available_slash_commands(); }

}  // namespace

StartResult CodingAgent::spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const {
  // Just one alternative is visited per call, so each captured argument is moved from at most
  // once.
  return std::visit(
      [&](const auto& config) { return config.spawn(std::move(current_dir), std::move(prompt), std::move(env)); },
      *this);
}

StartResult CodingAgent::spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                                         std::optional<std::string> reset_to_message_id, ExecutionEnv env) const {
  return std::visit(
      [&](const auto& config) {
        return config.spawn_follow_up(std::move(current_dir), std::move(prompt), std::move(session_id),
                                      std::move(reset_to_message_id), std::move(env));
      },
      *this);
}

StartResult CodingAgent::spawn_review(std::filesystem::path current_dir, std::string prompt,
                                      std::optional<std::string> session_id, ExecutionEnv env) const {
  return std::visit(
      [&](const auto& config) {
        // The branch not taken is discarded per alternative, so an agent without spawn_review
        // still compiles. The decay strips const and the reference before the concept sees the
        // type. The session test below is an ordinary run-time choice.
        if constexpr (ReviewsItself<std::decay_t<decltype(config)>>)
          return config.spawn_review(std::move(current_dir), std::move(prompt), std::move(session_id),
                                     std::move(env));
        else if (session_id)
          return spawn_follow_up(std::move(current_dir), std::move(prompt), std::move(*session_id), std::nullopt,
                                 std::move(env));
        else
          return spawn(std::move(current_dir), std::move(prompt), std::move(env));
      },
      *this);
}

void CodingAgent::normalize_logs(const std::shared_ptr<utils::MsgStore>& store,
                                 const std::filesystem::path& worktree_path, const utils::Executor& ex) const {
  std::visit([&](const auto& config) { config.normalize_logs(store, worktree_path, ex); }, *this);
}

SlashCommandPatches CodingAgent::available_slash_commands(std::filesystem::path workdir) const {
  // The return type is spelled out because every alternative must give the visit the same type.
  return std::visit(
      [&](const auto& config) -> SlashCommandPatches {
        if constexpr (DiscoversSlashCommands<std::decay_t<decltype(config)>>)
          return config.available_slash_commands(std::move(workdir));
        else
          return no_discovered_slash_commands();
      },
      *this);
}

void CodingAgent::attach_approvals(std::shared_ptr<ExecutorApprovalService> approvals) {
  std::visit(
      [&](auto& config) {
        // The configuration is visited by non-const reference, so the handle lands in this object;
        // copies taken earlier do not get it.
        if constexpr (AsksForApprovals<std::decay_t<decltype(config)>>)
          config.approval_service.service = std::move(approvals);
      },
      *this);
}

void CodingAgent::attach_plan_hand_overs(std::shared_ptr<agents::codex::PlanHandOvers> table) {
  // get_if gives null for the other alternatives, and the table is then released with the
  // parameter.
  if (auto* codex = std::get_if<agents::codex::Codex>(this)) codex->plan_hand_overs.table = std::move(table);
}

std::string_view to_string(const CodingAgent& agent) { return to_string(agent.base_agent()); }

}  // namespace zq::executors
