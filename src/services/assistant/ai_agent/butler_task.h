// The assistant ("butler") conversation: the task through which the user
// talks to the built-in assistant, and the set-up that makes sure the
// assistant's project, task, workspace and record exist. Pure check;
// AssistantBootstrap implementations are shared and thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "db/db_service.h"
#include "db/error.h"
#include "db/models/ai_assistant.h"
#include "db/models/task.h"

namespace zq::services::ai_agent {

// Titled exactly "大管家对话" with a description that mentions "Chief Butler".
bool is_zelqo_butler_task(const db::models::Task& task);

// The butler's records; ids as hyphenated UUID text but the assistant's own.
struct ZelqoBootstrapResult {
  std::string project_id;
  std::string task_id;
  std::string workspace_id;
  std::optional<std::string> session_id;  // none until the workspace has a session
  std::string assistant_id;
};
BOOST_DESCRIBE_STRUCT(ZelqoBootstrapResult, (), (project_id, task_id, workspace_id, session_id, assistant_id))

// A database step failed, or the workspace step (its text).
struct ZelqoBootstrapError {
  std::variant<db::DbError, std::string> value;
  // "Database error: …" or "Workspace error: …".
  std::string to_string() const;
};

class AssistantBootstrap {
 public:
  virtual ~AssistantBootstrap() = default;
  // The built-in assistant, found or made.
  virtual boost::asio::awaitable<std::expected<db::models::AiAssistant, db::DbError>> ensure_zelqo_agent(
      db::DBService db) = 0;
  // Finds or makes the butler's project, task, workspace and assistant.
  virtual boost::asio::awaitable<std::expected<ZelqoBootstrapResult, ZelqoBootstrapError>> ensure_zelqo_bootstrap(
      db::DBService db) = 0;
};

}  // namespace zq::services::ai_agent
