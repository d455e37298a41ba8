// The lock of one PageIndex directory: builds, re-indexes and patches of an
// index hold it for their whole run, so that two writers never interleave
// their documents and manifests. Keyed by the directory's canonical path in
// the process-wide utils::directory_locks(). Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "utils/async/keyed_async_mutex.h"

namespace zq::services::knowledge_graph::pageindex {

// The directory need not exist yet: the longest existing prefix is resolved.
boost::asio::awaitable<utils::PathKeyedAsyncMutex::Guard> lock_index_dir(std::filesystem::path index_dir);

}  // namespace zq::services::knowledge_graph::pageindex
