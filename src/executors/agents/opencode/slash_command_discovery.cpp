/*
 * Finds a workspace's slash commands by asking a short-lived OpenCode server, and offers them as a
 * two-item stream. The stream yields the built-in table at once, then runs discover_slash_commands
 * and yields the merged list, or the built-in table again with the error text. Discovery goes
 * strictly in order: cache, command line, server start, URL from its stdout, health check,
 * listing, merge, cache. A failing step returns its error and leaves the cache untouched.
 */
#include "executors/agents/opencode/slash_command_discovery.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include <set>

#include "executors/agents/opencode/requests.h"
#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_process.h"
#include "executors/agents/opencode/slash_commands.h"
#include "executors/logs/patch.h"
#include "executors/slash_command.h"
#include "executors/slash_command_cache.h"

namespace zq::executors::agents::opencode {

namespace {

namespace fs = std::filesystem;
using Commands = std::vector<SlashCommandDescription>;

// The server's commands in its order, leading slashes dropped, each name
// once (the first wins) and none of the built-in names; then the built-in ones.
Commands discovery_merge(const std::vector<CommandInfo>& listed) {
  const auto builtin = hardcoded_slash_commands();
  // Seeding the set with the built-in names makes a server command of the same name lose: "/init",
  // "init" and "//models" yield one init, then the built-in six.
  std::set<std::string> taken;
  for (const auto& command : builtin) taken.insert(command.name);
  Commands out;
  for (const auto& command : listed) {
    // For "//deep" the first other character is at 2, giving "deep". An empty or all-slash name
    // finds npos, and clamping that to the size gives an empty name where substr would otherwise
    // throw.
    std::string name = command.name.substr(std::min(command.name.find_first_not_of('/'), command.name.size()));
    if (!taken.insert(name).second) continue;
    out.push_back({std::move(name), command.description});
  }
  out.insert(out.end(), builtin.begin(), builtin.end());
  return reorder_slash_commands(std::move(out));
}

class OpencodeSlashCommandStream final : public utils::Stream<utils::LogMsg::JsonPatch> {
 public:
  OpencodeSlashCommandStream(Opencode config, fs::path directory)
      : config_(std::move(config)), directory_(std::move(directory)) {}

  boost::asio::awaitable<std::optional<utils::LogMsg::JsonPatch>> next() override {
    // The step advances before any await, so a call after the discovery ends the stream whatever
    // its outcome was.
    switch (step_++) {
      case 0: co_return logs::slash_commands(hardcoded_slash_commands(), true, std::nullopt);
      case 1: {
        auto discovering = discover_slash_commands(config_, directory_);
        auto discovered = co_await std::move(discovering);
        // Nobody reads the item of a discovery whose reader went away.
        const auto state = co_await boost::asio::this_coro::cancellation_state;
        // Checked ahead of the error, so a cancelled discovery is not logged as a failure.
        if (state.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
        if (!discovered) {
          const auto error = discovered.error().to_string();
          spdlog::warn("Failed to discover OpenCode slash commands: {}", error);
          co_return logs::slash_commands(hardcoded_slash_commands(), false, error);
        }
        co_return logs::slash_commands(std::move(*discovered), false, std::nullopt);
      }
      default: co_return std::nullopt;
    }
  }

 private:
  Opencode config_;
  fs::path directory_;
  int step_ = 0;
};

boost::asio::awaitable<std::expected<utils::BoxedStream<utils::LogMsg::JsonPatch>, ExecutorError>> discovery_stream(
    Opencode config, fs::path directory) {
  // Builds the stream without starting a server; that waits for the second next().
  co_return std::make_unique<OpencodeSlashCommandStream>(std::move(config), std::move(directory));
}

}  // namespace

boost::asio::awaitable<std::expected<Commands, ExecutorError>> discover_slash_commands(Opencode config,
                                                                                       fs::path directory) {
  const SlashCommandCacheKey key(directory, BaseCodingAgent::OPENCODE);
  // A hit returns before any process is started.
  if (auto cached = SlashCommandCache::instance().get(key)) co_return *cached;

  auto builder = config.build_command_builder();
  if (!builder) co_return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) co_return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  ServerStart start{std::move(*parts), directory, ExecutionEnv(RepoContext{}, false, "", "").with_profile(config.cmd)};
  start.discard_stderr = true;
  auto starting = start_server(std::move(start));
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  // Held as a local so that the server lives through the requests below and is destroyed at
  // whichever co_return ends the coroutine.
  OpencodeServer server = std::move(started->server);

  auto waiting = wait_for_server_url(started->stdout_fd, nullptr);
  auto url = co_await std::move(waiting);
  if (!url) co_return std::unexpected(std::move(url.error()));
  server.base_url = std::move(*url);

  // The client can be made only now, since its headers carry the password of the server just
  // started.
  auto client = utils::async_http::Client::create(build_default_headers(directory.string(), server.server_password));
  if (!client) co_return std::unexpected(client_error(client.error()));
  auto checking = wait_for_health(*client, server.base_url);
  if (auto healthy = co_await std::move(checking); !healthy) co_return std::unexpected(std::move(healthy.error()));

  auto listing = list_commands(ServerEndpoint{*client, server.base_url, directory.string()});
  auto listed = co_await std::move(listing);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  auto commands = discovery_merge(*listed);
  // Reached only after a successful listing, so a failed discovery is tried again on the next
  // call.
  SlashCommandCache::instance().put(key, commands);
  co_return commands;
}

boost::asio::awaitable<std::expected<utils::BoxedStream<utils::LogMsg::JsonPatch>, ExecutorError>>
Opencode::available_slash_commands(fs::path directory) const {
  // Copies this object into the coroutine at the call, so the awaitable does not depend on the
  // object staying alive.
  return discovery_stream(*this, std::move(directory));
}

}  // namespace zq::executors::agents::opencode
