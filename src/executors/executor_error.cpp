/*
 * Turns an error into its display text by kind, taking the words from the text, the error code or
 * the wrapped error.
 */
#include "executors/executor_error.h"

#include <fmt/format.h>

namespace zq::executors {

std::string ExecutorError::to_string() const {
  switch (kind) {
    case Kind::FollowUpNotSupported: return "Follow-up is not supported: " + text;
    case Kind::SpawnError: return code.message();
    case Kind::UnknownExecutorType: return "Unknown executor type: " + text;
    case Kind::Io: return "I/O error: " + text;
    case Kind::Json:
    case Kind::TomlSerialize:
    case Kind::TomlDeserialize: return text;
    // The fields are public, so a value of this kind may lack its wrapped error; the text is then
    // empty.
    case Kind::ExecutorApprovalError: return approval ? approval->to_string() : std::string();
    case Kind::CommandBuild: return command ? command->to_string() : std::string();
    case Kind::ExecutableNotFound: return fmt::format("Executable `{}` not found in PATH", text);
    case Kind::SetupHelperNotSupported: return "Setup helper not supported";
    case Kind::AuthRequired: return "Auth required: " + text;
    case Kind::PlanDenied: return "Plan denied: " + text;
    case Kind::SecurityBlocked: return "Blocked by security policy: " + text;
  }
  // Every kind returns above, so this is reached only by a value outside the enumeration.
  return {};
}

}  // namespace zq::executors
