#include "executors/spawned_child.h"

#include <spdlog/spdlog.h>

#include "utils/runtime.h"

namespace zq::executors {

boost::asio::awaitable<void> stop_process_group(utils::Child& child) {
  auto op = utils::run_blocking([&child] { return utils::kill_process_group(child); });
  auto stopped = co_await std::move(op);
  if (!stopped) spdlog::warn("Failed to stop the process group of an abandoned child: {}", stopped.error().message());
}

}  // namespace zq::executors
