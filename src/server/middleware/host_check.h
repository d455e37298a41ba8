// The guard against DNS rebinding, in front of everything the server
// answers: a request passes only when its Host header names a loopback name
// or address with the port the request arrived on, or the host the user
// chose with HOST (for a wildcard HOST, any IP address; names could be
// rebound). Refused requests get an empty 403. Immutable once built.
#pragma once

#include "server/http/router.h"

#include <optional>
#include <string>

namespace zq::server::middleware {

// `user_host`: the HOST the user set, if any.
bool host_allowed(const http::Request& req, const std::optional<std::string>& user_host);

http::Layer host_check_layer(std::optional<std::string> user_host);

}  // namespace zq::server::middleware
