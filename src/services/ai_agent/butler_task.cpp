/*
 * Recognises the assistant's task by its text alone, and supplies the bootstrap that fails with a
 * fixed message.
 */
#include "services/ai_agent/butler_task.h"

namespace zq::services::ai_agent {

bool is_zelqo_butler_task(const db::models::Task& task) {
  // The description is tested for presence before it is dereferenced.
  return task.title == "大管家对话" && task.description && task.description->find("Chief Butler") != std::string::npos;
}

boost::asio::awaitable<std::expected<ZelqoBootstrapResult, std::string>> NoAssistantBootstrap::ensure_zelqo_bootstrap(
    db::DBService) {
  co_return std::unexpected(std::string("the assistant is not available in this build"));
}

}  // namespace zq::services::ai_agent
