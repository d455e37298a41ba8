/*
 * Expiry is judged by the time the caller passes in, on lookup for one key and by a sweep on
 * insertion, so an outdated entry may linger in the map but is not returned.
 */
#include "services/files/file_search/repo_index_cache.h"

#include <algorithm>

namespace zq::services::file_search {

std::shared_ptr<const CachedRepo> RepoIndexCache::get(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = slots_.find(key);
  if (it == slots_.end()) return nullptr;
  if (now - it->second.inserted_at >= ttl_) {
    slots_.erase(it);
    return nullptr;
  }
  return it->second.repo;
}

void RepoIndexCache::insert(const std::string& key, std::shared_ptr<const CachedRepo> repo, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(slots_, [&](const auto& slot) { return now - slot.second.inserted_at >= ttl_; });
  // Erasing the key first lets a replacement at full capacity take its own place instead of
  // evicting another entry.
  slots_.erase(key);
  if (slots_.size() >= capacity_) {
    const auto oldest = std::min_element(slots_.begin(), slots_.end(), [](const auto& a, const auto& b) {
      return a.second.inserted_at < b.second.inserted_at;
    });
    slots_.erase(oldest);
  }
  slots_.emplace(key, Slot{std::move(repo), now});
}

}  // namespace zq::services::file_search
