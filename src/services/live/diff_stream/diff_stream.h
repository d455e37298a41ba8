// The live diff stream of one repository of a workspace: every changed file of
// the worktree against the base commit as JSON Patch "add" operations on a
// document of entries keyed by file path, a ready marker, then additions and
// removals as files change, and a full resend when the base commit or the
// target branch moves. The container service starts one per repository and
// merges them for the attempt's diff view.
//
// Each stream is one task on the runtime, in its owner's task group (the
// container service's), whose end stops and awaits it; its git queries and
// database reads run on the blocking pool. The handle is the consumer's end:
// a stream of items, each a message or the error that ended the stream.
// Dropping the handle cancels the task, which then stops its watchers and ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/pool.h"
#include "git/service/records.h"
#include "services/live/diff_stream/omit_policy.h"
#include "utils/async/bounded_channel.h"
#include "utils/async/cancellation_token.h"
#include "utils/async/latch.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"
#include "utils/async/task_group.h"
#include "utils/values/uuid.h"

namespace zq::services::diff_stream {

inline constexpr std::size_t kStreamCapacity = 1000;  // items
inline constexpr std::chrono::seconds kTargetBranchCheckPeriod{1};

struct DiffStreamArgs {
  std::filesystem::path repo_path;      // the repository's main checkout
  std::filesystem::path worktree_path;  // watched and diffed
  std::string branch;                   // the workspace's branch
  std::string target_branch;            // at the time of creation
  std::optional<std::string> path_prefix;  // put before every file path (the repository's name)
  db::Pool db;
  utils::Uuid workspace_id;
  utils::Uuid repo_id;
  git::Commit base_commit;  // merge base of branch and target_branch
  bool stats_only = false;  // never send file contents
  std::uint64_t content_budget = kContentBudgetBytes;
};

// A message, or the text of the error that ended the stream.
using DiffStreamItem = std::expected<utils::LogMsg, utils::IoError>;

class DiffStreamHandle final : public utils::Stream<DiffStreamItem> {
 public:
  DiffStreamHandle(utils::BoundedReceiver<DiffStreamItem> stream, utils::CancellationToken cancel,
                   std::shared_ptr<utils::Latch> task);
  DiffStreamHandle(DiffStreamHandle&& o) noexcept;
  DiffStreamHandle& operator=(DiffStreamHandle&&) = delete;
  // Cancels the task; it ends at its next wait.
  ~DiffStreamHandle() override;

  // The next item; nothing once the task has ended and everything was read.
  boost::asio::awaitable<std::optional<DiffStreamItem>> next() override;
  // For racing several streams or a time limit without losing an item: wait
  // for readiness (cancelling the wait takes nothing), then take.
  boost::asio::awaitable<void> wait_ready() { return stream_->wait_readable(); }
  std::optional<DiffStreamItem> try_next() { return stream_->try_receive(); }
  bool finished() const { return stream_->finished(); }

  // Opens when the stream's task has ended.
  const std::shared_ptr<utils::Latch>& task() const { return task_; }

 private:
  std::optional<utils::BoundedReceiver<DiffStreamItem>> stream_;
  std::optional<utils::CancellationToken> cancel_;
  std::shared_ptr<utils::Latch> task_;
};

// Starts the stream's task on `ex` as a task of `tasks`; never fails
// (failures arrive as the stream's last item; a stopped group's stream just ends).
DiffStreamHandle create(const utils::Executor& ex, DiffStreamArgs args, utils::TaskGroup& tasks);

}  // namespace zq::services::diff_stream
