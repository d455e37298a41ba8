// GET /api/info (the settings, sign-in state, agents and machine the web UI
// starts from) and GET /api/sounds/{sound}.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "executors/profiles/executor_configs.h"
#include "server/error/api_error.h"
#include "server/reply.h"
#include "server/routes/config/handlers.h"
#include "server/routes/config/secret_tokens.h"
#include "services/app/config/notification_config.h"
#include "services/remote/auth/login_status.h"
#include "utils/async/runtime.h"
#include "utils/fs/embedded_assets.h"

namespace zq::server::routes::config {

using executors::BaseAgentCapability;
using executors::BaseCodingAgent;
using services::config::SoundFile;

// The body of the info reply. config is filled from mask_secrets, so a raw settings snapshot must
// not be assigned here.
struct UserSystemInfo {
  services::config::Config config;
  std::string analytics_user_id;
  remote_records::LoginStatus login_status;
  std::map<BaseCodingAgent, executors::ExecutorConfig> executors;
  Environment environment;
  std::map<BaseCodingAgent, std::vector<BaseAgentCapability>> capabilities;
};
// Reflection sees just the members listed here, so a new field has to be added to this list as
// well as to the struct.
BOOST_DESCRIBE_STRUCT(UserSystemInfo, (), (config, analytics_user_id, login_status, executors, environment,
                                           capabilities))

namespace {

using remote_records::LoginStatus;
using LoginChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, LoginStatus)>;

// Takes its arguments by value because it is spawned on its own and can outlive the request that
// started it. The shared pointer keeps the channel alive even after the waiter has given up.
awaitable<void> fetch_login_status(services::auth::AuthContext auth,
                                   std::shared_ptr<services::remote_client::RemoteClient> client,
                                   std::shared_ptr<LoginChannel> out) {
  auto op = services::auth::get_login_status(std::move(auth), std::move(client));
  auto status = co_await std::move(op);
  // Does not wait for a receiver: the channel has room for one message and this is its one sender,
  // so a status that is ready before the receive begins is buffered.
  out->try_send(boost::system::error_code{}, std::move(status));
}

// The sign-in state, or signed out when it takes longer than the limit. The
// request runs on by itself and its late answer is dropped.
awaitable<LoginStatus> login_status_within_limit(const AppState& state) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Without an auth context there is nothing to ask, so the answer comes at once and no task is
  // spawned.
  if (!state.auth) co_return LoginStatus::LoggedOut{};
  auto executor = co_await boost::asio::this_coro::executor;
  auto answer = std::make_shared<LoginChannel>(executor, 1);
  state.background->spawn(executor, fetch_login_status(*state.auth, state.remote_client, answer), "login status");
  boost::asio::steady_timer limit(executor, state.settings_services->login_status_limit);
  // The first wait to succeed cancels the other; index 0 is the received status, index 1 the
  // timer.
  auto race = answer->async_receive(boost::asio::use_awaitable) || limit.async_wait(boost::asio::use_awaitable);
  auto first = co_await std::move(race);
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return LoginStatus::LoggedOut{};
}

}  // namespace

awaitable<http::Response> get_user_system_info(const AppState& state, http::Request&) {
  // The settings are copied first: no lock is held while the sign-in state is awaited.
  auto settings = mask_secrets(state.config->snapshot());
  auto login = login_status_within_limit(state);
  auto status = co_await std::move(login);
  // One copy serves both executors and capabilities, so the two maps describe the same set of
  // profiles even if the cache changes meanwhile.
  const auto profiles = executors::ExecutorConfigs::get_cached();
  UserSystemInfo info{std::move(settings), state.analytics.user_id, std::move(status), profiles.executors,
                      Environment::from(state.settings_services->os_probe()), {}};
  // Capabilities are asked for per agent, so the variants go unread. An agent for which no coding
  // agent is configured stays in executors but gets no entry in capabilities.
  for (const auto& [agent, variants] : profiles.executors)
    if (auto configured = profiles.get_coding_agent(executors::ExecutorProfileId::for_agent(agent)))
      info.capabilities.emplace(agent, configured->capabilities());
  co_return ok(std::move(info));
}

// The path parameter is parsed into a SoundFile before any lookup, so the asset name comes from
// to_filename and not from the request text.
awaitable<http::Response> get_sound(const AppState&, http::Request& req) {
  const auto name = req.param("sound").value_or("");
  auto sound = utils::json::from_text<SoundFile>(name);
  if (!sound) co_return http::Response::text(400, "Invalid URL: Cannot parse `" + std::string(name) + "` to a sound");
  const auto file = services::config::to_filename(*sound);
  const auto bytes = utils::SoundAssets::get(file);
  // A known sound with no embedded asset is the server's trouble, so it is logged and answered
  // through ApiError rather than with the 400 above.
  if (!bytes) {
    spdlog::error("Sound file not found: {}", file);
    co_return ApiError(deployment::DeploymentError::other("Sound file not found: " + std::string(file))).into_response();
  }
  http::Response res;
  res.status = 200;
  res.headers.set("Content-Type", "audio/wav");
  // Copied with its explicit length because audio data can contain zero bytes, at which a plain
  // C-string conversion would stop.
  res.body = std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  co_return res;
}

}  // namespace zq::server::routes::config
