/*
 * Answers lookups of learned context window sizes and merges in new ones, taking the same mutex in
 * both so that a reader sees an entry's two collections change together.
 */
#include "executors/agents/opencode/model_context_cache.h"

namespace zq::executors::agents::opencode {

ModelContextCache& ModelContextCache::instance() {
  static ModelContextCache cache;
  return cache;
}

std::optional<std::uint32_t> ModelContextCache::get(const std::string& cache_key, const std::string& provider_id,
                                                    const std::string& model_id) {
  std::lock_guard lock(mutex_);
  const auto entry = entries_.find(cache_key);
  if (entry == entries_.end()) return std::nullopt;
  const ModelKey key{provider_id, model_id};
  if (const auto found = entry->second.context_windows.find(key); found != entry->second.context_windows.end())
    return found->second;
  if (entry->second.models_without_window.contains(key)) return 0;
  return std::nullopt;
}

std::uint32_t ModelContextCache::update(const std::string& cache_key, const std::string& provider_id,
                                        const std::string& model_id, const Windows& windows) {
  std::lock_guard lock(mutex_);
  // Creates the entry on first use; later updates merge into it, so sizes missing from the new map
  // stay.
  auto& entry = entries_[cache_key];
  for (const auto& [key, size] : windows) {
    entry.context_windows.insert_or_assign(key, size);
    // Keeps the two collections disjoint when a model once recorded as lacking a size gains one.
    entry.models_without_window.erase(key);
  }
  ModelKey key{provider_id, model_id};
  if (const auto found = entry.context_windows.find(key); found != entry.context_windows.end()) return found->second;
  // From here on get answers 0 for this pair instead of nothing.
  entry.models_without_window.insert(std::move(key));
  return 0;
}

}  // namespace zq::executors::agents::opencode
