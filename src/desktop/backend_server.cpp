#include "desktop/backend_server.h"

#include "desktop/port_choice.h"

#include "desktop/fd_limit.h"
#include "desktop/shutdown_deadline.h"
#include "desktop/shutdown_signal.h"
#include "desktop/skill_host_start.h"
#include "desktop/sleep_inhibit.h"
#include "desktop/stop_processes.h"
#include "local_deployment/local_deployment.h"
#include "server/http/server.h"
#include "server/router.h"
#include "server/startup_phase.h"
#include "server/window_session.h"
#include "services/attempts/container/container_service.h"
#include "services/skills/marketplace/registry_manager.h"
#include "utils/async/task_group.h"
#include "utils/crypto/api_token.h"
#include "utils/fs/assets.h"
#include "utils/process/free_memory.h"
#include "utils/process/port_file.h"
#include "utils/values/time.h"

#include <spdlog/spdlog.h>

#include <future>
#include <memory>
#include <mutex>

namespace zq::desktop {

namespace {

using boost::asio::awaitable;

// Requests in flight and blocking work get this long to finish once a stop began.
constexpr auto kShutdownLimit = std::chrono::seconds(10);

// A stop asked for by a signal, before or while the server runs.
struct StopRequest {
  explicit StopRequest(ShutdownDeadline* d) : deadline(d) {}
  ShutdownDeadline* deadline;
  std::mutex mutex;
  server::http::Server* server = nullptr;
  bool requested = false;

  void request() {
    deadline->arm();
    std::lock_guard lock(mutex);
    requested = true;
    if (server) server->shutdown();
  }
  // True when the stop was asked for already.
  bool attach(server::http::Server* s) {
    std::lock_guard lock(mutex);
    server = s;
    return requested;
  }
  void detach() {
    std::lock_guard lock(mutex);
    server = nullptr;
  }
};

awaitable<void> stop_on_signal(std::shared_ptr<StopRequest> stop) {
  co_await shutdown_signal();
  stop->request();
}

// What the start freed goes back to the system once the start-up tasks are
// done too, with the database connections they opened side by side.
awaitable<void> startup_tasks_then_free_memory(std::shared_ptr<services::container::ContainerService> container,
                                               db::Pool pool, utils::Timestamp started_at) {
  auto running = services::container::run_startup_tasks(std::move(container), started_at);
  co_await std::move(running);
  auto closing = utils::run_blocking([&pool] { pool.close_idle_but_one(); });
  co_await std::move(closing);
  utils::return_free_memory_later(co_await boost::asio::this_coro::executor);
}

// Ok, or the text that ends the start.
awaitable<std::expected<void, std::string>> start_server_async(BackendAddress address, ShutdownDeadline* deadline) {
  auto executor = co_await boost::asio::this_coro::executor;
  // Listening from the start: a signal during the migrations lets them finish
  // and stops the server as soon as it is up.
  auto stop = std::make_shared<StopRequest>(deadline);
  utils::spawn(executor, stop_on_signal(stop), "shutdown signal");
  raise_fd_limit();
  // Made before anything the backend starts, so that its callers get this start's token.
  const auto token = utils::renew_api_token();
  spdlog::info("Initializing backend server on {}:{}", address.host, address.port);
  server::set_startup_phase(1);
  local_deployment::DeploymentOptions options;
  try {
    options = local_deployment::DeploymentOptions::from_environment();
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }

  auto creating = local_deployment::LocalDeployment::create(std::move(options));
  auto deployment = co_await std::move(creating);
  if (!deployment) {
    spdlog::error("Failed to create deployment: {}", deployment.error().to_string());
    co_return std::unexpected(deployment.error().to_string());
  }
  server::set_startup_phase(2);
  server::set_startup_phase(3);
  auto state = (*deployment)->app_state();
  auto_start_skill_host(executor, state.db.pool(), state.channel_service, state.skill_host);
  server::set_startup_phase(4);
  state.registry_manager = std::make_shared<const services::marketplace::RegistryManager>();

  auto service = server::router(state).build();
  // Processes created from here on are this run's: the start-up recovery leaves them alone.
  const auto started_at = utils::now_utc();
  auto bound = address.listener ? server::http::Server::adopt(executor, address.listener->take(), std::move(service))
                                 : server::http::Server::bind(executor, address.host, address.port, std::move(service));
  if (!bound) {
    // The deployment started already: it ends before the runtime it runs on, as below.
    auto ending = (*deployment)->shutdown(kShutdownLimit);
    co_await std::move(ending);
    co_return std::unexpected(bound.error());
  }
  auto& http_server = *bound;
  server::set_startup_phase(5);
  spdlog::info("Backend server running on http://{}:{}", address.host, http_server->port());
  spdlog::info("Open Zelqo in a browser with this one-time link (within {} minutes): {}",
               server::kWindowCodeLifetime.count() / 60, server::window_link(address.host, http_server->port()));

  // The token first: whoever finds the port finds the token of this start.
  if (auto written = utils::write_token_file("zelqo", token); !written)
    spdlog::warn("Failed to write token file: {}", written.error().message());
  if (auto written = utils::write_port_file("zelqo", http_server->port()); !written)
    spdlog::warn("Failed to write port file: {}", written.error().message());
  state.background->spawn(executor, startup_tasks_then_free_memory((*deployment)->container(), state.db.pool(), started_at),
                          "startup tasks");

  // The server body's own loop, over the deployment's database: it ends
  // before the deployment does.
  utils::TaskGroup loops;
  loops.spawn(executor, sleep_inhibit_monitor(state.db.pool(), make_logind_inhibitor()), "sleep inhibit monitor");

  if (stop->attach(http_server.get())) http_server->shutdown();
  std::optional<std::string> serve_error;
  try {
    co_await http_server->serve();
  } catch (const std::exception& e) {
    serve_error = e.what();
  }
  stop->detach();
  loops.stop();
  auto looping = loops.wait(kShutdownLimit);
  if (!co_await std::move(looping)) spdlog::warn("The sleep inhibit monitor did not end within its limit");
  // Every way out of serving, a failure included: agents run in groups of their own and would outlive us.
  co_await stop_running_processes((*deployment)->container(), (*deployment)->ai_agent_dispatcher());
  // Then what the deployment started ends before the runtime it runs on.
  auto ending = (*deployment)->shutdown(kShutdownLimit);
  co_await std::move(ending);
  if (serve_error) co_return std::unexpected(*serve_error);
  co_return std::expected<void, std::string>{};
}

awaitable<void> outer_block(BackendAddress address, ShutdownDeadline* deadline, std::promise<int>* done) {
  auto result = co_await start_server_async(std::move(address), deadline);
  if (result) {
    spdlog::info("Backend server stopped");
    done->set_value(0);
  } else {
    spdlog::error("Backend server error: {}", result.error());
    done->set_value(1);
  }
}

}  // namespace

int run_backend_server(const BackendAddress& address) {
  ShutdownDeadline deadline(kShutdownLimit);
  utils::Runtime runtime;
  std::promise<int> done;
  auto result = done.get_future();
  utils::spawn(runtime.executor(), outer_block(address, &deadline, &done), "backend server");
  const int code = result.get();
  // Blocking work resumes on the runtime, which must outlive it: wait, within limits.
  deadline.arm();
  if (!utils::wait_blocking_idle(kShutdownLimit)) deadline.expire();
  return code;
}

}  // namespace zq::desktop
