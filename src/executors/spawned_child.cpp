/*
 * Delivers an executor's exit result at most once, and stops a child's process group as a blocking
 * task that a coroutine awaits.
 */
#include "executors/spawned_child.h"

#include <spdlog/spdlog.h>

#include "utils/async/runtime.h"

namespace zq::executors {

ExitSignalSender::ExitSignalSender(utils::OneShotSender<ExecutorExitResult> sender)
    : state_(std::make_shared<State>()) {
  state_->sender.emplace(std::move(sender));
}

void ExitSignalSender::send_exit(ExecutorExitResult result) const {
  std::optional<utils::OneShotSender<ExecutorExitResult>> sender;
  {
    std::lock_guard lock(state_->mutex);
    // Empties the shared slot under the lock, so of several calls only the first sends; the send
    // itself runs after unlocking.
    sender.swap(state_->sender);
  }
  if (sender) sender->send(result);
}

boost::asio::awaitable<void> stop_process_group(utils::Child& child) {
  // Captures the child by reference, so it must stay alive until the await finishes.
  auto op = utils::run_blocking([&child] { return utils::kill_process_group(child); });
  auto stopped = co_await std::move(op);
  if (!stopped) spdlog::warn("Failed to stop the process group of an abandoned child: {}", stopped.error().message());
}

}  // namespace zq::executors
