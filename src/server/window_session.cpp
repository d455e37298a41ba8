/*
 * Trades a one-time code for a browser session. Issuing a code stores its digest with a deadline,
 * the link carries the code itself, and the /session route uses it up and answers with the cookie
 * and a redirect. Issuing and redeeming meet in one table in memory, so a code is good only in the
 * process that issued it.
 */
#include "server/window_session.h"

#include "server/http/extract.h"
#include "server/middleware/api_token.h"
#include "utils/crypto/random_secret.h"
#include "utils/crypto/sha256.h"

#include <boost/describe.hpp>
#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>

namespace zq::server {

struct WindowSessionQuery {
  std::optional<std::string> code;
};
BOOST_DESCRIBE_STRUCT(WindowSessionQuery, (), (code))

namespace {

using WindowClock = std::chrono::steady_clock;

// The codes not yet used, by digest, with the moment they stop being good.
struct WindowCodes {
  std::mutex mutex;
  std::map<std::string, WindowClock::time_point, std::less<>> expiry_by_digest;

  void add(const std::string& code, WindowClock::duration lifetime) {
    std::lock_guard lock(mutex);
    // Sweeping at each issue keeps codes that nobody opened from piling up.
    drop_expired();
    expiry_by_digest.insert_or_assign(utils::sha256_hex(code), WindowClock::now() + lifetime);
  }
  // True once for a code given out and not yet expired.
  bool take(std::string_view code) {
    std::lock_guard lock(mutex);
    auto it = expiry_by_digest.find(utils::sha256_hex(code));
    if (it == expiry_by_digest.end()) return false;
    // The entry is erased whether or not it is still good. Finding and erasing under one lock
    // means that of two requests with the same code only one can succeed.
    const bool good = WindowClock::now() < it->second;
    expiry_by_digest.erase(it);
    return good;
  }

 private:
  // The caller must already hold the mutex; it is not recursive, so locking it here again would be
  // an error.
  void drop_expired() {
    const auto now = WindowClock::now();
    // A deadline equal to now counts as expired, which matches the strict comparison in take().
    std::erase_if(expiry_by_digest, [now](const auto& entry) { return entry.second <= now; });
  }
};

WindowCodes& window_codes() {
  static WindowCodes codes;
  return codes;
}

constexpr std::string_view kSessionRequiredPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zelqo</title>"
    "<style>body { font-family: system-ui, sans-serif; margin: 4rem auto; max-width: 36rem; color: #1f2328; }</style>"
    "</head><body><h1>Open Zelqo from its window</h1>"
    "<p>This page needs a session of Zelqo. Open Zelqo from its window, or in a browser with the one-time link "
    "that Zelqo printed in its log when it started (./scripts/run.sh --headless prints it too). A link works once "
    "and for a few minutes only.</p></body></html>";

// The coroutine keeps only a reference to the token, which lives in the route handler's capture,
// so the handler must outlive the awaitable.
boost::asio::awaitable<http::Response> open_window_session(const std::string& token, http::Request& req) {
  auto query = http::query<WindowSessionQuery>(req);
  // Tested left to right, so the table is asked only when a code was given. A missing, unknown,
  // used or expired code all get the same page.
  if (!query || !query->code || !window_codes().take(*query->code)) co_return session_required_page();
  // 303 makes the browser fetch "/" with GET, so it ends on an address without the code.
  auto res = http::Response::empty(303);
  res.headers.set("Location", "/");
  // HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps it off requests started
  // by other sites. With no Max-Age or Expires it is a session cookie.
  res.headers.set("Set-Cookie",
                  fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", middleware::kSessionCookie, token));
  res.headers.set("Cache-Control", "no-store");
  // Keeps the address, which holds the code, out of the Referer header.
  res.headers.set("Referrer-Policy", "no-referrer");
  co_return res;
}

}  // namespace

std::string issue_window_code(std::chrono::milliseconds lifetime) {
  auto code = utils::random_urlsafe_token(32);
  window_codes().add(code, lifetime);
  return code;
}

std::string window_link(std::string_view host, std::uint16_t port) {
  std::string shown(host);
  // A bare IPv6 host needs brackets, or its colons would run into the port: "::1" becomes "[::1]",
  // while "[::1]" stays as it is.
  if (shown.empty() || shown == "0.0.0.0" || shown == "::" || shown == "[::]") shown = "127.0.0.1";
  else if (shown.find(':') != std::string::npos && !shown.starts_with('[')) shown = "[" + shown + "]";
  // Each call issues a new code with the default lifetime, so building a link also adds an entry
  // to the table.
  return fmt::format("http://{}:{}{}?code={}", shown, port, kWindowSessionPath, issue_window_code());
}

http::Router window_session_router(std::string token) {
  http::Router r;
  r.get("/session", [token = std::move(token)](http::Request& req) { return open_window_session(token, req); });
  return r;
}

http::Response session_required_page() {
  auto res = http::Response::text(401, std::string(kSessionRequiredPage));
  res.headers.set("Content-Type", "text/html; charset=utf-8");
  res.headers.set("Cache-Control", "no-store");
  return res;
}

}  // namespace zq::server
