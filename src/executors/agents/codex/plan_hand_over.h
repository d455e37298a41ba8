// The plan of a Codex run that awaits the user's decision, and how one launch
// hands its plan slot and plan channel to the log normalizer of the same run.
// Each launch makes a fresh `PlanHandOver` and leaves it in the
// `PlanHandOvers` table under its canonical run directory (replacing an
// earlier one there); the normalizer start takes it out. The table belongs to
// the deployment's container service, which prunes it when a run ends: an
// item whose channel has lost its receiving end (the run's session is gone)
// is dropped, and is never handed out. The slot's asynchronous lock guards its plan; the table's std::mutex
// is held for one map operation. Thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "utils/async/async_mutex.h"
#include "utils/async/bounded_channel.h"

namespace zq::executors::agents::codex {

struct PendingPlanInfo {
  std::string plan;
  std::string tool_call_id;
  bool operator==(const PendingPlanInfo&) const = default;
};

struct PendingPlanSlot {
  utils::AsyncMutex mutex;
  std::optional<PendingPlanInfo> plan;  // guarded by mutex
};

using PlanSender = utils::BoundedSender<PendingPlanInfo>;
using PlanReceiver = utils::BoundedReceiver<PendingPlanInfo>;

// A new channel that never makes its sender wait.
std::pair<PlanSender, PlanReceiver> plan_channel();

struct PlanHandOver {
  std::shared_ptr<PendingPlanSlot> pending_plan;
  std::shared_ptr<PlanSender> plan_sender;  // shared so the item can be copied; the channel closes with the last copy
};

class PlanHandOvers {
 public:
  void put(const std::filesystem::path& run_dir, PlanHandOver item);
  // Without waiting; nothing when no running launch left an item for the directory.
  std::optional<PlanHandOver> take(const std::filesystem::path& run_dir);
  // Drops the items of runs that ended.
  void prune();
  std::size_t size() const;

 private:
  static std::filesystem::path key(const std::filesystem::path& run_dir);
  static bool ended(const PlanHandOver& item) { return item.plan_sender && item.plan_sender->receiver_gone(); }
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, PlanHandOver> items_;  // guarded by mutex_
};

}  // namespace zq::executors::agents::codex
