#include "executors/coding_agent.h"

#include "executors/logs/stderr_processor.h"

#include <nlohmann/json.hpp>

namespace zq::executors {

std::vector<BaseAgentCapability> capabilities(BaseCodingAgent agent) {
  using enum BaseAgentCapability;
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
  return {};
}

std::optional<std::filesystem::path> CodingAgent::default_mcp_config_path() const {
  return std::visit([](const auto& config) { return config.default_mcp_config_path(); }, *this);
}

nlohmann::ordered_json CodingAgent::preconfigured_mcp() const { return mcp::preconfigured_mcp(base_agent()); }

boost::asio::awaitable<AvailabilityInfo> CodingAgent::get_availability_info() const {
  auto info = std::visit([](const auto& config) { return config.get_availability_info(); }, *this);
  co_return co_await std::move(info);
}

void CodingAgent::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path&,
                                 const utils::Executor& ex) const {
  logs::normalize_plain_logs(store, ex);
}

boost::asio::awaitable<std::expected<utils::BoxedStream<logs::JsonPatch>, ExecutorError>>
CodingAgent::available_slash_commands(std::filesystem::path) const {
  co_return logs::default_available_slash_commands();
}

void CodingAgent::attach_approvals(std::shared_ptr<ExecutorApprovalService> approvals) {
  std::visit(
      [&](auto& config) {
        if constexpr (requires { config.approval_service; }) config.approval_service.service = std::move(approvals);
      },
      *this);
}

std::string_view to_string(const CodingAgent& agent) { return to_string(agent.base_agent()); }

}  // namespace zq::executors
