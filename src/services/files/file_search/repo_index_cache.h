// The indexes of the most recently built repositories, keyed by the path text
// callers give: at most `capacity` entries (the oldest insertion goes first),
// each dropped `ttl` after its insertion; reading does not extend it.
// Thread-safe: one mutex guards the map, never held while an index is searched.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "services/files/file_search/file_index.h"

namespace zq::services::file_search {

class RepoIndexCache {
 public:
  using Clock = std::chrono::steady_clock;

  RepoIndexCache(std::size_t capacity, Clock::duration ttl) : capacity_(capacity), ttl_(ttl) {}

  std::shared_ptr<const CachedRepo> get(const std::string& key, Clock::time_point now);
  void insert(const std::string& key, std::shared_ptr<const CachedRepo> repo, Clock::time_point now);

 private:
  struct Slot {
    std::shared_ptr<const CachedRepo> repo;
    Clock::time_point inserted_at;
  };
  const std::size_t capacity_;
  const Clock::duration ttl_;
  std::mutex mutex_;
  std::map<std::string, Slot> slots_;  // at most capacity_, none older than ttl_ once swept
};

}  // namespace zq::services::file_search
