// Memory's mode as the mode routes report it, and vector mode's readiness
// for one embedding provider: ordered checks ending in one live embedding
// request to the provider. The switch route runs both. Both read only; the
// provider's key goes into the probe's request header and nowhere else.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

#include "db/models/memory_mode.h"
#include "server/app_state.h"
#include "server/error/api_error.h"

namespace zq::server::routes::memory {

boost::asio::awaitable<std::expected<db::models::MemoryModeStatus, ApiError>> load_memory_mode_status(
    const AppState& state);

// `requested`, even blank, wins over the stored provider; the id is trimmed.
boost::asio::awaitable<std::expected<db::models::MemoryVectorReadinessResponse, ApiError>> evaluate_vector_readiness(
    const AppState& state, std::optional<std::string> requested);

}  // namespace zq::server::routes::memory
