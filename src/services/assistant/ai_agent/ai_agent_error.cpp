/*
 * Turns a refused or failed start into the one-line English message callers see, by putting a
 * fixed prefix for its kind before the stored value.
 */
#include "services/assistant/ai_agent/ai_agent_error.h"

namespace zq::services::ai_agent {

std::string AiAgentError::to_string() const {
  switch (kind) {
    case Kind::AssistantNotFound:
      return "Assistant not found: " + value;
    case Kind::AssistantDisabled:
      return "Assistant is disabled: " + value;
    case Kind::UnknownExecutor:
      return "Unknown executor: " + value;
    case Kind::ApprovalPending:
      return "Pending approval exists for assistant: " + value;
    case Kind::Database:
      return "Database error: " + value;
    case Kind::Executor:
      return "Executor error: " + value;
    case Kind::Io:
      return "IO error: " + value;
  }
  // Reached only when `kind` holds no named enumerator, since each case returns.
  return value;
}

}  // namespace zq::services::ai_agent
