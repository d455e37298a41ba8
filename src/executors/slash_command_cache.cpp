/*
 * Keeps up to 32 command lists in memory, each served for at most five minutes after it was
 * stored. A list ordered by use owns the entries and a hash index points into it, so both change
 * together under one mutex. Lookups move a hit to the front and remove an expired entry; a new key
 * in a full cache pushes out the entry at the back.
 */
#include "executors/slash_command_cache.h"

#include <boost/container_hash/hash.hpp>

#include <utility>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

// The components that decide equality: empty and "." ones dropped, except a
// leading "." of a relative path, which the platform's comparison keeps too.
std::vector<std::string> key_components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& s = part.native();
    // "a/./b" equals "a/b", but "./a" differs from "a". ".." is kept, so "a/../b" does not equal
    // "b".
    if (s.empty() || (s == "." && !(out.empty() && path.is_relative()))) continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace

SlashCommandCacheKey::SlashCommandCacheKey(std::filesystem::path path, BaseCodingAgent agent)
    : path(std::move(path)), agent(utils::json::enum_to_text(agent)) {}

bool SlashCommandCacheKey::operator==(const SlashCommandCacheKey& other) const {
  return agent == other.agent && key_components(path) == key_components(other.path);
}

std::size_t SlashCommandCacheKey::hash() const {
  std::size_t seed = std::hash<std::string>{}(agent);
  // Hashes the same components that equality compares; hashing the raw path would let equal keys
  // such as "/a/b/" and "/a//b" miss each other.
  for (const auto& c : key_components(path)) boost::hash_combine(seed, c);
  return seed;
}

SlashCommandCache& SlashCommandCache::instance() {
  static SlashCommandCache cache([] { return std::chrono::steady_clock::now(); });
  return cache;
}

SlashCommandCache::SlashCommandCache(Clock now) : now_(std::move(now)) {}

std::shared_ptr<const SlashCommandCache::Commands> SlashCommandCache::get(const SlashCommandCacheKey& key) {
  std::shared_ptr<const Commands> expired;  // freed after the lock is released
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  auto it = found->second;
  if (now_() - it->second.stored_at <= time_to_live) {
    // Splicing moves the element without invalidating its iterator, so the index stays correct.
    // `stored_at` is untouched: a hit does not prolong the entry's life.
    recency_.splice(recency_.begin(), recency_, it);
    return it->second.commands;
  }
  expired = std::move(it->second.commands);
  index_.erase(found);
  recency_.erase(it);
  return nullptr;
}

void SlashCommandCache::put(const SlashCommandCacheKey& key, Commands commands) {
  auto shared = std::make_shared<const Commands>(std::move(commands));
  std::shared_ptr<const Commands> dropped;  // freed after the lock is released
  std::lock_guard lock(mutex_);
  CachedEntry entry{std::move(shared), now_()};
  if (auto found = index_.find(key); found != index_.end()) {
    auto it = found->second;
    dropped = std::exchange(it->second.commands, std::move(entry.commands));
    it->second.stored_at = entry.stored_at;
    recency_.splice(recency_.begin(), recency_, it);
    return;
  }
  if (recency_.size() >= capacity) {
    auto last = std::prev(recency_.end());
    dropped = std::move(last->second.commands);
    // Must come before the list erase, because the key passed here lives in that list element.
    index_.erase(last->first);
    recency_.erase(last);
  }
  recency_.emplace_front(key, std::move(entry));
  index_.emplace(key, recency_.begin());
}

}  // namespace zq::executors
