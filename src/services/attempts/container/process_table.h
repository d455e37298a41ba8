// ProcessTable: one of the container service's run-time tables, keyed by
// execution-process id. Its lock is held for one map operation only and never
// while another table's lock is held; a replaced or removed value is released
// after the lock is let go (a task handle released so leaves its task
// running). Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "utils/values/uuid.h"

namespace zq::services::container {

template <class V>
class ProcessTable {
 public:
  void insert(const utils::Uuid& id, V value) {
    std::optional<V> replaced;
    {
      std::unique_lock lock(mutex_);
      auto [it, added] = values_.try_emplace(id, std::move(value));
      if (!added) replaced.emplace(std::exchange(it->second, std::move(value)));
    }
  }
  std::optional<V> remove(const utils::Uuid& id) {
    std::unique_lock lock(mutex_);
    auto node = values_.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  }
  std::optional<V> get(const utils::Uuid& id) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // A copy of every value, for a shutdown that waits on them all.
  std::vector<V> values() const {
    std::shared_lock lock(mutex_);
    std::vector<V> out;
    out.reserve(values_.size());
    for (const auto& [id, value] : values_) out.push_back(value);
    return out;
  }
  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return values_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<utils::Uuid, V> values_;  // guarded by mutex_
};

}  // namespace zq::services::container
