// The butler's records, found or made: the built-in assistant
// "__zelqo_agent__" (or "__chief_agent__"), and the hidden project
// "Zelqo Butler" with its task "大管家对话" and a pinned workspace. One object
// per deployment, shared by every caller (the butler task's start, the
// bootstrap and chat routes): its lock serialises them, so that two first
// calls at once make each record once. Thread-safe.
#pragma once

#include "services/assistant/ai_agent/butler_task.h"
#include "utils/async/async_mutex.h"

namespace zq::services::ai_agent {

inline constexpr std::string_view kZelqoAgentName = "__zelqo_agent__";
inline constexpr std::string_view kChiefAgentName = "__chief_agent__";

class ZelqoBootstrap final : public AssistantBootstrap {
 public:
  boost::asio::awaitable<std::expected<db::models::AiAssistant, db::DbError>> ensure_zelqo_agent(
      db::DBService db) override;
  boost::asio::awaitable<std::expected<ZelqoBootstrapResult, ZelqoBootstrapError>> ensure_zelqo_bootstrap(
      db::DBService db) override;

 private:
  // Held for the whole of either operation; never taken twice by one.
  utils::AsyncMutex lock_;
};

}  // namespace zq::services::ai_agent
