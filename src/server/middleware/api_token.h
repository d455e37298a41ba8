// The connection-token check in front of the API's route families: a
// request passes only when it carries this start's token, as
// "Authorization: Bearer <token>" or as the window's session cookie, whose
// value is the token itself. A request from a page of another site (a
// sibling port of this one included: cookies ignore ports) is not
// authorized by the cookie. Stateless once built; safe on every thread.
#pragma once

#include "server/http/router.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::server::middleware {

inline constexpr std::string_view kSessionCookie = "zelqo_session";

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// The value of the cookie `name` among the request's Cookie fields.
std::optional<std::string_view> request_cookie(const http::Request& req, std::string_view name);

// True when the request carries `token` in its Authorization field, or in the
// session cookie of a request the browser marks as coming from this origin
// or from the user (Sec-Fetch-Site "same-origin" or "none", or not sent).
bool carries_api_token(const http::Request& req, std::string_view token);

// Refuses a request without the token with 401 in the API's envelope,
// before any handler runs. A GET or HEAD of one of `open_paths` (whole
// paths, "/api/…") passes without it.
http::Layer api_token_layer(std::string token, std::vector<std::string> open_paths = {});

}  // namespace zq::server::middleware
