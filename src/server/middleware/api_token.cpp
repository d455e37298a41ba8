/*
 * Decides whether a request carries the token and turns away those that do not with a 401. The
 * layer lets open paths through first, then asks carries_api_token, which prefers the
 * Authorization field and turns to the cookie only without a bearer value. Both ways end in
 * same_secret.
 */
#include "server/middleware/api_token.h"

#include "server/middleware/origin.h"
#include "utils/json/record.h"
#include "utils/json/response.h"
#include "utils/text/text.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace zq::server::middleware {

namespace {

constexpr std::string_view kApiTokenRefusal = "Missing or invalid API token. Open Zelqo from its window, or send the "
                                              "token of the token file as \"Authorization: Bearer <token>\".";

std::optional<std::string_view> api_token_bearer(const http::Request& req) {
  auto value = get_header(req, "Authorization");
  // The scheme matches in any case, and its space is part of the seven characters, so a bare
  // "Bearer" counts as no bearer value.
  if (!value || value->size() < 7 || utils::ascii_lower(value->substr(0, 7)) != "bearer ") return std::nullopt;
  return utils::trim_ascii(value->substr(7), " \t");
}

// A browser says where a request comes from; a client that is no browser
// sends nothing, and the cookie then counts as the user's own.
bool api_token_cookie_context_ok(const http::Request& req) {
  auto site = get_header(req, "Sec-Fetch-Site");
  if (!site) return true;
  const auto lower = utils::ascii_lower(*site);
  // "same-site" is refused along with "cross-site", since a page on another port of the same host
  // is sent as "same-site".
  return lower == "same-origin" || lower == "none";
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  // The lengths must match first, because CRYPTO_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The first match wins, and names are compared with case. For `a=1; b="x"` and the name b, the
// first pass drops `a=1;` and the second returns x without its quotes. The result points into the
// request's headers.
std::optional<std::string_view> request_cookie(const http::Request& req, std::string_view name) {
  for (const auto& [field, value] : req.headers) {
    if (utils::ascii_lower(field) != "cookie") continue;
    std::string_view rest = value;
    for (;;) {
      const auto semi = rest.find(';');
      auto pair = utils::trim_ascii(rest.substr(0, semi), " \t");
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && utils::trim_ascii(pair.substr(0, eq), " \t") == name)
        return utils::trim_ascii(pair.substr(eq + 1), " \t\"");
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

bool carries_api_token(const http::Request& req, std::string_view token) {
  // An empty token admits nobody; otherwise an empty cookie would equal it.
  if (token.empty()) return false;
  // A bearer value settles the matter alone: a wrong one is refused even beside a good cookie.
  if (auto sent = api_token_bearer(req)) return same_secret(*sent, token);
  auto cookie = request_cookie(req, kSessionCookie);
  return cookie && api_token_cookie_context_ok(req) && same_secret(*cookie, token);
}

http::Layer api_token_layer(std::string token, std::vector<std::string> open_paths) {
  return [token = std::move(token), open_paths = std::move(open_paths)](
             http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    const bool open = (req.method == "GET" || req.method == "HEAD") &&
                      std::ranges::find(open_paths, req.path()) != open_paths.end();
    if (!open && !carries_api_token(req, token))
      co_return http::Response::json(401, utils::json::to_json(utils::ApiResponse<utils::Unit>::error(kApiTokenRefusal)));
    co_return co_await next(req);
  };
}

}  // namespace zq::server::middleware
