// AiAgentError: why an assistant's run did not start, each kind with the
// value it names and a fixed English message. A plain value.
#pragma once

#include <string>

namespace zq::services::ai_agent {

struct AiAgentError {
  enum class Kind { AssistantNotFound, AssistantDisabled, UnknownExecutor, ApprovalPending, Database, Executor, Io };
  Kind kind;
  std::string value;  // the id, the executor text, or the underlying error's text

  // "Assistant not found: {}", "Unknown executor: {}", "Executor error: {}", ...
  std::string to_string() const;
};

}  // namespace zq::services::ai_agent
