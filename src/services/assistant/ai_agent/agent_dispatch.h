// What starts an assistant's execution, seen from its callers: one operation
// that creates the execution and starts the assistant's agent in the
// background. Implemented by the assistants' dispatcher; callers hold it
// through this interface so that tests can record the calls. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

namespace zq::services::ai_agent {

enum class DispatchTrigger { manual, scheduled };

class AgentDispatch {
 public:
  virtual ~AgentDispatch() = default;
  // The id of the execution created, or the error's text. A given task type
  // takes the place of the one in the cron job's payload.
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> dispatch(
      std::string assistant_id, std::optional<std::string> cron_job_id, std::optional<std::string> task_type,
      DispatchTrigger trigger) = 0;
};

}  // namespace zq::services::ai_agent
