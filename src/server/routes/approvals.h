// The approval route: POST /approvals/{id}/respond hands the user's decision
// on an agent's tool request to the approval registry. Stateless beyond the
// shared services of AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

#include <string>

namespace zq::utils {
struct ApprovalStatus;
}
namespace zq::services::approvals {
struct ApprovalError;
}

namespace zq::server::routes::approvals {

http::Router router(const AppState& state);

// The names the analytics event and the error log give a decision and a
// failure: "Approved", `Denied { reason: Some("why") }`, `Custom("text")`.
std::string status_debug_text(const utils::ApprovalStatus& status);
std::string error_debug_text(const services::approvals::ApprovalError& error);

}  // namespace zq::server::routes::approvals
