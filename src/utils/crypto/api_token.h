// The local API's connection token: a random secret made at each start of
// the backend, kept in this process (never written into its environment),
// handed to the children that need it as ZELQO_API_TOKEN, and written to a
// file beside the port file for the user's other programs. Every request
// under /api carries it. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zq::utils {

namespace http {
struct Request;
}

inline constexpr std::string_view kApiTokenVar = "ZELQO_API_TOKEN";

// This process's token: the one renewed or first made here, else an
// inherited ZELQO_API_TOKEN (a program the backend started), else a new one.
std::string api_token();

// A fresh token in place of any inherited one: the backend's start, so that
// a backend started by another one's agent never serves with its token.
std::string renew_api_token();

// The Authorization header value that carries `token`: "Bearer " + token.
std::string bearer(std::string_view token);

// True for an http:// or https:// URL whose host is a loopback name or address.
bool is_loopback_url(std::string_view url);

// Adds this process's token to a request for the local API. A request whose
// URL is not on this machine gets nothing: the token never leaves it.
void authorize_local_api(http::Request& request);

}  // namespace zq::utils
