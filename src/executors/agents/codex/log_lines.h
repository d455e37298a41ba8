// The two kinds of line a Codex run's log holds that this application writes
// itself (every other line is the app server's own): `Error`, the failure that
// ended a launch, and `Approval`, the outcome of an approval decision. Each is
// one compact JSON object with a single member naming its kind. `read` tells
// such a line from any other (the normalizer, and the session refusing to
// copy a forged one). Plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/json/value.h"
#include "utils/values/approvals.h"

namespace zq::executors::agents::codex {

struct Error {
  enum class Kind { LaunchError, AuthRequired };
  Kind kind = Kind::LaunchError;
  std::string error;

  static Error launch_error(std::string text) { return {Kind::LaunchError, std::move(text)}; }
  static Error auth_required(std::string text) { return {Kind::AuthRequired, std::move(text)}; }
  // {"LaunchError":{"error":…}}; empty only if it could not be encoded.
  std::string raw() const;
  static std::optional<Error> read(std::string_view line);
  static std::optional<Error> read(const utils::json::Node& line);
  bool operator==(const Error&) const = default;
};

inline constexpr std::string_view kExecCommandToolName = "codex.exec_command";
inline constexpr std::string_view kApplyPatchToolName = "codex.apply_patch";

struct Approval {
  std::string call_id;
  std::string tool_name;
  utils::ApprovalStatus approval_status;

  // {"ApprovalResponse":{"call_id":…,"tool_name":…,"approval_status":…}}
  std::string raw() const;
  static std::optional<Approval> read(std::string_view line);
  static std::optional<Approval> read(const utils::json::Node& line);
  // "Exec Command", "Edit", or the tool name itself.
  std::string display_tool_name() const;
  bool operator==(const Approval&) const = default;
};

// How the re-written "sessionConfigured" line begins; its session id follows.
inline constexpr std::string_view kSessionConfiguredPrefix = R"({"method":"sessionConfigured","params":{"sessionId":")";

// The event of an app-server event line: a method of at least 11 characters
// beginning "codex/event", and "params" whose "msg" holds the event ("params"
// as a one-element array holding it too). Null for any other line; else
// points into `line`.
const utils::json::Node* read_event_line(const utils::json::Node& line);

}  // namespace zq::executors::agents::codex
