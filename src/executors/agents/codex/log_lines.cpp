/*
 * Writes and reads back the failure and approval lines of a Codex run's log, and finds the event
 * inside an app server's event line. Writing builds a JSON object and dumps it on one line;
 * reading parses the line, checks that its one member has the expected name, and only then maps it
 * onto a described struct, whose strings are moved into the result. The text overloads of `read`
 * parse and pass on to the node overloads, so a caller that already holds a parsed line need not
 * parse it again.
 */
#include "executors/agents/codex/log_lines.h"

#include <boost/describe.hpp>
#include <nlohmann/json.hpp>

#include "utils/json/record.h"

namespace zq::executors::agents::codex {

namespace {

using Json = nlohmann::ordered_json;

// The strict reader's shapes: a member given twice fails the line, other
// members are ignored.
struct LogLineErrorBody {
  std::string error;
};
BOOST_DESCRIBE_STRUCT(LogLineErrorBody, (), (error))

struct LogLineErrorRecord {
  // Both are optional so that one struct serves either kind; `Error::read` has already made sure
  // that exactly one name is present.
  std::optional<LogLineErrorBody> LaunchError;
  std::optional<LogLineErrorBody> AuthRequired;
};
BOOST_DESCRIBE_STRUCT(LogLineErrorRecord, (), (LaunchError, AuthRequired))

struct LogLineApprovalBody {
  std::string call_id;
  std::string tool_name;
  utils::ApprovalStatus approval_status;
};
BOOST_DESCRIBE_STRUCT(LogLineApprovalBody, (), (call_id, tool_name, approval_status))

struct LogLineApprovalRecord {
  LogLineApprovalBody ApprovalResponse;
};
BOOST_DESCRIBE_STRUCT(LogLineApprovalRecord, (), (ApprovalResponse))

// One object with exactly one member, named `kind`.
bool log_line_single_member(const utils::json::Node& line, std::string_view kind) {
  // The size check refuses a line carrying a second member beside the named one, even a harmless
  // extra, so {"LaunchError":{…},"id":1} is not a record.
  return line.kind == utils::json::Node::Kind::object && line.members.size() == 1 && line.members[0].first == kind;
}

// With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default handler
// would throw, and `raw` would return an empty string.
std::string log_line_dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string Error::raw() const {
  try {
    return log_line_dump(Json{{kind == Kind::LaunchError ? "LaunchError" : "AuthRequired", {{"error", error}}}});
  } catch (const Json::exception&) {
    return {};
  }
}

std::optional<Error> Error::read(std::string_view line) {
  auto node = utils::json::parse(line);
  return node ? read(*node) : std::nullopt;
}

std::optional<Error> Error::read(const utils::json::Node& line) {
  if (!log_line_single_member(line, "LaunchError") && !log_line_single_member(line, "AuthRequired"))
    return std::nullopt;
  auto record = utils::json::from_node<LogLineErrorRecord>(line);
  if (!record) return std::nullopt;
  if (record->LaunchError) return launch_error(std::move(record->LaunchError->error));
  if (record->AuthRequired) return auth_required(std::move(record->AuthRequired->error));
  return std::nullopt;
}

std::string Approval::raw() const {
  try {
    Json body = Json::object();
    body["call_id"] = call_id;
    body["tool_name"] = tool_name;
    // The status is parsed back from its own JSON text so that it nests as an object; assigning
    // the text directly would store one quoted string.
    body["approval_status"] = Json::parse(utils::json::to_json(approval_status));
    return log_line_dump(Json{{"ApprovalResponse", std::move(body)}});
  } catch (const Json::exception&) {
    return {};
  }
}

std::optional<Approval> Approval::read(std::string_view line) {
  auto node = utils::json::parse(line);
  return node ? read(*node) : std::nullopt;
}

std::optional<Approval> Approval::read(const utils::json::Node& line) {
  if (!log_line_single_member(line, "ApprovalResponse")) return std::nullopt;
  auto record = utils::json::from_node<LogLineApprovalRecord>(line);
  if (!record) return std::nullopt;
  auto& body = record->ApprovalResponse;
  return Approval{std::move(body.call_id), std::move(body.tool_name), std::move(body.approval_status)};
}

std::string Approval::display_tool_name() const {
  if (tool_name == kExecCommandToolName) return "Exec Command";
  if (tool_name == kApplyPatchToolName) return "Edit";
  return tool_name;
}

const utils::json::Node* read_event_line(const utils::json::Node& line) {
  if (line.kind != utils::json::Node::Kind::object) return nullptr;
  const auto* method = line.find("method");
  const auto* params = line.find("params");
  if (!method || method->kind != utils::json::Node::Kind::string || !params) return nullptr;
  // A prefix test, so both "codex/event" and "codex/event/warning" pass, while "codex/even" and
  // "Codex/event/x" do not.
  if (!method->string.starts_with("codex/event")) return nullptr;
  // The positional form of {"msg": EVENT}: its one element is the event itself.
  if (params->kind == utils::json::Node::Kind::array) return params->items.size() == 1 ? &params->items[0] : nullptr;
  if (params->kind != utils::json::Node::Kind::object) return nullptr;
  return params->find("msg");
}

}  // namespace zq::executors::agents::codex
