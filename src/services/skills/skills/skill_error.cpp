/*
 * Turns an error's kind into its display text, adding the detail or the limit only for the kinds
 * that carry one.
 */
#include "services/skills/skills/skill_error.h"

namespace zq::services::skills {

std::string SkillError::message() const {
  switch (kind) {
    case Kind::NotStarted:
      return "skill host not started";
    case Kind::ProcessExited:
      return "skill host process exited unexpectedly";
    case Kind::Rpc:
      return "JSON-RPC error: " + detail;
    case Kind::Timeout:
      return "JSON-RPC timeout after " + std::to_string(timeout_ms) + "ms";
    case Kind::Serialization:
      return "serialization error: " + detail;
    case Kind::Io:
      return "IO error: " + detail;
    case Kind::Database:
      return "database error: " + detail;
  }
  // Reached only when kind holds no listed enumerator, since each case returns.
  return {};
}

}  // namespace zq::services::skills
