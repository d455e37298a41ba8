#include "desktop/stop_processes.h"

namespace zq::desktop {

boost::asio::awaitable<void> stop_running_processes(const server::AppState&) {
  // The container service's kill_all_running_processes goes here, bounded by kStopProcessesLimit.
  co_return;
}

}  // namespace zq::desktop
