/*
 * Recognises the butler's task by its title and description, and turns a bootstrap error into text
 * with a prefix for its kind.
 */
#include "services/assistant/ai_agent/butler_task.h"

namespace zq::services::ai_agent {

bool is_zelqo_butler_task(const db::models::Task& task) {
  return task.title == "大管家对话" && task.description && task.description->find("Chief Butler") != std::string::npos;
}

std::string ZelqoBootstrapError::to_string() const {
  // The variant has two alternatives, so when this test fails the value is the workspace text and
  // `std::get` below finds it.
  if (const auto* db = std::get_if<db::DbError>(&value)) return "Database error: " + db->to_string();
  return "Workspace error: " + std::get<std::string>(value);
}

}  // namespace zq::services::ai_agent
