/*
 * Runs the skill host as a child Node process and talks JSON-RPC to it over its pipes. Plugin
 * loads, reloads and hooks go through live_client, which reaps an exited process and starts a new
 * one under restart_mutex_, with waits between attempts; a null client becomes a not-started
 * error. The child and its client are stored and cleared together under rpc_mutex_, which is not
 * held across a co_await. The plugin registry read from the host's replies has its own
 * reader-writer lock.
 */
#include "services/skills/skills/skill_host_manager.h"

#include <signal.h>

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "services/skills/skills/host_requests.h"
#include "utils/crypto/api_token.h"
#include "utils/fs/assets.h"
#include "utils/process/pipe_lines.h"
#include "utils/process/shell.h"
#include "utils/text/text.h"

namespace zq::services::skills {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::uint64_t kSkillHostPingMs = 5000;
constexpr std::uint64_t kSkillHostStopAllMs = 5000;
constexpr std::uint64_t kSkillHostLoadMs = 90000;  // "plugins.load" and "skills.reload" alike
constexpr std::uint64_t kSkillHostHookMs = 90000;

// SIGKILL to the whole group (the host's own children, an npm install, go
// with it), reaped on the blocking pool with nobody waiting.
void skill_host_kill(utils::Child child) {
  if (auto group = child.process_group()) ::killpg(*group, SIGKILL);
  auto owned = std::make_shared<utils::Child>(std::move(child));
  utils::run_blocking_detached([owned] { owned->wait(); }, "skill-host reap");
}

// Forwards the host's stderr to the log line by line until the pipe ends or fails. Reader and
// entry are taken by value because the coroutine runs detached and outlives the start() that
// spawned it.
asio::awaitable<void> skill_host_relay_stderr(utils::PipeReader reader, std::string entry) {
  auto logger = spdlog::default_logger()->clone("skill-host-stderr");
  utils::PipeLines lines(std::move(reader));
  std::string line;
  for (;;) {
    auto ready = lines.poll(line);
    if (!ready || *ready == utils::PipeLines::Ready::end) co_return;
    if (*ready == utils::PipeLines::Ready::wait) {
      auto waiting = lines.readable();
      if (auto readable = co_await std::move(waiting); !readable) co_return;
      continue;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!utils::is_valid_utf8(line)) line = utils::utf8_lossy(line);
    logger->log(skill_host_stderr_level(line), "{} (entry: {})", line, entry);
  }
}

}  // namespace

// Picks the log level from the first matching tag in the order tested, wherever it stands in the
// line: "[MCP] [error] x" logs as info. A line without a known tag, such as a bare stack trace,
// counts as a warning.
spdlog::level::level_enum skill_host_stderr_level(std::string_view line) {
  const auto has = [&](std::string_view tag) { return line.find(tag) != std::string_view::npos; };
  if (has("[debug]") || has("[verbose]")) return spdlog::level::debug;
  if (has("[info]") || has("[MCP]")) return spdlog::level::info;
  if (has("[warn]")) return spdlog::level::warn;
  if (has("[error]") || has("[fatal]")) return spdlog::level::err;
  return spdlog::level::warn;
}

// A TypeScript entry runs through the jiti loader, which Node resolves from the working directory,
// so that is set one level above the entry's folder: /h/src/main.ts runs in /h, while
// /h/dist/main.js runs in /h/dist.
SkillHostCommand skill_host_command(const std::filesystem::path& node, const std::filesystem::path& entry) {
  const auto ext = entry.extension();
  const bool typescript = ext == ".ts" || ext == ".mts";
  auto cwd = typescript ? entry.parent_path().parent_path() : entry.parent_path();
  if (cwd.empty()) cwd = entry;
  if (typescript) return {{node.string(), "--import=jiti/register", entry.string()}, cwd};
  return {{node.string(), entry.string()}, cwd};
}

SkillHostManager::SkillHostManager(std::filesystem::path entry_path, utils::Executor executor, SkillHostTiming timing)
    : entry_path_(std::move(entry_path)), executor_(std::move(executor)), timing_(timing) {}

// A destructor cannot await stop(), so the process group is killed without asking the host to stop
// its services.
SkillHostManager::~SkillHostManager() { drop_child(); }

void SkillHostManager::drop_child() {
  std::optional<utils::Child> child;
  {
    std::lock_guard lock(rpc_mutex_);
    rpc_.reset();
    child = std::exchange(child_, std::nullopt);
  }
  if (child) skill_host_kill(std::move(*child));
}

// Tells live_client whether a start is due: true when the child has just been found dead or when
// none is held although one ran before, false while it runs or before a first start has succeeded.
bool SkillHostManager::reap_exited() {
  std::lock_guard lock(rpc_mutex_);
  if (!child_) return started_once_;
  const auto exited = child_->try_wait();
  if (!exited) return false;
  spdlog::warn("skill-host exited ({}), reaped", exited->code     ? "code " + std::to_string(*exited->code)
                                                  : exited->signal ? "signal " + std::to_string(*exited->signal)
                                                                   : std::string("unknown status"));
  // What is left of its group goes with it.
  if (auto group = child_->process_group()) ::killpg(*group, SIGKILL);
  child_.reset();
  rpc_.reset();
  return true;
}

// The hook runs only after a restart made by live_client, not after a direct start(). It is stored
// without a lock, so set it before calls can reach live_client.
void SkillHostManager::on_restart(std::function<asio::awaitable<void>(std::shared_ptr<JsonRpcClient>)> hook) {
  on_restart_ = std::move(hook);
}

// Gives the client of a running host, starting the host again if it has died. Null means that no
// start has succeeded yet, that the wait after the last attempt is not over, or that the attempt
// failed; callers report it as not started.
asio::awaitable<std::shared_ptr<JsonRpcClient>> SkillHostManager::live_client() {
  using namespace std::chrono_literals;
  if (!reap_exited()) co_return rpc_client();
  // One restart at a time: calls that arrive meanwhile queue here and check again once they hold
  // the lock.
  auto locking = restart_mutex_.lock();
  auto guard = co_await std::move(locking);
  if (!reap_exited()) co_return rpc_client();  // another call started it meanwhile
  const auto now = std::chrono::steady_clock::now();
  if (now < next_restart_) co_return nullptr;
  // A host that ran a minute starts again at once; one that keeps dying, or
  // will not start, waits twice as long each time, up to a minute.
  if (now - last_start_ >= 60s) backoff_ = 0ms;
  // From 0 the clamp gives 1000 ms; each further attempt without a reset doubles it, and 32000
  // doubled is 64000, cut to 60000.
  backoff_ = std::clamp(backoff_ * 2, std::chrono::milliseconds(1000), std::chrono::milliseconds(60000));
  spdlog::warn("skill-host is not running: starting it again");
  auto starting = start();
  auto started = co_await std::move(starting);
  // Counted from the end of the attempt and set even when it worked, so a host that dies right
  // away is not restarted in a tight loop.
  next_restart_ = std::chrono::steady_clock::now() + timing_.wait(static_cast<std::uint64_t>(backoff_.count()));
  if (!started) {
    spdlog::warn("skill-host restart failed: {}; next attempt in {} ms at the earliest", started.error().message(),
                 timing_.wait(static_cast<std::uint64_t>(backoff_.count())).count());
    co_return nullptr;
  }
  spdlog::info("skill-host restarted");
  auto client = rpc_client();
  guard.release();  // the hook's own calls find the host running
  if (on_restart_ && client) {
    auto restoring = on_restart_(client);
    co_await std::move(restoring);
  }
  co_return client;
}

// Spawns the host, wires its three pipes and stores child and client only once a ping is answered,
// so no caller sees a half-started host. Until then the local child must be killed on every
// failing path.
asio::awaitable<std::expected<void, SkillError>> SkillHostManager::start() {
  bool running = false;
  {
    std::lock_guard lock(rpc_mutex_);
    running = child_.has_value();
  }
  if (running) {
    spdlog::warn("skill-host already running, stopping first");
    auto stopping = stop();
    co_await std::move(stopping);
  }
  spdlog::info("starting skill-host: \"{}\"", entry_path_.string());
  auto resolving = utils::resolve_executable_path("node");
  auto node = co_await std::move(resolving);
  if (!node) co_return std::unexpected(SkillError::io("node executable not found in PATH (even after refresh)"));

  const auto command = skill_host_command(*node, entry_path_);
  utils::SpawnOptions options;
  options.argv = command.argv;
  options.cwd = command.cwd;
  options.stdin_mode = utils::StdioMode::pipe;
  // Plugins are outside code: none of the backend's credentials reach them.
  options.drop_credentials = true;
  // The host finds the data directory by the application's own rule.
  options.env_set.emplace_back("ZQ_DATA_DIR", utils::asset_dir().string());
  // Plugins call back into the API with it.
  options.env_set.emplace_back(utils::kApiTokenVar, utils::api_token());
  auto spawned = utils::spawn(options);
  if (!spawned) co_return std::unexpected(SkillError::io(spawned.error().message()));
  utils::Child child = std::move(*spawned);

  const int in = child.take_stdin(), out = child.take_stdout(), err = child.take_stderr();
  const char* missing = in < 0 ? "no stdin" : out < 0 ? "no stdout" : err < 0 ? "no stderr" : nullptr;
  if (missing) {
    // No reader or writer owns these descriptors yet, so those that were taken are closed by hand.
    for (int fd : {in, out, err})
      if (fd >= 0) ::close(fd);
    skill_host_kill(std::move(child));
    co_return std::unexpected(SkillError::io(missing));
  }
  auto writer = utils::PipeWriter::open(executor_, in);
  auto reader = utils::PipeReader::open(executor_, out);
  auto errors = utils::PipeReader::open(executor_, err);
  if (!writer || !reader || !errors) {
    skill_host_kill(std::move(child));
    co_return std::unexpected(SkillError::io("the host's pipes could not be watched"));
  }
  // Started before the ping, so what the host writes while coming up is logged even if the ping
  // fails.
  utils::spawn(executor_, skill_host_relay_stderr(std::move(*errors), entry_path_.string()), "skill-host stderr");
  auto client = JsonRpcClient::start(executor_, std::move(*writer), std::move(*reader), timing_, host_request_handler());

  auto pinging = client->call("ping", utils::json::Value(Json::object()), kSkillHostPingMs);
  auto pong = co_await std::move(pinging);
  if (!pong) {
    client.reset();
    skill_host_kill(std::move(child));
    co_return std::unexpected(pong.error());
  }
  spdlog::info("skill-host responded to ping: {}", pong->get().dump());
  {
    std::lock_guard lock(rpc_mutex_);
    rpc_ = std::move(client);
    child_.emplace(std::move(child));
    started_once_ = true;
  }
  last_start_ = std::chrono::steady_clock::now();
  co_return std::expected<void, SkillError>{};
}

// Asks the host to stop its services, then kills its process group whatever the answer was. With
// no client the request is skipped, and with no child the kill is.
asio::awaitable<void> SkillHostManager::stop() {
  if (auto client = rpc_client()) {
    auto stopping = client->call("services.stopAll", utils::json::Value(Json::object()), kSkillHostStopAllMs);
    (void)co_await std::move(stopping);
  }
  std::optional<utils::Child> stopped;
  {
    std::lock_guard lock(rpc_mutex_);
    rpc_.reset();
    stopped = std::exchange(child_, std::nullopt);
  }
  if (stopped) {
    auto child = std::make_shared<utils::Child>(std::move(*stopped));
    auto killing = utils::run_blocking([child] { (void)utils::kill_process_group(*child); });
    co_await std::move(killing);
  }
  spdlog::info("skill-host stopped");
}

std::shared_ptr<JsonRpcClient> SkillHostManager::rpc_client() const {
  std::lock_guard lock(rpc_mutex_);
  return rpc_;
}

namespace {

// "plugins.load" or "skills.reload" with their params: `config`, then
// `workspaceDir` when known, then `mcpServers` when not empty.
asio::awaitable<std::expected<utils::json::Value, SkillError>> skill_host_send_plugins(
    std::shared_ptr<JsonRpcClient> client, std::string method, std::optional<std::string> workspace_dir,
    std::vector<utils::json::Value> mcp_servers, utils::json::Value config) {
  if (!client) co_return std::unexpected(SkillError::not_started());
  Json params = Json::object();
  params["config"] = config.get();
  if (workspace_dir) params["workspaceDir"] = *workspace_dir;
  if (!mcp_servers.empty()) {
    Json servers = Json::array();
    for (const auto& s : mcp_servers) servers.push_back(s.get());
    params["mcpServers"] = std::move(servers);
  }
  auto calling = client->call(std::move(method), utils::json::Value(std::move(params)), kSkillHostLoadMs);
  co_return co_await std::move(calling);
}

}  // namespace

// A reply that does not read as a registry is an error here, and the cached registry then stays as
// it was.
asio::awaitable<std::expected<void, SkillError>> SkillHostManager::load_plugins(
    std::optional<std::string> workspace_dir, std::vector<utils::json::Value> mcp_servers, utils::json::Value config) {
  auto getting = live_client();
  auto client = co_await std::move(getting);
  auto loading = skill_host_send_plugins(std::move(client), "plugins.load", std::move(workspace_dir),
                                         std::move(mcp_servers), std::move(config));
  auto result = co_await std::move(loading);
  if (!result) co_return std::unexpected(result.error());
  auto registry = CachedPluginRegistry::read(*result);
  if (!registry) co_return std::unexpected(SkillError::serialization("the plugin list does not read as a registry"));
  const auto plugins = registry->plugins.size(), diagnostics = registry->diagnostics.size();
  replace_registry(std::move(*registry));
  spdlog::info("skill-host loaded {} plugins ({} diagnostics)", plugins, diagnostics);
  co_return std::expected<void, SkillError>{};
}

// Unlike in load_plugins, an unreadable registry does not fail the call: the reply still goes back
// to the caller and the old registry stays cached.
asio::awaitable<std::expected<utils::json::Value, SkillError>> SkillHostManager::reload_skills(
    std::optional<std::string> workspace_dir, std::vector<utils::json::Value> mcp_servers, utils::json::Value config) {
  auto getting = live_client();
  auto client = co_await std::move(getting);
  auto reloading = skill_host_send_plugins(std::move(client), "skills.reload", std::move(workspace_dir),
                                           std::move(mcp_servers), std::move(config));
  auto result = co_await std::move(reloading);
  if (!result) co_return std::unexpected(result.error());
  if (auto registry = CachedPluginRegistry::read(*result)) replace_registry(std::move(*registry));
  co_return std::move(*result);
}

asio::awaitable<std::expected<utils::json::Value, SkillError>> SkillHostManager::emit_hook(
    std::string hook_name, utils::json::Value event, utils::json::Value context) {
  auto getting = live_client();
  auto client = co_await std::move(getting);
  if (!client) co_return std::unexpected(SkillError::not_started());
  Json params = Json::object();
  params["hookName"] = std::move(hook_name);
  params["event"] = event.get();
  params["context"] = context.get();
  auto emitting = client->call("hooks.emit", utils::json::Value(std::move(params)), kSkillHostHookMs);
  co_return co_await std::move(emitting);
}

// Returns a copy, so the caller can read it without the lock and sees no later change.
CachedPluginRegistry SkillHostManager::registry() const {
  std::shared_lock lock(registry_mutex_);
  return registry_;
}

void SkillHostManager::replace_registry(CachedPluginRegistry registry) {
  std::unique_lock lock(registry_mutex_);
  registry_ = std::move(registry);
}

// f runs under the exclusive lock, so its edits appear to readers as one step; it must not call
// registry() or replace_registry(), which would lock the same mutex again.
void SkillHostManager::patch_registry(const std::function<void(CachedPluginRegistry&)>& f) {
  std::unique_lock lock(registry_mutex_);
  f(registry_);
}

}  // namespace zq::services::skills
