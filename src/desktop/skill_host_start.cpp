/*
 * Brings up the skill host in a spawned coroutine, so that the caller goes on at once. The start
 * is tried a few times with growing pauses, and only a started host gets its plugins loaded and
 * synced with the database rows. The channel service then receives the client, a restart hook is
 * registered, and the manager moves into the shared slot last. Giving up leaves the slot and the
 * channels untouched, while a failed plugin load is only logged and the host is still installed.
 */
#include "desktop/skill_host_start.h"

#include <spdlog/spdlog.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <system_error>

#include "services/skills/skills/mcp_servers.h"
#include "services/skills/skills/plugin_sync.h"
#include "services/skills/skills/skill_host_manager.h"
#include "utils/process/companions.h"
#include "utils/process/env.h"
#include "utils/process/shell.h"

namespace zq::desktop {

namespace asio = boost::asio;
using services::skills::SkillHostManager;

namespace {

// Counts the first try too: attempts run as 0, 1 and 2, with a pause before the last two.
constexpr int kSkillHostStartAttempts = 3;

// A path /usr/bin/node is shown as Some("/usr/bin/node") and an absent one as None.
std::string skill_host_start_shown(const std::optional<std::filesystem::path>& p) {
  return p ? "Some(\"" + p->string() + "\")" : std::string("None");
}

// Logs what a failed start usually depends on. The error code keeps current_path from throwing, so
// an unreadable working directory appears as None.
asio::awaitable<void> skill_host_start_diagnostics(const std::filesystem::path& entry) {
  auto resolving = utils::resolve_executable_path("node");
  auto node = co_await std::move(resolving);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  spdlog::warn("Diagnostics: node={}, entry=\"{}\", cwd={}, PATH={}", skill_host_start_shown(node), entry.string(),
               skill_host_start_shown(ec ? std::nullopt : std::optional(cwd)),
               utils::env::get("PATH").value_or("<not set>"));
}

// Builds the configuration and loads the plugins; the error's text on failure.
asio::awaitable<std::optional<std::string>> skill_host_start_load(SkillHostManager& manager, const db::Pool& pool,
                                                                  const SkillHostStart& start) {
  // The blocking work and this coroutine use pool and start by reference, so a caller has to keep
  // both alive until the load has been awaited.
  auto building = utils::run_blocking(
      [&pool, &start] { return services::skills::build_plugins_config(pool, std::nullopt, start.memory_mode); });
  auto config = co_await std::move(building);
  auto listing = utils::run_blocking([&pool] { return services::skills::build_mcp_servers_param(pool); });
  auto servers = co_await std::move(listing);
  // No workspace: the process's working directory is never a source of
  // plugins; a workspace's own load on a reload the user allowed.
  auto loading = manager.load_plugins(std::nullopt, std::move(servers), std::move(config));
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return loaded.error().message();
  co_return std::nullopt;
}

// After a restart: the channels get the new host's client, and its plugins
// are loaded again.
asio::awaitable<void> skill_host_start_restored(std::weak_ptr<SkillHostManager> manager, db::Pool pool,
                                                SkillHostStart start,
                                                std::shared_ptr<services::channel::ChannelService> channels,
                                                std::shared_ptr<services::skills::JsonRpcClient> client) {
  // Comes before the manager is checked and the plugins are loaded, so the channels have the new
  // client even when either of those fails.
  channels->set_rpc(std::move(client));
  // Holding the manager for the whole load keeps it from being destroyed halfway. If it is already
  // gone, nothing is left to load into.
  auto held = manager.lock();
  if (!held) co_return;
  auto loading = skill_host_start_load(*held, pool, start);
  if (auto failed = co_await std::move(loading)) spdlog::warn("skill-host plugin load after restart failed: {}", *failed);
}

// Made outside any coroutine: GCC 12 mishandles handles copied into lambdas made inside one.
std::function<asio::awaitable<void>(std::shared_ptr<services::skills::JsonRpcClient>)> skill_host_restart_hook(
    const std::shared_ptr<SkillHostManager>& manager, const db::Pool& pool, const SkillHostStart& start,
    const std::shared_ptr<services::channel::ChannelService>& channels) {
  // The manager is handed this hook, so a strong pointer here could keep it alive through itself.
  // The coroutine takes its arguments by value because its body runs only when awaited.
  return [manager = std::weak_ptr<SkillHostManager>(manager), pool, start,
          channels](std::shared_ptr<services::skills::JsonRpcClient> client) {
    return skill_host_start_restored(manager, pool, start, channels, std::move(client));
  };
}

}  // namespace

asio::awaitable<void> run_skill_host_start(utils::Executor executor, db::Pool pool,
                                           std::shared_ptr<services::channel::ChannelService> channels,
                                           std::shared_ptr<services::skills::SkillHostHandle> slot,
                                           SkillHostStart start) {
  std::error_code ec;
  // With the error code this overload does not throw, and a path that cannot be examined counts as
  // missing.
  if (!std::filesystem::exists(start.entry, ec)) {
    spdlog::warn("skill-host entry not found at \"{}\", skipping auto-start", start.entry.string());
    co_return;
  }
  auto manager = std::make_shared<SkillHostManager>(start.entry, executor, start.timing);
  std::string last_error;
  for (int attempt = 0; attempt < kSkillHostStartAttempts; ++attempt) {
    if (attempt > 0) {
      // The shift gives 2000 before attempt 1 and 4000 before attempt 2, which timing.wait turns
      // into the actual pause.
      asio::steady_timer pause(executor, start.timing.wait(1000ull << attempt));
      co_await pause.async_wait(asio::use_awaitable);
      spdlog::info("skill-host start retry attempt {}", attempt);
    }
    auto starting = manager->start();
    auto started = co_await std::move(starting);
    if (started) {
      // A leftover error would read as giving up below: after a failed attempt 0 and a good
      // attempt 1, the text must be empty again.
      last_error.clear();
      break;
    }
    last_error = started.error().message();
    spdlog::warn("skill-host auto-start failed (attempt {}): {}", attempt, last_error);
    auto diagnosing = skill_host_start_diagnostics(start.entry);
    co_await std::move(diagnosing);
  }
  if (!last_error.empty()) {
    spdlog::warn("skill-host auto-start gave up after retries: {}", last_error);
    co_return;
  }

  auto loading = skill_host_start_load(*manager, pool, start);
  if (auto failed = co_await std::move(loading)) {
    spdlog::warn("skill-host plugin load failed: {}", *failed);
  } else {
    // A true result asks for a second load, whose configuration is built afresh from the rows the
    // sync has just changed.
    auto syncing = utils::run_blocking(
        [&manager, &pool] { return services::skills::sync_plugins_to_db(manager->registry(), pool); });
    if (co_await std::move(syncing)) {
      spdlog::info("re-loading plugins after auto-enabling stale app skills");
      auto reloading = skill_host_start_load(*manager, pool, start);
      if (auto again = co_await std::move(reloading))
        spdlog::warn("skill-host plugin re-load after auto-enable failed: {}", *again);
    }
  }
  // Without a client the channel service keeps what it had.
  if (auto client = manager->rpc_client()) channels->set_rpc(std::move(client));
  manager->on_restart(skill_host_restart_hook(manager, pool, start, channels));
  // The manager is moved from here, so the steps that use it come first, and readers of the slot
  // find it with its hook registered.
  slot->install(std::move(manager));
  spdlog::info("skill-host started successfully");
}

void auto_start_skill_host(const utils::Executor& executor, db::Pool pool,
                           std::shared_ptr<services::channel::ChannelService> channels,
                           std::shared_ptr<services::skills::SkillHostHandle> slot) {
  // The arguments move into the coroutine, which outlives this call. Only entry is set, so the
  // timing and the memory mode reader keep their defaults.
  utils::spawn(executor,
               run_skill_host_start(executor, std::move(pool), std::move(channels), std::move(slot),
                                    SkillHostStart{.entry = utils::skill_host_entry_path()}),
               "skill-host start-up");
}

}  // namespace zq::desktop
