// The assistant ("butler") conversation: the task through which the user
// talks to the built-in assistant, and the set-up that makes sure the
// assistant's project, record, task and workspace exist. Pure check;
// AssistantBootstrap implementations are shared and thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "db/db_service.h"
#include "db/models/task.h"

namespace zq::services::ai_agent {

// Titled exactly "大管家对话" with a description that mentions "Chief Butler".
bool is_zelqo_butler_task(const db::models::Task& task);

struct ZelqoBootstrapResult {
  std::string assistant_id;
};

class AssistantBootstrap {
 public:
  virtual ~AssistantBootstrap() = default;
  // Finds or makes the assistant's project, record, task and workspace; the
  // error is a message for the log.
  virtual boost::asio::awaitable<std::expected<ZelqoBootstrapResult, std::string>> ensure_zelqo_bootstrap(
      db::DBService db) = 0;
};

// Stands in until the assistant exists: every bootstrap fails.
class NoAssistantBootstrap final : public AssistantBootstrap {
 public:
  boost::asio::awaitable<std::expected<ZelqoBootstrapResult, std::string>> ensure_zelqo_bootstrap(
      db::DBService db) override;
};

}  // namespace zq::services::ai_agent
