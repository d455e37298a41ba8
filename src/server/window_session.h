// The window's way in: one-time codes that the window shell, and the log for
// a browser, hand out in an address of the API (GET /api/session?code=…);
// opening it sets the session cookie, which holds the connection token, and
// leads to the page without the code. Codes are single-use and short-lived,
// kept as digests in one process-wide table under a mutex; safe from any
// thread.
#pragma once

#include "server/http/router.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zq::server {

inline constexpr std::chrono::seconds kWindowCodeLifetime{300};
inline constexpr std::string_view kWindowSessionPath = "/api/session";

// A fresh code, good once within `lifetime`.
std::string issue_window_code(std::chrono::milliseconds lifetime = kWindowCodeLifetime);

// "http://<host>:<port>/api/session?code=<fresh code>"; a wildcard host is
// written as 127.0.0.1.
std::string window_link(std::string_view host, std::uint16_t port);

// GET /session (under /api): a valid code answers 303 to "/" with the
// session cookie holding `token`; anything else, the session-required page.
http::Router window_session_router(std::string token);

// 401 with a small page that says how to open Zelqo.
http::Response session_required_page();

}  // namespace zq::server
