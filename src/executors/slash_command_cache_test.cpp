/*
 * Checks key matching, expiry, replacement and eviction on a clock the tests move by hand, so
 * nothing has to sleep. Each fixture test gets a fresh cache; only the last test uses the
 * process-wide instance and the real clock.
 */
#include "executors/slash_command_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::executors {
namespace {

using namespace std::chrono_literals;

class SlashCommandCacheTest : public ::testing::Test {
 protected:
  SlashCommandCache::Commands commands(const std::string& name) { return {{name, std::nullopt}}; }
  // An empty stored list also reads as "(miss)", so the tests store one named command per key.
  std::string name_in(const std::shared_ptr<const SlashCommandCache::Commands>& hit) {
    return hit && !hit->empty() ? hit->front().name : "(miss)";
  }

  std::chrono::steady_clock::time_point now_{};
  // The cache reads `now_` through the fixture at each call, so changing that member moves the
  // cache's time.
  SlashCommandCache cache_{[this] { return now_; }};
};

TEST_F(SlashCommandCacheTest, KeysMatchByPathComponentsAndAgent) {
  cache_.put({"/work/ws/repo", BaseCodingAgent::CLAUDE_CODE}, commands("compact"));
  EXPECT_EQ(name_in(cache_.get({"/work/ws/repo/", BaseCodingAgent::CLAUDE_CODE})), "compact");
  EXPECT_EQ(name_in(cache_.get({"/work//ws/./repo", BaseCodingAgent::CLAUDE_CODE})), "compact");
  EXPECT_EQ(name_in(cache_.get({"/work/ws/repo", BaseCodingAgent::OPENCODE})), "(miss)");
  EXPECT_EQ(name_in(cache_.get({"/work/ws", BaseCodingAgent::CLAUDE_CODE})), "(miss)");
  EXPECT_EQ(SlashCommandCacheKey("/a/b/", BaseCodingAgent::CODEX).hash(),
            SlashCommandCacheKey("/a//b", BaseCodingAgent::CODEX).hash());
  EXPECT_EQ(SlashCommandCacheKey("/a", BaseCodingAgent::CURSOR_AGENT).agent, "CURSOR_AGENT");
}

TEST_F(SlashCommandCacheTest, EntriesStayFreshForFiveMinutesInclusive) {
  const SlashCommandCacheKey key{"/ws", BaseCodingAgent::OPENCODE};
  cache_.put(key, commands("review"));
  now_ += 300s;
  EXPECT_EQ(name_in(cache_.get(key)), "review");
  // At 300.5 s the entry is too old. Rounding the age down to whole seconds would give 300 and
  // wrongly count as a hit.
  now_ += 500ms;
  EXPECT_EQ(name_in(cache_.get(key)), "(miss)");
  // Back at an age of 300 s the entry would be a hit again if it were still stored.
  now_ -= 500ms;  // the stale entry was removed, not just hidden
  EXPECT_EQ(name_in(cache_.get(key)), "(miss)");
}

TEST_F(SlashCommandCacheTest, PutReplacesAndRestartsTheClock) {
  const SlashCommandCacheKey key{"/ws", BaseCodingAgent::CLAUDE_CODE};
  cache_.put(key, commands("old"));
  auto held = cache_.get(key);
  now_ += 200s;
  // The trailing slash makes an equal key, so this replaces the entry. At the next lookup the
  // first put is 400 s old but this one only 200 s, hence a hit.
  cache_.put({"/ws/", BaseCodingAgent::CLAUDE_CODE}, commands("new"));
  now_ += 200s;
  EXPECT_EQ(name_in(cache_.get(key)), "new");
  EXPECT_EQ(name_in(held), "old");  // a reader's list never changes under it
}

TEST_F(SlashCommandCacheTest, TheThirtyThirdKeyEvictsTheLeastRecentlyUsed) {
  auto key = [](int i) { return SlashCommandCacheKey("/ws/" + std::to_string(i), BaseCodingAgent::CODEX); };
  for (int i = 0; i < 32; ++i) cache_.put(key(i), commands("c" + std::to_string(i)));
  // Without this hit key 0 would be the one evicted; now key 1 is the least recently used.
  EXPECT_EQ(name_in(cache_.get(key(0))), "c0");  // a hit makes key 0 the most recent
  cache_.put(key(32), commands("c32"));
  EXPECT_EQ(name_in(cache_.get(key(1))), "(miss)");
  for (int i : {0, 2, 31, 32}) EXPECT_EQ(name_in(cache_.get(key(i))), "c" + std::to_string(i)) << i;
}

TEST(SlashCommandCacheInstance, IsOneProcessWideCache) {
  EXPECT_EQ(&SlashCommandCache::instance(), &SlashCommandCache::instance());
  // The instance outlives this test, so the path is one that no other test here uses.
  const SlashCommandCacheKey key{"/instance-test", BaseCodingAgent::CLAUDE_CODE};
  SlashCommandCache::instance().put(key, {{"compact", std::nullopt}});
  ASSERT_TRUE(SlashCommandCache::instance().get(key));
}

}  // namespace
}  // namespace zq::executors
