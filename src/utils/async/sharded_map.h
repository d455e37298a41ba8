// ShardedMap: a concurrent map split into shards by key hash, each shard
// behind its own reader-writer lock. Every operation takes one shard's lock
// for one single-key step (or, in for_each, each shard's read lock in turn)
// and hands back copies, so no caller ever keeps a lock; a lock is never held
// across a wait. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace zq::utils {

template <class K, class V, std::size_t Shards = 16>
class ShardedMap {
 public:
  // Stores `value` under `key`; returns the value it replaced.
  std::optional<V> insert(const K& key, V value) {
    auto& s = shard(key);
    std::unique_lock lock(s.mutex);
    auto [it, inserted] = s.map.try_emplace(key, std::move(value));
    if (inserted) return std::nullopt;
    std::optional<V> old(std::move(it->second));
    it->second = std::move(value);
    return old;
  }

  std::optional<V> get(const K& key) const {
    const auto& s = shard(key);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }

  bool contains(const K& key) const {
    const auto& s = shard(key);
    std::shared_lock lock(s.mutex);
    return s.map.contains(key);
  }

  // Removes and returns the value; of racing removals only one gets it.
  std::optional<V> remove(const K& key) {
    return remove_if(key, [](const V&) { return true; });
  }

  // Removes the value only when `pred` (run under the shard's write lock)
  // says so: the test and the removal are one step.
  template <class Pred>
  std::optional<V> remove_if(const K& key, Pred&& pred) {
    auto& s = shard(key);
    std::unique_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end() || !pred(std::as_const(it->second))) return std::nullopt;
    std::optional<V> out(std::move(it->second));
    s.map.erase(it);
    return out;
  }

  // Visits every entry under its shard's read lock; `f` must not touch the map.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : shards_) {
      std::shared_lock lock(s.mutex);
      for (const auto& [k, v] : s.map) f(k, v);
    }
  }

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<K, V> map;  // guarded by mutex
  };
  Shard& shard(const K& key) { return shards_[std::hash<K>{}(key) % Shards]; }
  const Shard& shard(const K& key) const { return shards_[std::hash<K>{}(key) % Shards]; }

  std::array<Shard, Shards> shards_;
};

}  // namespace zq::utils
