// The nudge a finished task gives the task scheduler: a POST to the backend's
// own cron route, so that the next queued task starts without waiting for
// the scheduler's next tick.
#include <spdlog/spdlog.h>

#include "services/attempts/container/container_service.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"
#include "utils/process/port_file.h"

namespace zq::services::container {

namespace {

// A scheduler that never answers must not hold a task forever.
constexpr std::chrono::seconds kTriggerTimeout{10};

std::uint16_t backend_port() {
  if (auto text = utils::env::get("BACKEND_PORT"))
    if (auto port = utils::parse_port(*text)) return *port;
  return utils::read_port_file("zelqo").value_or(0);
}

std::optional<std::string> backend_base_url() {
  if (auto url = utils::env::get("ZELQO_BACKEND_URL")) return url;
  const std::uint16_t port = backend_port();
  if (port == 0) return std::nullopt;
  std::string host = utils::env::get("HOST").value_or("127.0.0.1");
  // A wildcard is where the server listens, not an address to call.
  if (host == "0.0.0.0" || host == "::" || host == "[::]") host = "127.0.0.1";
  return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

awaitable<void> trigger_task_scheduler() {
  const auto base = backend_base_url();
  if (!base) {
    spdlog::warn("trigger_task_scheduler: unable to determine backend port");
    co_return;
  }
  utils::http::Request request{.method = "POST",
                               .url = *base + "/api/cron/jobs/task-scheduler-default/run",
                               .headers = {},
                               .body = {},
                               .timeout = kTriggerTimeout,
                               .head_timeout = std::chrono::milliseconds{0},
                               .direct = true};
  utils::authorize_local_api(request);
  auto sending = utils::run_blocking([&] { return utils::http::send(request); });
  const auto response = co_await std::move(sending);
  if (!response) {
    spdlog::warn("trigger_task_scheduler: failed to trigger scheduler: {}", response.error());
    co_return;
  }
  spdlog::debug("trigger_task_scheduler: proactively triggered scheduler");
}

}  // namespace zq::services::container
