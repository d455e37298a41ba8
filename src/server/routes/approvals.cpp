/*
 * Passes a user's decision on a waiting approval to the registry and turns the outcome into a
 * response. On success the handler sends an analytics event and returns the status the registry
 * reports; on failure it logs the error, then answers a caller's mistake with an explanation and
 * everything else with an empty 500. Two text functions spell statuses and errors for the event
 * and the log, and are kept apart from the messages the caller sees.
 */
#include "server/routes/approvals.h"

#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/attempts/approvals/approvals.h"
#include "utils/values/approvals.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::approvals {

using boost::asio::awaitable;
using services::approvals::ApprovalError;
using utils::ApprovalStatus;

namespace {

// JSON's string form adds the quotes and escapes inner quotes, backslashes and line breaks, so a
// text from outside stays on one log line.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// An answer the caller got wrong: an id nothing waits on, one answered (or
// cancelled with its run) before, or "pending", which decides nothing.
std::optional<ApiError> caller_mistake(const ApprovalError& error) {
  const auto& v = error.value;
  if (std::holds_alternative<ApprovalError::NotFound>(v)) return ApiError::not_found(error.to_string());
  if (std::holds_alternative<ApprovalError::AlreadyCompleted>(v)) return ApiError::conflict(error.to_string());
  if (std::holds_alternative<ApprovalError::Other>(v)) return ApiError::bad_request(error.to_string());
  // What remains, a missing executor session, a missing tool entry or a database error, is not the
  // caller's doing; the handler answers it with a bare 500 and leaves the detail to the log.
  return std::nullopt;
}

awaitable<http::Response> respond_to_approval(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  auto body = http::json_body<utils::ApprovalResponse>(req);
  if (!body) co_return std::move(body.error());
  // Without a registry the log shows the same "NotFound" as for an unknown id, but the caller gets
  // 500 and not 404.
  if (!state.approvals) {
    spdlog::error("Failed to respond to approval: {}", "NotFound");
    co_return http::Response::empty(500);
  }
  auto responding = state.approvals->respond(state.db, id, *body);
  auto answered = co_await std::move(responding);
  if (!answered) {
    const auto& error = answered.error();
    spdlog::error("Failed to respond to approval: {}", error_debug_text(error));
    if (auto refusal = caller_mistake(error)) co_return refusal->into_response();
    co_return http::Response::empty(500);
  }
  const auto& [status, context] = *answered;
  // Reached only after the registry accepted the answer, so refused or repeated answers are not
  // tracked. ordered_json keeps the keys in the order written here.
  state.analytics.track_if_analytics_allowed(
      "approval_responded", nlohmann::ordered_json{{"approval_id", id},
                                                   {"status", status_debug_text(status)},
                                                   {"tool_name", context.tool_name},
                                                   {"execution_process_id", context.execution_process_id.to_string()}});
  co_return ok(status);
}

}  // namespace

std::string status_debug_text(const ApprovalStatus& status) {
  // There is no default, so a compiler that warns about unhandled enumerators will point here when
  // a Kind is added. The return after the switch serves only values outside the enumeration.
  switch (status.kind) {
    case ApprovalStatus::Kind::pending: return "Pending";
    case ApprovalStatus::Kind::approved: return "Approved";
    case ApprovalStatus::Kind::timed_out: return "TimedOut";
    case ApprovalStatus::Kind::denied:
      // An absent reason gives None, while one that is present but empty gives Some(""), so the
      // two stay distinguishable.
      return "Denied { reason: " + (status.reason ? "Some(" + quoted(*status.reason) + ")" : std::string("None")) +
             " }";
  }
  return "Pending";
}

std::string error_debug_text(const ApprovalError& error) {
  // One overload per alternative of the variant: std::visit does not compile if a new kind of
  // error has no text here.
  struct Visitor {
    std::string operator()(const ApprovalError::NotFound&) const { return "NotFound"; }
    std::string operator()(const ApprovalError::AlreadyCompleted&) const { return "AlreadyCompleted"; }
    std::string operator()(const ApprovalError::NoExecutorSession& e) const {
      return "NoExecutorSession(" + quoted(e.session_id) + ")";
    }
    std::string operator()(const ApprovalError::NoToolUseEntry&) const { return "NoToolUseEntry"; }
    std::string operator()(const ApprovalError::Other& e) const { return "Custom(" + quoted(e.text) + ")"; }
    std::string operator()(const db::DbError& e) const { return "Database(" + quoted(e.message()) + ")"; }
  };
  return std::visit(Visitor{}, error.value);
}

http::Router router(const AppState& state) {
  http::Router r;
  // The {id} placeholder must keep the name that the handler asks req.param for; otherwise the id
  // falls back to an empty string.
  r.post("/approvals/{id}/respond", bind<respond_to_approval>(state));
  return r;
}

}  // namespace zq::server::routes::approvals
