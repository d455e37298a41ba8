/*
 * Waits for the process-wide lock of one directory and hands its guard to the caller.
 */
#include "services/knowledge/knowledge_graph/pageindex/index_lock.h"

#include <system_error>

#include "utils/text/text.h"

namespace zq::services::knowledge_graph::pageindex {

boost::asio::awaitable<utils::PathKeyedAsyncMutex::Guard> lock_index_dir(std::filesystem::path index_dir) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(index_dir, ec), ec);
  // If the path cannot be resolved, the key is the path as it was given.
  auto key = utils::utf8_lossy((ec ? index_dir : canonical).native());
  auto locking = utils::directory_locks().lock(std::move(key));
  auto guard = co_await std::move(locking);
  co_return guard;
}

}  // namespace zq::services::knowledge_graph::pageindex
