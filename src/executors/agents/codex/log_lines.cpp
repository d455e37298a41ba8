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

// One object with exactly one member, and nothing after it but white space.
bool log_line_single_member(std::string_view line) {
  const Json j = Json::parse(line, nullptr, false);
  return !j.is_discarded() && j.is_object() && j.size() == 1;
}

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
  if (!log_line_single_member(line)) return std::nullopt;
  auto record = utils::json::from_json<LogLineErrorRecord>(line);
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
    body["approval_status"] = Json::parse(utils::json::to_json(approval_status));
    return log_line_dump(Json{{"ApprovalResponse", std::move(body)}});
  } catch (const Json::exception&) {
    return {};
  }
}

std::optional<Approval> Approval::read(std::string_view line) {
  if (!log_line_single_member(line)) return std::nullopt;
  auto record = utils::json::from_json<LogLineApprovalRecord>(line);
  if (!record) return std::nullopt;
  auto& body = record->ApprovalResponse;
  return Approval{std::move(body.call_id), std::move(body.tool_name), std::move(body.approval_status)};
}

std::string Approval::display_tool_name() const {
  if (tool_name == kExecCommandToolName) return "Exec Command";
  if (tool_name == kApplyPatchToolName) return "Edit";
  return tool_name;
}

std::optional<utils::json::Value> read_event_line(std::string_view line) {
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto method = j.find("method");
  auto params = j.find("params");
  if (method == j.end() || !method->is_string() || params == j.end()) return std::nullopt;
  if (!method->get_ref<const std::string&>().starts_with("codex/event")) return std::nullopt;
  Json* holder = &*params;
  if (holder->is_array() && holder->size() == 1) holder = &(*holder)[0];
  if (!holder->is_object()) return std::nullopt;
  auto msg = holder->find("msg");
  if (msg == holder->end()) return std::nullopt;
  return utils::json::Value(std::move(*msg));
}

}  // namespace zq::executors::agents::codex
