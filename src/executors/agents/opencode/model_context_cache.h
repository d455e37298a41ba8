// What the OpenCode servers told about their models' context windows, kept
// for the life of the process and shared by every execution: keyed by the
// profile's command overrides (Opencode::compute_models_cache_key), then by
// provider and model. One mutex guards the map, held for one lookup or update.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace zq::executors::agents::opencode {

class ModelContextCache {
 public:
  using ModelKey = std::pair<std::string, std::string>;  // provider id, model id
  using Windows = std::map<ModelKey, std::uint32_t>;

  static ModelContextCache& instance();

  // The known size; 0 when the pair is known to have none; nothing when never learned.
  std::optional<std::uint32_t> get(const std::string& cache_key, const std::string& provider_id,
                                   const std::string& model_id);
  // Stores the sizes learned from a server and answers the asked pair's
  // size, 0 (remembered) when the map lacks it.
  std::uint32_t update(const std::string& cache_key, const std::string& provider_id, const std::string& model_id,
                       const Windows& windows);

 private:
  struct ModelCacheEntry {
    Windows context_windows;
    std::set<ModelKey> models_without_window;  // never also in context_windows
  };
  std::mutex mutex_;
  std::map<std::string, ModelCacheEntry> entries_;  // guarded by mutex_
};

}  // namespace zq::executors::agents::opencode
