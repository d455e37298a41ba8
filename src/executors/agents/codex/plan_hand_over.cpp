/*
 * Keeps each launch's plan hand-over in a map by normalized run directory until the normalizer's
 * start takes it or prune finds its run ended. Items dropped from the map are destroyed after the
 * lock is released, so that their destructors do not run under it.
 */
#include "executors/agents/codex/plan_hand_over.h"

#include <limits>
#include <vector>
#include <system_error>

namespace zq::executors::agents::codex {

std::pair<PlanSender, PlanReceiver> plan_channel() {
  return utils::bounded_channel<PendingPlanInfo>(std::numeric_limits<std::size_t>::max());
}

std::filesystem::path PlanHandOvers::key(const std::filesystem::path& run_dir) {
  std::error_code ec;
  // This also accepts a path whose last parts do not exist; on an error the lexical form still
  // gives a/./b and a/b one key.
  auto canonical = std::filesystem::weakly_canonical(run_dir, ec);
  return ec ? run_dir.lexically_normal() : canonical;
}

void PlanHandOvers::put(const std::filesystem::path& run_dir, PlanHandOver item) {
  auto k = key(run_dir);
  std::optional<PlanHandOver> replaced;
  std::lock_guard lock(mutex_);
  // item is passed as a copy, so it is still whole for the exchange when the key already exists.
  auto [it, added] = items_.try_emplace(std::move(k), item);
  if (!added) replaced.emplace(std::exchange(it->second, std::move(item)));
}

std::optional<PlanHandOver> PlanHandOvers::take(const std::filesystem::path& run_dir) {
  auto k = key(run_dir);
  std::optional<PlanHandOver> item;
  {
    std::lock_guard lock(mutex_);
    auto node = items_.extract(k);
    if (!node.empty()) item.emplace(std::move(node.mapped()));
  }
  if (item && ended(*item)) item.reset();
  return item;
}

void PlanHandOvers::prune() {
  std::vector<PlanHandOver> dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end();) {
    if (ended(it->second)) {
      dropped.push_back(std::move(it->second));
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t PlanHandOvers::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace zq::executors::agents::codex
