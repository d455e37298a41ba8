// The slash commands an agent offers in a workspace, remembered for five
// minutes so that the slow discovery (an agent process or HTTP requests) runs
// at most once in that time for the same place. One process-wide instance,
// created on first use; any thread may call it. One mutex guards the whole
// map and is held only for a lookup or an insertion, never across a discovery.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "executors/slash_command_description.h"
#include "records/profile_id.h"

namespace zq::executors {

// Keys are equal when their agents are and their paths name the same
// components: repeated or trailing separators and inner "." make no difference.
struct SlashCommandCacheKey {
  std::filesystem::path path;
  std::string agent;  // the agent's display text, e.g. "CLAUDE_CODE"

  SlashCommandCacheKey(std::filesystem::path path, BaseCodingAgent agent);

  bool operator==(const SlashCommandCacheKey& other) const;
  std::size_t hash() const;
};

class SlashCommandCache {
 public:
  using Commands = std::vector<SlashCommandDescription>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::size_t capacity = 32;
  static constexpr std::chrono::seconds time_to_live{300};

  static SlashCommandCache& instance();

  // A cache of its own on the given monotonic clock (tests).
  explicit SlashCommandCache(Clock now);

  // The list stored for `key` when it is at most five minutes old (a hit
  // counts as a use); an older entry is dropped. Null on a miss.
  std::shared_ptr<const Commands> get(const SlashCommandCacheKey& key);
  // Stores `commands` for `key`, replacing an entry for an equal key; a new
  // key beyond the capacity evicts the least recently used entry.
  void put(const SlashCommandCacheKey& key, Commands commands);

 private:
  struct CachedEntry {
    std::shared_ptr<const Commands> commands;  // immutable; readers share it
    std::chrono::steady_clock::time_point stored_at;
  };
  struct KeyHash {
    std::size_t operator()(const SlashCommandCacheKey& k) const { return k.hash(); }
  };
  using Recency = std::list<std::pair<SlashCommandCacheKey, CachedEntry>>;

  Clock now_;
  std::mutex mutex_;
  // Most recently used first; `index_` holds exactly one iterator per element.
  Recency recency_;
  std::unordered_map<SlashCommandCacheKey, Recency::iterator, KeyHash> index_;
};

}  // namespace zq::executors
