#include "server/routes/oauth.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/remote_relay.h"
#include "services/app/analytics/analytics.h"
#include "services/app/config/config_file.h"
#include "services/remote/auth/login_status.h"
#include "services/remote/auth/oauth_handoffs.h"
#include "utils/crypto/jwt.h"
#include "utils/crypto/random_secret.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/assets.h"

namespace zq::server::routes::oauth {

using boost::asio::awaitable;

struct HandoffInitPayload {
  std::string provider;
  std::string return_to;
};
BOOST_DESCRIBE_STRUCT(HandoffInitPayload, (), (provider, return_to))

struct HandoffInitResponseBody {
  utils::Uuid handoff_id;
  std::string authorize_url;
};
BOOST_DESCRIBE_STRUCT(HandoffInitResponseBody, (), (handoff_id, authorize_url))

struct HandoffCompleteQuery {
  utils::Uuid handoff_id;
  std::optional<std::string> app_code;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(HandoffCompleteQuery, (), (handoff_id, app_code, error))

struct TokenResponse {
  std::string access_token;
  std::optional<utils::Timestamp> expires_at;  // written as null when none
};
BOOST_DESCRIBE_STRUCT(TokenResponse, (), (access_token, expires_at))

struct CurrentUserResponse {
  utils::Uuid user_id;
};
BOOST_DESCRIBE_STRUCT(CurrentUserResponse, (), (user_id))

namespace {

constexpr const char* kOauthHtmlHead = "<!doctype html><html><head><meta charset=\"utf-8\">";

std::string oauth_escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

http::Response oauth_html(unsigned status, std::string body) {
  http::Response r;
  r.status = status;
  r.headers.set("Content-Type", "text/html; charset=utf-8");
  r.body = std::move(body);
  return r;
}

http::Response simple_html_response(unsigned status, std::string_view message) {
  return oauth_html(status, std::string(kOauthHtmlHead) +
                                "<title>OAuth</title></head><body style=\"font-family: sans-serif; margin: 3rem;\"><h1>" +
                                oauth_escape_html(message) + "</h1></body></html>");
}

http::Response close_window_response(std::string_view message) {
  return oauth_html(
      200, std::string(kOauthHtmlHead) +
               "<title>Authentication Complete</title><script>window.addEventListener('load', () => {try { "
               "window.close(); } catch (err) {}setTimeout(() => { window.close(); }, 150);});</script><style>body "
               "{ font-family: sans-serif; margin: 3rem; color: #1f2933; }</style></head><body><h1>" +
               oauth_escape_html(message) +
               "</h1><p>If this window does not close automatically, you may close it manually.</p></body></html>");
}

// Whether `address` is this application's own callback: plain http to the
// loopback address and port the request came in on (its Host, which the
// server has already checked is loopback), path /api/auth/handoff/complete.
bool oauth_own_return_address(const http::Request& req, std::string_view address) {
  const auto host = req.header("Host");
  if (!host || host->empty()) return false;
  const std::string prefix = "http://" + std::string(*host) + "/api/auth/handoff/complete";
  if (!address.starts_with(prefix)) return false;
  const auto rest = address.substr(prefix.size());
  return rest.empty() || rest.front() == '?';
}

// The 64-character verifier whose digest the service holds until the redeem.
std::string generate_secret() { return utils::random_alphanumeric(64); }

// Sends `event` only while analytics is on, read anew: a sign-in whose
// settings save failed leaves it off and sends nothing.
void oauth_track(const AppState& state, const std::string& distinct_id, const std::string& event,
                 const nlohmann::ordered_json& properties) {
  if (!state.analytics.settings) return;
  services::analytics::track_if_analytics_allowed(*state.analytics.settings, state.analytics.service.get(),
                                                  distinct_id, event, &properties);
}

// Switches analytics on in the record current at that moment, saved before
// it is put in place, under the settings' writer lock (as PUT /api/config
// takes it), so a change made meanwhile is neither lost nor overwritten.
awaitable<void> enable_analytics_on_login(const AppState& state) {
  if (state.config->read([](const services::config::Config& c) { return c.analytics_enabled; })) co_return;
  using Outcome = std::expected<services::config::Config, std::optional<services::config::ConfigError>>;
  auto op = blocking([&]() -> Outcome {
    return state.config->update([](const services::config::Config& current) -> Outcome {
      if (current.analytics_enabled) return std::unexpected(std::nullopt);  // switched on meanwhile
      auto next = current;
      next.analytics_enabled = true;
      if (auto saved = services::config::save_config_file(next, utils::config_path()); !saved)
        return std::unexpected(saved.error());
      return next;
    });
  });
  auto changed = co_await std::move(op);
  if (!changed) {
    if (changed.error())
      spdlog::warn("failed to save config after enabling analytics on login e={}", changed.error()->to_string());
    co_return;
  }
  spdlog::info("analytics automatically enabled after successful login");
  oauth_track(state, state.analytics.user_id, "analytics_session_start", nlohmann::ordered_json::object());
}

awaitable<http::Response> handoff_init(const AppState& state, http::Request& req) {
  auto body = http::json_body<HandoffInitPayload>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client || !state.oauth_handoffs) co_return remote_not_configured();
  if (!oauth_own_return_address(req, body->return_to))
    co_return ApiError::bad_request("return_to must be this application's own sign-in callback").into_response();
  auto verifier = generate_secret();
  auto starting = client->handoff_init({body->provider, body->return_to, utils::sha256_hex(verifier)});
  auto started = co_await std::move(starting);
  if (!started) co_return ApiError(std::move(started.error())).into_response();
  state.oauth_handoffs->insert(started->handoff_id,
                               {.provider = std::move(body->provider), .app_verifier = std::move(verifier)});
  co_return ok(HandoffInitResponseBody{started->handoff_id, std::move(started->authorize_url)});
}

awaitable<http::Response> handoff_complete(const AppState& state, http::Request& req) {
  // The query is never logged: it carries the one-time code.
  auto query = http::query<HandoffCompleteQuery>(req);
  if (!query) co_return std::move(query.error());
  if (query->error) co_return simple_html_response(400, "OAuth authorization failed: " + *query->error);
  if (!query->app_code) co_return simple_html_response(400, "Missing app_code in callback");
  auto pending = state.oauth_handoffs ? state.oauth_handoffs->take(query->handoff_id) : std::nullopt;
  if (!pending) {
    spdlog::warn("received callback for unknown handoff handoff_id={}", query->handoff_id.to_string());
    co_return simple_html_response(400, "OAuth handoff not found or already completed");
  }
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();

  auto redeeming = client->handoff_redeem({query->handoff_id, std::move(*query->app_code), pending->app_verifier});
  auto redeemed = co_await std::move(redeeming);
  if (!redeemed) {
    // A wrong code leaves the sign-in to its genuine callback.
    state.oauth_handoffs->give_back(query->handoff_id, std::move(*pending));
    co_return ApiError(std::move(redeemed.error())).into_response();
  }
  auto credentials = services::auth::Credentials::from_tokens(std::move(redeemed->access_token),
                                                              std::move(redeemed->refresh_token));
  if (!credentials)
    co_return ApiError::bad_request("Invalid access token: " + credentials.error().message()).into_response();
  auto saving = blocking([&] { return state.auth->save_credentials(*credentials); });
  auto saved = co_await std::move(saving);
  if (!saved) {
    spdlog::error("failed to save credentials e={}", saved.error().message());
    co_return ApiError::io(saved.error()).into_response();
  }

  auto consenting = enable_analytics_on_login(state);
  co_await std::move(consenting);
  auto fetching = services::auth::get_login_status(*state.auth, client);
  co_await std::move(fetching);
  if (auto profile = state.auth->cached_profile()) {
    oauth_track(state, state.analytics.user_id, "$identify", {{"email", profile->email}});
    oauth_track(state, profile->user_id.to_string(), "$merge_dangerously", {{"alias", state.analytics.user_id}});
  }
  co_return close_window_response("Signed in with " + pending->provider + ". You can return to the app.");
}

awaitable<http::Response> logout(const AppState& state, http::Request&) {
  if (const auto client = state.remote_client) {
    auto leaving = client->logout();
    co_await std::move(leaving);  // whatever the service answers, the sign-in ends here
  }
  auto clearing = blocking([&] { state.auth->clear_credentials(); });
  co_await std::move(clearing);
  state.auth->set_cached_profile(std::nullopt);
  co_return http::Response::empty(204);
}

awaitable<http::Response> status(const AppState& state, http::Request&) {
  auto asking = services::auth::get_login_status(*state.auth, state.remote_client);
  auto login = co_await std::move(asking);
  remote_records::StatusResponse answer;
  if (auto* in = std::get_if<remote_records::LoginStatus::LoggedIn>(&login)) {
    answer.logged_in = true;
    answer.profile = std::move(in->profile);
  }
  co_return ok(std::move(answer));
}

// A valid access token, refreshed first when due; any failure is answered as
// a sign-in to do again, whatever its cause.
awaitable<std::expected<std::string, http::Response>> oauth_valid_token(const AppState& state) {
  const auto client = state.remote_client;
  if (!client) co_return std::unexpected(remote_not_configured());
  auto obtaining = client->require_token();
  auto token = co_await std::move(obtaining);
  if (!token) co_return std::unexpected(ApiError::unauthorized().into_response());
  co_return std::move(*token);
}

awaitable<http::Response> get_token(const AppState& state, http::Request&) {
  auto obtaining = oauth_valid_token(state);
  auto token = co_await std::move(obtaining);
  if (!token) co_return std::move(token.error());
  std::optional<utils::Timestamp> expires_at;
  if (auto c = state.auth->get_credentials(); c && c->expires_at) expires_at = utils::Timestamp(*c->expires_at);
  co_return ok(TokenResponse{std::move(*token), expires_at});
}

awaitable<http::Response> get_current_user(const AppState& state, http::Request&) {
  auto obtaining = oauth_valid_token(state);
  auto token = co_await std::move(obtaining);
  if (!token) co_return std::move(token.error());
  auto subject = utils::extract_subject(*token);
  if (!subject) {
    spdlog::error("Failed to extract user ID from token: {}", subject.error().message());
    co_return ApiError::unauthorized().into_response();
  }
  co_return ok(CurrentUserResponse{*subject});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.post("/auth/handoff/init", bind<handoff_init>(state));
  r.get("/auth/handoff/complete", bind<handoff_complete>(state));
  r.post("/auth/logout", bind<logout>(state));
  r.get("/auth/status", bind<status>(state));
  r.get("/auth/token", bind<get_token>(state));
  r.get("/auth/user", bind<get_current_user>(state));
  return r;
}

}  // namespace zq::server::routes::oauth
